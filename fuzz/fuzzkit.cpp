/*
 * Memory files, descriptor capture and the reference model used by the
 * fuzz targets.  Every failure of the machinery itself aborts: a target
 * must never pass because its check could not run.
 */
#include "fuzzkit.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static int makemem(void)
{
    int fd = memfd_create("sorvik-fuzz", 0);
    if (fd < 0) {
        perror("memfd_create");
        abort();
    }
    return fd;
}

static void writeallfd(int p_fd, const char *p_buf, size_t p_n)
{
    while (p_n > 0) {
        ssize_t r = write(p_fd, p_buf, p_n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            perror("write");
            abort();
        }
        p_buf += r;
        p_n -= (size_t)r;
    }
}

static std::string readallfd(int p_fd)
{
    std::string s;
    char buf[65536];
    if (lseek(p_fd, 0, SEEK_SET) < 0) {
        perror("lseek");
        abort();
    }
    for (;;) {
        ssize_t r = read(p_fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            perror("read");
            abort();
        }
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
    snprintf(p_f->path, sizeof p_f->path, "/proc/self/fd/%d", p_f->fd);
}

void memfileclose(ST_MEMFILE *p_f)
{
    close(p_f->fd);
    p_f->fd = -1;
}

void capturebegin(ST_CAPTURE *p_c, int p_fd)
{
    p_c->fd = p_fd;
    p_c->saved = dup(p_fd);
    p_c->mem = makemem();
    if (p_c->saved < 0 || dup2(p_c->mem, p_fd) < 0) {
        perror("dup");
        abort();
    }
}

std::string captureend(ST_CAPTURE *p_c)
{
    if (dup2(p_c->saved, p_c->fd) < 0) {
        perror("dup2");
        abort();
    }
    close(p_c->saved);
    std::string s = readallfd(p_c->mem);
    close(p_c->mem);
    return s;
}

void fuzzfail(const char *p_what)
{
    fprintf(stderr, "property failed: %s\n", p_what);
    abort();
}

void resetopts(void)
{
    g_opts.bold = 0;
    g_opts.ruby = 0;
    g_opts.title = 0;
    g_opts.presorted = 0;
    g_opts.html = 0;
    g_opts.maxent = 0;
    g_opts.seed = -1;
}

void freedict(ST_DICT *p_dict)
{
    if (p_dict == nullptr)
        return;
    for (int32_t i = 0; i < p_dict->count; i++)
        free(p_dict->entries[i].key); /* the start of the line's text block */
    free(p_dict->name);
    free(p_dict);
}

/* ---- the reference model ---- */

std::string reftranslate(const std::string &p_raw)
{
    std::string t;
    for (size_t i = 0; i < p_raw.size(); i++) {
        unsigned char c = (unsigned char)p_raw[i];
        if (c == 0x1A)
            break;
        if (c == '\r' && i + 1 < p_raw.size() && p_raw[i + 1] == '\n') {
            t += '\n';
            i++;
            continue;
        }
        t += (char)c;
    }
    return t;
}

std::vector<std::string> refreads(const std::string &p_text, size_t p_max)
{
    std::vector<std::string> r;
    std::string cur;
    for (char c : p_text) {
        cur += c;
        if (c == '\n' || cur.size() == p_max) {
            r.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty())
        r.push_back(cur);
    return r;
}

std::string refcrlf(const std::string &p_text)
{
    std::string r;
    for (char c : p_text) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

void refload(const std::string &p_file, long p_maxent, std::vector<ST_REFENTRY> *p_ents,
             std::string *p_err)
{
    std::vector<std::string> reads = refreads(reftranslate(p_file), 1023);
    long cap = p_maxent != 0 ? p_maxent : (long)reads.size();
    p_ents->clear();
    p_err->clear();
    long count = 0;
    for (size_t i = 0; i < reads.size() && count < cap; i++) {
        std::string t = reads[i];
        size_t nul = t.find('\0');
        if (nul != std::string::npos)
            t.resize(nul);
        if (!t.empty() && t.back() == '\n')
            t.pop_back();
        if (!t.empty() && t[0] == '#')
            continue;
        size_t tab = t.size() >= 2 ? t.find('\t', 1) : std::string::npos;
        if (tab == std::string::npos) {
            *p_err += ">> " + t + "\r\n";
            continue;
        }
        ST_REFENTRY e;
        e.key = t.substr(0, tab);
        size_t tab2 = t.find('\t', tab + 1);
        if (tab2 == std::string::npos) {
            e.repl = t.substr(tab + 1);
            e.hasannot = 0;
        } else {
            e.repl = t.substr(tab + 1, tab2 - tab - 1);
            e.hasannot = 1;
            e.annot = t.substr(tab2 + 1);
        }
        p_ents->push_back(e);
        count++;
    }
}

int sameentry(const ST_DICT *p_dict, const ST_ENTRY *p_e, const ST_REFENTRY *p_r)
{
    if (p_e->dict != p_dict || p_e->keylen != (int32_t)p_r->key.size() ||
        p_e->repllen != (int32_t)p_r->repl.size())
        return 0;
    if (memcmp(p_e->key, p_r->key.data(), p_r->key.size()) != 0 || p_e->key[p_e->keylen] != 0)
        return 0;
    if (memcmp(p_e->repl, p_r->repl.data(), p_r->repl.size()) != 0 || p_e->repl[p_e->repllen] != 0)
        return 0;
    if ((p_e->annot != nullptr) != (p_r->hasannot != 0))
        return 0;
    if (p_e->annot != nullptr &&
        (p_e->annotlen != (int32_t)p_r->annot.size() ||
         memcmp(p_e->annot, p_r->annot.data(), p_r->annot.size()) != 0 || p_e->annot[p_e->annotlen] != 0))
        return 0;
    return p_e->lastidx == p_e->keylen - 1 && p_e->lastbyte == p_e->key[p_e->keylen - 1];
}

int keysorted(const ST_DICT *p_dict)
{
    for (int32_t i = 1; i < p_dict->count; i++)
        if (strcmp((const char *)p_dict->entries[i - 1].key, (const char *)p_dict->entries[i].key) > 0)
            return 0;
    return 1;
}

void refindex(ST_REFDICT *p_r, const ST_DICT *p_dict)
{
    p_r->dict = p_dict;
    for (int c = 0; c < 256; c++)
        p_r->byfirst[c].clear();
    int32_t n = p_dict->count;
    const ST_ENTRY *e = p_dict->entries;
    p_r->runfirst.assign((size_t)n, 0);
    p_r->runlast.assign((size_t)n, 0);
    for (int32_t i = 0; i < n; i++) {
        p_r->byfirst[e[i].key[0]].push_back(i);
        int same = i > 0 && strcmp((const char *)e[i - 1].key, (const char *)e[i].key) == 0;
        p_r->runfirst[(size_t)i] = same ? p_r->runfirst[(size_t)i - 1] : i;
    }
    for (int32_t i = n - 1; i >= 0; i--) {
        int same = i + 1 < n && strcmp((const char *)e[i + 1].key, (const char *)e[i].key) == 0;
        p_r->runlast[(size_t)i] = same ? p_r->runlast[(size_t)i + 1] : i;
    }
}

void reflongest(const ST_REFDICT *p_r, const unsigned char *p_text, int p_len, int *p_first,
                int *p_last)
{
    const ST_DICT *d = p_r->dict;
    int best = -1;
    int bestlen = 0;
    for (int i : p_r->byfirst[p_text[0]]) {
        const ST_ENTRY *e = &d->entries[i];
        if (e->keylen > p_len || e->keylen < bestlen)
            continue;
        int32_t j = 1;
        while (j < e->keylen && e->key[j] == p_text[j])
            j++;
        if (j == e->keylen) {
            best = i;
            bestlen = e->keylen;
        }
    }
    *p_first = *p_last = best;
    if (best < 0)
        return;
    /* in key order, identical keys sit together: the whole run */
    *p_first = p_r->runfirst[(size_t)best];
    *p_last = p_r->runlast[(size_t)best];
}

int refdraw(ST_REFRAND *p_r)
{
    p_r->state = p_r->state * 214013u + 2531011u;
    return (int)((p_r->state >> 16) & 0x7FFF);
}

const ST_ENTRY *refsearch(const ST_REFDICT *p_r, const unsigned char *p_text, int p_len,
                          ST_REFRAND *p_rand)
{
    int first, last;
    reflongest(p_r, p_text, p_len, &first, &last);
    if (last < 0)
        return nullptr;
    int k = last - first + 1;
    if (k == 1)
        return &p_r->dict->entries[last];
    return &p_r->dict->entries[last - refdraw(p_rand) % k];
}

std::string refplain(const ST_REFDICT *p_r, const std::string &p_raw, ST_REFRAND *p_rand)
{
    std::string out;
    for (const std::string &rd : refreads(reftranslate(p_raw), LINE_AREA - 1)) {
        const unsigned char *t = (const unsigned char *)rd.c_str();
        int len = (int)rd.size();
        int i = 0;
        while (i < len) {
            const ST_ENTRY *e = refsearch(p_r, t + i, len - i, p_rand);
            if (e != nullptr) {
                out.append((const char *)e->repl, (size_t)e->repllen);
                i += e->keylen;
                continue;
            }
            int n = is_sjis_lead(t[i]) && i + 1 < len ? 2 : 1;
            out.append((const char *)t + i, (size_t)n);
            i += n;
        }
    }
    return refcrlf(out);
}
