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
