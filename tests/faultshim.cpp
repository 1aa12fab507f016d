/*
 * Fault injection for end-to-end tests, loaded into the filter with
 * LD_PRELOAD.  Set by the environment:
 *   SORVIK_FAULT_READ_PATH   a file ("-" for standard input) whose reads fail
 *   SORVIK_FAULT_READ_AFTER  ... with EIO once this many bytes were read from it
 *   SORVIK_FAULT_WRITE_ZERO  writes to standard output return 0 once this many
 *                            bytes were written to it
 *   SORVIK_FAULT_MALLOC      the allocation (1 = first) that fails with ENOMEM
 *   SORVIK_FAULT_MALLOC_RUN  how many allocations from there fail (1)
 *   SORVIK_FAULT_COUNT_FILE  at exit, the number of allocations is written here
 * Built twice: with SORVIK_FAULT_ALLOC the allocation part, else the read
 * part (which alone can go into a sanitizer build's binary: its own
 * allocator must stay in place there).
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SORVIK_FAULT_ALLOC

/* ---- reads ---- */

static int s_readset;            /* 1 once the read settings were looked up */
static char s_readpath[PATH_MAX]; /* resolved target, "-" for standard input, "" for none */
static long s_readafter;
static long s_readdone;          /* bytes read from the target so far */

static int istarget(int p_fd)
{
    if (!s_readset) {
        s_readset = 1;
        const char *p = getenv("SORVIK_FAULT_READ_PATH");
        const char *n = getenv("SORVIK_FAULT_READ_AFTER");
        if (p != nullptr && n != nullptr) {
            s_readafter = atol(n);
            if (strcmp(p, "-") == 0)
                strcpy(s_readpath, "-");
            else if (realpath(p, s_readpath) == nullptr)
                s_readpath[0] = 0;
        }
    }
    if (s_readpath[0] == 0)
        return 0;
    if (strcmp(s_readpath, "-") == 0)
        return p_fd == 0;
    char link[64];
    char at[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", p_fd);
    ssize_t n = readlink(link, at, sizeof at - 1);
    if (n < 0)
        return 0;
    at[n] = 0;
    return strcmp(at, s_readpath) == 0;
}

extern "C" ssize_t read(int p_fd, void *p_buf, size_t p_n)
{
    if (!istarget(p_fd))
        return syscall(SYS_read, p_fd, p_buf, p_n);
    if (s_readdone >= s_readafter) {
        errno = EIO;
        return -1;
    }
    if ((long)p_n > s_readafter - s_readdone)
        p_n = (size_t)(s_readafter - s_readdone);
    ssize_t r = syscall(SYS_read, p_fd, p_buf, p_n);
    if (r > 0)
        s_readdone += r;
    return r;
}

/* ---- writes ---- */

static int s_writeset;
static long s_writeafter = -1; /* -1: writes go through */
static long s_writedone;

extern "C" ssize_t write(int p_fd, const void *p_buf, size_t p_n)
{
    if (!s_writeset) {
        s_writeset = 1;
        const char *n = getenv("SORVIK_FAULT_WRITE_ZERO");
        if (n != nullptr)
            s_writeafter = atol(n);
    }
    if (p_fd != 1 || s_writeafter < 0)
        return syscall(SYS_write, p_fd, p_buf, p_n);
    if (s_writedone >= s_writeafter)
        return 0;
    if ((long)p_n > s_writeafter - s_writedone)
        p_n = (size_t)(s_writeafter - s_writedone);
    ssize_t r = syscall(SYS_write, p_fd, p_buf, p_n);
    if (r > 0)
        s_writedone += r;
    return r;
}

#else

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

/* ---- allocations ---- */

static long s_allocs;   /* allocations so far */
static long s_failfrom; /* first one to fail, 0 for none */
static long s_failrun = 1;
static int s_allocset;

static int failnow(void)
{
    if (!s_allocset) {
        s_allocset = 1;
        const char *n = getenv("SORVIK_FAULT_MALLOC");
        const char *r = getenv("SORVIK_FAULT_MALLOC_RUN");
        s_failfrom = n != nullptr ? atol(n) : 0;
        if (r != nullptr)
            s_failrun = atol(r);
    }
    s_allocs++;
    if (s_failfrom > 0 && s_allocs >= s_failfrom && s_allocs < s_failfrom + s_failrun) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

extern "C" void *malloc(size_t p_n)
{
    return failnow() ? nullptr : __libc_malloc(p_n);
}

extern "C" void *calloc(size_t p_n, size_t p_size)
{
    return failnow() ? nullptr : __libc_calloc(p_n, p_size);
}

extern "C" void *realloc(void *p_old, size_t p_n)
{
    return failnow() ? nullptr : __libc_realloc(p_old, p_n);
}

__attribute__((destructor)) static void writecount(void)
{
    const char *path = getenv("SORVIK_FAULT_COUNT_FILE");
    if (path == nullptr)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", s_allocs);
    (void)!write(fd, text, (size_t)n);
    close(fd);
}

#endif
