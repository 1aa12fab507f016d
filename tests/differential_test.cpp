/*
 * Differential tests: the trie search against the binary searches, the
 * plain converter against a literal one built on them, and the line
 * reader against the model's stream rules.  Inputs are random but seeded, so
 * every run sees the same cases.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/put.h"
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

/* Key alphabets: ASCII, lead bytes (0x81-0x9F, 0xE0-0xFC) and trail bytes
 * that look like ASCII (0x5C backslash, '<', '@', '|'). */
static const char *const s_alpha[] = {
    "ab",
    "ab\x81\x82\x5C<",
    "\x82\xA0\xA2\x5C<@",
    "\x83\x5C\x81\x40\xFC\x7C\xE0\x9F",
    "a\x83\x5C<\x81",
    "\x88\x9F\xE0\xFC\x40\x7E\x80\x5C",
};

/* A dictionary of p_cnt entries over alphabet p_alpha, many of them
 * sharing keys; sorted unless p_fileorder is set. */
static ST_DICT *randdict(int p_cnt, const char *p_alpha, bool p_fileorder)
{
    ST_DICT *d = newdict((size_t)p_cnt);
    EXPECT_NE(d, nullptr);
    d->name = (char *)"test";
    std::vector<std::string> keys;
    for (int i = 0; i < p_cnt; i++) {
        std::string key;
        if (!keys.empty() && below(3) == 0)
            key = keys[below((unsigned)keys.size())];
        else if (!keys.empty() && below(3) == 0)
            key = keys[below((unsigned)keys.size())] + randkey(p_alpha, 1, 3);
        else
            key = randkey(p_alpha, 1, 8);
        if (key.size() > 8)
            key.resize(8);
        keys.push_back(key);
        fillentry(&d->entries[i], d, key, randkey("xyz\x82\xA0", 0, 4) + std::to_string(i));
    }
    d->count = p_cnt;
    if (!p_fileorder) {
        EXPECT_EQ(sortentries(d->entries, p_cnt), 0);
    }
    indexdict(d);
    return d;
}

/* A text that holds many of the dictionary's keys, some of them cut
 * short, and now and then a NUL. */
static std::string randtext(const ST_DICT *p_dict, const char *p_alpha, int p_len)
{
    std::string t;
    while ((int)t.size() < p_len) {
        unsigned r = below(10);
        if (r < 5 && p_dict->count > 0) {
            const ST_ENTRY *e = &p_dict->entries[below((unsigned)p_dict->count)];
            std::string k((const char *)e->key, (size_t)e->keylen);
            if (below(4) == 0)
                k.resize(1 + below((unsigned)k.size()));
            t += k;
        } else if (r == 5 && below(4) == 0) {
            t += '\0';
        } else {
            t += randkey(p_alpha, 1, 3);
        }
    }
    t.resize((size_t)p_len);
    return t;
}

static bool issorted(const ST_DICT *p_dict)
{
    for (int i = 1; i < p_dict->count; i++)
        if (cmpkey(&p_dict->entries[i - 1], &p_dict->entries[i]) > 0)
            return false;
    return true;
}

/* ---- the search ---- */

/* What searchref and searchdict find at p_text, each after seedrand with
 * p_seed, and the draw that follows each. */
struct ST_BOTH {
    ST_ENTRY *want;
    ST_ENTRY *got;
    int wantnext;
    int gotnext;
};

static ST_BOTH searchboth(ST_DICT *p_dict, const unsigned char *p_text, int p_len, uint32_t p_seed)
{
    ST_BOTH b;
    seedrand(p_seed);
    b.want = searchref(p_dict, p_text, p_len);
    b.wantnext = drawrand();
    seedrand(p_seed);
    b.got = searchdict(p_dict, p_text, p_len);
    b.gotnext = drawrand();
    return b;
}

TEST(Differential, TrieSearchAgreesWithBinarySearches)
{
    seedtestrand(1);
    long positions = 0;
    long found = 0;
    for (int round = 0; round < 240; round++) {
        SCOPED_TRACE(round);
        const char *alpha = s_alpha[round % 6];
        int cnt = round % 8 == 0 ? (int)below(4) : 1 + (int)below(round % 3 == 0 ? 400 : 60);
        bool fileorder = round % 5 == 4;
        ST_DICT *d = randdict(cnt, alpha, fileorder);
        /* an unsorted dictionary must not get the trie */
        if (cnt > 0) {
            EXPECT_EQ(d->trie != nullptr, issorted(d));
        }
        for (int n = 0; n < 12; n++) {
            std::string t = randtext(d, alpha, 1 + (int)below(n < 6 ? 24 : 90));
            const unsigned char *p = (const unsigned char *)t.c_str();
            int len = (int)t.size();
            /* every byte position, and each one twice: a second search
             * of the same text must give the same answer and draw */
            for (int pass = 0; pass < 2; pass++) {
                for (int i = 0; i < len; i++) {
                    ST_BOTH b = searchboth(d, p + i, len - i, (uint32_t)nextrand());
                    ASSERT_EQ(b.got, b.want) << "text offset " << i << " of " << len;
                    ASSERT_EQ(b.gotnext, b.wantnext) << "draws differ at offset " << i;
                    positions++;
                    found += b.want != nullptr;
                }
            }
        }
    }
    /* the data must exercise both outcomes plentifully */
    EXPECT_GT(positions, 50000);
    EXPECT_GT(found, positions / 5);
    EXPECT_LT(found, positions - positions / 5);
}

TEST(Differential, TrieSearchLongKeysAndLongTexts)
{
    /* long keys sharing long prefixes, in long texts: walks that go
     * deep and leaves compared far from the root */
    seedtestrand(7);
    for (int round = 0; round < 30; round++) {
        SCOPED_TRACE(round);
        ST_DICT *d = newdict(200);
        ASSERT_NE(d, nullptr);
        std::string stem = randkey("ab\x83\x5C", 10, 20);
        for (int i = 0; i < 200; i++) {
            std::string key = below(2) ? stem.substr(0, 1 + below((unsigned)stem.size())) : stem;
            key += randkey("ab\x83\x5C", 0, 12);
            fillentry(&d->entries[i], d, key, "r" + std::to_string(i));
        }
        d->count = 200;
        ASSERT_EQ(sortentries(d->entries, 200), 0);
        indexdict(d);
        ASSERT_NE(d->trie, nullptr);
        for (int n = 0; n < 20; n++) {
            std::string t = stem + randtext(d, "ab\x83\x5C", 60);
            const unsigned char *p = (const unsigned char *)t.c_str();
            int len = (int)t.size();
            for (int i = 0; i < len; i++) {
                ST_BOTH b = searchboth(d, p + i, len - i, (uint32_t)nextrand());
                ASSERT_EQ(b.got, b.want) << "text offset " << i;
                ASSERT_EQ(b.gotnext, b.wantnext);
            }
        }
    }
}

/* ---- the plain converter ---- */

/* convplain written out literally over searchref, the character rule
 * taken from the model. */
static std::string refconv(ST_DICT *p_dict, const std::string &p_text)
{
    const unsigned char *t = (const unsigned char *)p_text.c_str();
    int len = (int)p_text.size();
    std::string out;
    int i = 0;
    while (i < len) {
        ST_ENTRY *e = searchref(p_dict, t + i, len - i);
        if (e != nullptr) {
            out.append((const char *)entryrepl(e), (size_t)e->repllen);
            i += e->keylen;
        } else {
            int n = (int)modelcharlen(&MODEL_DEFAULTS, p_text, (size_t)i);
            out.append(p_text, (size_t)i, (size_t)n);
            i += n;
        }
    }
    return out;
}

TEST(Differential, PlainConversionAgreesWithLiteralConverter)
{
    static unsigned char out[OUT_AREA];
    seedtestrand(3);
    long bytes = 0;
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        const char *alpha = s_alpha[round % 6];
        ST_DICT *d = randdict(1 + (int)below(300), alpha, round % 4 == 3);
        g_active = d;
        for (int n = 0; n < 10; n++) {
            std::string t = randtext(d, alpha, 1 + (int)below(200));
            /* now and then plain ASCII runs, which the converter steps
             * over eight bytes at a time, and a lead byte at the end */
            if (n % 3 == 0)
                t = std::string(below(30), 'q') + t + std::string(below(30), 'q');
            if (n % 4 == 1)
                t += '\x83';
            uint32_t seed = (uint32_t)nextrand();
            seedrand(seed);
            std::string want = refconv(d, t);
            int wantnext = drawrand();
            seedrand(seed);
            int o = convplain(out, (const unsigned char *)t.c_str(), (int)t.size());
            ASSERT_GE(o, 0);
            ASSERT_EQ(std::string((const char *)out, (size_t)o), want);
            ASSERT_EQ(drawrand(), wantnext);
            bytes += (long)t.size();
        }
    }
    EXPECT_GT(bytes, 100000);
}

/* Dictionaries whose keys begin with ASCII bytes among others (digits
 * before counters, letters, brackets, a key of one byte), over texts of
 * long ASCII runs: the stride stops at each byte that may begin a key
 * (a letter whose keys all go on with a kanji only before a byte of
 * more than ASCII), and a character whose first two bytes begin no key
 * is stepped over without a search; where every ASCII byte's keys go on
 * with a byte of more than ASCII, the stride looks only at the last
 * byte of each ASCII run.  Each in both character rules. */
struct ST_ASCIICASE {
    const char *name;
    std::vector<std::string> keys;
    const char *textalpha; /* the texts' bytes between the keys */
};

static const ST_ASCIICASE s_ascii[] = {
    {"digits before counters, among kana keys",
     {"0\x82\xA9\x8C\x8E", "12\x8C\x8E", "1\x82\xA9", "3", "\x82\xA0\x82\xA2", "\x82\xA0"},
     "0123456789 ab\x82\xA0\x82\xA9\x8C\x8E."},
    {"letters that begin keys only with some second letters",
     {"key\x92\xB7", "ke", "search", "s", "(\x81\x75", "(a", "db"},
     "keysearch (db)abcdefghijklmnopqrstuvwxyz"},
    {"lead bytes whose second byte looks like ASCII, and a lone lead byte key",
     {"\x83\x5C\x83\x74", "\x83\x5C", "\x81", "\x81\x40" "a", "q\x83\x5C"},
     "q\\a\x83\x5C\x83\x74\x81\x40 xyz"},
    {"letters that begin keys only before kanji, digits before digits too",
     {"a\x88\x9F", "z\x8C\x8E\x82\xA0", "9\x8C\x8E", "1\x82\xA9", "12", "\x82\xA0"},
     "abcxyz 0129.\x88\x9F\x8C\x8E\x82\xA0"},
    {"the same in UTF-8",
     {"a\xE6\x97\xA5", "z\xE6\x9C\xAC\xE3\x81\x82", "9\xE6\x9C\x88", "1\xC3\xA9", "12", "\xE3\x81\x82"},
     "abcxyz 0129.\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82\xC3\xA9"},
    {"every ASCII key goes on with a kanji: whole ASCII words go by without marks",
     {"a\x88\x9F", "z\x8C\x8E\x82\xA0", "T\x83\x56", "9\x8C\x8E", "\x82\xA0"},
     "abcTxyz 09.\x88\x9F\x8C\x8E\x82\xA0\x83\x56"},
    {"the same in UTF-8",
     {"a\xE6\x97\xA5", "z\xE6\x9C\xAC\xE3\x81\x82", "T\xE3\x82\xB7", "9\xE6\x9C\x88", "\xE3\x81\x82"},
     "abcTxyz 09.\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x82\xE3\x82\xB7\xC3\xA9"},
};

TEST(Differential, AsciiKeysAmongLongAsciiRunsFollowTheModel)
{
    static unsigned char out[OUT_AREA];
    seedtestrand(29);
    long found = 0;
    for (int chars = CHARS_SJIS; chars <= CHARS_UTF8; chars++) {
        for (const ST_ASCIICASE &c : s_ascii) {
            SCOPED_TRACE(c.name);
            ST_MODELSET set = MODEL_DEFAULTS;
            set.chars = chars;
            setopts(&set);
            std::vector<std::string> repls;
            for (size_t i = 0; i < c.keys.size(); i++)
                repls.push_back("<" + std::to_string(i) + ">");
            ST_MODELDICT model;
            activedict(c.keys, repls, &model);
            for (int n = 0; n < 300; n++) {
                /* runs of the alphabet, long enough for strides, with
                 * keys and their first bytes among them */
                std::string t;
                int len = 1 + (int)below(120);
                while ((int)t.size() < len) {
                    if (below(4) == 0) {
                        const std::string &k = c.keys[below((unsigned)c.keys.size())];
                        t += below(3) == 0 ? k.substr(0, 1) : k;
                    } else {
                        t += randkey(c.textalpha, 1, 12);
                    }
                }
                if (n % 5 == 0)
                    t = std::string(below(20), 'z') + t;
                uint32_t seed = (uint32_t)nextrand();
                ST_MODELRAND rr = {seed};
                std::string want = modelconv(&set, &model, t, 0, &rr);
                seedrand(seed);
                int o = convplain(out, (const unsigned char *)t.c_str(), (int)t.size());
                ASSERT_GE(o, 0);
                ASSERT_EQ(std::string((const char *)out, (size_t)o), want) << (chars ? "UTF-8" : "Shift_JIS");
                found += want != t;
            }
        }
    }
    resetopts();
    EXPECT_GT(found, 1000);
}

TEST(Differential, ShortPiecesCopiedExactly)
{
    /* every length from 0 to past the fixed-size moves, each piece read
     * from an exactly sized heap block (so a sanitizer build catches a
     * read past its end) and written at every offset parity up to the
     * very end of the area; the byte after the area's contents must stay
     * as it was */
    static unsigned char out[OUT_AREA + 1];
    seedtestrand(11);
    std::string want;
    int o = 0;
    memset(out, 0xEE, sizeof out);
    for (;;) {
        int n = (int)below(41);
        if (o + n > OUT_AREA)
            n = OUT_AREA - o;
        std::vector<unsigned char> src((size_t)n + (n == 0 ? 1 : 0));
        for (int i = 0; i < n; i++)
            src[(size_t)i] = (unsigned char)nextrand();
        ASSERT_EQ(putout(out, &o, src.data(), n), 0);
        want.append((const char *)src.data(), (size_t)n);
        ASSERT_EQ(o, (int)want.size());
        if (o < OUT_AREA) {
            ASSERT_EQ(out[o], 0xEE) << "written past the piece at " << o;
        }
        if (o == OUT_AREA)
            break;
    }
    ASSERT_EQ(std::string((const char *)out, (size_t)o), want);
    EXPECT_EQ(out[OUT_AREA], 0xEE);
}

/* ---- the line reader ---- */

TEST(Differential, LineReaderFollowsTheStreamRules)
{
    char path[] = "/tmp/sorvik-readline-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    static const char bytes[] = {'a', 'b', '\n', '\r', '\r', '\x1A', '\0', '\x83'};
    seedtestrand(5);
    unsigned char area[65536];
    unsigned char line[64];
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        std::string in;
        int len = (int)below(80);
        for (int i = 0; i < len; i++)
            in += bytes[below(round % 2 ? 8 : 5)];
        FILE *fp = fopen(path, "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(in.data(), 1, in.size(), fp);
        fclose(fp);
        int areasize = round % 7 == 0 ? (int)sizeof area : 2 + (int)below(8);
        int size = 2 + (int)below(12);
        ST_STREAM s;
        ASSERT_EQ(openstream(&s, path, area, areasize), 0);
        std::vector<std::string> got;
        int n;
        while ((n = readline(&s, line, size)) > 0) {
            ASSERT_LT(n, size);
            ASSERT_EQ(line[n], 0);
            got.push_back(std::string((const char *)line, (size_t)n));
        }
        closestream(&s);
        ASSERT_EQ(got, modelreads(modeltext(in), (size_t)size - 1)) << "area " << areasize << " line size " << size;
    }
    unlink(path);
}

TEST(Differential, SpansInPlaceAreTheReadsOfTheLineReader)
{
    /* readspan, with readline where it gives nothing, against readline
     * alone on the same file: the same reads, a span cut after each of
     * its newlines into reads of its own, each span inside the buffer
     * with a NUL after it; raw streams too, buffers of every size */
    char path[] = "/tmp/sorvik-readspan-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    static const char bytes[] = {'a', 'b', '\n', '\n', '\x83', '\0', '\r', '\x1A'};
    seedtestrand(23);
    static unsigned char area[65536];
    static unsigned char line[LINE_AREA];
    long spans = 0;
    long ruled = 0;
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        std::string in;
        int len = (int)below(round % 10 == 0 ? 5000 : 200);
        /* now and then no CR or 0x1A at all, long lines, or none at all */
        unsigned kinds = round % 3 == 0 ? 6 : 8;
        int linelen = round % 4 == 0 ? 1 + (int)below(3000) : 1 + (int)below(20);
        for (int i = 0; i < len; i++)
            in += i % linelen == linelen - 1 ? '\n' : bytes[below(kinds)];
        FILE *fp = fopen(path, "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(in.data(), 1, in.size(), fp);
        fclose(fp);
        int areasize = round % 5 == 0 ? (int)sizeof area : 2 + (int)below(round % 2 ? 40 : 3000);
        int size = round % 3 == 1 ? LINE_AREA : 2 + (int)below(40);
        int raw = round % 7 == 3;
        std::vector<std::string> want;
        std::vector<std::string> got;
        ST_STREAM s;
        ASSERT_EQ(openstream(&s, path, area, areasize), 0);
        s.raw = raw;
        int n;
        while ((n = readline(&s, line, size)) > 0)
            want.push_back(std::string((const char *)line, (size_t)n));
        closestream(&s);
        ASSERT_EQ(openstream(&s, path, area, areasize), 0);
        s.raw = raw;
        for (;;) {
            unsigned char *t;
            n = readspan(&s, &t, size - 1);
            if (n > 0) {
                ASSERT_GE(t, area);
                ASSERT_LT(t + n, area + areasize);
                ASSERT_EQ(t[n], 0);
                ASSERT_EQ(t[n - 1], '\n');
                for (int a = 0, b = 0; b < n; b++)
                    if (t[b] == '\n') {
                        got.push_back(std::string((const char *)t + a, (size_t)(b + 1 - a)));
                        a = b + 1;
                    }
                spans++;
                continue;
            }
            /* a raw stream has no rules for a line to hold */
            if (n < 0) {
                ASSERT_EQ(raw, 0);
                ruled++;
            }
            n = readline(&s, line, size);
            if (n == 0)
                break;
            got.push_back(std::string((const char *)line, (size_t)n));
        }
        closestream(&s);
        ASSERT_EQ(got, want) << "area " << areasize << " line size " << size << (raw ? " raw" : "");
    }
    unlink(path);
    EXPECT_GT(spans, 3000);
    EXPECT_GT(ruled, 300);
}
