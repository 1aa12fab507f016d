/*
 * Dictionaries whose trie parts outgrow the build's heap blocks: keys of
 * one length and of many under one first byte, hundreds of thousands of
 * them.  The load that frees its scratch early keeps the one-thread
 * load's order, and the trie finds what the binary searches find.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/trie.h"
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using std::string;

static string randword(const char *p_alpha, int p_min, int p_max)
{
    string s((size_t)(p_min + (int)below((unsigned)(p_max - p_min + 1))), ' ');
    for (char &c : s)
        c = p_alpha[below((unsigned)strlen(p_alpha))];
    return s;
}

static ST_DICT *loadwith(const char *p_path, int p_threads, int p_maxent)
{
    resetopts();
    g_opts.threads = p_threads;
    g_opts.maxent = p_maxent;
    ST_DICT *d = loadcaptured(p_path, nullptr);
    if (d != nullptr)
        indexdict(d);
    resetopts();
    return d;
}

/* One part of the dictionary: p_cnt keys of p_first and p_min .. p_max
 * more bytes, every fourth one repeated with another replacement. */
struct ST_BIGPART {
    const char *name;
    char first;
    int cnt;
    int min;
    int max;
};

TEST(BigParts, LargePartsSortAndSearchAsTheLiteralWay)
{
    static const ST_BIGPART parts[] = {
        {"one length, short keys", 'q', 200000, 6, 6},
        {"many lengths", 'w', 150000, 1, 12},
        {"one length, long keys", '\x88', 40000, 30, 30},
    };
    seedtestrand(14);
    string file;
    std::vector<string> keys;
    for (const ST_BIGPART &p : parts) {
        for (int i = 0; i < p.cnt; i++) {
            string k = string(1, p.first) + randword("0123456789abcdef\x9F", p.min, p.max);
            keys.push_back(k);
            file += k + "\tr" + std::to_string(i) + "\n";
            if (i % 4 == 0)
                file += k + "\ts" + std::to_string(i) + "\n";
        }
    }
    /* and small parts around them */
    for (int i = 0; i < 3000; i++)
        file += randword("abxyz\x82\xA0", 1, 5) + "\tt\n";
    ST_MEMFILE f;
    memfile(&f, file);
    long reads = countlines(f.path);
    ST_DICT *want = loadwith(f.path, 1, (int)reads); /* read by read, one thread */
    ST_DICT *one = loadwith(f.path, 1, 0);
    ST_DICT *many = loadwith(f.path, 8, 0);
    memfileclose(&f);
    ASSERT_NE(want, nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    ASSERT_EQ(one->count, want->count);
    ASSERT_EQ(many->count, want->count);
    for (int32_t i = 0; i < want->count; i++) {
        ASSERT_STREQ((const char *)one->entries[i].key, (const char *)want->entries[i].key) << i;
        ASSERT_STREQ((const char *)entryrepl(&one->entries[i]), (const char *)entryrepl(&want->entries[i])) << i;
        ASSERT_STREQ((const char *)entryrepl(&many->entries[i]), (const char *)entryrepl(&want->entries[i])) << i;
    }
    ASSERT_NE(one->trie, nullptr);
    ASSERT_NE(many->trie, nullptr);
    ASSERT_EQ(many->trie->size, one->trie->size);
    EXPECT_EQ(memcmp(many->trie->unit, one->trie->unit, (size_t)one->trie->size * sizeof(ST_UNIT)), 0);

    /* keys all along each part, a prefix of each and an extension */
    for (size_t i = 0; i < keys.size(); i += 31) {
        string k = keys[i];
        for (const string &t : {k, k.substr(0, k.size() - 1 - below((unsigned)k.size() / 2)), k + "7z"}) {
            const unsigned char *u = (const unsigned char *)t.c_str();
            seedrand((uint32_t)i);
            ST_ENTRY *ref = searchref(many, u, (int)t.size());
            int refnext = drawrand();
            seedrand((uint32_t)i);
            ST_ENTRY *got = searchdict(many, u, (int)t.size());
            ASSERT_EQ(got, ref) << t;
            ASSERT_EQ(drawrand(), refnext) << t;
        }
        ASSERT_NE(searchref(many, (const unsigned char *)k.c_str(), (int)k.size()), nullptr) << k;
    }
}
