/*
 * The text-stream layer.  Reading: CR LF becomes one newline, a lone CR
 * stays, 0x1A ends the stream.  Writing (standard output and standard
 * error): every newline goes out as CR LF.  No byte is dropped or added
 * beyond those rules; raw streams and the writes of a -U run have none.
 */
#include "common/common.h"
#include "common/enccheck.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    p_s->raw = 0;
    p_s->err = 0;
    p_s->opened = 1;
    p_s->check = nullptr;
    return 0;
}

void stdinstream(ST_STREAM *p_s, unsigned char *p_area, int p_size)
{
    p_s->fd = 0;
    p_s->buf = p_area;
    p_s->size = p_size;
    p_s->pos = p_s->end = 0;
    p_s->ended = 0;
    p_s->raw = 0;
    p_s->err = 0;
    p_s->opened = 0;
    p_s->check = nullptr;
}

/* Where readspan put its NUL, on each thread (null for none), and the
 * byte of the stream's buffer it stands in for. */
static thread_local unsigned char *t_heldat;
static thread_local unsigned char t_held;

/* Puts back the byte readspan's NUL stands in for. */
static inline void unhold(void)
{
    if (t_heldat != nullptr) {
        *t_heldat = t_held;
        t_heldat = nullptr;
    }
}

void closestream(ST_STREAM *p_s)
{
    unhold();
    if (p_s->opened)
        close(p_s->fd);
    p_s->opened = 0;
    p_s->fd = -1;
}

/* ---- a large regular file read on several threads ---- */

enum {
    FILE_PARTS = 32,
};

/* The parts of a file read at once: each part's bytes, and how far its
 * read got. */
struct ST_FILECREW {
    int fd;
    unsigned char *b;
    size_t size;
    size_t got[FILE_PARTS]; /* bytes read from the part's start */
    int err[FILE_PARTS];    /* errno of a failed read, or 0 */
};

/* Reads part p_i of the file, as far as its reads go. */
static void readpart(void *p_arg, int p_i)
{
    ST_FILECREW *w = (ST_FILECREW *)p_arg;
    int i = p_i;
    size_t from = w->size / FILE_PARTS * (size_t)i;
    size_t to = i + 1 == FILE_PARTS ? w->size : w->size / FILE_PARTS * (size_t)(i + 1);
    while (from + w->got[i] < to) {
        ssize_t r = pread(w->fd, w->b + from + w->got[i], to - from - w->got[i], (off_t)(from + w->got[i]));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            w->err[i] = r < 0 ? errno : 0;
            break;
        }
        w->got[i] += (size_t)r;
    }
}

/*
 * Reads the first p_size bytes of the regular file p_fd into p_b, in
 * parts on several threads, as far as the reads go without a gap.
 * Gives the bytes read; *p_err is the errno of the read that stopped
 * it, or 0 at the end of the file (or with all p_size bytes read).
 */
static size_t readparts(int p_fd, unsigned char *p_b, size_t p_size, int *p_err)
{
    ST_FILECREW w;
    memset(&w, 0, sizeof w);
    w.fd = p_fd;
    w.b = p_b;
    w.size = p_size;
    runparts(tablethreads(), FILE_PARTS, readpart, &w);
    size_t len = 0;
    *p_err = 0;
    for (int i = 0; i < FILE_PARTS; i++) {
        size_t from = p_size / FILE_PARTS * (size_t)i;
        size_t to = i + 1 == FILE_PARTS ? p_size : p_size / FILE_PARTS * (size_t)(i + 1);
        len = from + w.got[i];
        if (len < to) {
            *p_err = w.err[i];
            break;
        }
    }
    return len;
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
        room = (size_t)st.st_size + 2; /* the NUL, and a byte for the read that finds the end */
    unsigned char *b = (unsigned char *)malloc(room);
    /* a dictionary's text is read at random by the searches: fewer
     * page-table walks, and the block read into is the one kept */
    if (b != nullptr)
        askhugepages(b, room);
    size_t len = 0;
    int failed = b == nullptr ? 2 : -1;
    if (failed < 0 && room > CREW_READ_BYTES) {
        /* the same bytes as the loop below reads, up to the first 0x1A
         * or the first failed read; then that loop goes on after them */
        int err;
        len = readparts(fd, b, room - 1, &err);
        unsigned char *eof = (unsigned char *)memchr(b, 0x1A, len);
        if (eof != nullptr) {
            len = (size_t)(eof - b);
            failed = -2;
        } else if (err != 0) {
            failed = 1;
            errno = err;
        } else if (len < room - 1) {
            failed = -2; /* the file ended early */
        } else if (lseek(fd, (off_t)len, SEEK_SET) < 0) {
            failed = 1;
        }
    }
    while (failed == -1) {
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
        /* opened the wrong way round, so that using it fails and says
         * so: nothing read from a closed input, nothing written to a
         * closed output is lost without a word */
        if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd)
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
            /* the check sees the bytes as they come, so its verdict never
             * waits for more than its window */
            if (p_s->check != nullptr && encfeed(p_s->check, p_s->buf + keep, (size_t)r, !p_s->raw)) {
                encdone(p_s->check);
                p_s->check = nullptr;
            }
            break;
        }
        if (r < 0 && errno == EINTR)
            continue;
        /* end of file, or a read error, which the caller reports */
        if (r < 0)
            p_s->err = errno;
        p_s->ended = 1;
        if (p_s->check != nullptr) {
            encdone(p_s->check);
            p_s->check = nullptr;
        }
        break;
    }
    return p_s->end - p_s->pos;
}

/*
 * The offset of the first newline, CR or 0x1A among the p_w bytes at p_q,
 * or p_w when there is none; p_room (at least p_w) bytes from p_q on may
 * be read, whatever they hold.  Sixteen bytes at a time where the
 * machine has the instructions for it, in place of a search per byte.
 */
static size_t firststop(const unsigned char *p_q, size_t p_w, size_t p_room)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i eof = _mm_set1_epi8(0x1A);
    /* the last sixteen read may pass p_w but not p_room: the bytes past
     * p_w are masked off */
    for (; i < p_w && i + 16 <= p_room; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(p_q + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, cr)),
                                   _mm_cmpeq_epi8(v, eof));
        unsigned m = (unsigned)_mm_movemask_epi8(hit);
        if (p_w - i < 16)
            m &= (1u << (p_w - i)) - 1;
        if (m != 0)
            return i + (size_t)__builtin_ctz(m);
    }
#else
    (void)p_room;
#endif
    for (; i < p_w; i++)
        if (p_q[i] == '\n' || p_q[i] == '\r' || p_q[i] == 0x1A)
            break;
    return i < p_w ? i : p_w;
}

/* readline for a raw stream: only the newline and the room end a read. */
static int readraw(ST_STREAM *p_s, unsigned char *p_line, int p_size)
{
    int n = 0;
    int room = p_size - 1;
    while (n < room) {
        if (p_s->pos == p_s->end && fill(p_s) == 0)
            break;
        size_t w = (size_t)(p_s->end - p_s->pos);
        if (w > (size_t)(room - n))
            w = (size_t)(room - n);
        const unsigned char *q = p_s->buf + p_s->pos;
        const unsigned char *nl = (const unsigned char *)memchr(q, '\n', w);
        if (nl != nullptr)
            w = (size_t)(nl - q) + 1;
        memcpy(p_line + n, q, w);
        n += (int)w;
        p_s->pos += (int)w;
        if (nl != nullptr)
            break;
    }
    p_line[n] = 0;
    return n;
}

/* readspan takes no more lines once it holds this many bytes: the
 * conversion of a span and its output then stay in the nearest cache */
enum { SPAN_BYTES = 1024 };

/*
 * The end of the span from p_q on: the byte after the last newline among
 * the first p_w bytes, taken on until the span holds SPAN_BYTES, but none
 * after the first CR or 0x1A (none at all with p_raw); 0 without such a
 * newline, -1 when a CR or 0x1A comes before the first newline.  p_room
 * (at least p_w) bytes from p_q on may be read, whatever they hold: the
 * lines are found many bytes at a time where the machine has the
 * instructions for it, not one search per line.
 */
#ifdef __SSE2__
/* spanend's step over a block of bytes from p_i on, whose newlines are the
 * bits of p_n and whose CRs and 0x1As those of p_r: the span's end (or
 * -1) once the block decides it, else 0 with *p_last after the block's
 * last newline. */
static inline int spanblock(unsigned p_n, unsigned p_r, int p_i, int *p_last)
{
    if (p_r != 0) {
        /* the newlines before the first rule */
        p_n &= (p_r & -p_r) - 1;
        if (p_n != 0)
            return p_i + 32 - __builtin_clz(p_n);
        return *p_last > 0 ? *p_last : -1;
    }
    if (p_n != 0) {
        *p_last = p_i + 32 - __builtin_clz(p_n);
        if (*p_last >= SPAN_BYTES)
            return *p_last;
    }
    return 0;
}
#endif

static int spanend(const unsigned char *p_q, int p_w, int p_room, int p_raw)
{
    int last = 0; /* after the last newline seen */
    int i = 0;
#ifdef __SSE2__
    const __m128i nl = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i eof = _mm_set1_epi8(0x1A);
    /* the CR and 0x1A marks are cleared for a raw stream */
    const unsigned ruled = p_raw ? 0 : 0xFFFFFFFF;
    /* thirty-two bytes at a time while all of them count, then the last
     * sixteen-byte loads with the bytes past p_w masked off */
    for (; i + 32 <= p_w; i += 32) {
        __m128i v = _mm_loadu_si128((const __m128i *)(p_q + i));
        __m128i x = _mm_loadu_si128((const __m128i *)(p_q + i + 16));
        unsigned n = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)) |
                     (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)) << 16;
        unsigned r = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, eof))) |
                     (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, eof))) << 16;
        r &= ruled;
        int e = spanblock(n, r, i, &last);
        if (e != 0)
            return e;
    }
    for (; i < p_w && i + 16 <= p_room; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(p_q + i));
        unsigned n = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl));
        unsigned r = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, eof))) & ruled;
        if (p_w - i < 16) {
            n &= (1u << (p_w - i)) - 1;
            r &= (1u << (p_w - i)) - 1;
        }
        int e = spanblock(n, r, i, &last);
        if (e != 0)
            return e;
    }
#else
    (void)p_room;
#endif
    for (; i < p_w; i++) {
        unsigned char c = p_q[i];
        if (c == '\n') {
            last = i + 1;
            if (last >= SPAN_BYTES)
                break;
        } else if (!p_raw && (c == '\r' || c == 0x1A)) {
            return last > 0 ? last : -1;
        }
    }
    return last;
}

int readspan(ST_STREAM *p_s, unsigned char **p_text, int p_max)
{
    unhold();
    if (p_s->pos == p_s->end && fill(p_s) == 0)
        return 0;
    unsigned char *b = p_s->buf;
    int from = p_s->pos;
    /* the NUL needs a byte of the buffer after the last line; a line of
     * the span is no longer than p_max when the span is not */
    int end = p_s->end < p_s->size ? p_s->end : p_s->size - 1;
    int w = end - from < p_max ? end - from : p_max;
    int n = spanend(b + from, w, p_s->size - from, p_s->raw);
    if (n <= 0)
        return n;
    int at = from + n;
    p_s->pos = at;
    t_held = b[at];
    t_heldat = b + at;
    b[at] = 0;
    *p_text = b + from;
    return n;
}

int readline(ST_STREAM *p_s, unsigned char *p_line, int p_size)
{
    unhold();
    if (p_s->raw)
        return readraw(p_s, p_line, p_size);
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
        const unsigned char *q = b + pos;
        size_t w = firststop(q, (size_t)(stop - pos), (size_t)(p_s->size - pos));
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
        if (r == 0) {
            /* no progress and no error: trying again could go on forever */
            errno = EIO;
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
#ifdef __SSE2__
    /* thirty-two bytes at a time while the area has room for them and a
     * CR more, copied whole and kept up to their first newline, which
     * goes out as CR LF: the area fills as the loop below fills it */
    if (!g_opts.utf8 && p_n >= 32 && s_outsize >= s_outlen + 33) {
        const __m128i nl = _mm_set1_epi8('\n');
        unsigned char *d = s_out + s_outlen;
        const unsigned char *dlast = s_out + s_outsize - 33; /* the last start with the room */
        const unsigned char *slast = p_buf + p_n - 32;       /* the last start with the bytes */
        const unsigned char *q = p_buf;
        while (q <= slast && d <= dlast) {
            __m128i v = _mm_loadu_si128((const __m128i *)q);
            __m128i x = _mm_loadu_si128((const __m128i *)(q + 16));
            _mm_storeu_si128((__m128i *)d, v);
            _mm_storeu_si128((__m128i *)(d + 16), x);
            unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl)) |
                         (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)) << 16;
            if (m == 0) {
                d += 32;
                q += 32;
                continue;
            }
            size_t k = (size_t)__builtin_ctz(m);
            d[k] = '\r';
            d[k + 1] = '\n';
            d += k + 2;
            q += k + 1;
        }
        s_outlen = (size_t)(d - s_out);
        p_n -= (size_t)(q - p_buf);
        p_buf = q;
    }
#endif
    while (p_n > 0) {
        /* room for at least one expanded newline */
        if (s_outsize - s_outlen < 2 && flushout() < 0)
            return -1;
        size_t room = s_outsize - s_outlen - 1;
        size_t take = p_n < room ? p_n : room;
        const unsigned char *nl = g_opts.utf8 ? nullptr : (const unsigned char *)memchr(p_buf, '\n', take);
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

int writeline(const unsigned char *p_buf, size_t p_n)
{
    size_t body = p_n > 0 && p_buf[p_n - 1] == '\n' ? p_n - 1 : p_n;
    for (size_t left = body; left > 0;) {
        /* the same room as writeout leaves */
        if (s_outsize - s_outlen < 2 && flushout() < 0)
            return -1;
        size_t room = s_outsize - s_outlen - 1;
        size_t take = left < room ? left : room;
        memcpy(s_out + s_outlen, p_buf, take);
        s_outlen += take;
        p_buf += take;
        left -= take;
    }
    return writeout(p_buf, p_n - body);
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
            if (*t == '\n' && !g_opts.utf8)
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
