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

#include <unordered_set>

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
    g_opts.utf8 = 0;
}

ST_DICT *loadquiet(const std::string &p_file)
{
    ST_MEMFILE f;
    memfile(&f, p_file);
    ST_CAPTURE c;
    capturebegin(&c, 2);
    ST_DICT *d = loaddict(f.path);
    (void)captureend(&c);
    memfileclose(&f);
    if (d == nullptr)
        fuzzfail("loaddict failed on a readable file");
    indexdict(d);
    return d;
}

static unsigned char s_inarea[LINE_AREA];
static unsigned char s_stdout[LINE_AREA];

std::string runfilter(const std::string &p_stream, uint32_t p_seed)
{
    ST_MEMFILE f;
    memfile(&f, p_stream);
    ST_STREAM s;
    if (openstream(&s, f.path, s_inarea, LINE_AREA) < 0)
        fuzzfail("openstream on a readable file");
    seedrand(p_seed);
    ST_CAPTURE c;
    capturebegin(&c, 1);
    setoutbuf(s_stdout, LINE_AREA);
    int r = filterstream(&s);
    int fr = flushout();
    std::string out = captureend(&c);
    closestream(&s);
    memfileclose(&f);
    if (r != 0 || fr != 0)
        fuzzfail("filterstream or flushout failed");
    return out;
}

/* ---- allocations of the filter's code ---- */

static std::unordered_set<void *> *s_held; /* live allocations made while recording */
static int s_recording;

static void held(void *p_old, void *p_new)
{
    if (s_held == nullptr)
        s_held = new std::unordered_set<void *>;
    int was = p_old != nullptr && s_held->erase(p_old) > 0;
    if (p_new != nullptr && (s_recording || was))
        s_held->insert(p_new);
}

extern "C" {
void *__real_malloc(size_t p_n);
void *__real_calloc(size_t p_n, size_t p_size);
void *__real_realloc(void *p_p, size_t p_n);
void *__real_aligned_alloc(size_t p_align, size_t p_n);
char *__real_strdup(const char *p_s);
void __real_free(void *p_p);

void *__wrap_malloc(size_t p_n)
{
    void *p = __real_malloc(p_n);
    held(nullptr, p);
    return p;
}

void *__wrap_calloc(size_t p_n, size_t p_size)
{
    void *p = __real_calloc(p_n, p_size);
    held(nullptr, p);
    return p;
}

void *__wrap_realloc(void *p_p, size_t p_n)
{
    void *p = __real_realloc(p_p, p_n);
    if (p != nullptr || p_n == 0)
        held(p_p, p);
    return p;
}

void *__wrap_aligned_alloc(size_t p_align, size_t p_n)
{
    void *p = __real_aligned_alloc(p_align, p_n);
    held(nullptr, p);
    return p;
}

char *__wrap_strdup(const char *p_s)
{
    char *p = __real_strdup(p_s);
    held(nullptr, p);
    return p;
}

void __wrap_free(void *p_p)
{
    held(p_p, nullptr);
    __real_free(p_p);
}
}

void corebegin(void)
{
    s_recording = 1;
}

void corerelease(void)
{
    s_recording = 0;
    if (s_held == nullptr)
        return;
    for (void *p : *s_held)
        __real_free(p);
    s_held->clear();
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
        int same = i > 0 && strcmp((const char *)e[i - 1].key, (const char *)e[i].key) == 0;
        p_r->runfirst[(size_t)i] = same ? p_r->runfirst[(size_t)i - 1] : i;
    }
    for (int32_t i = n - 1; i >= 0; i--) {
        int same = i + 1 < n && strcmp((const char *)e[i + 1].key, (const char *)e[i].key) == 0;
        p_r->runlast[(size_t)i] = same ? p_r->runlast[(size_t)i + 1] : i;
        if (!same)
            p_r->byfirst[e[i].key[0]].push_back(i); /* one entry for each run */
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

std::string refconvert(const ST_REFDICT *p_r, const std::string &p_text, const ST_REFMARK *p_mark,
                       ST_REFRAND *p_rand)
{
    std::string out;
    const unsigned char *t = (const unsigned char *)p_text.c_str();
    int len = (int)p_text.size();
    int i = 0;
    while (i < len) {
        const ST_ENTRY *e = refsearch(p_r, t + i, len - i, p_rand);
        if (e == nullptr) {
            int n = is_sjis_lead(t[i]) && i + 1 < len ? 2 : 1;
            out.append((const char *)t + i, (size_t)n);
            i += n;
            continue;
        }
        std::string key((const char *)e->key, (size_t)e->keylen);
        std::string repl((const char *)e->repl, (size_t)e->repllen);
        i += e->keylen;
        if (p_mark == nullptr || repl == key) {
            out += repl;
            continue;
        }
        int tip = p_mark->title != 0 && e->annot != nullptr;
        if (p_mark->ruby)
            out += "<ruby><rb>";
        if (tip) {
            out += "<font TITLE=\"";
            out.append((const char *)e->annot, (size_t)e->annotlen);
            if (p_mark->title == 2)
                out += "(" + key + ")";
            out += "\">";
        }
        if (p_mark->bold)
            out += "<b>";
        out += repl;
        if (p_mark->bold)
            out += "</b>";
        if (tip)
            out += "</font>";
        if (p_mark->ruby)
            out += "</rb><rp>(</rp><rt>" + key + "</rt><rp>)</rp></ruby>";
    }
    return out;
}

std::string refplain(const ST_REFDICT *p_r, const std::string &p_raw, ST_REFRAND *p_rand)
{
    std::string out;
    for (const std::string &rd : refreads(reftranslate(p_raw), LINE_AREA - 1))
        out += refconvert(p_r, rd, nullptr, p_rand);
    return refcrlf(out);
}

/* The regions of an HTML page, in the order that decides the mode. */
struct ST_REFREGION {
    const char *open;
    const char *close;
    int mode; /* of the text inside: 1 plain conversion, 2 unchanged */
};

static const ST_REFREGION s_refregion[] = {
    {"<title", "</title", 1},  {"<script", "</script", 1}, {"<textarea", "</textarea", 1},
    {"<!-", "->", 1},          {"<", ">", 2},              {"ALT=\"", "\"", 1},
    {"VALUE=\"", "\"", 1},     {"TITLE=\"", "\"", 1},      {"<nofilter", "</nofilter", 2},
};
enum { REF_REGIONS = sizeof s_refregion / sizeof s_refregion[0] };

static unsigned char foldascii(unsigned char p_c)
{
    return p_c >= 'A' && p_c <= 'Z' ? (unsigned char)(p_c + 32) : p_c;
}

/* Whether p_s holds p_delim at p_at, ASCII letters without case. */
static int startsfold(const std::string &p_s, size_t p_at, const char *p_delim)
{
    size_t n = strlen(p_delim);
    if (p_s.size() - p_at < n)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (foldascii((unsigned char)p_s[p_at + i]) != foldascii((unsigned char)p_delim[i]))
            return 0;
    return 1;
}

std::string refhtml(const ST_REFDICT *p_r, const std::string &p_raw, const ST_REFMARK *p_mark,
                    ST_REFRAND *p_rand)
{
    int state[REF_REGIONS] = {0};
    int mode = 0;
    std::string out;
    for (const std::string &rd : refreads(reftranslate(p_raw), LINE_AREA - 1)) {
        std::string seg;
        size_t pos = 0;
        while (pos < rd.size()) {
            int before = mode;
            size_t adv = 0;
            int lead = is_sjis_lead((unsigned char)rd[pos]);
            if (!lead) {
                mode = 0;
                for (int r = 0; r < REF_REGIONS; r++) {
                    if (startsfold(rd, pos, s_refregion[r].open)) {
                        state[r] = s_refregion[r].mode;
                        mode = state[r];
                        if (adv == 0)
                            adv = strlen(s_refregion[r].open);
                    } else if (startsfold(rd, pos, s_refregion[r].close)) {
                        state[r] = 0;
                        adv = 1;
                    } else if (state[r] != 0) {
                        mode = state[r];
                    }
                }
            }
            if (adv > 0) {
                out += before == 2 ? seg : refconvert(p_r, seg, before == 0 ? p_mark : nullptr, p_rand);
                seg.clear();
                out += rd.substr(pos, adv);
                pos += adv;
                continue;
            }
            size_t n = lead && pos + 1 < rd.size() ? 2 : 1;
            seg += rd.substr(pos, n);
            pos += n;
        }
        out += mode == 2 ? seg : refconvert(p_r, seg, mode == 0 ? p_mark : nullptr, p_rand);
    }
    return refcrlf(out);
}

/* ---- dictionaries made from fuzz input ---- */

/* The bytes of p_s that can stand in a key of an identity line. */
static std::string keybytes(const std::string &p_s)
{
    std::string k;
    for (char c : p_s)
        if (c != '\t' && c != '\n' && c != '\r' && c != 0x1A && c != 0)
            k += c;
    return k;
}

enum { IDENTITY_MAX = 1000 }; /* lines in a dictionary made from input */

static void addidentity(std::string *p_dict, int *p_lines, const std::string &p_key, int p_annot)
{
    if (p_key.empty() || p_key[0] == '#' || p_key.size() > 400 || *p_lines >= IDENTITY_MAX)
        return;
    (*p_lines)++;
    *p_dict += p_key + "\t" + p_key;
    if (p_annot)
        *p_dict += "\tnote:" + p_key;
    *p_dict += "\n";
}

std::string makedict(int p_kind, const std::string &p_part, const std::string &p_stream,
                     size_t p_keylen, int p_annot)
{
    std::string d;
    int lines = 0;
    if (p_kind == DICT_GIVEN)
        return p_part;
    if (p_kind == DICT_SAMEKEYS) {
        for (const std::string &rd : refreads(reftranslate(p_part), 1023)) {
            size_t tab = rd.size() >= 2 ? rd.find('\t', 1) : std::string::npos;
            addidentity(&d, &lines, keybytes(rd.substr(0, tab)), p_annot);
        }
    } else if (p_kind == DICT_TEXTKEYS) {
        for (const std::string &rd : refreads(reftranslate(p_stream), LINE_AREA - 1)) {
            std::string k = keybytes(rd);
            for (size_t i = 0, n = 0; i < k.size() && n < 64; i += p_keylen, n++)
                addidentity(&d, &lines, k.substr(i, p_keylen), p_annot);
        }
    }
    return d;
}

int splitinput(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in)
{
    if (p_size < 2)
        return -1;
    p_in->kind = p_data[0] & 3;
    size_t keylen = 1 + ((p_data[0] >> 2) & 7);
    p_in->seed = (uint32_t)p_data[1] * 2654435761u;
    std::string rest((const char *)p_data + 2, p_size - 2);
    size_t cut = rest.find('\xFF');
    std::string part = cut == std::string::npos ? "" : rest.substr(0, cut);
    p_in->stream = cut == std::string::npos ? rest : rest.substr(cut + 1);
    p_in->repeated = (p_data[0] & 0x20) != 0;
    if (p_in->repeated && !p_in->stream.empty()) {
        std::string unit = p_in->stream;
        while (p_in->stream.size() < 17000)
            p_in->stream += unit;
    }
    p_in->dict = makedict(p_in->kind, part, p_in->stream, keylen, p_data[0] >> 6 & 1);
    return 0;
}
