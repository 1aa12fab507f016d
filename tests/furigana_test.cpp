/* Furigana ruby (-R) end to end: the shared ends kept outside the ruby,
 * every mix with the other markup options, the order of -r and -R, a
 * page's own ruby, and style sheets kept free of markup. */
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/*
 * Shift_JIS keys: 行う -> おこなう (a shared end), の中 -> のなか (a
 * shared start; 中 has the lead byte 0x86 as its trail byte), お茶を ->
 * おちゃを (both; 茶 ends in 0x83), annotated "tea", 振り返る -> ふりかえる.
 * ア is 0x83 0x41: its trail byte is "A".  ぁ is 0x82 0x9F and ◆ 0x81
 * 0x9F: their trail byte is a lead byte; イ is 0x83 0x43.  ASCII keys: k annotated, ab
 * and bc whose cores would go empty, aXa whose end would empty the
 * replacement's core, s replaced by itself, d by nothing.
 */
static const std::string DICT = "k\tR\tA\n"
                                "ab\tabc\n"
                                "bc\tabc\n"
                                "aXa\taa\n"
                                "s\ts\tS\n"
                                "d\t\tD\n"
                                "style\tCSS\n"
                                "\x8D\x73\x82\xA4\t\x82\xA8\x82\xB1\x82\xC8\x82\xA4\n"
                                "\x82\xCC\x92\x86\t\x82\xCC\x82\xC8\x82\xA9\n"
                                "\x82\xA8\x92\x83\x82\xF0\t\x82\xA8\x82\xBF\x82\xE1\x82\xF0\ttea\n"
                                "\x90\x55\x82\xE8\x95\xD4\x82\xE9\t\x82\xD3\x82\xE8\x82\xA9\x82\xA6\x82\xE9\n"
                                "\x83\x41\txA\n"
                                "\x83\x41x\t\x83\x43x\n"
                                "\x82\x9F\x41\t\x81\x9F\x41\n"
                                "\x82\x9F\x82\xA0\t\x82\x9F\x82\xA2\n";

/* -r's frame, and -R's with the base and the text over it exchanged */
#define RUBY(base, over) "<ruby><rb>" base "</rb><rp>(</rp><rt>" over "</rt><rp>)</rp></ruby>"

#define OKONAU "\x8D\x73\x82\xA4"             /* 行う */
#define NONAKA "\x82\xCC\x92\x86"             /* の中 */
#define OCHAWO "\x82\xA8\x92\x83\x82\xF0"     /* お茶を */
#define FURI "\x90\x55\x82\xE8\x95\xD4\x82\xE9" /* 振り返る */

/* 行う, の中, お茶を, 振り返る under -R */
#define R_OKONAU RUBY("\x8D\x73", "\x82\xA8\x82\xB1\x82\xC8") "\x82\xA4"
#define R_NONAKA "\x82\xCC" RUBY("\x92\x86", "\x82\xC8\x82\xA9")
#define R_OCHAWO "\x82\xA8" RUBY("\x92\x83", "\x82\xBF\x82\xE1") "\x82\xF0"
#define R_FURI RUBY("\x90\x55\x82\xE8\x95\xD4", "\x82\xD3\x82\xE8\x82\xA9\x82\xA6") "\x82\xE9"

struct ST_FURICASE {
    const char *name;
    std::vector<std::string> opts;
    std::string in;
    std::string want; /* newlines as LF; compared as CR LF */
};

static const ST_FURICASE s_cases[] = {
    /* the shared ends */
    {"shared end", {"-h", "-R"}, BYTES(OKONAU "\n"), BYTES(R_OKONAU "\n")},
    {"shared start", {"-h", "-R"}, BYTES(NONAKA "\n"), BYTES(R_NONAKA "\n")},
    {"shared start and end", {"-h", "-R"}, BYTES(OCHAWO "\n"), BYTES(R_OCHAWO "\n")},
    {"nothing shared", {"-h", "-R"}, BYTES("<p>k</p>\n"), BYTES("<p>" RUBY("k", "R") "</p>\n")},
    {"middle alike, only the end outside", {"-h", "-R"}, BYTES(FURI "\n"), BYTES(R_FURI "\n")},
    {"start stops before the key's core empties", {"-h", "-R"}, BYTES("ab\n"), BYTES("a" RUBY("b", "bc") "\n")},
    {"end stops before the key's core empties", {"-h", "-R"}, BYTES("bc\n"), BYTES(RUBY("b", "ab") "c\n")},
    {"end left in when the replacement's core would empty", {"-h", "-R"}, BYTES("aXa\n"),
     BYTES("a" RUBY("Xa", "a") "\n")},
    {"replacement equal to its key, every option", {"-h", "-R", "-T", "-b"}, BYTES("s\n"), BYTES("s\n")},
    {"empty replacement keeps the frame", {"-h", "-R"}, BYTES("d\n"), BYTES(RUBY("d", "") "\n")},
    {"several keys in a line", {"-h", "-R"}, BYTES("k " OKONAU NONAKA "\n"),
     BYTES(RUBY("k", "R") " " R_OKONAU R_NONAKA "\n")},

    /* whole characters: a byte comparison would cut these apart */
    {"trail byte A is no shared end", {"-h", "-R"}, BYTES("\x83\x41\n"), BYTES(RUBY("\x83\x41", "xA") "\n")},
    {"same lead byte is no shared start", {"-h", "-R"}, BYTES("\x83\x41x\n"),
     BYTES(RUBY("\x83\x41", "\x83\x43") "x\n")},
    {"trail byte that is a lead byte, then A", {"-h", "-R"}, BYTES("\x82\x9F\x41\n"),
     BYTES(RUBY("\x82\x9F", "\x81\x9F") "A\n")},
    {"shared character, then the same lead byte", {"-h", "-R"}, BYTES("\x82\x9F\x82\xA0\n"),
     BYTES("\x82\x9F" RUBY("\x82\xA0", "\x82\xA2") "\n")},

    /* with the other markup: tooltip and bold wrap the key's core */
    {"-R -t", {"-h", "-R", "-t"}, BYTES("k\n"), BYTES(RUBY("<font TITLE=\"A\">k</font>", "R") "\n")},
    {"-R -T", {"-h", "-R", "-T"}, BYTES("k\n"), BYTES(RUBY("<font TITLE=\"A(k)\">k</font>", "R") "\n")},
    {"-R -b", {"-h", "-R", "-b"}, BYTES("k\n"), BYTES(RUBY("<b>k</b>", "R") "\n")},
    {"-R -t -b", {"-h", "-R", "-t", "-b"}, BYTES("k\n"), BYTES(RUBY("<font TITLE=\"A\"><b>k</b></font>", "R") "\n")},
    {"-R -T -b", {"-h", "-R", "-T", "-b"}, BYTES("k\n"),
     BYTES(RUBY("<font TITLE=\"A(k)\"><b>k</b></font>", "R") "\n")},
    {"-R -T -b, shared ends, whole key in the tooltip", {"-h", "-b", "-T", "-R"}, BYTES(OCHAWO "\n"),
     BYTES("\x82\xA8" RUBY("<font TITLE=\"tea(" OCHAWO ")\"><b>\x92\x83</b></font>", "\x82\xBF\x82\xE1") "\x82\xF0\n")},
    {"-R -t, no annotation: no tooltip", {"-h", "-R", "-t"}, BYTES(OKONAU "\n"), BYTES(R_OKONAU "\n")},
    {"-R -b, empty replacement", {"-h", "-R", "-b"}, BYTES("d\n"), BYTES(RUBY("<b>d</b>", "") "\n")},
    {"second letter alone counts: -Rbogus", {"-h", "-Rbogus"}, BYTES(OKONAU "\n"), BYTES(R_OKONAU "\n")},

    /* the last of -r and -R wins */
    {"-r -R", {"-h", "-r", "-R"}, BYTES(OKONAU "\n"), BYTES(R_OKONAU "\n")},
    {"-R -r", {"-h", "-R", "-r"}, BYTES(OKONAU "\n"),
     BYTES(RUBY("\x82\xA8\x82\xB1\x82\xC8\x82\xA4", OKONAU) "\n")},
    {"-R -r keeps -r's frame and no shared ends", {"-h", "-R", "-T", "-r"}, BYTES(OCHAWO "\n"),
     BYTES(RUBY("<font TITLE=\"tea(" OCHAWO ")\">\x82\xA8\x82\xBF\x82\xE1\x82\xF0</font>", OCHAWO) "\n")},

    /* protected text: as it stands with -R; plain mode: no markup */
    {"-R in a title and an attribute", {"-h", "-R"}, BYTES("<title>k</title><img alt=\"" OKONAU "\">\n"),
     BYTES("<title>k</title><img alt=\"" OKONAU "\">\n")},
    {"-R without -h", {"-R"}, BYTES("<p>k " OKONAU "</p>\n"),
     BYTES("<p>R \x82\xA8\x82\xB1\x82\xC8\x82\xA4</p>\n")},
    {"-R -T -b without -h", {"-R", "-T", "-b"}, BYTES("k " OCHAWO " <ruby>k</ruby>\n"),
     BYTES("R \x82\xA8\x82\xBF\x82\xE1\x82\xF0 <ruby>R</ruby>\n")},

    /* a page's own ruby: unchanged under -R, converted as ever under -r */
    {"own ruby kept with -R", {"-h", "-R", "-T"}, BYTES("<ruby>" OKONAU "<rt>k</rt></ruby>" OKONAU "\n"),
     BYTES("<ruby>" OKONAU "<rt>k</rt></ruby>" R_OKONAU "\n")},
    {"own ruby converted with -r", {"-h", "-r"}, BYTES("<ruby>k<rt>k</rt></ruby>k\n"),
     BYTES("<ruby>" RUBY("R", "k") "<rt>" RUBY("R", "k") "</rt></ruby>" RUBY("R", "k") "\n")},
    {"own ruby converted without markup options", {"-h"}, BYTES("<ruby>k</ruby>\n"), BYTES("<ruby>R</ruby>\n")},
    {"own ruby with an attribute, -R", {"-h", "-R"}, BYTES("<ruby title=\"k\">k</ruby>\n"),
     BYTES("<ruby title=\"k\">k</ruby>\n")},
    {"own ruby with an attribute, -r", {"-h", "-r"}, BYTES("<ruby title=\"k\">k</ruby>\n"),
     BYTES("<ruby title=\"R\">" RUBY("R", "k") "</ruby>\n")},
    {"own ruby: case folded, across lines", {"-h", "-R"}, BYTES("<RuBy>k\nk</RUBY>k\n"),
     BYTES("<RuBy>k\nk</RUBY>" RUBY("k", "R") "\n")},
    {"own ruby: delimiters as prefixes", {"-h", "-R"}, BYTES("<rubyx>k</rubyx>k\n"),
     BYTES("<rubyx>k</rubyx>" RUBY("k", "R") "\n")},
    {"<rb> and <rt> alone open nothing", {"-h", "-R"}, BYTES("<rb>k</rb><rt>k</rt>\n"),
     BYTES("<rb>" RUBY("k", "R") "</rb><rt>" RUBY("k", "R") "</rt>\n")},
    {"own ruby in a no-filter section", {"-h", "-R"}, BYTES("<nofilter><ruby>k</nofilter>k</ruby>k\n"),
     BYTES("<nofilter><ruby>k</nofilter>k</ruby>" RUBY("k", "R") "\n")},

    /* style sheets: no markup whatever is asked for (with -R, unchanged) */
    {"style with -r", {"-h", "-r"}, BYTES("<style>k</style>k\n"), BYTES("<style>R</style>" RUBY("R", "k") "\n")},
    {"style with -R -T -b", {"-h", "-R", "-T", "-b"}, BYTES("<STYLE type=\"text/css\">k { }</Style>k\n"),
     BYTES("<STYLE type=\"text/css\">k { }</Style>" RUBY("<font TITLE=\"A(k)\"><b>k</b></font>", "R") "\n")},
    {"style with -t -b, across lines", {"-h", "-t", "-b"}, BYTES("<style>\nk {}\n</style>\nk\n"),
     BYTES("<style>\nR {}\n</style>\n<font TITLE=\"A\"><b>R</b></font>\n")},
    {"tag inside a style sheet stays verbatim", {"-h", "-b"}, BYTES("<style><k>k</style>\n"),
     BYTES("<style><k>R</style>\n")},
    {"style without markup options", {"-h"}, BYTES("<style>k</style>k\n"), BYTES("<style>R</style>R\n")},
    /* the delimiter is written whole: inside an open attribute value its
     * letters were converted ("<CSS") before style sheets were a region */
    {"<style inside an attribute value is written whole", {"-h"}, BYTES("<img alt=\"<style\">\n"),
     BYTES("<img alt=\"<style\">\n")},
    {"<title inside an attribute value, for comparison", {"-h"}, BYTES("<img alt=\"<title\">\n"),
     BYTES("<img alt=\"<title\">\n")},
    {"<styl inside an attribute value still converts", {"-h"}, BYTES("<img alt=\"<styl style\">\n"),
     BYTES("<img alt=\"<styl CSS\">\n")},
};

static ST_RUN runpage(const std::vector<std::string> &p_opts, const std::string &p_in)
{
    std::vector<std::string> args = p_opts;
    args.insert(args.end(), {"-u1", "-f", "@/d.dic"});
    return runsorvik(args, p_in, {{"d.dic", DICT}});
}

TEST(Furigana, Table)
{
    for (const ST_FURICASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runpage(c.opts, c.in);
        EXPECT_EQ(r.out, modelcrlf(c.want));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

/* A page's own ruby left open at the end of one file does not reach the
 * next. */
TEST(Furigana, OwnRubyEndsWithItsFile)
{
    std::vector<ST_FILE> files = {{"d.dic", DICT}, {"a.html", "<ruby>k\n"}, {"b.html", "k\n"}};
    ST_RUN r = runsorvik({"-h", "-R", "-f", "@/d.dic", "a.html", "b.html"}, "", files);
    EXPECT_EQ(r.out, modelcrlf("<ruby>k\n" RUBY("k", "R") "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/*
 * Kana shared across the two scripts: a hiragana letter and the katakana
 * letter of the same sound count as one character of a shared end, and
 * what stands outside the ruby is the key's own text.  The Shift_JIS
 * katakana have no letter at 0x837F, so ム (0x8380) goes with む (0x82DE)
 * and not with め (0x82DF); ソ (0x835C) has a backslash as its trail byte.
 * Keys: 行う -> オコナウ (annotated "to do"), アメリカ人 -> あめりかじん,
 * 人ソ -> じんそ, 人ム -> じんむ, 人メ -> じんむ (no pair), ァ人ン -> ぁじんん.
 */
static const std::string KANA_DICT = "\x8D\x73\x82\xA4\t\x83\x49\x83\x52\x83\x69\x83\x45\tto do\n"
                                     "\x83\x41\x83\x81\x83\x8A\x83\x4A\x90\x6C\t"
                                     "\x82\xA0\x82\xDF\x82\xE8\x82\xA9\x82\xB6\x82\xF1\n"
                                     "\x90\x6C\x83\x5C\t\x82\xB6\x82\xF1\x82\xBB\n"
                                     "\x90\x6C\x83\x80\t\x82\xB6\x82\xF1\x82\xDE\n"
                                     "\x90\x6C\x83\x81\t\x82\xB6\x82\xF1\x82\xDE\n"
                                     "\x83\x40\x90\x6C\x83\x93\t\x82\x9F\x82\xB6\x82\xF1\x82\xF1\n";

/* The same words in UTF-8, and 人ヴ -> じんゔ (ヴ has no letter in
 * ぁ..ん), 人ー -> じんー. */
static const std::string KANA_DICT_U = "行う\tオコナウ\tto do\n"
                                       "アメリカ人\tあめりかじん\n"
                                       "人ソ\tじんそ\n"
                                       "人ム\tじんむ\n"
                                       "人メ\tじんむ\n"
                                       "ァ人ン\tぁじんん\n"
                                       "人ヴ\tじんゔ\n"
                                       "人ー\tじんー\n";

struct ST_KANACASE {
    const char *name;
    std::vector<std::string> opts;
    std::string in;
    std::string want; /* newlines as LF */
};

#define JIN "\x90\x6C" /* 人 */
#define JINKANA "\x82\xB6\x82\xF1" /* じん */

static const ST_KANACASE s_kana[] = {
    {"katakana reading, hiragana end outside", {"-h", "-R"}, BYTES(OKONAU "\n"),
     BYTES(RUBY("\x8D\x73", "\x83\x49\x83\x52\x83\x69") "\x82\xA4\n")},
    {"katakana start of the key against a hiragana reading", {"-h", "-R"},
     BYTES("\x83\x41\x83\x81\x83\x8A\x83\x4A\x90\x6C\n"),
     BYTES("\x83\x41\x83\x81\x83\x8A\x83\x4A" RUBY(JIN, JINKANA) "\n")},
    {"trail byte backslash", {"-h", "-R"}, BYTES(JIN "\x83\x5C\n"), BYTES(RUBY(JIN, JINKANA) "\x83\x5C\n")},
    {"after the gap at 0x837F", {"-h", "-R"}, BYTES(JIN "\x83\x80\n"), BYTES(RUBY(JIN, JINKANA) "\x83\x80\n")},
    {"the letter after the gap is no pair of the one before it", {"-h", "-R"}, BYTES(JIN "\x83\x81\n"),
     BYTES(RUBY(JIN "\x83\x81", JINKANA "\x82\xDE") "\n")},
    {"first and last letters of the ranges, both ends", {"-h", "-R"}, BYTES("\x83\x40" JIN "\x83\x93\n"),
     BYTES("\x83\x40" RUBY(JIN, JINKANA) "\x83\x93\n")},
    {"-R -T: the whole key in the tooltip", {"-h", "-R", "-T"}, BYTES(OKONAU "\n"),
     BYTES(RUBY("<font TITLE=\"to do(" OKONAU ")\">\x8D\x73</font>", "\x83\x49\x83\x52\x83\x69") "\x82\xA4\n")},
    {"-r unchanged", {"-h", "-r"}, BYTES(OKONAU "\n"),
     BYTES(RUBY("\x83\x49\x83\x52\x83\x69\x83\x45", OKONAU) "\n")},
    {"plain text unchanged", {"-R"}, BYTES(OKONAU "\n"), BYTES("\x83\x49\x83\x52\x83\x69\x83\x45\n")},

    {"-U: katakana reading", {"-U", "-h", "-R"}, "行う\n", RUBY("行", "オコナ") "う\n"},
    {"-U: katakana start of the key", {"-U", "-h", "-R"}, "アメリカ人\n", "アメリカ" RUBY("人", "じん") "\n"},
    {"-U: ム and む", {"-U", "-h", "-R"}, "人ム\n", RUBY("人", "じん") "ム\n"},
    {"-U: メ and む", {"-U", "-h", "-R"}, "人メ\n", RUBY("人メ", "じんむ") "\n"},
    {"-U: ァ and ぁ, ン and ん", {"-U", "-h", "-R"}, "ァ人ン\n", "ァ" RUBY("人", "じん") "ン\n"},
    {"-U: ヴ and ゔ are no pair", {"-U", "-h", "-R"}, "人ヴ\n", RUBY("人ヴ", "じんゔ") "\n"},
    {"-U: the long vowel mark is itself", {"-U", "-h", "-R"}, "人ー\n", RUBY("人", "じん") "ー\n"},
    {"-U -R -t", {"-U", "-h", "-R", "-t"}, "行う\n", RUBY("<font TITLE=\"to do\">行</font>", "オコナ") "う\n"},
    {"-U -r unchanged", {"-U", "-h", "-r"}, "行う\n", RUBY("オコナウ", "行う") "\n"},
};

TEST(Furigana, KanaOfBothScripts)
{
    for (const ST_KANACASE &c : s_kana) {
        SCOPED_TRACE(c.name);
        int utf8 = c.opts[0] == "-U";
        std::vector<std::string> args = c.opts;
        args.insert(args.end(), {"-f", "@/k.dic"});
        ST_RUN r = runsorvik(args, c.in, {{"k.dic", utf8 ? KANA_DICT_U : KANA_DICT}});
        EXPECT_EQ(r.out, utf8 ? c.want : modelcrlf(c.want));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}
