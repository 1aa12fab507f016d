/*
 * The multi-threaded plain filter against the one-thread one: the
 * generator's jump ahead against stepping, the block converter in process
 * with blocks small enough that their edges fall next to every kind of
 * read end, and the built binary with -jN against -j1 on named files,
 * redirected standard input and a pipe.
 */
#include "harness.h"
#include "common/common.h"
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

using std::string;

/* ---- the jump ahead ---- */

TEST(Blocks, SkipEqualsStepping)
{
    static const uint32_t seeds[] = {0, 1, 42, 0x7FFFFFFF, 0xFFFFFFFF, 0x9E3779B9};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        uint32_t st = seed;
        for (uint64_t n = 0; n <= 70000; n++) {
            if (n < 300 || n % 997 == 0 || n == 65535 || n == 65536) {
                ASSERT_EQ(skiprand(seed, n), st) << "after " << n << " steps";
            }
            (void)drawfrom(&st);
        }
        /* a full period of 2^32 steps comes back to the start */
        EXPECT_EQ(skiprand(seed, (uint64_t)1 << 32), seed);
        EXPECT_EQ(skiprand(seed, ((uint64_t)1 << 32) + 5), skiprand(seed, 5));
    }
    /* drawfrom and drawrand are one generator */
    seedrand(77);
    uint32_t st = 77;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(drawrand(), drawfrom(&st));
    EXPECT_EQ(randstate(), st);
}

/* ---- random dictionaries and texts ---- */

/* A piece of text: ASCII letters, Shift_JIS characters (some whose trail
 * byte is a letter or '\\'), one-byte katakana. */
static string piece(std::mt19937 &p_g, int p_chars)
{
    static const char *const chars[] = {"a", "b", "c", "ab", "\x82\xa0" /* あ */, "\x83\x41" /* ア */,
                                        "\x95\x5c" /* 表 */, "\xb1" /* ｱ */, "\x88\x9f" /* 亜 */};
    string s;
    for (int i = 0; i < p_chars; i++)
        s += chars[p_g() % (sizeof chars / sizeof chars[0])];
    return s;
}

/* A dictionary file with many keys that share a key: up to p_keys keys,
 * each on up to 5 lines, some replacements empty, some p_longrepl bytes;
 * with p_longrepl, the lone key "c" also gets p_longrepl bytes. */
static string randomdict(std::mt19937 &p_g, int p_keys, int p_longrepl)
{
    string d;
    if (p_longrepl > 0)
        d += "c\t" + string((size_t)p_longrepl, 'C') + "\n";
    for (int k = 0; k < p_keys; k++) {
        string key = piece(p_g, 1 + (int)(p_g() % 3));
        if (key == "c")
            continue;
        int dups = 1 + (int)(p_g() % 5);
        for (int i = 0; i < dups; i++) {
            string repl;
            int kind = (int)(p_g() % 8);
            if (kind == 1)
                repl = "";
            else if (kind == 2 && p_longrepl > 0)
                repl = string((size_t)p_longrepl, (char)('A' + i));
            else
                repl = "<" + std::to_string(k) + "." + std::to_string(i) + ">";
            d += key + "\t" + repl + "\n";
        }
    }
    return d;
}

/* A text of about p_bytes bytes whose reads end in every way a read can:
 * LF, CR LF, a lone CR, a CR right before LF-less text, a long line cut
 * after 16383 bytes (sometimes right after a lead byte), a NUL inside
 * a line, a lead byte before the line end.  With p_eof, a 0x1A near the
 * end stops the input. */
static string randomtext(std::mt19937 &p_g, size_t p_bytes, int p_eof)
{
    string t;
    while (t.size() < p_bytes) {
        int kind = (int)(p_g() % 12);
        if (kind == 0) {
            /* a long line: 16383-byte reads, the cut falling anywhere */
            size_t n = 16383 + p_g() % 20000;
            string l;
            while (l.size() < n)
                l += piece(p_g, 8);
            t += l + "\n";
            continue;
        }
        t += piece(p_g, (int)(p_g() % 12));
        switch (kind) {
        case 1: t += "\r\n"; break;
        case 2: t += "\r"; break;
        case 3: t += BYTES("\0") + piece(p_g, 2) + "\n"; break;
        case 4: t += "\x82\n"; break;
        case 5: t += "\r\r\n"; break;
        case 6: t += "\n\n"; break;
        default: t += "\n"; break;
        }
    }
    if (p_eof)
        t.insert(t.size() - t.size() / 16, "\x1a");
    return t;
}

/* ---- in process ---- */

struct ST_BLOCKCASE {
    const char *name;
    int keys;       /* keys of the random dictionary */
    int longrepl;   /* length of its long replacements, 0 for none */
    size_t bytes;   /* about this much text */
    int eof;        /* 1: a 0x1A near the end */
    int areafrom;   /* block areas tried: LINE_AREA + 4 + areafrom ... */
    int areato;     /* ... up to LINE_AREA + 4 + areato */
    int areastep;
};

static const ST_BLOCKCASE s_blocks[] = {
    /* smallest blocks: the edge after every read of a short-line text */
    {"block edge next to every read end", 30, 0, 60000, 0, 0, 300, 7},
    {"0x1A ends the input inside a block", 30, 0, 60000, 1, 0, 300, 23},
    /* replacements that outgrow a block's bound: reads left to the writer */
    {"output past the block's bound", 6, 3000, 120000, 0, 0, 20000, 2500},
    {"larger blocks, many holes", 200, 0, 600000, 0, 40000, 200000, 40000},
    {"empty dictionary", 0, 0, 60000, 0, 0, 300, 50},
};

TEST(Blocks, SameBytesAndStateAsOneThread)
{
    std::mt19937 g(20261222);
    for (const ST_BLOCKCASE &c : s_blocks) {
        SCOPED_TRACE(c.name);
        ST_DICT *d = loadtemp(randomdict(g, c.keys, c.longrepl));
        ASSERT_NE(d, nullptr);
        indexdict(d);
        g_active = d;
        string path = writetemp(randomtext(g, c.bytes, c.eof));
        int threads[] = {2, 3, 4, 8};
        int t = 0;
        for (int a = c.areafrom; a <= c.areato; a += c.areastep) {
            SCOPED_TRACE("area " + std::to_string(LINE_AREA + 4 + a));
            string one;
            ASSERT_EQ(threadsdiffer(path, LINE_AREA + 4 + a, threads[t++ % 4], (uint32_t)g(), &one), "");
        }
        unlink(path.c_str());
        g_active = nullptr;
    }
}

/* ---- the binary ---- */

static const string USAGE = "usage: sorvik [option]... [filename]...\r\n";

TEST(Blocks, BinaryAnyThreadCountSameOutput)
{
    std::mt19937 g(7);
    /* several default-size blocks, two files so the draws go on across them */
    ST_FILE dict = {"r.dic", randomdict(g, 300, 40)};
    ST_FILE a = {"a.txt", randomtext(g, 3000000, 0)};
    ST_FILE b = {"b.txt", randomtext(g, 700000, 0)};
    std::vector<ST_FILE> files = {dict, a, b};
    for (int s = 0; s < 3; s++) {
        string seed = "-u" + std::to_string(g() % 100000);
        SCOPED_TRACE(seed);
        ST_RUN one = runsorvik({"-j1", seed, "-f", "r.dic", "a.txt", "b.txt"}, "", files);
        ASSERT_EQ(one.status, 0);
        ASSERT_EQ(one.err, "");
        ASSERT_GT(one.out.size(), a.bytes.size());
        struct {
            const char *name;
            std::vector<string> args;
        } runs[] = {
            {"-j2", {"-j2", seed, "-f", "r.dic", "a.txt", "b.txt"}},
            {"-j4", {"-j4", seed, "-f", "r.dic", "a.txt", "b.txt"}},
            {"-j8", {seed, "-j8", "-f", "r.dic", "a.txt", "b.txt"}},
            {"-j0", {"-j0", seed, "-f", "r.dic", "a.txt", "b.txt"}},
            {"no -j", {seed, "-f", "r.dic", "a.txt", "b.txt"}},
        };
        for (const auto &r : runs) {
            SCOPED_TRACE(r.name);
            ST_RUN m = runsorvik(r.args, "", files);
            EXPECT_EQ(m.status, 0);
            EXPECT_EQ(m.err, "");
            ASSERT_TRUE(m.out == one.out);
        }
        /* standard input: a redirected file, and a pipe (one thread) */
        ST_RUN one_a = runsorvik({"-j1", seed, "-f", "r.dic", "a.txt"}, "", files);
        ST_RUN from = runsorvikfrom({"-j4", seed, "-f", "r.dic"}, "a.txt", files);
        ST_RUN piped = runsorvik({"-j4", seed, "-f", "r.dic"}, a.bytes, files);
        EXPECT_EQ(from.status, 0);
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(from.out == one_a.out);
        EXPECT_TRUE(piped.out == one_a.out);
    }
}

struct ST_JCASE {
    const char *name;
    std::vector<string> args;
    int usage; /* 1: a usage error; 0: the output of the same run with -j1 */
};

static const ST_FILE DIC = {"d.dic", "k\t1\nk\t2\nk\t3\nab\tX\n"};
static const ST_FILE TXT = {"t.txt", "abk\r\nkk\n"};

static const ST_JCASE s_jopts[] = {
    {"lone -j", {"-j", "-u3", "-f", "d.dic", "t.txt"}, 1},
    {"-jx", {"-jx", "-u3", "-f", "d.dic", "t.txt"}, 1},
    {"-j 4", {"-j", "4", "-u3", "-f", "d.dic", "t.txt"}, 1},
    {"-j+4", {"-j+4", "-u3", "-f", "d.dic", "t.txt"}, 1},
    {"-j-4", {"-j-4", "-u3", "-f", "d.dic", "t.txt"}, 1},
    /* digits right after -j, as strtol reads them; the rest ignored */
    {"-j4x", {"-j4x", "-u3", "-f", "d.dic", "t.txt"}, 0},
    {"-j99999999999", {"-j99999999999", "-u3", "-f", "d.dic", "t.txt"}, 0},
    {"-j3 after the file", {"-u3", "-f", "d.dic", "t.txt", "-j3"}, 0},
    {"-j3 -h: an HTML page on three threads", {"-j3", "-h", "-u3", "-f", "d.dic", "t.txt"}, 0},
};

TEST(Blocks, ThreadOption)
{
    for (const ST_JCASE &c : s_jopts) {
        SCOPED_TRACE(c.name);
        std::vector<string> one = c.args;
        one.insert(one.begin(), "-j1");
        for (string &a : one)
            if (a.rfind("-j", 0) == 0 && a != "-j1")
                a = "-u3";
        ST_RUN want = runsorvik(one, "", {DIC, TXT});
        ST_RUN r = runsorvik(c.args, "", {DIC, TXT});
        if (c.usage) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, USAGE);
            EXPECT_EQ(r.status, 255);
        } else {
            EXPECT_EQ(want.status, 0);
            EXPECT_GT(want.out.size(), 0u);
            EXPECT_EQ(r.out, want.out);
            EXPECT_EQ(r.err, want.err);
            EXPECT_EQ(r.status, want.status);
        }
    }
}

TEST(Blocks, WriteFailureReportedOnce)
{
    std::mt19937 g(11);
    std::vector<ST_FILE> files = {{"r.dic", randomdict(g, 50, 0)}, {"a.txt", randomtext(g, 2000000, 0)}};
    ST_RUN one = runsorvikto({"-j1", "-u5", "-f", "r.dic", "a.txt"}, "", files, "/dev/full");
    ST_RUN four = runsorvikto({"-j4", "-u5", "-f", "r.dic", "a.txt"}, "", files, "/dev/full");
    EXPECT_EQ(one.err, "write: No space left on device\r\n");
    EXPECT_EQ(one.status, 255);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.status, 255);
    EXPECT_EQ(four.out, "");
    /* a pipe nobody reads: the signal ends the run, as with one thread */
    ST_RUN broken = runsorvikbroken({"-j4", "-u5", "-f", "r.dic", "a.txt"}, "", files);
    EXPECT_EQ(broken.err, "");
    EXPECT_EQ(broken.status, 128 + SIGPIPE);
}
