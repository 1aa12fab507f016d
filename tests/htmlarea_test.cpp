/*
 * HTML mode's output area: the bytes between segments and the marked
 * replacements share one area per read, and a replacement's markup goes
 * in whole when it fits, with the annotation's length kept per entry.
 * Pages whose markup meets the area's end at every offset, and the kept
 * lengths, checked against the model.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

using std::string;

/* k an annotation, n none, e an empty one, s replaced by itself, d by
 * nothing, w a long annotation; m has duplicates; 0x94 0x4C a two-byte
 * key whose reading shares nothing with it. */
static const string DICT = "k\tKK\tnote\n"
                           "n\tNN\n"
                           "e\tEE\t\n"
                           "s\ts\tsame\n"
                           "d\t\tgone\n"
                           "w\tW\t" + string(300, 'x') + "\n"
                           "m\t1\tone\nm\t22\ttwo\nm\t333\n"
                           "\x94\x4C\t\x82\xCB\x82\xB1\t\x93\xAE\x95\xA8\n";

/* A page of p_lead dots, then body text full of keys between tags and
 * attribute values, on one line: its first read's output passes the
 * area's end with each setting. */
static string pageof(int p_lead)
{
    string piece = "<p>kneswd</p>m\x94\x4Ck<i ALT=\"kn\">m</i> s\"k\"mm\x94\x4C" "e<b>n</b>k";
    string page(p_lead, '.');
    for (int i = 0; i < 300; i++)
        page += piece;
    return page + "\n";
}

/* p_file loaded, indexed and active, and as the model's in *p_model. */
static void activate(const string &p_file, ST_MODELDICT *p_model)
{
    ST_DICT *d = loadtemp(p_file);
    ASSERT_NE(d, nullptr);
    indexdict(d);
    g_active = d;
    modeldictof(p_model, d);
}

/* What the filter writes for p_page on p_threads threads, with p_set's
 * settings and seed 77, against the model's. */
static void checkpage(const ST_MODELSET *p_set, const ST_MODELDICT *p_model, const string &p_page,
                      int p_threads)
{
    ST_MODELRAND rr = {77u};
    string want = modelhtml(p_set, p_model, p_page, &rr);
    setopts(p_set);
    ST_MEMFILE f;
    memfile(&f, p_page);
    uint32_t after;
    string got = filterfile(f.path, p_threads, 77u, &after);
    memfileclose(&f);
    resetopts();
    ASSERT_EQ(got, want);
}

TEST(HtmlArea, MarkupAtEveryOffsetOfTheAreaEnd)
{
    ST_MODELDICT model;
    activate(DICT, &model);
    static const int combos[][3] = {{1, 1, 1}, {2, 2, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 0}};
    for (const auto &c : combos) {
        ST_MODELSET m = MODEL_DEFAULTS;
        m.html = 1;
        m.ruby = c[0];
        m.title = c[1];
        m.bold = c[2];
        for (int lead = 0; lead < 64; lead++) {
            SCOPED_TRACE("ruby " + std::to_string(c[0]) + " title " + std::to_string(c[1]) + " bold " +
                         std::to_string(c[2]) + " lead " + std::to_string(lead));
            string page = pageof(lead);
            if (lead == 0) {
                /* the output passes the area's size by more than a read's worth */
                ST_MODELRAND rr = {77u};
                ASSERT_GT(modelhtml(&m, &model, page, &rr).size(), (size_t)(OUT_AREA + LINE_AREA));
            }
            checkpage(&m, &model, page, 1);
        }
    }
}

/*
 * The annotations' lengths as kept for the tooltips: empty ones, ones
 * too long for a byte, and keys whose replacement is the key, on one
 * thread and on several (which share the lengths), and for each
 * dictionary in turn: two with the same keys and annotations of other
 * lengths, each stream checked against its own.
 */
TEST(HtmlArea, AnnotationLengthsOfEachStreamsDictionary)
{
    static const string other = "k\tKK\t" + string(254, 'y') + "\n"
                                "n\tNN\tn-note\n"
                                "e\tEE\tsome\n"
                                "s\ts\t\n"
                                "d\t\t\n"
                                "w\tW\t\n"
                                "m\t1\t\nm\t22\ttwo-two\nm\t333\tthree\n"
                                "\x94\x4C\t\x82\xCB\x82\xB1\n";
    string page;
    for (int i = 0; i < 2000; i++)
        page += i % 7 == 0 ? "<p>\n" : "kneswdm\x94\x4C<i>m</i>";
    ST_MODELSET m = MODEL_DEFAULTS;
    m.html = 1;
    m.ruby = 1;
    m.title = 2;
    for (const string *file : {&DICT, &other, &DICT}) {
        ST_MODELDICT model;
        activate(*file, &model);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " +
                         (file == &DICT ? "first" : "second") + " dictionary");
            checkpage(&m, &model, page, threads);
        }
    }
}
