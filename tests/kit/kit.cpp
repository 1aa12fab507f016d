/*
 * Memory files, descriptor capture, the settings reset, the filter run
 * on a file and entries built by hand, for tests and fuzz targets running
 * the filter's code in their own process.
 */
#include "kit.h"
#include "convert/convert.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

// Lets tests run the filter and the dictionary loader inside their own process. Input goes in
// through memory or temporary files, and output comes back by pointing descriptor 1 or 2 at a
// memory file during the call. filterfile and loadcaptured both rest on capturebegin and
// captureend, threadsdiffer compares two runs of filterfile, and activedict fills a dictionary by
// hand before it sorts and indexes it. The settings, the active dictionary and the test
// generator's state are global, so a test has to set what it depends on.
void resetopts(void)
{
    g_opts = g_optsdefault;
}

// The reset comes first so that settings p_set does not carry, such as the thread count, do not
// leak in from an earlier test.
void setopts(const ST_MODELSET *p_set)
{
    resetopts();
    g_opts.html = p_set->html;
    g_opts.bold = p_set->bold;
    g_opts.ruby = p_set->ruby;
    g_opts.title = p_set->title;
    g_opts.utf8 = p_set->chars == CHARS_UTF8;
}

static uint64_t s_testrng;

void seedtestrand(uint64_t p_seed)
{
    s_testrng = p_seed;
}

// The state advances by a fixed odd step before it is mixed, so a seed of 0 works as well as
// another and the same seed repeats the same sequence; the arithmetic wraps modulo 2^64.
uint64_t nextrand(void)
{
    uint64_t z = (s_testrng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// p_n must not be 0, as it is the divisor.
unsigned below(unsigned p_n)
{
    return (unsigned)(nextrand() % p_n);
}

std::string randkey(const char *p_alpha, int p_min, int p_max)
{
    size_t n = strlen(p_alpha);
    // With p_min 2 and p_max 5, below(4) gives 0 to 3 and so a length of 2 to 5.
    std::string s((size_t)(p_min + (int)below((unsigned)(p_max - p_min + 1))), ' ');
    for (char &c : s)
        c = p_alpha[below((unsigned)n)];
    return s;
}

[[noreturn]] static void kitfail(const char *p_what)
{
    perror(p_what);
    abort();
}

static int makemem(void)
{
    int fd = memfd_create("sorvik-test", 0);
    if (fd < 0)
        kitfail("memfd_create");
    return fd;
}

static void writeallfd(int p_fd, const char *p_buf, size_t p_n)
{
    while (p_n > 0) {
        ssize_t r = write(p_fd, p_buf, p_n);
        if (r < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, since retrying it could loop for ever.
        if (r <= 0)
            kitfail("write");
        p_buf += r;
        p_n -= (size_t)r;
    }
}

static std::string readallfd(int p_fd)
{
    std::string s;
    char buf[65536];
    // The bytes were written through a duplicate that shares this descriptor's offset, which
    // therefore stands at their end.
    if (lseek(p_fd, 0, SEEK_SET) < 0)
        kitfail("lseek");
    for (;;) {
        ssize_t r = read(p_fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            kitfail("read");
        if (r == 0)
            break;
        s.append(buf, (size_t)r);
    }
    return s;
}

void memfile(ST_MEMFILE *p_f, const std::string &p_data)
{
    p_f->fd = makemem();
    writeallfd(p_f->fd, p_data.data(), p_data.size());
    // The path names the descriptor itself, so it stops working after memfileclose.
    snprintf(p_f->path, sizeof p_f->path, "/proc/self/fd/%d", p_f->fd);
}

void memfileclose(ST_MEMFILE *p_f)
{
    close(p_f->fd);
    p_f->fd = -1;
}

void capturebegin(ST_CAPTURE *p_c, int p_fd)
{
    /* what the C library holds back would land in the capture */
    fflush(p_fd == 1 ? stdout : stderr);
    p_c->fd = p_fd;
    p_c->saved = dup(p_fd);
    p_c->mem = makemem();
    if (p_c->saved < 0 || dup2(p_c->mem, p_fd) < 0)
        kitfail("dup");
}

std::string captureend(ST_CAPTURE *p_c)
{
    // Restoring comes before reading, so that a failure in readallfd is reported on the real
    // descriptor.
    if (dup2(p_c->saved, p_c->fd) < 0)
        kitfail("dup2");
    close(p_c->saved);
    std::string s = readallfd(p_c->mem);
    close(p_c->mem);
    return s;
}

std::string writetemp(const std::string &p_bytes)
{
    char tmpl[] = "/tmp/sorvik-test-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        kitfail("mkstemp");
    writeallfd(fd, p_bytes.data(), p_bytes.size());
    close(fd);
    return tmpl;
}

std::string filterfile(const std::string &p_path, int p_threads, uint32_t p_seed, uint32_t *p_after)
{
    // One static buffer serves successive calls, so two calls must not run at the same time.
    static unsigned char area[LINE_AREA];
    ST_STREAM s;
    if (openstream(&s, p_path.c_str(), area, LINE_AREA) < 0)
        return "open failed";
    int threads = g_opts.threads;
    g_opts.threads = p_threads;
    seedrand(p_seed);
    ST_CAPTURE c;
    capturebegin(&c, 1);
    int r = filterstream(&s);
    // flushout has to run before captureend, so that what it writes still lands in the capture.
    int fr = flushout();
    std::string out = captureend(&c);
    closestream(&s);
    g_opts.threads = threads;
    *p_after = randstate();
    if (r != 0 || fr != 0)
        return "filter failed: " + std::to_string(r);
    return out;
}

std::string threadsdiffer(const std::string &p_path, int p_area, int p_threads, uint32_t p_seed,
                          std::string *p_one)
{
    uint32_t want_after, got_after;
    *p_one = filterfile(p_path, 1, p_seed, &want_after);
    setblockarea(p_area);
    std::string got = filterfile(p_path, p_threads, p_seed, &got_after);
    setblockarea(0);
    std::string on = " on " + std::to_string(p_threads) + " threads";
    if (got.size() != p_one->size())
        return std::to_string(got.size()) + " bytes against " + std::to_string(p_one->size()) + on;
    if (got != *p_one) {
        size_t at = 0;
        // The sizes are equal and the contents are not, so a mismatch stops this loop before the
        // end; "abc" against "abd" gives 2.
        while (got[at] == (*p_one)[at])
            at++;
        return "the bytes differ from offset " + std::to_string(at) + on;
    }
    if (got_after != want_after)
        return "the generator's state after differs" + on;
    return "";
}

ST_DICT *loadcaptured(const char *p_path, std::string *p_err)
{
    ST_CAPTURE c;
    capturebegin(&c, 2);
    ST_DICT *d = loaddict(p_path);
    std::string err = captureend(&c);
    if (p_err != nullptr)
        *p_err = err;
    return d;
}

ST_DICT *loadtemp(const std::string &p_file, std::string *p_err)
{
    resetopts();
    ST_MEMFILE f;
    memfile(&f, p_file);
    ST_DICT *d = loadcaptured(f.path, p_err);
    memfileclose(&f);
    return d;
}

void fillentry(ST_ENTRY *p_e, ST_DICT *p_dict, const std::string &p_key, const std::string &p_repl)
{
    size_t k = p_key.size(), r = p_repl.size();
    // Key "ab" and replacement "c" take 5 bytes: a, b, NUL, c, NUL.
    unsigned char *t = (unsigned char *)malloc(k + r + 2);
    if (t == nullptr)
        kitfail("malloc");
    memcpy(t, p_key.c_str(), k + 1);
    memcpy(t + k + 1, p_repl.c_str(), r + 1);
    memset(p_e, 0, sizeof *p_e);
    if (k > ENTRY_KEYMAX || r > ENTRY_REPLMAX)
        kitfail("key or replacement too long for an entry");
    if (p_dict != nullptr && notetext(p_dict, t, k + r + 2) < 0)
        kitfail("malloc");
    p_e->key = t;
    p_e->keylen = (uint32_t)k;
    p_e->repllen = (uint32_t)r;
}

ST_MODELENTRY modelentry(const ST_ENTRY *p_e)
{
    ST_MODELENTRY m;
    m.key.assign((const char *)p_e->key, (size_t)p_e->keylen);
    m.repl.assign((const char *)entryrepl(p_e), (size_t)p_e->repllen);
    // An empty annotation and a missing one both leave annot empty; hasannot tells them apart.
    m.hasannot = entryannot(p_e) != nullptr;
    if (entryannot(p_e) != nullptr)
        m.annot.assign((const char *)entryannot(p_e), (size_t)entryannotlen(p_e));
    return m;
}

void modeldictof(ST_MODELDICT *p_m, const ST_DICT *p_dict)
{
    p_m->ents.clear();
    for (int32_t i = 0; i < p_dict->count; i++)
        p_m->ents.push_back(modelentry(&p_dict->entries[i]));
    modelindex(p_m);
}

ST_DICT *activedict(const std::vector<std::string> &p_keys, const std::vector<std::string> &p_repls,
                    ST_MODELDICT *p_m)
{
    int cnt = (int)p_keys.size();
    ST_DICT *d = newdict((size_t)cnt);
    if (d == nullptr)
        kitfail("newdict");
    for (int i = 0; i < cnt; i++)
        fillentry(&d->entries[i], d, p_keys[(size_t)i], p_repls[(size_t)i]);
    d->count = cnt;
    // The order matters: the index is built over the sorted entries, and the model is copied after
    // the sort so that it holds them in the same order.
    if (sortentries(d->entries, cnt) != 0)
        kitfail("sortentries");
    indexdict(d);
    g_active = d;
    modeldictof(p_m, d);
    return d;
}
