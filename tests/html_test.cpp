/* HTML mode end to end: the regions, their delimiters, state across lines
 * and streams, and the markup of body text. */
#include "harness.h"

#include <gtest/gtest.h>

#include <stdio.h>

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
/* word under -R: the key is the base, the replacement over it */
#define FW RUBY("word", "W")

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

    /* furigana only adds: with -R every protected region is written as it
     * stands, and so are code, form options, drawings and formulas */
    {"-R: title, script, text area, style sheet", {"-h", "-R"},
     BYTES("<title>word</title><script>word</script><textarea>word</textarea><style>word</style>word\n"),
     BYTES("<title>word</title><script>word</script><textarea>word</textarea><style>word</style>" FW "\n")},
    {"-R: comment with an inner >", {"-h", "-R"}, BYTES("<!-- a > word -->word\n"),
     BYTES("<!-- a > word -->" FW "\n")},
    {"-R: attribute values, in a tag and in body text", {"-h", "-R"},
     BYTES("<img ALT=\"word\" VALUE=\"word\" TITLE=\"word\"> ALT=\"word\" word\n"),
     BYTES("<img ALT=\"word\" VALUE=\"word\" TITLE=\"word\"> ALT=\"word\" " FW "\n")},
    {"-R -T -b: a title and a value as they stand", {"-h", "-R", "-T", "-b"},
     BYTES("<title>word - title</title><input value=\"word\">\n"),
     BYTES("<title>word - title</title><input value=\"word\">\n")},
    {"-R: pre, code, kbd, samp", {"-h", "-R"},
     BYTES("<pre>word</pre>word<code>word</code>word<kbd>word</kbd>word<samp>word</samp>word\n"),
     BYTES("<pre>word</pre>" FW "<code>word</code>" FW "<kbd>word</kbd>" FW "<samp>word</samp>" FW "\n")},
    {"-R: a select with its options, closings left out", {"-h", "-R"},
     BYTES("<select name=\"x\"><option>word<option value=\"word\">word</select>word\n"),
     BYTES("<select name=\"x\"><option>word<option value=\"word\">word</select>" FW "\n")},
    {"-R: svg and math", {"-h", "-R"}, BYTES("<svg><text>word</text></svg>word<math><mi>word</mi></math>word\n"),
     BYTES("<svg><text>word</text></svg>" FW "<math><mi>word</mi></math>" FW "\n")},
    {"-R: new rows as prefixes, mixed case", {"-h", "-R"},
     BYTES("<PREfix>word</preX>word<Code class=\"c\">word</CODE>word<SVGx>word</svgY>word\n"),
     BYTES("<PREfix>word</preX>" FW "<Code class=\"c\">word</CODE>" FW "<SVGx>word</svgY>" FW "\n")},
    {"-R: near misses of the new rows convert", {"-h", "-R"},
     BYTES("<p>word</p><s>word</s><co>word</co><ma>word</ma><sv>word</sv><k>word</k>\n"),
     BYTES("<p>" FW "</p><s>" FW "</s><co>" FW "</co><ma>" FW "</ma><sv>" FW "</sv><k>" FW "</k>\n")},
    {"-R: regions do not nest by count", {"-h", "-R"}, BYTES("<pre><code>word</code>word</pre>word\n"),
     BYTES("<pre><code>word</code>word</pre>" FW "\n")},
    {"-R: a closing alone closes nothing", {"-h", "-R"}, BYTES("</pre>word</select>word\n"),
     BYTES("</pre>" FW "</select>" FW "\n")},
    {"-R: an unclosed pre runs to the end of the page", {"-h", "-R"}, BYTES("word<pre>word\nword\n\nword"),
     BYTES(FW "<pre>word\nword\n\nword")},
    {"-R: pre across lines", {"-h", "-R"}, BYTES("<pre>\nword\n</pre>\nword\n"),
     BYTES("<pre>\nword\n</pre>\n" FW "\n")},
    {"-r converts a title, pre and code as before", {"-h", "-r"},
     BYTES("<title>word</title><pre>word</pre><code>word</code><select><option>word</select>\n"),
     BYTES("<title>W</title><pre>" RW "</pre><code>" RW "</code><select><option>" RW "</select>\n")},
    {"-h converts pre, svg and math as before", {"-h"}, BYTES("<pre>word</pre><svg>word</svg><math>word</math>\n"),
     BYTES("<pre>W</pre><svg>W</svg><math>W</math>\n")},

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

/*
 * Segments of ASCII bytes alone go out as they are when no key of ASCII
 * alone begins there: here ASCII bytes begin only keys that go on with
 * more than ASCII (1あ, "a 猫"), so every ASCII segment stays and one that
 * holds such a key, after eight ASCII bytes or more too, is converted.  A
 * CR LF line, a line longer than a read and a lead byte before a newline
 * mix the reads of whole lines with the others.
 */
TEST(Html, AsciiSegmentsBesideKeysWithAsciiHeads)
{
    const std::string dict = "1\x82\xA0\tONE\n"
                             "a \x94\x4C\tCAT\tnote\n"
                             "\x94\x4C\tNEKO\n";
    const std::string longline = "<p>" + std::string(20000, 'a') + "</p>";
    struct {
        const char *name;
        std::string in;
        std::string want; /* newlines as LF; compared as CR LF */
    } cases[] = {
        {"ASCII segments stay", "<p>1 a 1</p>a 1\n<b>abcdefghijklmnopq1</b>\n",
         "<p>1 a 1</p>a 1\n<b>abcdefghijklmnopq1</b>\n"},
        {"keys with ASCII heads", "<p>1\x82\xA0</p>a \x94\x4C\n", "<p>ONE</p>CAT\n"},
        {"after eight ASCII bytes and more", "<i>abcdefgh1\x82\xA0</i>abcdefghijklmnopa \x94\x4C\n",
         "<i>abcdefghONE</i>abcdefghijklmnopCAT\n"},
        {"protected text", "<img ALT=\"1 a 1\x82\xA0\">\n", "<img ALT=\"1 a ONE\">\n"},
        {"CR LF, long and lead-ended lines among the others",
         "a 1\r\n<p>1\x82\xA0\r\n" + longline + "\nx\x94\n\x4C<p>\x94\x4C\n",
         "a 1\n<p>ONE\n" + longline + "\nx\x94\n\x4C<p>NEKO\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik({"-h", "-u1", "-f", "@/d.dic"}, c.in, {{"d.dic", dict}});
        EXPECT_TRUE(r.out == modelcrlf(c.want));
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

/* The settings of a run with p_opts, for the model. */
static ST_MODELSET modelsetof(const std::vector<std::string> &p_opts)
{
    ST_MODELSET m = MODEL_DEFAULTS;
    for (const std::string &o : p_opts) {
        if (o == "-h")
            m.html = 1;
        else if (o == "-r" || o == "-R")
            m.ruby = o == "-r" ? 1 : 2;
        else if (o == "-t" || o == "-T")
            m.title = o == "-t" ? 1 : 2;
        else if (o == "-b")
            m.bold = 1;
        else if (o == "-U")
            m.chars = CHARS_UTF8;
    }
    return m;
}

/* Occurrences of p_what in p_s. */
static size_t countof(const std::string &p_s, const std::string &p_what)
{
    size_t n = 0;
    for (size_t at = p_s.find(p_what); at != std::string::npos; at = p_s.find(p_what, at + 1))
        n++;
    return n;
}

/* With -R the output less the ruby markup the run added is its input:
 * every -R row of the table. */
TEST(Html, FuriganaOnlyAddsInTheTable)
{
    ST_MODELDICT model;
    modelfile(&model, DICT);
    int checked = 0;
    for (const ST_HTMLCASE &c : s_cases) {
        ST_MODELSET m = modelsetof(c.opts);
        if (m.ruby != 2 || !m.html)
            continue;
        SCOPED_TRACE(c.name);
        ST_RUN r = runpage(c.opts, c.in);
        EXPECT_EQ(modeladdsonly(&m, &model, c.in, r.out), -1);
        checked++;
    }
    EXPECT_GE(checked, 10);
}

/*
 * A page as real pages have them, in UTF-8 (-U): a title, attribute
 * values, a form's button and options, a script's string, a font named in
 * a style sheet and in a style attribute, a text area, code, drawings and
 * formulas, a comment.  With -R only the body text gets readings, and the
 * output less them is the page byte for byte; with -r the title is
 * converted as before.
 */
TEST(Html, FuriganaKeepsEveryCharacterOfAUtf8Page)
{
    const std::string dict = "第\tだい\n"
                             "章\tしょう\n"
                             "一歩\tいっぽ\t名詞\n"
                             "検索\tけんさく\t名詞\n"
                             "英語\tえいご\n"
                             "保存\tほぞん\n"
                             "明朝\tみんちょう\n"
                             "日本語\tにほんご\t名詞\n"
                             "入力\tにゅうりょく\n"
                             "画像\tがぞう\n"
                             "説明\tせつめい\n";
    const std::string page =
        std::string("<html><head><title>第2章 はじめの一歩</title>\n"
        "<script>\nalert(\"保存しました\");\n</script>\n"
        "<style>body { font-family: \"ＭＳ 明朝\"; }</style></head>\n"
        "<body><h1 title=\"第2章\">第2章 はじめの一歩</h1>\n"
        "<p><img alt=\"画像の説明\" src=\"a.png\">画像の説明</p>\n"
        "<form><input type=\"submit\" value=\"検索\"><select name=\"l\"><option value=\"英語\">英語\n"
        "<option>日本語</select>\n"
        "<textarea>日本語を入力</textarea></form>\n"
        "<pre>保存 = \"検索\";\n</pre><p>コードは<code>英語</code>で、<kbd>入力</kbd>と<samp>保存しました</samp></p>\n"
        "<p style=\"font-family: 'ＭＳ 明朝'\">明朝体の日本語</p>\n"
        "<svg><text>日本語</text></svg><math><mi>英語</mi></math>\n"
        "<!-- 保存 --></body></html>\n") +
        /* a -U run reads and writes every byte as it is: CR LF, a lone CR, 0x1A, NUL */
        BYTES("<pre>第\r\n\x1A\0章</pre>\r第\x1A\0\r\n");
    ST_MODELDICT model;
    modelfile(&model, dict);
    std::vector<ST_FILE> files = {{"d.dic", dict}, {"p.html", page}};
    for (const std::vector<std::string> &opts :
         std::vector<std::vector<std::string>>{{"-U", "-h", "-R"}, {"-U", "-h", "-R", "-T", "-b"}, {"-U", "-h", "-r"}}) {
        ST_MODELSET m = modelsetof(opts);
        SCOPED_TRACE(m.ruby == 2 ? (m.bold ? "-R -T -b" : "-R") : "-r");
        std::vector<std::string> args = opts;
        args.insert(args.end(), {"-u1", "-f", "@/d.dic", "p.html"});
        ST_RUN r = runsorvik(args, "", files);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ST_MODELRAND rr = {1};
        EXPECT_EQ(r.out, modelhtml(&m, &model, page, &rr));
        /* 第, 章 and 一歩 in the heading, 画像 and 説明, 明朝 and 日本語, the
         * last 第; with -r also the two options, the three pre, code, kbd,
         * samp, svg and math */
        EXPECT_EQ(countof(r.out, "<ruby><rb>"), m.ruby == 2 ? 8u : 19u);
        if (m.ruby == 2) {
            EXPECT_EQ(modeladdsonly(&m, &model, page, r.out), -1);
        } else {
            EXPECT_NE(r.out.find("<title>だい2しょう はじめのいっぽ</title>"), std::string::npos);
            EXPECT_NE(modeladdsonly(&m, &model, page, r.out), -1);
        }
    }
}

#if !defined(SORVIK_SRCDIR)
#error "SORVIK_SRCDIR must name the source tree"
#endif

/*
 * The example page, Shift_JIS, with a dictionary of its words: with -R
 * its head (title, style sheet, script) comes out as it went in, the
 * output less the added ruby is the page with CR LF line ends, and only
 * the body text's words have readings; plain -h and -r convert the title
 * and the script as before.
 */
TEST(Html, FuriganaOnTheExamplePage)
{
    std::string page;
    FILE *fp = fopen(SORVIK_SRCDIR "/examples/page.html", "rb");
    ASSERT_NE(fp, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        page.append(buf, n);
    fclose(fp);
    /* 文字 変換 日本語 漢字 辞書 画面 入力 確認 本文 例 部分 読 表示 (its trail byte 0x5C) */
    const std::string dict = "\x95\xB6\x8E\x9A\t\x82\xE0\x82\xB6\n"
                             "\x95\xCF\x8A\xB7\t\x82\xD6\x82\xF1\x82\xA9\x82\xF1\n"
                             "\x93\xFA\x96\x7B\x8C\xEA\t\x82\xC9\x82\xD9\x82\xF1\x82\xB2\n"
                             "\x8A\xBF\x8E\x9A\t\x82\xA9\x82\xF1\x82\xB6\n"
                             "\x8E\xAB\x8F\x91\t\x82\xB6\x82\xB5\x82\xE5\n"
                             "\x89\xE6\x96\xCA\t\x82\xAA\x82\xDF\x82\xF1\n"
                             "\x93\xFC\x97\xCD\t\x82\xC9\x82\xE3\x82\xA4\x82\xE8\x82\xE5\x82\xAD\n"
                             "\x8A\x6D\x94\x46\t\x82\xA9\x82\xAD\x82\xC9\x82\xF1\n"
                             "\x96\x7B\x95\xB6\t\x82\xD9\x82\xF1\x82\xD4\x82\xF1\n"
                             "\x97\xE1\t\x82\xEA\x82\xA2\n"
                             "\x95\x94\x95\xAA\t\x82\xD4\x82\xD4\x82\xF1\n"
                             "\x93\xC7\t\x82\xE6\n"
                             "\x95\x5C\x8E\xA6\t\x82\xD0\x82\xE5\x82\xA4\x82\xB6\n";
    ST_MODELDICT model;
    modelfile(&model, dict);
    std::string head = page.substr(0, page.find("<body>"));
    ASSERT_NE(head.find("<title>"), std::string::npos);
    std::vector<ST_FILE> files = {{"d.dic", dict}, {"page.html", page}};
    for (const std::vector<std::string> &opts :
         std::vector<std::vector<std::string>>{{"-h", "-R"}, {"-h", "-R", "-t", "-b"}, {"-h", "-r"}, {"-h"}}) {
        ST_MODELSET m = modelsetof(opts);
        SCOPED_TRACE(std::to_string(opts.size()) + " options, ruby " + std::to_string(m.ruby));
        std::vector<std::string> args = opts;
        args.insert(args.end(), {"-u1", "-f", "@/d.dic", "page.html"});
        ST_RUN r = runsorvik(args, "", files);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        ST_MODELRAND rr = {1};
        EXPECT_EQ(r.out, modelhtml(&m, &model, page, &rr));
        bool samehead = r.out.compare(0, modelcrlf(head).size(), modelcrlf(head)) == 0;
        EXPECT_EQ(samehead, m.ruby == 2);
        if (m.ruby == 2) {
            EXPECT_EQ(modeladdsonly(&m, &model, page, r.out), -1);
            /* 2 in the heading, 2, 5, 2 and 1 in the paragraphs; none in the
             * comment, the ALT value, the page's own ruby, the text area or
             * the no-filter section */
            EXPECT_EQ(countof(r.out, "<ruby><rb>"), 12u);
        }
    }
}

/* A region of -R left open at the end of one file does not reach the next. */
TEST(Html, FuriganaRegionsEndWithTheirFile)
{
    std::vector<ST_FILE> files = {
        {"d.dic", DICT},
        {"a.html", "<pre>word\n<select><code>word"},
        {"b.html", "word\n"},
    };
    ST_RUN r = runsorvik({"-h", "-R", "-f", "@/d.dic", "a.html", "b.html"}, "", files);
    EXPECT_EQ(r.out, modelcrlf("<pre>word\n<select><code>word" FW "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
