/* convmarkup against a small dictionary, for every mix of the markup
 * settings. */
#include "convert/convert.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <string>

/*
 * k has an annotation, n none, e an empty one; s is replaced by itself;
 * d by nothing.  \x94\x4C is the character for "cat", replaced by two
 * kana, annotated "animal".
 */
static const char DICT[] =
    "k\tR\tA\n"
    "n\tN\n"
    "e\tE\t\n"
    "s\ts\tS\n"
    "d\t\tD\n"
    "\x94\x4C\t\x82\xCB\x82\xB1\t\x93\xAE\x95\xA8\n"; /* 猫 ねこ 動物 */

static void loadfixture(void)
{
    static ST_DICT *d = nullptr;
    if (d == nullptr) {
        d = loadtemp(BYTES(DICT));
        ASSERT_NE(d, nullptr);
        indexdict(d);
    }
    g_active = d;
}

static std::string markup(const std::string &p_text, int p_ruby, int p_title, int p_bold)
{
    static unsigned char out[OUT_AREA];
    ST_MODELSET m = MODEL_DEFAULTS;
    m.ruby = p_ruby;
    m.title = p_title;
    m.bold = p_bold;
    setopts(&m);
    int o = convmarkup(out, (const unsigned char *)p_text.c_str(), (int)p_text.size());
    resetopts();
    EXPECT_GE(o, 0);
    return std::string((const char *)out, o < 0 ? 0 : (size_t)o);
}

#define RUBY(r, k) "<ruby><rb>" r "</rb><rp>(</rp><rt>" k "</rt><rp>)</rp></ruby>"

struct ST_MARKCASE {
    const char *name;
    int ruby, title, bold;
    std::string text;
    std::string want;
};

static const ST_MARKCASE s_cases[] = {
    {"all off", 0, 0, 0, "xky", "xRy"},
    {"ruby", 1, 0, 0, "xky", "x" RUBY("R", "k") "y"},
    {"title 1", 0, 1, 0, "xky", "x<font TITLE=\"A\">R</font>y"},
    {"title 2", 0, 2, 0, "xky", "x<font TITLE=\"A(k)\">R</font>y"},
    {"bold", 0, 0, 1, "xky", "x<b>R</b>y"},
    {"ruby title 1", 1, 1, 0, "k", RUBY("<font TITLE=\"A\">R</font>", "k")},
    {"ruby title 2", 1, 2, 0, "k", RUBY("<font TITLE=\"A(k)\">R</font>", "k")},
    {"ruby bold", 1, 0, 1, "k", RUBY("<b>R</b>", "k")},
    {"title 1 bold", 0, 1, 1, "k", "<font TITLE=\"A\"><b>R</b></font>"},
    {"title 2 bold", 0, 2, 1, "k", "<font TITLE=\"A(k)\"><b>R</b></font>"},
    {"all on, title 1", 1, 1, 1, "k", RUBY("<font TITLE=\"A\"><b>R</b></font>", "k")},
    {"all on, title 2", 1, 2, 1, "k", RUBY("<font TITLE=\"A(k)\"><b>R</b></font>", "k")},
    {"every key its own wrapper", 0, 0, 1, "kxk", "<b>R</b>x<b>R</b>"},

    {"no annotation, title 1", 0, 1, 0, "n", "N"},
    {"no annotation, title 2", 0, 2, 0, "n", "N"},
    {"no annotation, all on", 1, 2, 1, "n", RUBY("<b>N</b>", "n")},
    {"empty annotation, title 1", 0, 1, 0, "e", "<font TITLE=\"\">E</font>"},
    {"empty annotation, title 2", 0, 2, 0, "e", "<font TITLE=\"(e)\">E</font>"},

    {"replacement equal to key, all on", 1, 2, 1, "sks", "s" RUBY("<font TITLE=\"A(k)\"><b>R</b></font>", "k") "s"},
    {"empty replacement, off", 0, 0, 0, "xdy", "xy"},
    {"empty replacement, ruby", 1, 0, 0, "d", RUBY("", "d")},
    {"empty replacement, all on", 1, 2, 1, "d", RUBY("<font TITLE=\"D(d)\"><b></b></font>", "d")},

    /* 猫 -> ねこ, annotated 動物 */
    {"two-byte key, all on", 1, 2, 1, "\x94\x4C",
     RUBY("<font TITLE=\"\x93\xAE\x95\xA8(\x94\x4C)\"><b>\x82\xCB\x82\xB1</b></font>", "\x94\x4C")},
    /* ヌ is 0x83 0x6B: its trail byte is the key k */
    {"trail byte equal to a key", 1, 2, 1, "\x83\x6B", "\x83\x6B"},
    {"lone lead byte at the end", 0, 0, 1, std::string("k\x83", 2), "<b>R</b>\x83"},
    {"NUL is an ordinary character", 0, 0, 1, std::string("k\0k", 3), std::string("<b>R</b>\0<b>R</b>", 17)},
};

TEST(Markup, Table)
{
    loadfixture();
    for (const ST_MARKCASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markup(c.text, c.ruby, c.title, c.bold), c.want);
    }
}

/* With every setting off, convmarkup and convplain write the same bytes. */
TEST(Markup, AllOffEqualsPlain)
{
    loadfixture();
    static unsigned char out[OUT_AREA];
    for (const ST_MARKCASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        int o = convplain(out, (const unsigned char *)c.text.c_str(), (int)c.text.size());
        ASSERT_GE(o, 0);
        EXPECT_EQ(markup(c.text, 0, 0, 0), std::string((const char *)out, (size_t)o));
    }
}
