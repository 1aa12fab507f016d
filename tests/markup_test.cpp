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

/*
 * Furigana ruby (ruby 2) against the model on random words of kana of
 * both scripts, the letters at the ends of their ranges and beside the
 * Shift_JIS gap at 0x837F, kana with no pair (ヴ, ゔ), a kanji, ASCII and
 * a trail byte that is a backslash; replacements made from their keys
 * with letters swapped into the other script.  Shift_JIS and UTF-8, with
 * and without bold.
 */
TEST(Markup, FuriganaKanaFollowsTheModel)
{
    /* hiragana and katakana at the same places, then the rest */
    static const char *const sjis[] = {"\x82\x9F", "\x82\xA0", "\x82\xDD", "\x82\xDE", "\x82\xDF",
                                       "\x82\xBB", "\x82\xF1", "\x83\x40", "\x83\x41", "\x83\x7E",
                                       "\x83\x80", "\x83\x81", "\x83\x5C", "\x83\x93", "\x83\x94",
                                       "\x90\x6C", "a", "\\"};
    static const char *const utf8[] = {"ぁ", "あ", "み", "む", "め", "そ", "ん", "ァ", "ア", "ミ",
                                       "ム", "メ", "ソ", "ン", "ヴ", "人", "a", "ゔ"};
    enum { PAIRS = 7, CHARS = 18 };
    static unsigned char out[OUT_AREA];
    seedtestrand(20);
    int crossed = 0; /* keys whose first letter is swapped in the replacement */
    for (int round = 0; round < 120; round++) {
        SCOPED_TRACE(round);
        ST_MODELSET set = MODEL_DEFAULTS;
        set.chars = round % 2 ? CHARS_UTF8 : CHARS_SJIS;
        set.ruby = 2;
        set.bold = round % 5 == 0;
        setopts(&set);
        const char *const *ch = set.chars == CHARS_UTF8 ? utf8 : sjis;
        std::vector<std::string> keys, repls;
        for (int i = 0; i < 24; i++) {
            std::string key, repl;
            int n = 1 + (int)below(4);
            for (int j = 0; j < n; j++) {
                unsigned c = below(CHARS);
                key += ch[c];
                unsigned r = below(4);
                /* the letter itself, its pair in the other script, or any */
                int swap = r == 1 && c < 2 * PAIRS;
                repl += r == 0 ? ch[c] : swap ? ch[c < PAIRS ? c + PAIRS : c - PAIRS] : ch[below(CHARS)];
                crossed += swap && j == 0 && n > 1;
            }
            if (below(3) == 0)
                repl += ch[below(CHARS)];
            bool seen = false;
            for (const std::string &k : keys)
                seen |= k == key;
            if (seen)
                continue;
            keys.push_back(key);
            repls.push_back(repl);
        }
        ST_MODELDICT model;
        activedict(keys, repls, &model);
        for (int n = 0; n < 6; n++) {
            std::string t;
            for (int w = 0; w < 12; w++)
                t += below(3) ? keys[below((unsigned)keys.size())] : std::string(ch[below(CHARS)]);
            ST_MODELRAND rr = {1};
            std::string want = modelconv(&set, &model, t, 1, &rr);
            int o = convmarkup(out, (const unsigned char *)t.data(), (int)t.size());
            ASSERT_GE(o, 0);
            ASSERT_EQ(std::string((const char *)out, (size_t)o), want) << t;
        }
        resetopts();
    }
    EXPECT_GT(crossed, 100);
}
