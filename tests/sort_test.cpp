/*
 * Key order, the comb sort's exact exchange sequence (which fixes the
 * order of entries sharing a key, and so which entry a seed picks), the
 * fast sort's every way in against the comb sort, on key shapes and
 * thread counts, and merging.
 */
#include "common/common.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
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

/* ---- the fast sort against the comb sort ---- */

/*
 * A shape of keys: each one of `prefixes` random prefixes of prefixlen
 * bytes, then minlen .. maxlen bytes of alpha; `counts` counts tried,
 * each drawn from cnt .. cnt + spread - 1, so that the cuts of the
 * passes among the threads fall at every offset.
 */
struct ST_KEYSHAPE {
    const char *name;
    int cnt;
    int spread;
    int counts;
    const char *alpha;
    int minlen;
    int maxlen;
    int prefixlen;
    int prefixes;
    int everythread; /* 1: every thread count, else 1, 2, 3 and 8 (and the default always) */
};

static const ST_KEYSHAPE s_shapes[] = {
    {"empty", 0, 1, 1, "ab", 1, 2, 0, 1, 0},
    {"one", 1, 1, 1, "ab", 1, 2, 0, 1, 0},
    {"two alike", 2, 1, 1, "a", 1, 1, 0, 1, 0},
    {"few keys, many copies", 500, 1, 1, "ab", 1, 2, 0, 1, 0},
    {"duplicates of every length", 3000, 1, 1, "ab\x83\x5C", 1, 4, 0, 1, 0},
    {"Shift_JIS bytes", 5000, 1, 1, "\x81\x82\xA0\x5C<\xFC\x40", 1, 6, 0, 1, 0},
    {"long shared prefix", 2000, 1, 1, "ab", 1, 3, 150, 1, 0},
    {"64 keys of 146 bytes sharing 140", 64, 1, 1, "ab", 6, 6, 140, 1, 0},
    {"large", 40000, 1, 1, "abc\x82\x83", 1, 8, 0, 1, 0},
    {"many copies of a few short keys", 70000, 1, 1, "ab", 1, 3, 0, 1, 0},
    {"long keys past eight bytes", 50000, 1, 1, "ab\x82", 1, 14, 0, 1, 0},
    {"one first byte", 40000, 1, 1, "a", 1, 30, 0, 1, 0},
    {"keys sharing 11-byte prefixes", 40000, 5000, 1, "ab\x82", 1, 6, 11, 3, 0},
    {"keys sharing prefixes past the radix sort's depth", 40000, 5000, 1, "ab", 1, 4, 140, 2, 0},
    {"keys of mixed length up to 40 bytes", 40000, 5000, 1, "abc\x83", 1, 35, 5, 4, 0},
    /* few distinct keys make most comparisons ties */
    {"two keys", 40000, 30000, 8, "ab", 1, 1, 0, 1, 1},
    {"one key", 40000, 30000, 2, "a", 1, 1, 0, 1, 1},
    {"a few keys with many copies", 40000, 30000, 6, "ab\x82", 1, 3, 0, 1, 1},
    {"mostly distinct keys", 40000, 30000, 3, "abcdefgh\x82\x83", 1, 9, 0, 1, 1},
};

/* The ways into the fast sort. */
enum { BY_ENTRIES, BY_SCRATCH, BY_BASE, BY_TABLE };

struct ST_SORTWAY {
    const char *name;
    int by;
    int far;     /* 1: every other key in a block more than 4 GiB from the rest */
    int grouped; /* 1: the sort keys grouped by first byte, each group's last first */
};

static const ST_SORTWAY s_ways[] = {
    {"sortentries", BY_ENTRIES, 0, 0},
    {"sortwith, keys in blocks near each other", BY_SCRATCH, 0, 0},
    {"sortwith, keys in blocks far apart", BY_SCRATCH, 1, 0},
    {"sortkeys from a base", BY_BASE, 0, 0},
    {"sortkeys from a base, grouped", BY_BASE, 0, 1},
    {"sortkeys through a table", BY_TABLE, 1, 0},
    {"sortkeys through a table, grouped", BY_TABLE, 1, 1},
};

/* Two blocks for the keys' texts, near each other (lo and lo + BLOCK)
 * and far apart (lo and the end of a reservation of more than 4 GiB). */
enum { BLOCK = 16 << 20 };
struct ST_KEYBLOCKS {
    unsigned char *lo;
    unsigned char *near;
    unsigned char *far;
    size_t span;
};

static void keyblocks(ST_KEYBLOCKS *p_b)
{
    p_b->span = ((size_t)5 << 30) + 2 * BLOCK;
    void *m = mmap(nullptr, p_b->span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    p_b->lo = (unsigned char *)m;
    p_b->near = p_b->lo + BLOCK;
    p_b->far = p_b->lo + p_b->span - BLOCK;
    ASSERT_EQ(mprotect(p_b->lo, 2 * BLOCK, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(mprotect(p_b->far, BLOCK, PROT_READ | PROT_WRITE), 0);
}

/* Entries for p_keys, the even ones' texts in p_lo, the odd ones' in
 * p_hi, each tagged with its index in repllen. */
static std::vector<ST_ENTRY> entriesin(const std::vector<string> &p_keys, unsigned char *p_lo, unsigned char *p_hi)
{
    std::vector<ST_ENTRY> e(p_keys.size(), ST_ENTRY{});
    unsigned char *at[2] = {p_lo, p_hi};
    for (size_t i = 0; i < p_keys.size(); i++) {
        unsigned char *&t = at[i % 2];
        memcpy(t, p_keys[i].c_str(), p_keys[i].size() + 1);
        e[i].key = t;
        e[i].keylen = (uint32_t)p_keys[i].size();
        e[i].repllen = (uint32_t)i;
        t += p_keys[i].size() + 1;
    }
    return e;
}

/* The indices of p_e in the order the way p_w leaves them, on p_threads
 * threads (0: the default). */
static std::vector<int> fastorder(const ST_SORTWAY &p_w, const std::vector<ST_ENTRY> &p_e, unsigned char *p_base,
                                  int p_threads)
{
    long cnt = (long)p_e.size();
    std::vector<int> r;
    resetopts();
    g_opts.threads = p_threads;
    if (p_w.by == BY_ENTRIES || p_w.by == BY_SCRATCH) {
        std::vector<ST_ENTRY> got = p_e;
        if (p_w.by == BY_ENTRIES) {
            EXPECT_EQ(sortentries(got.data(), cnt), 0);
        } else {
            std::vector<unsigned char> scratch(sortroom(cnt));
            sortwith(got.data(), cnt, scratch.data());
        }
        for (const ST_ENTRY &x : got) {
            /* the entries moved whole */
            EXPECT_EQ(x.key, p_e[x.repllen].key);
            r.push_back((int)x.repllen);
        }
        resetopts();
        return r;
    }
    size_t end[256] = {0};
    for (const ST_ENTRY &x : p_e)
        end[x.key[0]]++;
    for (int b = 1; b < 256; b++)
        end[b] += end[b - 1];
    size_t at[256];
    memcpy(at, end, sizeof at);
    std::vector<const unsigned char *> table;
    for (const ST_ENTRY &x : p_e)
        table.push_back(x.key);
    ST_KEYSRC src = {(uintptr_t)p_base, nullptr};
    if (p_w.by == BY_TABLE)
        src = {0, table.data()};
    std::vector<unsigned char> scratch(keysroom(cnt));
    ST_SORTKEY *k = (ST_SORTKEY *)(void *)scratch.data();
    for (long i = 0; i < cnt; i++) {
        const unsigned char *key = p_e[(size_t)i].key;
        uint32_t off = p_w.by == BY_TABLE ? (uint32_t)i : (uint32_t)(key - p_base);
        sortkey(&k[p_w.grouped ? --at[key[0]] : (size_t)i], key, off, (uint32_t)i);
    }
    const int32_t *order = sortkeys(scratch.data(), cnt, p_w.grouped ? end : nullptr, &src);
    resetopts();
    /* what the caller may keep lies in the first SORT_KEEP bytes a key */
    EXPECT_LE((const unsigned char *)(order + cnt), scratch.data() + SORT_KEEP * (size_t)cnt);
    r.assign(order, order + cnt);
    return r;
}

/* Every shape the way p_w takes, on the shape's thread counts, against
 * the comb sort over whole entries. */
static void checkfastsort(const ST_SORTWAY &p_w)
{
    ST_KEYBLOCKS b = {};
    ASSERT_NO_FATAL_FAILURE(keyblocks(&b));
    seedtestrand(21);
    for (const ST_KEYSHAPE &c : s_shapes) {
        SCOPED_TRACE(c.name);
        /* sortkeys takes 2 keys or more */
        if (c.cnt < 2 && (p_w.by == BY_BASE || p_w.by == BY_TABLE))
            continue;
        std::vector<string> pre;
        for (int i = 0; i < c.prefixes; i++)
            pre.push_back(randkey("ab\x82", c.prefixlen, c.prefixlen));
        for (int n = 0; n < c.counts; n++) {
            int cnt = c.cnt + (int)below((unsigned)c.spread);
            SCOPED_TRACE(cnt);
            std::vector<string> keys;
            for (int i = 0; i < cnt; i++)
                keys.push_back(pre[below((unsigned)pre.size())] + randkey(c.alpha, c.minlen, c.maxlen));
            std::vector<ST_ENTRY> e = entriesin(keys, b.lo, p_w.far ? b.far : b.near);
            std::vector<ST_ENTRY> want = e;
            ASSERT_EQ(combsort(want.data(), cnt, sizeof(ST_ENTRY), cmpkey), 0);
            std::vector<int> threads = {0, 1, 2, 3, 8};
            if (c.everythread)
                threads = {0, 1, 2, 3, 4, 5, 6, 7, 8};
            for (int t : threads) {
                SCOPED_TRACE(t);
                std::vector<int> got = fastorder(p_w, e, b.lo, t);
                ASSERT_EQ(got.size(), want.size());
                for (int j = 0; j < cnt; j++)
                    ASSERT_EQ(got[(size_t)j], (int)want[(size_t)j].repllen) << "at " << j;
            }
        }
    }
    munmap(b.lo, b.span);
}

TEST(FastSort, SortentriesGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[0]);
}

TEST(FastSort, SortwithWithKeysNearGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[1]);
}

TEST(FastSort, SortwithWithKeysFarApartGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[2]);
}

TEST(FastSort, SortkeysFromABaseGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[3]);
}

TEST(FastSort, SortkeysFromABaseGroupedGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[4]);
}

TEST(FastSort, SortkeysThroughATableGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[5]);
}

TEST(FastSort, SortkeysThroughATableGroupedGivesTheCombSortsOrder)
{
    checkfastsort(s_ways[6]);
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
