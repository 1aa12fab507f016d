/*
 * Key order, the comb sort's exact exchange sequence (which fixes the
 * order of entries sharing a key, and so which entry a seed picks), and
 * merging.
 */
#include "common/common.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

using std::string;

static ST_ENTRY entryof(const string &p_key)
{
    ST_ENTRY e;
    fillentry(&e, nullptr, p_key, "");
    return e;
}

static int sign(int v)
{
    return (v > 0) - (v < 0);
}

struct ST_CMPCASE {
    const char *name;
    string a;
    string b;
    int want; /* sign of cmpkey(a, b) */
};

static const ST_CMPCASE s_cmp[] = {
    {"equal keys", "ab", "ab", 0},
    {"first differing byte decides", "abd", "abc", 1},
    {"proper prefix sorts first", "a", "ab", -1},
    {"longer key after its prefix", "abc", "ab", 1},
    {"byte beats length", "abc", "b", -1},
    {"0x80 sorts after ASCII", "\x80", "z", 1},
    {"lead byte after ASCII", "\x81\x40", "~~~", 1},  /* 　 (ideographic space) */
    {"0xE0 after 0x9F", "\xe0\x40", "\x9f\xfc", 1},   /* 漾 vs 滌 */
    {"trail byte compared unsigned", "\x83\x41", "\x83\x80", -1},
    {"tab before letters", "\tx", "a", -1},
    {"0xFF last", "\xff", "\xfe\xff", 1},
};

TEST(Sort, CmpKeyTable)
{
    for (const ST_CMPCASE &c : s_cmp) {
        SCOPED_TRACE(c.name);
        ST_ENTRY a = entryof(c.a), b = entryof(c.b);
        EXPECT_EQ(sign(cmpkey(&a, &b)), c.want);
        EXPECT_EQ(sign(cmpkey(&b, &a)), -c.want);
    }
}

static string keyof(const ST_ENTRY &e)
{
    return string((const char *)e.key, (size_t)e.keylen);
}

static string replof(const ST_ENTRY &e)
{
    return string((const char *)entryrepl(&e), (size_t)e.repllen);
}

TEST(Sort, KeyOrderOfALoadedDictionary)
{
    ST_DICT *d = loadtemp("ab\t1\na\t2\n\x82\xa0\t3\nabc\t4\nb\t5\n\x80\t6\nZ\t7\n\x81\x40\t8\n");
    ASSERT_NE(d, nullptr);
    std::vector<string> want = {"Z", "a", "ab", "abc", "b", "\x80", "\x81\x40", "\x82\xa0"};
    ASSERT_EQ(d->count, (int)want.size());
    for (int i = 0; i < d->count; i++)
        EXPECT_EQ(keyof(d->entries[i]), want[(size_t)i]) << "entry " << i;
}

/* ---- the comb sort's exchange sequence, against the model's ---- */

/* Sorts (key, original index) pairs by the model's literal comb sort;
 * gives the original indices in the resulting order. */
static std::vector<int> refcombsort(std::vector<std::pair<string, int>> v)
{
    modelcombsort(&v, 1);
    std::vector<int> r;
    for (auto &p : v)
        r.push_back(p.second);
    return r;
}

/* combsort over entries carrying their original index in duprank. */
static std::vector<int> realcombsort(const std::vector<string> &p_keys)
{
    std::vector<ST_ENTRY> e;
    for (size_t i = 0; i < p_keys.size(); i++) {
        e.push_back(entryof(p_keys[i]));
        e.back().duprank = (int32_t)i;
    }
    EXPECT_EQ(combsort(e.data(), (long)e.size(), sizeof(ST_ENTRY), cmpkey), 0);
    std::vector<int> r;
    for (ST_ENTRY &x : e)
        r.push_back(x.duprank);
    return r;
}

TEST(Sort, HandCheckedExchangeSequence)
{
    /* gap 3 swaps b0 and a3; gaps 2 and 1 find nothing to exchange, so
     * equal keys end in the order [a3 a1] [b2 b0], not file order. */
    std::vector<int> got = realcombsort({"b", "a", "b", "a"});
    EXPECT_EQ(got, (std::vector<int>{3, 1, 2, 0}));
    /* count 12 and 13 take gap 9 and 10 to 11 */
    std::vector<string> keys12 = {"b", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a"};
    /* gap 9 would swap b0 and a9; gap 11 swaps it with a11 instead */
    got = realcombsort(keys12);
    EXPECT_EQ(got, (std::vector<int>{11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
}

TEST(Sort, DuplicateOrderMatchesTheExchangeSequence)
{
    static const char *const alphabet[] = {"a", "b", "ab", "k", "\x81\x40", "\x82\xa0", "\xe0\x41", "ka"};
    struct ST_MIX {
        const char *name;
        int nalpha; /* letters of alphabet in use: fewer means more duplicates */
    };
    static const ST_MIX mixes[] = {{"two keys", 2}, {"four keys", 4}, {"eight keys", 8}};
    ST_MODELRAND g = {12345};
    for (const ST_MIX &m : mixes) {
        for (int n = 0; n <= 160; n++) {
            SCOPED_TRACE(string(m.name) + ", " + std::to_string(n) + " entries");
            std::vector<string> keys;
            std::vector<std::pair<string, int>> pairs;
            for (int i = 0; i < n; i++) {
                keys.push_back(alphabet[modeldraw(&g) % m.nalpha]);
                pairs.push_back({keys.back(), i});
            }
            ASSERT_EQ(realcombsort(keys), refcombsort(pairs));
        }
    }
    SCOPED_TRACE("3000 entries");
    std::vector<string> keys;
    std::vector<std::pair<string, int>> pairs;
    for (int i = 0; i < 3000; i++) {
        keys.push_back(alphabet[modeldraw(&g) % 3]);
        pairs.push_back({keys.back(), i});
    }
    EXPECT_EQ(realcombsort(keys), refcombsort(pairs));
}

TEST(Sort, LoadedDuplicatesFollowTheExchangeSequence)
{
    /* replacements carry the file position, so the sorted order shows
     * which duplicate landed where */
    string file;
    std::vector<std::pair<string, int>> pairs;
    ST_MODELRAND g = {7};
    static const char *const keys[] = {"k", "j", "kk", "\x8a\xbf"}; /* 漢 */
    for (int i = 0; i < 500; i++) {
        string k = keys[modeldraw(&g) % 4];
        file += k + "\t" + std::to_string(i) + "\n";
        pairs.push_back({k, i});
    }
    ST_DICT *d = loadtemp(file);
    ASSERT_NE(d, nullptr);
    std::vector<int> want = refcombsort(pairs);
    ASSERT_EQ(d->count, (int)want.size());
    for (int i = 0; i < d->count; i++)
        ASSERT_EQ(replof(d->entries[i]), std::to_string(want[(size_t)i])) << "entry " << i;
}

TEST(Sort, CountZeroAndOneLeaveTheArray)
{
    static const string x = "x";
    ST_ENTRY e = entryof(x);
    e.duprank = 77;
    EXPECT_EQ(combsort(&e, 0, sizeof e, cmpkey), 0);
    EXPECT_EQ(combsort(&e, 1, sizeof e, cmpkey), 0);
    EXPECT_EQ(e.duprank, 77);
    EXPECT_EQ(keyof(e), "x");
}

/* ---- merging ---- */

TEST(Merge, JoinsSortsAndSharesTexts)
{
    struct ST_MERGECASE {
        const char *name;
        std::vector<string> files;
        int presorted;
        std::vector<string> wantrepl; /* replacements in merged order */
    };
    static const ST_MERGECASE cases[] = {
        {"two and three entries", {"d\tD\nb\tB\n", "e\tE\na\tA\nc\tC\n"}, 0, {"A", "B", "C", "D", "E"}},
        {"sorted even with presorted on", {"d\tD\nb\tB\n", "e\tE\na\tA\nc\tC\n"}, 1, {"A", "B", "C", "D", "E"}},
        {"one empty dictionary", {"", "b\tB\na\tA\n"}, 0, {"A", "B"}},
        {"all empty", {"", ""}, 0, {}},
        /* loaded as [j k1 k2] and [b k3]; in the merge gap 3 swaps j and b,
         * gap 2 swaps k1 and j, leaving k2 before k1 */
        {"duplicates across dictionaries", {"k\t1\nj\tJ\nk\t2\n", "k\t3\nb\tB\n"}, 0, {"B", "J", "2", "1", "3"}},
    };
    for (const ST_MERGECASE &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ST_DICT *> src;
        std::vector<std::vector<ST_ENTRY>> before;
        for (const string &f : c.files) {
            ST_DICT *d = loadtemp(f);
            ASSERT_NE(d, nullptr);
            src.push_back(d);
            before.emplace_back(d->entries, d->entries + d->count);
        }
        g_opts.presorted = c.presorted;
        ST_DICT *m = mergedict(src.data(), (int)src.size());
        resetopts();
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, "ST_DICT *mergedict(ST_DICT *p_dict_tbl[], int p_dict_cnt)");
        EXPECT_EQ(m->reserved, 0);
        EXPECT_EQ((void *)m->entries, (void *)(m + 1));
        for (int b = 0; b < 256; b++)
            EXPECT_EQ(m->shortest[b] | m->bucketstart[b], 0);
        ASSERT_EQ(m->count, (int)c.wantrepl.size());
        for (int i = 0; i < m->count; i++) {
            const ST_ENTRY &e = m->entries[i];
            EXPECT_EQ(replof(e), c.wantrepl[(size_t)i]) << "entry " << i;
            /* the record is a copy of a source entry: same texts, same dict */
            bool shared = false;
            for (size_t s = 0; s < src.size(); s++)
                for (int j = 0; j < src[s]->count; j++)
                    if (memcmp(&src[s]->entries[j], &e, sizeof e) == 0 && entrydict(&e) == src[s])
                        shared = true;
            EXPECT_TRUE(shared) << "entry " << i;
        }
        for (size_t s = 0; s < src.size(); s++)
            EXPECT_TRUE(before[s].empty() ||
                        memcmp(before[s].data(), src[s]->entries, before[s].size() * sizeof(ST_ENTRY)) == 0)
                << "source " << s << " changed";
    }
}
