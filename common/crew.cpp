/*
 * Runs one routine on several POSIX threads at once over one shared
 * record, or the parts of a step one by one on such threads (runparts),
 * for the table builds and reads that split their work into parts.  The
 * threads' stacks are mapped here and unmapped as soon as they are
 * joined, so that no address space stays held after a crew has run.
 */
#include "common/common.h"

#include <pthread.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

enum {
    /* The deepest worker is the sort's radix pass: its stack of split
     * runs and its byte counts take about 10 KiB whatever the keys, and
     * qsort past its depth little more; the parsers, scans and fillers
     * need a few KiB.  The whole test suite, its million-line and
     * long-shared-prefix dictionaries included, runs on stacks of 32 KiB;
     * this is eight times that.  Instrumented builds' frames are several
     * times larger. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    CREW_STACK = 8 << 20,
#else
    CREW_STACK = 256 << 10,
#endif
};

void runcrew(int p_threads, void *(*p_work)(void *), void *p_arg)
{
    pthread_t tid[TABLE_THREADS];
    int extra = (p_threads < TABLE_THREADS ? p_threads : (int)TABLE_THREADS) - 1;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    /* each stack has a page below it that faults, as the library's own have */
    size_t each = CREW_STACK + page;
    unsigned char *stacks = nullptr;
    if (extra > 0) {
        void *m = mmap(nullptr, each * (size_t)extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (m == MAP_FAILED)
            extra = 0; /* no memory for stacks: the caller does it all */
        else
            stacks = (unsigned char *)m;
    }
    int started = 0;
    for (int i = 0; i < extra; i++) {
        unsigned char *s = stacks + each * (size_t)i;
        pthread_attr_t attr;
        if (mprotect(s, page, PROT_NONE) != 0 || pthread_attr_init(&attr) != 0)
            continue;
        if (pthread_attr_setstack(&attr, s + page, CREW_STACK) == 0 &&
            pthread_create(&tid[started], &attr, p_work, p_arg) == 0)
            started++;
        pthread_attr_destroy(&attr);
    }
    p_work(p_arg);
    for (int i = 0; i < started; i++)
        pthread_join(tid[i], nullptr);
    if (stacks != nullptr)
        munmap(stacks, each * (size_t)extra);
}

/* The shared record of runparts. */
struct ST_PARTCREW {
    int parts;
    int next; /* next part to take (atomic) */
    void (*part)(void *, int);
    void *arg;
};

static void *partloop(void *p_arg)
{
    ST_PARTCREW *w = (ST_PARTCREW *)p_arg;
    for (;;) {
        int i = __atomic_fetch_add(&w->next, 1, __ATOMIC_RELAXED);
        if (i >= w->parts)
            break;
        w->part(w->arg, i);
    }
    return nullptr;
}

void runparts(int p_threads, int p_parts, void (*p_part)(void *p_arg, int p_i), void *p_arg)
{
    ST_PARTCREW w = {p_parts, 0, p_part, p_arg};
    if (p_threads > p_parts)
        p_threads = p_parts;
    runcrew(p_threads, partloop, &w);
}
