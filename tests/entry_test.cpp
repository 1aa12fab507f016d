/*
 * The 16-byte entry: lengths at the widths it holds, the annotation's
 * length measured on its text, and the dictionary of each entry found
 * from the texts that hold its key, for loads on one thread and on
 * several, texts copied out of the file, and merges.
 */
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using std::string;

TEST(Entry, LengthsAtTheWidthsItHolds)
{
    ST_DICT *d = newdict(2);
    ASSERT_NE(d, nullptr);
    const string longkey(ENTRY_KEYMAX, 'k'), longrepl(ENTRY_REPLMAX, 'r');
    fillentry(&d->entries[0], d, longkey, longrepl);
    fillentry(&d->entries[1], d, "a", "");
    d->count = 2;
    const ST_ENTRY *e = d->entries;
    EXPECT_EQ((int)e[0].keylen, ENTRY_KEYMAX);
    EXPECT_EQ((int)e[0].repllen, ENTRY_REPLMAX);
    EXPECT_EQ(string((const char *)entryrepl(&e[0]), e[0].repllen), longrepl);
    EXPECT_EQ(entryrepl(&e[0])[e[0].repllen], 0);
    EXPECT_EQ((int)e[1].keylen, 1);
    EXPECT_EQ((int)e[1].repllen, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(entrydict(&e[i]), d) << i;
        EXPECT_EQ(entryannot(&e[i]), nullptr) << i;
        EXPECT_EQ(entryannotlen(&e[i]), -1) << i;
    }
    ST_ENTRY loose;
    fillentry(&loose, nullptr, "x", "y");
    EXPECT_EQ(entrydict(&loose), nullptr);
}

/* A line of dictionary p_file whose replacement names it and tells the
 * annotation's length (-1: none), "f:len:n", so that every entry says
 * where it came from. */
static string taggedline(int p_file, int p_annot, int p_n, const string &p_end)
{
    string l = "k" + std::to_string(p_n % 997) + "\t" + std::to_string(p_file) + ":" + std::to_string(p_annot) + ":" +
               std::to_string(p_n);
    if (p_annot >= 0)
        l += "\t" + string((size_t)p_annot, 'a');
    return l + p_end;
}

/* Reads back the file number and annotation length of a tagged entry. */
static void readtag(const ST_ENTRY *p_e, int *p_file, int *p_annot)
{
    string r((const char *)entryrepl(p_e), p_e->repllen);
    *p_file = atoi(r.c_str());
    *p_annot = atoi(r.c_str() + r.find(':') + 1);
}

TEST(Entry, EachEntryKnowsItsDictionaryAndAnnotation)
{
    struct ST_SETCASE {
        const char *name;
        int lines[3]; /* lines of each file; 0: no such file */
        int longline; /* 1: the first file holds a line of two reads */
    };
    /* from 60,000 lines on a file takes the load on several threads */
    static const ST_SETCASE cases[] = {
        {"one small file", {30, 0, 0}, 0},
        {"small files merged", {30, 5, 12}, 0},
        {"a text copied out of the file", {20, 7, 0}, 1},
        {"large files on several threads, merged", {70000, 62000, 3}, 0},
    };
    for (const ST_SETCASE &c : cases) {
        SCOPED_TRACE(c.name);
        seedtestrand(7);
        std::vector<ST_DICT *> src;
        for (int f = 0; f < 3 && c.lines[f] > 0; f++) {
            string file;
            if (f == 0 && c.longline)
                file += "long\t" + std::to_string(f) + ":-1:" + string(1100, 'x') + "\n";
            for (int n = 0; n < c.lines[f]; n++) {
                int annot = below(3) == 0 ? -1 : (int)below(12);
                file += taggedline(f, annot, n, below(4) == 0 ? "\r\n" : "\n");
            }
            string err;
            ST_DICT *d = loadtemp(file, &err);
            ASSERT_NE(d, nullptr);
            if (c.lines[f] >= 60000) {
                ASSERT_GE(file.size(), (size_t)(1 << 20)); /* the load on several threads */
            }
            src.push_back(d);
        }
        ST_DICT *m = src.size() > 1 ? mergedict(src.data(), (int)src.size()) : src[0];
        ASSERT_NE(m, nullptr);
        std::vector<ST_DICT *> all = src;
        if (m != src[0])
            all.push_back(m);
        for (ST_DICT *d : all) {
            for (int32_t i = 0; i < d->count; i++) {
                const ST_ENTRY *e = &d->entries[i];
                int file, annot;
                readtag(e, &file, &annot);
                ASSERT_LT(file, (int)src.size()) << i;
                ASSERT_EQ(entrydict(e), src[(size_t)file]) << i;
                ASSERT_EQ(entryannotlen(e), annot) << i;
                ASSERT_EQ(entryannot(e) != nullptr, annot >= 0) << i;
                if (annot >= 0) {
                    ASSERT_EQ(string((const char *)entryannot(e), (size_t)annot), string((size_t)annot, 'a')) << i;
                }
            }
        }
    }
}
