/*
 * The index scan in many parts on several threads against the same scan
 * in one part (runs of copies and of first bytes crossing the parts,
 * keys out of order), and the trie's parts split by a second byte.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/trie.h"
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

using std::string;

/* A dictionary of the keys p_keys in their order, not sorted. */
static ST_DICT *dictof(const std::vector<string> &p_keys)
{
    ST_DICT *d = newdict(p_keys.size());
    if (d == nullptr)
        return nullptr;
    for (size_t i = 0; i < p_keys.size(); i++)
        fillentry(&d->entries[i], d, p_keys[i], "r");
    d->count = (int32_t)p_keys.size();
    return d;
}

/* p_keys indexed on p_threads threads. */
static ST_DICT *indexedon(const std::vector<string> &p_keys, int p_threads)
{
    ST_DICT *d = dictof(p_keys);
    if (d != nullptr) {
        g_opts.threads = p_threads;
        indexdict(d);
        resetopts();
    }
    return d;
}

/* p_n keys in blocks of p_block, each block's keys beginning with the
 * next byte of p_first (a byte may come again) and going on with bytes
 * of p_alpha; each block sorted when p_sorted is set. */
static std::vector<string> blockkeys(int p_n, int p_block, const char *p_first, const char *p_alpha, int p_maxlen,
                                     int p_sorted)
{
    std::vector<string> keys;
    for (int b = 0; (int)keys.size() < p_n; b++) {
        size_t from = keys.size();
        char c = p_first[(size_t)b % strlen(p_first)];
        for (int i = 0; i < p_block && (int)keys.size() < p_n; i++)
            keys.push_back(string(1, c) + randkey(p_alpha, 0, p_maxlen));
        if (p_sorted)
            std::sort(keys.begin() + (long)from, keys.end());
    }
    return keys;
}

TEST(CrewPass, IndexScanOnThreadsSetsWhatOneThreadSets)
{
    struct ST_CASE {
        const char *name;
        std::vector<string> keys;
    };
    seedtestrand(12);
    std::vector<string> sorted = blockkeys(60000, 60000, "a", "ab\x82\xA0\x83", 6, 1);
    std::vector<string> lastpair = sorted;
    std::swap(lastpair[lastpair.size() - 2], lastpair.back());
    const ST_CASE cases[] = {
        {"sorted, many distinct keys", sorted},
        {"sorted, runs of copies across the parts", blockkeys(50000, 50000, "a", "b", 2, 1)},
        {"one key throughout", std::vector<string>(40000, "\x82\xA0")}, /* あ */
        {"sorted, first bytes in order", blockkeys(50000, 2000, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ab", 4, 1)},
        {"out of order in the last pair", lastpair},
        {"a first byte coming back", blockkeys(50000, 7000, "ab\x82" "a\x83" "b", "xy", 3, 1)},
        {"first-byte runs too many for the parts", blockkeys(50000, 3, "abc\x82", "xy", 3, 0)},
        {"unsorted blocks with copies", blockkeys(50000, 9000, "ba", "z", 1, 0)},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_DICT *want = indexedon(c.keys, 1);
        ASSERT_NE(want, nullptr);
        for (int threads : {2, 5, 8}) {
            SCOPED_TRACE(threads);
            ST_DICT *got = indexedon(c.keys, threads);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(memcmp(got->bucketstart, want->bucketstart, sizeof want->bucketstart), 0);
            EXPECT_EQ(memcmp(got->shortest, want->shortest, sizeof want->shortest), 0);
            EXPECT_EQ(memcmp(got->skip, want->skip, sizeof want->skip), 0);
            EXPECT_EQ(memcmp(got->stride, want->stride, sizeof want->stride), 0);
            EXPECT_EQ(memcmp(got->begins, want->begins, sizeof want->begins), 0);
            for (int32_t i = 0; i < want->count; i++)
                ASSERT_EQ(got->entries[i].duprank, want->entries[i].duprank) << "at " << i;
            ASSERT_EQ(got->trie == nullptr, want->trie == nullptr);
            if (want->trie != nullptr) {
                ASSERT_EQ(got->trie->size, want->trie->size);
                EXPECT_EQ(memcmp(got->trie->unit, want->trie->unit, (size_t)want->trie->size * sizeof(ST_UNIT)), 0);
            }
        }
    }
}

/* Keys over p_alpha after p_first bytes of their own. */
static string keyafter(const string &p_first, const char *p_alpha, int p_max)
{
    return p_first + randkey(p_alpha, 0, p_max);
}

TEST(CrewPass, SplitTriePartsAreTheSameOnAnyThreadsAndFindWhatTheBinarySearchesFind)
{
    /* most keys begin with one byte, so that its part is split by the
     * second: a one-byte key of it, second bytes with one key only, one
     * with a key ending there, and others with many */
    seedtestrand(13);
    std::vector<string> keys = {"\x82", "\x82\x40", "\x82\x41", "\x82\x42\x43", "\x82\x9f", "\x82\x9f\x82\xa0"};
    for (int i = 0; i < 50000; i++)
        keys.push_back(keyafter("\x82" + randkey("\xa0\xa2\xa4\xa6\xa8\xa9\xaa\x5c", 1, 1),
                                "\x82\xa0\xa2\x83\x5c\x41", 6));
    for (int i = 0; i < 8000; i++)
        keys.push_back(keyafter(randkey("ab\x83\x88", 1, 1), "xy\x82", 5));
    /* every seventh key twice, copies to draw from */
    for (size_t i = 0, n = keys.size(); i < n; i += 7)
        keys.push_back(keys[i]);
    std::sort(keys.begin(), keys.end());
    ST_DICT *one = indexedon(keys, 1);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->trie, nullptr);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        ST_DICT *many = indexedon(keys, threads);
        ASSERT_NE(many, nullptr);
        ASSERT_NE(many->trie, nullptr);
        ASSERT_EQ(many->trie->size, one->trie->size);
        EXPECT_EQ(memcmp(many->trie->unit, one->trie->unit, (size_t)one->trie->size * sizeof(ST_UNIT)), 0);
        EXPECT_EQ(memcmp(many->trie->pair, one->trie->pair, TRIE_PAIRS * sizeof(ST_PAIR)), 0);
    }
    for (int i = 0; i < 30000; i++) {
        string t = i < 6 ? keys[(size_t)i * 9] + "z"
                         : keyafter(randkey("\x82\x83" "a", 1, 1), "\x82\xa0\xa2\xa4\xa9\x40\x83\x5c\x41xy", 9);
        const unsigned char *p = (const unsigned char *)t.c_str();
        seedrand((uint32_t)i);
        ST_ENTRY *want = searchref(one, p, (int)t.size());
        int wantnext = drawrand();
        seedrand((uint32_t)i);
        ASSERT_EQ(searchdict(one, p, (int)t.size()), want) << t;
        ASSERT_EQ(drawrand(), wantnext) << t;
    }
}
