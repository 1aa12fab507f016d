/*
 * The HTML filter's scan against the model's HTML filter, in process:
 * delimiter bytes that are trail bytes, delimiters at every offset of the
 * sixteen-byte blocks, at the end of a read and past it, lead bytes ending
 * a read, the bytes that only look like delimiters to a case-folding
 * probe, and seeded random pages built from all of these.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

using std::string;

/* Keys next to and across delimiters: "a", "al" and "ti" begin ALT and
 * TITLE, "-" and "x\"y" hold delimiter bytes, 0x83 0x3C (a lead byte and
 * '<') and 0x83 0x41 (ア) are characters whose trail byte is a delimiter's
 * first; k has duplicates, so every segment draws. */
static const string DICT = "a\tA1\tann-a\n"
                           "al\tAL2\n"
                           "ti\tTI\tann\"ti\n"
                           "-\t~\n"
                           "x\"y\tQ\n"
                           "k\t1\nk\t2\nk\t3\n"
                           "\x83<\tLT\tann<\n"
                           "\x83\x41\tKA\n"
                           "word\tW\tnote\n";

static unsigned char s_inarea[LINE_AREA];
static unsigned char s_outbuf[LINE_AREA];

/* What filterstream writes for p_page with p_set's settings and seed p_seed. */
static string runpage(const ST_MODELSET *p_set, const string &p_page, uint32_t p_seed)
{
    setopts(p_set);
    ST_MEMFILE f;
    memfile(&f, p_page);
    ST_STREAM s;
    EXPECT_EQ(openstream(&s, f.path, s_inarea, LINE_AREA), 0);
    seedrand(p_seed);
    ST_CAPTURE c;
    capturebegin(&c, 1);
    setoutbuf(s_outbuf, LINE_AREA);
    int r = filterstream(&s);
    int fr = flushout();
    string out = captureend(&c);
    closestream(&s);
    memfileclose(&f);
    resetopts();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(fr, 0);
    return out;
}

/* The dictionary loaded, indexed and active, and as the model's. */
static void activate(ST_MODELDICT *p_model)
{
    static ST_DICT *d;
    if (d == nullptr) {
        d = loadtemp(DICT);
        ASSERT_NE(d, nullptr);
        indexdict(d);
    }
    g_active = d;
    modeldictof(p_model, d);
}

/* p_page agrees with the model under every markup setting (the page's own
 * ruby, code, form options, drawings and formulas regions with ruby 2
 * only), with two seeds; with ruby 2 the output less the ruby markup the
 * run added is the page. */
static void checkpage(const ST_MODELDICT *p_model, const string &p_page)
{
    for (int combo = 0; combo < 18; combo++) {
        ST_MODELSET m = MODEL_DEFAULTS;
        m.html = 1;
        m.bold = combo & 1;
        m.ruby = (combo >> 1) % 3;
        m.title = combo / 6;
        for (uint32_t seed : {1u, 4242u}) {
            ST_MODELRAND rr = {seed};
            string want = modelhtml(&m, p_model, p_page, &rr);
            string got = runpage(&m, p_page, seed);
            if (got != want) {
                ADD_FAILURE() << "bold " << m.bold << " ruby " << m.ruby << " title " << m.title
                              << " seed " << seed << ": " << got.size() << " bytes, model " << want.size();
                return;
            }
            long at = m.ruby == 2 ? modeladdsonly(&m, p_model, p_page, got) : -1;
            if (at >= 0) {
                ADD_FAILURE() << "bold " << m.bold << " title " << m.title << " seed " << seed
                              << ": -R changed the page at output byte " << at;
                return;
            }
        }
    }
}

struct ST_SCANCASE {
    const char *name;
    string page;
};

/* A page of p_n bytes of p_fill with p_tail at its end: the end of one
 * 16383-byte read when p_n is 16383. */
static string readof(size_t p_n, const string &p_tail, char p_fill = '.')
{
    return string(p_n - p_tail.size(), p_fill) + p_tail;
}

static const ST_SCANCASE s_cases[] = {
    /* a lead byte takes the delimiter byte after it as its trail byte */
    {"trail byte <", BYTES("\x83<a>k<b>\x83<\x83<<i>k\n")},
    {"trail bytes > and quote", BYTES("<a \x83>k\"ALT=\"\x83\"k\"\x83\">k\n")},
    {"trail byte -", BYTES("<!-- k \x83->k -->k\x83-k\n")},
    {"trail bytes A, T, V in either case",
     BYTES("<i \x83\x41LT=\"k\" \x83\x61lt=\"k\" \x83TITLE=\"k\" \x83tITLE=\"k\" \x83VALUE=\"k\" \x83vALUE=\"k\">"
           "\x83\x41LT=\"k\x83\x41\"k\n")},
    {"run of lead bytes before a delimiter byte",
     BYTES("\x81\x81\x81<k>\x81\x81<k>\xE0\xE0\xE0\xE0\"k\"\x9F\xFC\x9F-k\n")},
    {"non-lead high bytes before delimiters", BYTES("\x80<k>\xA0<k>\xDF\"k\xFD<k>\xFE-k\x82\xA0<k>\n")},
    /* bytes that or-ed with 0x20 equal a probe's */
    {"control bytes a probe lets through", BYTES("\x02k\x0D" "k\x1C" "k\x1E" "k\x01\x0Ck<\x1Ck\x1E>k\n")},
    {"control bytes inside delimiters", BYTES("ALT=\x02k\x02 <!\x0Dk->k <\x0Ftitle>k</title>k\n")},
    {"lone CR and NUL bytes", BYTES("<a\rb>k\r\0k<\0>\0\"\0k\n")},
    /* prefixes and near misses of the attribute delimiters */
    {"attribute near misses",
     BYTES("alt al= alt= alt=\" ALT=k\" VALUE= value=\"k\" valu title=k TITLE=\"k\" tit ti t a v\n")},
    {"delimiters as prefixes, mixed case", BYTES("<TiTlEs>k</tItLeX>k<ScRiPt>k</sCrIpT>k<NoFiLtEr>k</nOfIlTeR>k\n")},
    {"furigana's rows as prefixes, mixed case",
     BYTES("<PrEx>k</pReX>k<CoDe>k</cOdEx>k<KbDk>k</KBD>k<SaMp>k</sAmP>k<SeLeCtS>k</sElEcT>k<SvG>k</sVg>k<MaTh>k</mAtH>k\n")},
    {"near misses of furigana's rows", BYTES("<pr>k</pr><cod>k</cod><kb>k</kb><sam>k</sam><selec>k</selec><sv>k</sv><mat>k</mat>k\n")},
    {"furigana's rows with trail bytes and attributes",
     BYTES("\x83<pre>k</pre>k<pre \x83>k\x83</pre>k<select ALT=\"k\"><option value=\"k\">k</select>\"k\"\n")},
    /* reads ending in the middle of a delimiter, or right after one */
    {"read ends with <", readof(16383, "<") + "title>k\n"},
    {"read ends with part of an opening", readof(16383, "AL") + "T=\"k\"\n"},
    {"read ends with part of a closing", readof(16383, "<title>k</tit") + "le>k\n"},
    {"read ends with a whole opening", readof(16383, "ALT=\"") + "k\"k\n"},
    {"read ends with a lead byte", readof(16383, "k\x83") + "<k>\n"},
    {"read ends with a lead byte in a tag", readof(16383, "<a \x83") + ">k\n"},
    {"read ends with a lead byte in a title", readof(16383, "<title>k\x83") + "k</title>k\n"},
    {"read ends after a lead byte and its trail", readof(16383, "\x83<") + "k\n"},
    {"read of lead bytes only", readof(16383, "\x81", '\x81') + "<k>\n"},
    /* a short read after a long one: the bytes past its end are the long
     * one's, and must not complete a delimiter */
    {"delimiter left over past a short read", "kkkkkkkkkkkkkkkkALT=\"k\"<title>k</title>\nkkkkkkkkkkkkkkkkAL\nk<tit\nk\n"},
    {"long line, then short lines", string(300, 'k') + "<nofilter>" + string(300, 'k') + "\nk\n</\n-\n\"\n"},
};

TEST(HtmlScan, CornersAgreeWithModel)
{
    ST_MODELDICT model;
    activate(&model);
    for (const ST_SCANCASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        checkpage(&model, c.page);
    }
}

/* Every delimiter at every offset of the sixteen-byte blocks, after
 * plain ASCII, after two-byte characters, and with a letter that begins
 * another delimiter just before it. */
TEST(HtmlScan, DelimitersAtEveryBlockOffset)
{
    ST_MODELDICT model;
    activate(&model);
    static const char *const delims[] = {"<title", "</title", "<script", "</script", "<textarea",
                                         "</textarea", "<!-", "->", "<", ">", "ALT=\"", "\"",
                                         "VALUE=\"", "TITLE=\"", "<nofilter", "</nofilter", "<style",
                                         "</style", "<ruby", "</ruby", "<pre", "</pre", "<code", "</code",
                                         "<kbd", "</kbd", "<samp", "</samp", "<select", "</select", "<svg",
                                         "</svg", "<math", "</math"};
    static const char *const fills[] = {".", "\x82\xA0", "\x83\x41", "a", "t"};
    for (const char *fill : fills) {
        for (const char *d : delims) {
            SCOPED_TRACE(string(d) + " after " + fill);
            string page;
            for (int off = 0; off < 40; off++) {
                string pad;
                while ((int)pad.size() < off)
                    pad += fill;
                page += pad + d + "k" + (off % 3 == 0 ? "\n" : "");
            }
            page += "\n";
            checkpage(&model, page);
        }
    }
}

/* Pieces of random pages: delimiters in several cases, their parts, lead
 * bytes, trail bytes, high bytes that are no lead bytes, the control
 * bytes that fold onto delimiter bytes, keys, and the line ends last. */
static const char *const s_piece[] = {
    "<", ">", "\"", "-", "->", "<!-", "<!--", "ALT=\"", "alt=\"", "Alt=", "aL", "VALUE=\"", "vAlUe=\"",
    "TITLE=\"", "title=\"", "Ti", "<title", "</TITLE", "<script", "</script", "<textarea",
    "</textarea", "<nofilter", "</NOFILTER", "<style", "</STYLE", "<Ruby", "</ruby", "<pre", "</PRE", "<Code",
    "</code", "<kbd", "</kbd", "<samp", "</samp", "<select", "</Select", "<svg", "</svg", "<math", "</math",
    "</", "<b>", "</b>", "\x81", "\x83", "\x9F", "\xE0",
    "\xFC", "\x82\xA0", "\x83\x41", "\x80", "\xA0", "\xDF", "\xFD", "\x02", "\x0D", "\x1C", "\x1E",
    "\x01", "\x0C", "a", "t", "v", "k", "al", "ti", "x\"y", "word", " ", "\n", "\r\n",
};

/* p_pieces random pieces; with p_oneline, no line ends among them. */
static string randpage(size_t p_pieces, bool p_oneline)
{
    const size_t n = sizeof s_piece / sizeof s_piece[0] - (p_oneline ? 2 : 0);
    string page;
    for (size_t i = 0; i < p_pieces; i++) {
        if (below(50) == 0)
            page += string(1 + below(40), "k.\x82"[below(3)]);
        else
            page += s_piece[below((unsigned)n)];
    }
    return page;
}

/* Random pages, short ones and ones whose lines run past a read. */
TEST(HtmlScan, RandomPagesAgreeWithModel)
{
    ST_MODELDICT model;
    activate(&model);
    seedtestrand(14);
    for (int i = 0; i < 200; i++) {
        string page = i < 190 ? randpage(1 + below(200), false) : randpage(9000, true);
        SCOPED_TRACE("page " + std::to_string(i));
        checkpage(&model, page);
        if (HasFailure())
            return;
    }
}
