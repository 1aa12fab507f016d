/*
 * The text-stream layer.  Reading: CR LF becomes one newline, a lone CR
 * stays, 0x1A ends the stream.  Writing (standard output and standard
 * error): every newline goes out as CR LF.  No byte is dropped or added
 * beyond those rules.
 */
#include "common/common.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- input ---- */

/* Opens p_path for reading: "c:/usr/share/..." names "/usr/share/...",
 * the drive letter dropped; a directory cannot be opened.  The
 * descriptor, or -1 with errno set. */
static int openpath(const char *p_path)
{
    if (isalpha((unsigned char)p_path[0]) && p_path[1] == ':' && p_path[2] == '/')
        p_path += 2;
    int fd;
    do
        fd = open(p_path, O_RDONLY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int openstream(ST_STREAM *p_s, const char *p_path, unsigned char *p_area, int p_size)
{
    int fd = openpath(p_path);
    if (fd < 0)
        return -1;
    p_s->fd = fd;
    p_s->buf = p_area;
    p_s->size = p_size;
    p_s->pos = p_s->end = 0;
    p_s->ended = 0;
    p_s->err = 0;
    p_s->opened = 1;
    return 0;
}

void stdinstream(ST_STREAM *p_s, unsigned char *p_area, int p_size)
{
    p_s->fd = 0;
    p_s->buf = p_area;
    p_s->size = p_size;
    p_s->pos = p_s->end = 0;
    p_s->ended = 0;
    p_s->err = 0;
    p_s->opened = 0;
}

void closestream(ST_STREAM *p_s)
{
    if (p_s->opened)
        close(p_s->fd);
    p_s->opened = 0;
    p_s->fd = -1;
}

unsigned char *readwhole(const char *p_path, size_t *p_len, int *p_failed)
{
    enum { FIRST_ROOM = 65536 }; /* first block when the size is not known */
    int fd = openpath(p_path);
    if (fd < 0) {
        *p_failed = 0;
        return nullptr;
    }
    /* a regular file's size is only a hint: it may grow, and files of
     * /proc say 0 */
    struct stat st;
    size_t room = FIRST_ROOM;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        (unsigned long long)st.st_size < SIZE_MAX / 2)
        room = (size_t)st.st_size + 1;
    unsigned char *b = (unsigned char *)malloc(room);
    size_t len = 0;
    int failed = b == nullptr ? 2 : -1;
    while (failed < 0) {
        if (len + 1 == room) {
            unsigned char *nb = room < SIZE_MAX / 2 ? (unsigned char *)realloc(b, room * 2) : nullptr;
            if (nb == nullptr) {
                failed = 2;
                errno = ENOMEM;
                break;
            }
            b = nb;
            room *= 2;
        }
        ssize_t r = read(fd, b + len, room - 1 - len);
        if (r < 0) {
            if (errno != EINTR)
                failed = 1;
            continue;
        }
        if (r == 0)
            break;
        /* nothing after a 0x1A is part of the input */
        unsigned char *eof = (unsigned char *)memchr(b + len, 0x1A, (size_t)r);
        if (eof != nullptr) {
            len = (size_t)(eof - b);
            break;
        }
        len += (size_t)r;
    }
    int saved = errno;
    close(fd);
    if (failed >= 0) {
        free(b);
        *p_failed = failed;
        errno = saved;
        return nullptr;
    }
    /* a grown block gives back what it did not need */
    if (room - len > FIRST_ROOM) {
        unsigned char *nb = (unsigned char *)realloc(b, len + 1);
        if (nb != nullptr)
            b = nb;
    }
    b[len] = 0;
    *p_len = len;
    return b;
}

int keepstdfds(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        /* the lowest free descriptor is fd itself: the ones below are open */
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return -1;
    }
    return 0;
}

/*
 * Keeps the unread bytes, moved to the front, and reads more after them.
 * Returns the number of unread bytes now held; no read is made once the
 * stream has ended.
 */
static int fill(ST_STREAM *p_s)
{
    int keep = p_s->end - p_s->pos;
    if (p_s->ended)
        return keep;
    if (keep > 0 && p_s->pos > 0)
        memmove(p_s->buf, p_s->buf + p_s->pos, (size_t)keep);
    p_s->pos = 0;
    p_s->end = keep;
    for (;;) {
        ssize_t r = read(p_s->fd, p_s->buf + keep, (size_t)(p_s->size - keep));
        if (r > 0) {
            p_s->end = keep + (int)r;
            break;
        }
        if (r < 0 && errno == EINTR)
            continue;
        /* end of file, or a read error, which the caller reports */
        if (r < 0)
            p_s->err = errno;
        p_s->ended = 1;
        break;
    }
    return p_s->end - p_s->pos;
}

int readline(ST_STREAM *p_s, unsigned char *p_line, int p_size)
{
    int n = 0;
    int room = p_size - 1;

    while (n < room) {
        if (p_s->pos == p_s->end && fill(p_s) == 0)
            break;
        unsigned char *b = p_s->buf;
        int pos = p_s->pos;
        int stop = p_s->end;
        if (stop - pos > room - n)
            stop = pos + (room - n);
        /* copy plain bytes up to the first one that needs a decision: a
         * newline, a CR or 0x1A */
        size_t w = (size_t)(stop - pos);
        const unsigned char *q = b + pos;
        const unsigned char *hit = (const unsigned char *)memchr(q, '\n', w);
        if (hit != nullptr)
            w = (size_t)(hit - q);
        if ((hit = (const unsigned char *)memchr(q, '\r', w)) != nullptr)
            w = (size_t)(hit - q);
        if ((hit = (const unsigned char *)memchr(q, 0x1A, w)) != nullptr)
            w = (size_t)(hit - q);
        memcpy(p_line + n, q, w);
        n += (int)w;
        pos += (int)w;
        p_s->pos = pos;
        if (pos == stop)
            continue;
        unsigned char c = b[pos];
        if (c == '\n') {
            p_s->pos++;
            p_line[n++] = '\n';
            break;
        }
        if (c == 0x1A) {
            /* end of input: nothing after it is ever read */
            p_s->pos = p_s->end = 0;
            p_s->ended = 1;
            break;
        }
        /* a CR: one newline when a LF follows, else a CR of its own */
        if (p_s->pos + 1 == p_s->end)
            fill(p_s);
        if (p_s->pos + 1 < p_s->end && p_s->buf[p_s->pos + 1] == '\n') {
            p_s->pos += 2;
            p_line[n++] = '\n';
            break;
        }
        p_s->pos++;
        p_line[n++] = '\r';
    }
    p_line[n] = 0;
    return n;
}

/* ---- output ---- */

static unsigned char s_outdefault[16384];
static unsigned char *s_out = s_outdefault;
static size_t s_outsize = sizeof s_outdefault;
static size_t s_outlen;

void setoutbuf(unsigned char *p_area, int p_size)
{
    s_out = p_area;
    s_outsize = (size_t)p_size;
    s_outlen = 0;
}

/* Writes all p_n bytes to p_fd.  0, or -1 with errno set. */
static int writeall(int p_fd, const unsigned char *p_buf, size_t p_n)
{
    while (p_n > 0) {
        ssize_t r = write(p_fd, p_buf, p_n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p_buf += r;
        p_n -= (size_t)r;
    }
    return 0;
}

int flushout(void)
{
    size_t n = s_outlen;
    s_outlen = 0;
    if (n > 0 && writeall(1, s_out, n) < 0) {
        errperror("write");
        return -1;
    }
    return 0;
}

int writeout(const unsigned char *p_buf, size_t p_n)
{
    while (p_n > 0) {
        /* room for at least one expanded newline */
        if (s_outsize - s_outlen < 2 && flushout() < 0)
            return -1;
        size_t room = s_outsize - s_outlen - 1;
        size_t take = p_n < room ? p_n : room;
        const unsigned char *nl = (const unsigned char *)memchr(p_buf, '\n', take);
        size_t seg = nl ? (size_t)(nl - p_buf) : take;
        memcpy(s_out + s_outlen, p_buf, seg);
        s_outlen += seg;
        p_buf += seg;
        p_n -= seg;
        if (nl) {
            s_out[s_outlen++] = '\r';
            s_out[s_outlen++] = '\n';
            p_buf++;
            p_n--;
        }
    }
    return 0;
}

/* ---- standard error ---- */

void errmsg(const char *p_first, ...)
{
    unsigned char buf[1024];
    size_t n = 0;
    va_list ap;
    va_start(ap, p_first);
    for (const char *t = p_first; t != nullptr; t = va_arg(ap, const char *)) {
        for (; *t; t++) {
            if (n + 2 > sizeof buf) {
                (void)writeall(2, buf, n);
                n = 0;
            }
            if (*t == '\n')
                buf[n++] = '\r';
            buf[n++] = (unsigned char)*t;
        }
    }
    va_end(ap);
    (void)writeall(2, buf, n);
}

void errperror(const char *p_word)
{
    const char *text = strerror(errno);
    errmsg(p_word, ": ", text, "\n", (const char *)nullptr);
}
