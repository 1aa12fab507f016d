/*
 * HTML mode on several threads against one thread: random pages whose
 * tags, regions and attribute values fall across block edges and across
 * the 16383-byte reads, converted in process with blocks of a few reads
 * under every markup setting, and the built binary with -jN against -j1.
 */
#include "harness.h"
#include "common/common.h"
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

using std::string;

/* ---- random pages and dictionaries ---- */

/* Text: ASCII words, Shift_JIS characters (some with a trail byte that
 * is a letter beginning an attribute delimiter: ア A, テ e, ト g, 鷹 T,
 * 表 \), one-byte katakana, or their UTF-8 forms in a -U run. */
static string words(std::mt19937 &p_g, int p_n, int p_utf8)
{
    static const char *const sjis[] = {"word", "ab", "c", " ", "a", "lt", "\x82\xa0", "\x83\x41",
                                       "\x83\x65", "\x83\x67", "\x91\x54", "\x95\x5c", "\xb1"};
    static const char *const utf8[] = {"word", "ab", "c", " ", "a", "lt", "\xe3\x81\x82", "\xe3\x82\xa2",
                                       "\xe8\xa1\xa8", "\xef\xbd\xb1", "\xc3\xa9"};
    string s;
    for (int i = 0; i < p_n; i++) {
        if (p_utf8)
            s += utf8[p_g() % (sizeof utf8 / sizeof utf8[0])];
        else
            s += sjis[p_g() % (sizeof sjis / sizeof sjis[0])];
    }
    return s;
}

/* One piece of a page: text, a tag, an attribute value, a region's
 * opening or closing (left unbalanced at will), or a line end. */
static string pagepiece(std::mt19937 &p_g, int p_utf8)
{
    static const char *const marks[] = {
        "<title>", "</title>", "<script>", "</SCRIPT>", "<style>", "</style>", "<textarea>",
        "</textarea>", "<!-- ", " -->", "<nofilter>", "</nofilter>", "<ruby>", "</ruby>",
        "<pre>", "</pre>", "<code>", "</CODE>", "<select name=\"s\">", "</select>", "<svg>", "</svg>",
        "<p>", "</p>", "<", ">", "\"", "-", "<a href=\"x\">", "</a>",
    };
    static const char *const attrs[] = {"<img ALT=\"", "<input value=\"", "<a Title=\""};
    switch (p_g() % 10) {
    case 0: case 1: case 2: case 3:
        return words(p_g, 1 + (int)(p_g() % 8), p_utf8);
    case 4: case 5:
        return marks[p_g() % (sizeof marks / sizeof marks[0])];
    case 6:
        return attrs[p_g() % 3] + words(p_g, (int)(p_g() % 4), p_utf8) + "\">";
    case 7: {
        static const char *const ends[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\n"};
        return ends[p_g() % 5];
    }
    case 8:
        /* a lead byte right before what follows */
        return p_utf8 ? "\xe3" : "\x83";
    default:
        return words(p_g, 1, p_utf8) + "\n";
    }
}

/* A page of about p_bytes bytes; now and then a line past 16383 bytes, so
 * that reads end inside text, tags and regions alike. */
static string randompage(std::mt19937 &p_g, size_t p_bytes, int p_utf8)
{
    string t;
    while (t.size() < p_bytes) {
        if (p_g() % 40 == 0) {
            size_t n = 16383 + p_g() % 20000;
            string l;
            while (l.size() < n) {
                string p = pagepiece(p_g, p_utf8);
                if (p.find('\n') == string::npos)
                    l += p;
            }
            t += l + "\n";
            continue;
        }
        t += pagepiece(p_g, p_utf8);
    }
    return t;
}

/* A dictionary of p_keys keys from the pages' words, most with several
 * entries; some entries annotated, some replaced by themselves (no
 * markup), some empty.  With p_long, some replacements and annotations
 * are p_long bytes, and the ASCII words are lone keys with both. */
static string randomdict(std::mt19937 &p_g, int p_keys, int p_long, int p_utf8)
{
    static const char *const lone[] = {"word", "ab", "c", "a", "lt"};
    string d;
    for (const char *w : lone) {
        if (p_long > 0)
            d += w + ("\t" + string((size_t)p_long, 'C') + "\t" + string((size_t)p_long, 'n') + "\n");
    }
    for (int k = 0; k < p_keys; k++) {
        string key = words(p_g, 1 + (int)(p_g() % 2), p_utf8);
        if (key.find(' ') != string::npos || (p_long > 0 && (unsigned char)key[0] < 0x80))
            continue;
        int dups = 1 + (int)(p_g() % 5);
        for (int i = 0; i < dups; i++) {
            string repl = "R" + std::to_string(k) + "." + std::to_string(i);
            int kind = (int)(p_g() % 8);
            if (kind == 1)
                repl = key;
            else if (kind == 2)
                repl = "";
            else if (kind == 3 && p_long > 0)
                repl = string((size_t)p_long, (char)('A' + i));
            string line = key + "\t" + repl;
            if (p_g() % 3 == 0)
                line += "\tn" + std::to_string(k);
            else if (kind == 4 && p_long > 0)
                line += "\t" + string((size_t)p_long, 'N');
            d += line + "\n";
        }
    }
    return d;
}

/* ---- in process ---- */

struct ST_PAGECASE {
    const char *name;
    int utf8;     /* a -U run */
    int keys;     /* keys of the random dictionary */
    int longlen;  /* its long replacements and annotations, 0 for none */
    size_t bytes; /* about this much page */
    int areastep; /* block areas LINE_AREA + 4 + 0, + areastep, ... up to + areato */
    int areato;
};

static const ST_PAGECASE s_pages[] = {
    /* smallest blocks: an edge after every read of a short-line page */
    {"block edge next to every read end", 0, 40, 0, 50000, 37, 400},
    {"larger blocks, many holes", 0, 200, 0, 400000, 30000, 120000},
    /* markup that outgrows a block's bound: reads left to the writer */
    {"output past the block's bound", 0, 8, 450, 100000, 5000, 20000},
    {"-U run", 1, 40, 0, 50000, 53, 400},
    {"empty dictionary", 0, 0, 0, 40000, 101, 400},
};

TEST(HtmlBlocks, SameBytesAndStateAsOneThreadForEveryMarkup)
{
    std::mt19937 g(20261222);
    for (const ST_PAGECASE &c : s_pages) {
        SCOPED_TRACE(c.name);
        ST_MODELSET m = MODEL_DEFAULTS;
        m.chars = c.utf8 ? CHARS_UTF8 : m.chars;
        setopts(&m);
        /* loaded under the run's character rule */
        ST_MEMFILE f;
        memfile(&f, randomdict(g, c.keys, c.longlen, c.utf8));
        ST_DICT *d = loadcaptured(f.path, nullptr);
        memfileclose(&f);
        ASSERT_NE(d, nullptr);
        indexdict(d);
        g_active = d;
        ST_MODELDICT model;
        modeldictof(&model, d);
        string page = randompage(g, c.bytes, c.utf8);
        string path = writetemp(page);
        int threads[] = {2, 3, 4, 8};
        int t = 0;
        /* every combination of bold, ruby (off, -r, -R) and title (off, -t, -T) */
        for (int combo = 0; combo < 18; combo++) {
            m.html = 1;
            m.bold = combo & 1;
            m.ruby = (combo >> 1) % 3;
            m.title = combo / 6;
            setopts(&m);
            SCOPED_TRACE("bold " + std::to_string(m.bold) + " ruby " + std::to_string(m.ruby) + " title " +
                         std::to_string(m.title));
            for (int a = 0; a <= c.areato; a += c.areastep) {
                SCOPED_TRACE("area " + std::to_string(LINE_AREA + 4 + a));
                string one;
                ASSERT_EQ(threadsdiffer(path, LINE_AREA + 4 + a, threads[t++ % 4], (uint32_t)g(), &one), "");
                ASSERT_GT(one.size(), c.bytes / 2);
                /* furigana only adds, on one thread as on several */
                if (a == 0 && m.ruby == 2) {
                    ASSERT_EQ(modeladdsonly(&m, &model, page, one), -1);
                }
            }
        }
        unlink(path.c_str());
        g_active = nullptr;
    }
    resetopts();
}

/* ---- the binary ---- */

struct ST_HTMLRUN {
    const char *name;
    std::vector<string> opts; /* before the seed, the dictionaries and the pages */
};

static const ST_HTMLRUN s_runs[] = {
    {"-h", {"-h"}},
    {"-h -r -t -b", {"-h", "-r", "-t", "-b"}},
    {"-h -R -T -b", {"-h", "-R", "-T", "-b"}},
    {"-h -R -t", {"-h", "-R", "-t"}},
    {"-h -r -T", {"-h", "-r", "-T"}},
    {"-h -b, keys in file order", {"-h", "-b", "-s"}},
};

TEST(HtmlBlocks, BinaryAnyThreadCountSameOutput)
{
    std::mt19937 g(5);
    /* two dictionaries merged, several default-size blocks, two pages so
     * the draws go on across them while the regions start afresh */
    ST_FILE d1 = {"a.dic", randomdict(g, 300, 30, 0)};
    ST_FILE d2 = {"b.dic", randomdict(g, 100, 0, 0)};
    ST_FILE a = {"a.html", randompage(g, 1500000, 0)};
    ST_FILE b = {"b.html", randompage(g, 300000, 0)};
    std::vector<ST_FILE> files = {d1, d2, a, b};
    for (const ST_HTMLRUN &r : s_runs) {
        SCOPED_TRACE(r.name);
        string seed = "-u" + std::to_string(g() % 100000);
        std::vector<string> tail = {seed, "-f", "a.dic", "-f", "b.dic"};
        std::vector<string> args = r.opts;
        args.insert(args.end(), tail.begin(), tail.end());
        std::vector<string> one = args;
        one.insert(one.begin(), "-j1");
        one.insert(one.end(), {"a.html", "b.html"});
        ST_RUN want = runsorvik(one, "", files);
        ASSERT_EQ(want.status, 0);
        ASSERT_EQ(want.err, "");
        ASSERT_GT(want.out.size(), a.bytes.size());
        for (const char *j : {"-j2", "-j3", "-j8"}) {
            SCOPED_TRACE(j);
            std::vector<string> many = args;
            many.insert(many.begin(), j);
            many.insert(many.end(), {"a.html", "b.html"});
            ST_RUN got = runsorvik(many, "", files);
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.err, "");
            ASSERT_TRUE(got.out == want.out);
        }
        /* standard input: a redirected file, and a pipe (one thread) */
        std::vector<string> onea = one;
        onea.pop_back();
        ST_RUN want_a = runsorvik(onea, "", files);
        std::vector<string> four = args;
        four.insert(four.begin(), "-j4");
        ST_RUN from = runsorvikfrom(four, "a.html", files);
        ST_RUN piped = runsorvik(four, a.bytes, files);
        EXPECT_EQ(from.status, 0);
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(from.out == want_a.out);
        EXPECT_TRUE(piped.out == want_a.out);
    }
}

TEST(HtmlBlocks, BinaryUtf8RunSameOutput)
{
    std::mt19937 g(9);
    std::vector<ST_FILE> files = {{"u.dic", randomdict(g, 200, 0, 1)}, {"u.html", randompage(g, 1000000, 1)}};
    ST_RUN want = runsorvik({"-j1", "-U", "-h", "-R", "-T", "-b", "-u3", "-f", "u.dic", "u.html"}, "", files);
    ST_RUN got = runsorvik({"-j3", "-U", "-h", "-R", "-T", "-b", "-u3", "-f", "u.dic", "u.html"}, "", files);
    ASSERT_EQ(want.status, 0);
    ASSERT_GT(want.out.size(), files[1].bytes.size());
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, want.err);
    EXPECT_TRUE(got.out == want.out);
}
