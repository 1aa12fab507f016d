/*
 * The -U run end to end: UTF-8 characters beside keys, broken sequences,
 * streams read and written as they are, byte order marks, the HTML filter
 * over UTF-8, where -U may stand; then ASCII runs against Shift_JIS runs,
 * sorvik -U against sorvik_ref -U on random UTF-8 input, and the
 * converters under the UTF-8 rule against the model's.
 */
#include "convert/convert.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#ifndef SORVIK_REF_BIN
#error "SORVIK_REF_BIN must name the reference build of the binary"
#endif

using std::string;

#define NICHI "\xE6\x97\xA5"       /* 日 */
#define HON "\xE6\x9C\xAC"         /* 本 */
#define GO "\xE8\xAA\x9E"          /* 語 */
#define SMILE "\xF0\x9F\x98\x80"   /* an emoji, 4 bytes */
#define YOSHI "\xF0\xA0\xAE\xB7"   /* 𠮷, 4 bytes, outside Shift_JIS */
#define SMALLA "\xE3\x81\x81"      /* ぁ: its last byte is a Shift_JIS lead byte */
#define BOM "\xEF\xBB\xBF"
#define MI "\xE8\xA6\x8B"         /* 見 */
#define RU "\xE3\x82\x8B"         /* る */
#define MIKANA "\xE3\x81\xBF"     /* み */
#define RIN "\xE6\x82\x8B"        /* 悋: its last two bytes are those of る */

/* Ruby markup: base B with T above it (-r: a replacement under its key;
 * -R: a key under its reading). */
#define RUBY(B, T) "<ruby><rb>" B "</rb><rp>(</rp><rt>" T "</rt><rp>)</rp></ruby>"

static const ST_FILE DIC_U = {"u.dic", NICHI HON "\tJP\n" NICHI HON GO "\tJPN\n" YOSHI "\tYOSHI\n"
                                       "a\tA\n" HON "\tH\n"
                                       "\x97\xA5\tTRAIL\n" /* the last two bytes of 日 */
                                       MI RU "\t" MIKANA RU "\n" RU "\t" RIN "\n"};
static const ST_FILE DIC_BOM = {"bom.dic", BOM "# comment\n" NICHI HON "\tJP\n" BOM GO "\tBG\n"};
static const ST_FILE DIC_CRLF = {"crlf.dic", NICHI HON "\tJP\r\nbad\r\n"};
static const ST_FILE DIC_DASHU = {"-U", "a\tA\n"};
static const ST_FILE TXT = {"t.txt", NICHI HON "\r\n\x1A" "a\n"};
static const std::vector<ST_FILE> FILES = {DIC_U, DIC_BOM, DIC_CRLF, DIC_DASHU, TXT};

struct ST_U8CASE {
    const char *name;
    std::vector<string> args;
    string in;
    string out;
    string err;
    int status;
};

static const std::vector<string> U = {"-U", "-f", "u.dic"};
static const std::vector<string> UHTML = {"-U", "-h", "-r", "-f", "u.dic"};

static const ST_U8CASE s_cases[] = {
    /* characters */
    {"4-byte characters beside keys", U, SMILE NICHI HON SMILE YOSHI "a" YOSHI "\n",
     SMILE "JP" SMILE "YOSHIAYOSHI\n", "", 0},
    {"a key that is a prefix of a longer key", U, NICHI HON GO " " NICHI HON " " NICHI "\n",
     "JPN JP " NICHI "\n", "", 0},
    {"bytes inside a character never begin a key; a stray one does", U, NICHI " \x97\xA5\n",
     NICHI " TRAIL\n", "", 0},
    {"a truncated sequence lets the ASCII key after it match", U,
     "\xE6" "a\xF0\x9F" "a\xE6\x97" "a\xF0\x9F\x98" "a\n",
     "\xE6" "A\xF0\x9F" "A\xE6\x97" "A\xF0\x9F\x98" "A\n", "", 0},
    {"bytes that begin no character stand alone", U, "\xC0" "a\xF5\x80" "a\xFF" "a\xC1\xBF" "a",
     "\xC0" "A\xF5\x80" "A\xFF" "A\xC1\xBF" "A", "", 0},
    {"a lead byte ending the text goes out alone", U, NICHI "\xE6", NICHI "\xE6", "", 0},
    {"a read cut inside a character: its other bytes are characters of their own", U,
     string(16382, 'x') + NICHI HON "\n", string(16382, 'x') + "\xE6" "TRAILH\n", "", 0},

    /* streams */
    {"CR LF, LF and a lone CR kept", U, NICHI HON "\r\n" NICHI HON "\n\r" NICHI HON,
     "JP\r\nJP\n\rJP", "", 0},
    {"0x1A is a byte of the text", U, NICHI HON "\x1A" NICHI HON "\n", "JP\x1AJP\n", "", 0},
    {"an input file read as it is", {"-U", "-f", "u.dic", "t.txt"}, "", "JP\r\n\x1A" "A\n", "", 0},
    {"a NUL is a character of its own, as without -U", U, BYTES("a\0a\nb" "a"), BYTES("A\0A\nb" "A"), "", 0},
    {"a byte order mark in the text passes through", U, BOM NICHI HON "\n", BOM "JP\n", "", 0},

    /* dictionaries and messages */
    {"a byte order mark at the start of a dictionary is skipped, a later one is key bytes",
     {"-U", "-f", "bom.dic"}, NICHI HON " " BOM GO " " GO "\n", "JP BG " GO "\n", "", 0},
    {"without -U the mark stays: the first line is no comment", {"-f", "bom.dic"}, "x\n", "x\r\n",
     ">> " BOM "# comment\r\n", 0},
    {"a dictionary with CR LF lines; its message ends in LF", {"-U", "-f", "crlf.dic"},
     NICHI HON "\n", "JP\n", ">> bad\n", 0},
    {"-U after -f governs that dictionary's messages", {"-f", "crlf.dic", "-U"}, NICHI HON "\n",
     "JP\n", ">> bad\n", 0},
    {"-Ux is -U", {"-Ux", "-f", "crlf.dic"}, "\n", "\n", ">> bad\n", 0},
    {"the FILE of -f is never -U", {"-f", "-U"}, "a\n", "A\r\n", "", 0},
    {"the usage message ends in LF, -U after the error", {"-x", "-U"}, "", "",
     "usage: sorvik [option]... [filename]...\n", 255},
    {"the version message ends in LF, -U after -v", {"-v", "-U"}, "", "", "Sorvik version 1.21\n", 0},
    {"a missing input file's message ends in LF", {"-U", "-f", "u.dic", "gone.txt", "t.txt"}, "",
     "JP\r\n\x1A" "A\n", "gone.txt: No such file or directory\n", 255},

    /* HTML */
    {"HTML: delimiters right after a 3-byte character", UHTML,
     SMALLA "<b>" NICHI HON "</b>" SMALLA "<title>" NICHI HON "</title>\r\n",
     SMALLA "<b>" RUBY("JP", NICHI HON) "</b>" SMALLA "<title>JP</title>\r\n", "", 0},
    {"HTML: an attribute value of UTF-8 text", UHTML, "<img ALT=\"" NICHI HON "\">" HON "\n",
     "<img ALT=\"JP\">" RUBY("H", HON) "\n", "", 0},
    {"HTML -R: the end a key and its reading share stays outside the ruby",
     {"-U", "-h", "-R", "-f", "u.dic"}, MI RU "\n", RUBY(MI, MIKANA) RU "\n", "", 0},
    {"HTML -R: bytes alike at the ends of two characters are not shared",
     {"-U", "-h", "-R", "-f", "u.dic"}, RU "\n", RUBY(RU, RIN) "\n", "", 0},
    {"HTML: a broken sequence before < hides no tag", UHTML, "\xE6<b>a</b>\xF0\x9F\x98<i>\n",
     "\xE6<b>" RUBY("A", "a") "</b>\xF0\x9F\x98<i>\n", "", 0},
};

TEST(Utf8Run, EndToEnd)
{
    for (const ST_U8CASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, c.in, FILES);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Utf8Run, AsciiTextAsInAShiftJisRunLineEndsAside)
{
    /* duplicates with a seed, a malformed line, annotations, markup */
    static const ST_FILE dic = {"a.dic", "ab\tX\nab\tY\tnote\nabc\tZ\nb\tQ\tq\nbad\n"};
    static const std::vector<std::vector<string>> argsets = {
        {"-u7", "-f", "a.dic"},
        {"-u9", "-h", "-r", "-T", "-b", "-f", "a.dic"},
    };
    static const string texts[] = {
        "ab abc b ab ab ab\nabcab\n\nbb\n",
        "<p ALT=\"ab\">ab abc</p><title>ab</title>\n<!-- ab > ab -->b",
    };
    for (const std::vector<string> &args : argsets) {
        for (const string &t : texts) {
            SCOPED_TRACE(args[1] + " " + t);
            std::vector<string> uargs = args;
            uargs.insert(uargs.begin(), "-U");
            ST_RUN sjis = runsorvik(args, t, {dic});
            ST_RUN utf8 = runsorvik(uargs, t, {dic});
            EXPECT_NE(sjis.out, modelcrlf(t)); /* keys were found */
            EXPECT_EQ(modelcrlf(utf8.out), sjis.out);
            EXPECT_EQ(modelcrlf(utf8.err), sjis.err);
            EXPECT_EQ(utf8.status, sjis.status);
        }
    }
}

/* ---- sorvik -U against sorvik_ref -U ---- */

/* Pieces keys are made of: whole characters of every length, cut ones,
 * stray trail bytes and bytes that begin no character, HTML bytes. */
static const char *const s_keypiece[] = {
    "a", "b", "<", "\"", ">", NICHI, HON, GO, SMILE, YOSHI, SMALLA, "\xC3\xA9",
    "\xE6\x97", "\xE6", "\x97", "\xF0\x9F\x98", "\xC3", "\xC0", "\xFF", "\x80",
};
/* Pieces only texts hold: line ends, 0x1A, marks, delimiters. */
static const char *const s_textpiece[] = {
    "\n", "\r\n", "\r", "\x1A", BOM, "<b>", "<title>", "</title>", "ALT=\"", "<!-- ", " -->", "<nofilter>",
};

static string randword(int p_min, int p_max)
{
    int n = p_min + (int)below((unsigned)(p_max - p_min + 1));
    string s;
    for (int i = 0; i < n; i++)
        s += s_keypiece[below(sizeof s_keypiece / sizeof s_keypiece[0])];
    return s;
}

/* A UTF-8 dictionary file and its keys: many shared keys and prefixes,
 * some CR LF lines, a malformed line now and then, and at times a byte
 * order mark in front.  With p_identity every replacement is its key. */
static string randdictfile(std::vector<string> *p_keys, bool p_identity)
{
    string f = below(3) == 0 ? BOM : "";
    int cnt = 1 + (int)below(40);
    for (int i = 0; i < cnt; i++) {
        string key;
        if (!p_keys->empty() && below(3) == 0)
            key = (*p_keys)[below((unsigned)p_keys->size())];
        else if (!p_keys->empty() && below(3) == 0)
            key = (*p_keys)[below((unsigned)p_keys->size())] + randword(1, 2);
        else
            key = randword(1, 3);
        p_keys->push_back(key);
        f += key + "\t" + (p_identity ? key : "r" + std::to_string(i) + randword(0, 1));
        if (below(3) == 0)
            f += "\tn" + std::to_string(i);
        f += below(4) == 0 ? "\r\n" : "\n";
        if (!p_identity && below(10) == 0)
            f += "bad" + randword(0, 1) + "\n";
    }
    return f;
}

static string randtextfile(const std::vector<string> &p_keys, size_t p_len)
{
    string t;
    while (t.size() < p_len) {
        unsigned r = below(10);
        if (r < 4 && !p_keys.empty()) {
            string k = p_keys[below((unsigned)p_keys.size())];
            if (below(4) == 0)
                k.resize(1 + below((unsigned)k.size()));
            t += k;
        } else if (r < 6) {
            t += s_textpiece[below(sizeof s_textpiece / sizeof s_textpiece[0])];
        } else {
            t += randword(1, 3);
        }
    }
    return t;
}

TEST(Utf8Run, AgreesWithTheReferenceBuild)
{
    seedtestrand(13);
    int changed = 0;
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        std::vector<string> keys;
        bool identity = round % 5 == 4;
        string dict = randdictfile(&keys, identity);
        /* now and then lines longer than one read */
        size_t len = round % 10 == 9 ? 20000 + below(2000) : 1 + below(400);
        string t1 = randtextfile(keys, len);
        string t2 = randtextfile(keys, 1 + below(100));
        std::vector<ST_FILE> files = {{"d.dic", dict}, {"t1.txt", t1}, {"t2.txt", t2}};
        string seed = "-u" + std::to_string(below(100000));
        /* plain: sorvik on three threads against sorvik_ref on one */
        std::vector<std::vector<string>> argsets = {
            {"-U", seed, "-f", "d.dic", "t1.txt", "t2.txt"},
            {"-U", seed, "-h", "-r", "-T", "-b", "-f", "d.dic", "t1.txt", "t2.txt"},
        };
        for (const std::vector<string> &args : argsets) {
            std::vector<string> mine = args, theirs = args;
            if (args[2] != "-h") {
                mine.push_back("-j3");
                theirs.push_back("-j1");
            }
            ST_RUN got = runsorvik(mine, "", files);
            ST_RUN want = runprogram(SORVIK_REF_BIN, theirs, files);
            /* a text of many broken sequences is reported, and only that */
            int wrong = got.err.find("not UTF-8 text in a -U run") != string::npos;
            ASSERT_EQ(got.status, wrong ? 255 : 0);
            ASSERT_EQ(got.out, want.out) << args[2];
            ASSERT_EQ(got.err, want.err);
            ASSERT_EQ(got.status, want.status);
            /* a dictionary of keys that stay themselves changes no byte */
            if (identity) {
                ASSERT_EQ(got.out, t1 + t2) << args[2];
            }
            changed += got.out != t1 + t2;
        }
    }
    /* the runs must have replaced something, or they compared nothing */
    EXPECT_GT(changed, 60);
}

TEST(Utf8Run, ConvertersFollowTheModel)
{
    /* in process, so that every converter path is met: the skip table,
     * the ASCII strides, the trie, markup around UTF-8 keys (-R's shared
     * ends included) */
    static unsigned char out[OUT_AREA];
    seedtestrand(17);
    long bytes = 0;
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        ST_MODELSET set = MODEL_DEFAULTS;
        set.chars = CHARS_UTF8;
        set.ruby = round % 3;
        set.title = round / 3 % 3;
        set.bold = round % 5 == 0;
        setopts(&set);
        std::vector<string> keys;
        string file = randdictfile(&keys, false);
        std::vector<string> repls;
        for (size_t i = 0; i < keys.size(); i++)
            repls.push_back("r" + std::to_string(i) + randword(0, 1));
        ST_MODELDICT model;
        activedict(keys, repls, &model);
        for (int n = 0; n < 8; n++) {
            string t = randtextfile(keys, 1 + below(300));
            if (n % 3 == 0)
                t = string(below(30), 'q') + t + string(below(30), 'q');
            int marked = n % 2;
            uint32_t seed = (uint32_t)nextrand();
            ST_MODELRAND rr = {seed};
            string want = modelconv(&set, &model, t, marked, &rr);
            seedrand(seed);
            int o = marked ? convmarkup(out, (const unsigned char *)t.c_str(), (int)t.size())
                           : convplain(out, (const unsigned char *)t.c_str(), (int)t.size());
            ASSERT_GE(o, 0);
            ASSERT_EQ(string((const char *)out, (size_t)o), want) << (marked ? "marked" : "plain");
            ASSERT_EQ(drawrand(), modeldraw(&rr)) << "draws differ";
            bytes += (long)t.size();
        }
    }
    resetopts();
    EXPECT_GT(bytes, 100000);
}
