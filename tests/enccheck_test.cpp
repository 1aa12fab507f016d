/*
 * The encoding check's count, fed in pieces as a stream's reads feed it:
 * the table of well-formed UTF-8 sequences at its edges, sequences split
 * between reads or cut by the window's end, the 0x1A rule and the two
 * thresholds.  The messages are captured from standard error.
 */
#include "common/enccheck.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using std::string;

static string times(const string &p_s, int p_n)
{
    string r;
    for (int i = 0; i < p_n; i++)
        r += p_s;
    return r;
}

struct ST_COUNTCASE {
    const char *name;
    std::vector<string> pieces; /* the reads, in order */
    int stop1a;                 /* a 0x1A ends the window */
    int utf8;                   /* the run: 0 Shift_JIS, 1 -U */
    int said;                   /* 1 when the message is written */
};

TEST(EncCheck, CountsWellFormedSequencesOnly)
{
    const string eacute = "\xc3\xa9"; /* é */
    /* the first and last sequence of each row of the table */
    const string edges = "\xc2\x80\xdf\xbf\xe0\xa0\x80\xe0\xbf\xbf\xe1\x80\x80\xec\xbf\xbf\xed\x80\x80\xed\x9f\xbf"
                         "\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf0\xbf\xbf\xbf\xf1\x80\x80\x80\xf3\xbf\xbf\xbf"
                         "\xf4\x80\x80\x80\xf4\x8f\xbf\xbf";
    /* overlong forms, surrogates, past U+10FFFF, bytes that begin nothing */
    const string outside = "\xc0\xaf\xc1\xbf\xe0\x9f\xbf\xed\xa0\x80\xed\xbf\xbf\xf0\x8f\xbf\xbf\xf4\x90\x80\x80"
                           "\xf5\x80\x80\x80\xff\xfe\x80\xbf";
    /* 16 of "\xff\xff" and é: 64 bytes, 32 of them in sequences */
    const string half = times("\xff\xff" + eacute, 16);
    const string window_less(65536 - 66, 'a');
    const ST_COUNTCASE cases[] = {
        {"every row's edges are UTF-8", {times(edges, 2)}, 1, 0, 1},
        {"every row's edges are UTF-8, -U", {times(edges, 2)}, 1, 1, 0},
        {"ill-formed sequences are not", {times(outside, 3)}, 1, 0, 0},
        {"ill-formed sequences are not, -U", {times(outside, 3)}, 1, 1, 1},
        {"sequences split between reads", {times("\xe6", 1), times("\x9d\xb1\xe6", 21), "\x9d", "\xb1"}, 1, 0, 1},
        {"90%: 90 of 100", {times(eacute, 45) + times("\xff", 10)}, 1, 0, 1},
        {"under 90%: 88 of 98", {times(eacute, 44) + times("\xff", 10)}, 1, 0, 0},
        {"half is not under half", {half + half}, 1, 1, 0},
        {"under half", {half + half + "\xff"}, 1, 1, 1},
        /* the window holds half, then two bytes of a sequence it cuts */
        {"a sequence cut by the window's end counts against", {window_less + half + "\xe6\x9d", "\xb1" + half}, 1, 1,
         1},
        {"the window's end: what follows is not counted", {window_less + half + "aa", times("\xff", 10)}, 1, 1, 0},
        {"0x1A ends the window", {times(eacute, 20), "\x1a" + times(eacute, 20)}, 1, 0, 0},
        {"0x1A is a byte like others", {times(eacute, 20), "\x1a" + times(eacute, 20)}, 0, 0, 1},
        {"a 0x1A breaks a sequence", {times("\xe6\x9d\x1a", 40)}, 0, 1, 1},
        {"an ASCII byte breaks a sequence", {times("\xe6\x9d" "a", 40)}, 0, 1, 1},
    };
    ST_OPTS saved = g_opts;
    for (const ST_COUNTCASE &c : cases) {
        SCOPED_TRACE(c.name);
        g_opts.utf8 = c.utf8;
        int before = g_encwrong;
        ST_ENCCHECK k;
        encbegin(&k, "t.txt");
        ST_CAPTURE cap;
        capturebegin(&cap, 2);
        for (const string &p : c.pieces)
            encfeed(&k, (const unsigned char *)p.data(), p.size(), c.stop1a);
        int said = encdone(&k);
        int again = encdone(&k);
        string err = captureend(&cap);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(again, 0);
        EXPECT_EQ(g_encwrong - before, c.said);
        string msg = c.utf8 ? "sorvik: t.txt: not UTF-8 text in a -U run\n"
                            : "sorvik: t.txt: UTF-8 text in a Shift_JIS run; use -U\r\n";
        EXPECT_EQ(err, c.said ? msg : "");
    }
    g_opts = saved;
}

TEST(EncCheck, WindowEndsAtItsSizeOrAt0x1A)
{
    ST_ENCCHECK k;
    encbegin(&k, "t");
    string a(ENC_WINDOW - 1, 'a');
    EXPECT_EQ(encfeed(&k, (const unsigned char *)a.data(), a.size(), 1), 0);
    EXPECT_EQ(encfeed(&k, (const unsigned char *)"ab", 2, 1), 1);
    EXPECT_EQ(k.seen, (uint32_t)ENC_WINDOW);
    EXPECT_EQ(encfeed(&k, (const unsigned char *)"\xc3\xa9", 2, 1), 1);
    EXPECT_EQ(k.high, 0u);

    encbegin(&k, "t");
    EXPECT_EQ(encfeed(&k, (const unsigned char *)"a\x1a\xc3\xa9", 4, 1), 1);
    EXPECT_EQ(k.high, 0u);
    encbegin(&k, "t");
    EXPECT_EQ(encfeed(&k, (const unsigned char *)"a\x1a\xc3\xa9", 4, 0), 0);
    EXPECT_EQ(k.high, 2u);
    EXPECT_EQ(k.good, 2u);
}

TEST(EncCheck, AgreesWithTheModelOnRandomFiles)
{
    /* pieces of every kind, fed in reads of random sizes; files around
     * the window's size and the thresholds */
    static const char *const pieces[] = {
        "a", "\n", "\x1a", "\xc3\xa9", "\xe6\x9d\xb1", "\xf0\x9f\x98\x80", "\xe0\xa0\x80", "\xed\x9f\xbf",
        "\xf4\x8f\xbf\xbf", "\xe0\x9f", "\xed\xa0", "\xf4\x90", "\xc0", "\xff", "\x80", "\xbf", "\x82\xa0",
        "\x93\x8c", "\xe6", "\xf0\x9f"};
    seedtestrand(24);
    ST_OPTS saved = g_opts;
    int said[2] = {0, 0};
    for (int round = 0; round < 400; round++) {
        SCOPED_TRACE(round);
        string file;
        size_t len = round % 8 == 7 ? 65500 + below(100) : below(300);
        int mix = (int)below(4); /* how many kinds of pieces take part */
        while (file.size() < len)
            file += round % 8 == 7 && below(3) == 0 ? "a" : pieces[below(mix == 0 ? 6 : 5 + 5 * mix)];
        for (int utf8 = 0; utf8 <= 1; utf8++) {
            for (int stop1a = 0; stop1a <= 1; stop1a++) {
                const ST_MODELSET set = {utf8 ? CHARS_UTF8 : CHARS_SJIS, 0, 0, 0, 0};
                g_opts.utf8 = utf8;
                ST_ENCCHECK k;
                encbegin(&k, "t");
                for (size_t at = 0; at < file.size();) {
                    size_t n = 1 + below(40);
                    if (n > file.size() - at)
                        n = file.size() - at;
                    encfeed(&k, (const unsigned char *)file.data() + at, n, stop1a);
                    at += n;
                }
                ST_CAPTURE cap;
                capturebegin(&cap, 2);
                int got = encdone(&k);
                captureend(&cap);
                ASSERT_EQ(got, modelencwrong(&set, file, stop1a)) << utf8 << stop1a;
                said[utf8] += got;
            }
        }
    }
    g_opts = saved;
    /* both verdicts were met, or the files proved nothing */
    EXPECT_GT(said[0], 10);
    EXPECT_GT(said[1], 10);
}
