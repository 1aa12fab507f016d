/* HTML mode end to end: the regions, their delimiters, state across lines
 * and streams, and the markup of body text. */
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/* word has an annotation, title none; the quote key can only match where
 * no delimiter cuts it.  猫 -> ねこ, annotated 動物. */
static const std::string DICT = "word\tW\tnote\n"
                                "title\tTT\n"
                                "-\t~\n"
                                "x\"y\tQ\n"
                                "\x94\x4C\t\x82\xCB\x82\xB1\t\x93\xAE\x95\xA8\n";

#define RUBY(r, k) "<ruby><rb>" r "</rb><rp>(</rp><rt>" k "</rt><rp>)</rp></ruby>"
#define RW RUBY("W", "word")

struct ST_HTMLCASE {
    const char *name;
    std::vector<std::string> opts;
    std::string in;
    std::string want; /* newlines as LF; compared as CR LF */
};

static const ST_HTMLCASE s_cases[] = {
    /* markup of body text */
    {"body, markup off", {"-h"}, BYTES("<p>word</p>\n"), BYTES("<p>W</p>\n")},
    {"body, ruby", {"-h", "-r"}, BYTES("<p>word</p>\n"), BYTES("<p>" RW "</p>\n")},
    {"body, tooltip", {"-h", "-t"}, BYTES("word\n"), BYTES("<font TITLE=\"note\">W</font>\n")},
    {"body, tooltip with key", {"-h", "-T"}, BYTES("word\n"),
     BYTES("<font TITLE=\"note(word)\">W</font>\n")},
    {"body, bold", {"-h", "-b"}, BYTES("word\n"), BYTES("<b>W</b>\n")},
    {"body, all on", {"-h", "-r", "-T", "-b"}, BYTES("word title\n"),
     BYTES(RUBY("<font TITLE=\"note(word)\"><b>W</b></font>", "word") " " RUBY("<b>TT</b>", "title") "\n")},
    {"body, two-byte key", {"-h", "-T"}, BYTES("<p>\x94\x4C</p>\n"),
     BYTES("<p><font TITLE=\"\x93\xAE\x95\xA8(\x94\x4C)\">\x82\xCB\x82\xB1</font></p>\n")},

    /* regions */
    {"title: plain, closing tag verbatim", {"-h", "-r"}, BYTES("<title>word title</title>title\n"),
     BYTES("<title>W TT</title>" RUBY("TT", "title") "\n")},
    {"script", {"-h", "-r"}, BYTES("<script>word</script>word\n"), BYTES("<script>W</script>" RW "\n")},
    {"textarea", {"-h", "-r"}, BYTES("<textarea>word</textarea>word\n"),
     BYTES("<textarea>W</textarea>" RW "\n")},
    {"comment", {"-h", "-r"}, BYTES("<!-- word -->word\n"), BYTES("<!-- word -->" RW "\n")},
    {"comment with an inner >", {"-h", "-r"}, BYTES("<!-- a > word -->\n"), BYTES("<!-- a > W ~->\n")},
    {"comment opening taken whole", {"-h", "-r"}, BYTES("<!->word-->\n"), BYTES("<!->W~->\n")},
    {"tag verbatim", {"-h", "-r"}, BYTES("<a href=\"word\">word</a>\n"),
     BYTES("<a href=\"word\">" RW "</a>\n")},
    {"attribute values", {"-h", "-r"}, BYTES("<img ALT=\"word\" VALUE=\"word\" TITLE=\"word\" SRC=\"word\">\n"),
     BYTES("<img ALT=\"W\" VALUE=\"W\" TITLE=\"W\" SRC=\"word\">\n")},
    {"nofilter", {"-h", "-r", "-T", "-b"}, BYTES("<nofilter>word <b>word</b> \"word\" word</nofilter>word\n"),
     BYTES("<nofilter>word <b>word</b> \"word\" word</nofilter>" RUBY("<font TITLE=\"note(word)\"><b>W</b></font>",
                                                                     "word") "\n")},
    {"mixed-case delimiters", {"-h", "-r"},
     BYTES("<TiTlE>word</TITLE><img alt=\"word\" Value=\"word\" title=\"word\">"
           "<SCRIPT>word</Script><NoFilter>word</NOFILTER>\n"),
     BYTES("<TiTlE>W</TITLE><img alt=\"W\" Value=\"W\" title=\"W\">"
           "<SCRIPT>W</Script><NoFilter>word</NOFILTER>\n")},
    {"delimiters match as prefixes", {"-h", "-r"}, BYTES("<titles>word</titlex>word\n"),
     BYTES("<titles>W</titlex>" RW "\n")},
    {"closing delimiter in body text", {"-h"}, BYTES("a->b a-b\n"), BYTES("a->b a~b\n")},
    {"quote in body text cuts a key", {"-h"}, BYTES("x\"y\n"), BYTES("x\"y\n")},
    {"tag cuts a key", {"-h"}, BYTES("wo<i>rd\n"), BYTES("wo<i>rd\n")},

    /* the lead-byte rule: 0x83 takes the next byte, whatever it is */
    {"lead byte followed by <", {"-h", "-r"}, BYTES("\x83<word>\n"), BYTES("\x83<" RW ">\n")},
    {"lead byte followed by a quote in ALT", {"-h"}, BYTES("<img ALT=\"\x83\"word\">\n"),
     BYTES("<img ALT=\"\x83\"W\">\n")},
    {"lone lead byte at the end of the input", {"-h", "-r"}, BYTES("word\x83"), BYTES(RW "\x83")},
    {"NUL is an ordinary character", {"-h", "-r"}, BYTES("a\0word<i\0>\0word\n"),
     BYTES("a\0" RW "<i\0>\0" RW "\n")},

    /* state carried from line to line */
    {"script across lines", {"-h", "-r"}, BYTES("<script>\nvar word;\n</script>\nword\n"),
     BYTES("<script>\nvar W;\n</script>\n" RW "\n")},
    {"title across lines", {"-h", "-r"}, BYTES("<title>word\nword</title>word\n"),
     BYTES("<title>W\nW</title>" RW "\n")},
    {"tag across lines", {"-h", "-r"}, BYTES("<a\nhref=\"word\">word\n"), BYTES("<a\nhref=\"word\">" RW "\n")},
    {"comment across lines", {"-h", "-r"}, BYTES("<!-- word\nword -->word\n"),
     BYTES("<!-- word\nword -->" RW "\n")},

    /* without -h the page is plain text and the markup options do nothing */
    {"plain mode", {}, BYTES("<title>word</title> x\"y\n"), BYTES("<TT>W</TT> Q\n")},
    {"plain mode, markup options", {"-r", "-T", "-b"}, BYTES("<title>word</title> x\"y\n"),
     BYTES("<TT>W</TT> Q\n")},
};

static ST_RUN runpage(const std::vector<std::string> &p_opts, const std::string &p_in)
{
    std::vector<std::string> args = p_opts;
    args.insert(args.end(), {"-u1", "-f", "@/d.dic"});
    return runsorvik(args, p_in, {{"d.dic", DICT}});
}

TEST(Html, Table)
{
    for (const ST_HTMLCASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runpage(c.opts, c.in);
        EXPECT_EQ(r.out, modelcrlf(c.want));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

/* Regions left open at the end of one file do not reach the next. */
TEST(Html, FreshStateForEachFile)
{
    std::vector<ST_FILE> files = {
        {"d.dic", DICT},
        {"a.html", "<title>word\n<nofilter><a ALT=\""},
        {"b.html", "word\n"},
    };
    ST_RUN r = runsorvik({"-h", "-r", "-f", "@/d.dic", "a.html", "b.html"}, "", files);
    EXPECT_EQ(r.out, modelcrlf("<title>W\n<nofilter><a ALT=\"" RW "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/*
 * A read of 16383 one-byte keys, every option on: the segment grows far
 * past the output area.  The expected bytes are built key by key.
 */
TEST(Html, FullReadOfKeysWithLongAnnotations)
{
    const std::string keys = "abcdefghij";
    std::string dict;
    std::vector<std::string> repl, annot;
    for (size_t i = 0; i < keys.size(); i++) {
        repl.push_back(std::string(i + 1, (char)('A' + i)));
        std::string a;
        while (a.size() < 900)
            a += std::string("note-") + keys[i] + "-" + std::to_string(a.size()) + " ";
        annot.push_back(a);
        dict += std::string(1, keys[i]) + "\t" + repl[i] + "\t" + a + "\n";
    }
    std::string line;
    for (int i = 0; i < 16383; i++)
        line += keys[(i * 7 + i / 13) % keys.size()];

    std::string want;
    for (char k : line) {
        size_t i = keys.find(k);
        want += "<ruby><rb><font TITLE=\"" + annot[i] + "(" + k + ")\"><b>" + repl[i] +
                "</b></font></rb><rp>(</rp><rt>" + k + "</rt><rp>)</rp></ruby>";
    }
    want += "\r\n";

    ST_RUN r = runsorvik({"-h", "-r", "-T", "-b", "-f", "@/d.dic"}, line + "\n", {{"d.dic", dict}});
    EXPECT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/*
 * A read of 16383 bytes ending in a lead byte: the byte goes out alone, in
 * every mode, and does not join the next read's first byte (\x94 \x4C
 * would be the key 猫).
 */
TEST(Html, LeadByteEndingAFullRead)
{
    const std::vector<std::string> prefixes = {"", "<title>", "<nofilter>"};
    for (const std::string &p : prefixes) {
        SCOPED_TRACE(p);
        std::string first = p + std::string(16382 - p.size(), '.') + "\x94";
        ST_RUN r = runpage({"-h", "-r"}, first + "\x4C\n");
        EXPECT_EQ(r.out, first + "\x4C\r\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

/* Text without markup: HTML mode with no markup option draws the same
 * random choices and writes the same bytes as plain mode. */
TEST(Html, SameSeedSameOutputAsPlain)
{
    std::vector<ST_FILE> files = {{"d.dic", "k\t1\nk\t2\nk\t3\nword\tW\nkk\t9\n"}};
    std::string in;
    for (int i = 0; i < 40; i++)
        in += "k word kk k\x83k k\n";
    for (const char *seed : {"-u7", "-u12345"}) {
        SCOPED_TRACE(seed);
        ST_RUN plain = runsorvik({seed, "-f", "@/d.dic"}, in, files);
        ST_RUN html = runsorvik({"-h", seed, "-f", "@/d.dic"}, in, files);
        EXPECT_EQ(html.out, plain.out);
        EXPECT_EQ(html.status, 0);
        /* the draws really took place: more than one choice came out */
        int seen = 0;
        for (char d : std::string("123"))
            seen += plain.out.find(d) != std::string::npos;
        EXPECT_GE(seen, 2);
    }
}
