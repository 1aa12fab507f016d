/*
 * HTML mode's output area: the bytes between segments and the marked
 * replacements share one area per read, and a replacement's markup goes
 * in whole when it fits.  Pages whose markup meets the area's end at
 * every offset, checked against the model under the markup settings.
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

TEST(HtmlArea, MarkupAtEveryOffsetOfTheAreaEnd)
{
    ST_DICT *d = loadtemp(DICT);
    ASSERT_NE(d, nullptr);
    indexdict(d);
    g_active = d;
    ST_MODELDICT model;
    modeldictof(&model, d);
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
            ST_MODELRAND rr = {77u};
            string want = modelhtml(&m, &model, page, &rr);
            setopts(&m);
            ST_MEMFILE f;
            memfile(&f, page);
            uint32_t after;
            string got = filterfile(f.path, 1, 77u, &after);
            memfileclose(&f);
            resetopts();
            /* the output passes the area's size by more than a read's worth */
            ASSERT_GT(want.size(), (size_t)(OUT_AREA + LINE_AREA));
            ASSERT_EQ(got, want);
        }
    }
}
