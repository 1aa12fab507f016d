/*
 * The sort on 16-byte sort keys against the literal comb sort: keys found
 * from a base and their offsets (as the load lays them out, in one block)
 * and, in sortwith, keys spread over blocks near each other or too far
 * apart for an offset, found through a table.
 */
#include "common/common.h"
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <string>
#include <vector>

using std::string;

/* p_prefix and then p_min .. p_max bytes drawn from p_alpha. */
static string prefixedkey(const string &p_prefix, const char *p_alpha, int p_min, int p_max)
{
    string s = p_prefix;
    int n = p_min + (int)below((unsigned)(p_max - p_min + 1));
    for (int i = 0; i < n; i++)
        s += p_alpha[below((unsigned)strlen(p_alpha))];
    return s;
}

/* The keys of the cases below: a few prefixes, each key one of them and
 * a random tail. */
struct ST_KEYCASE {
    const char *name;
    int prefixlen; /* bytes of each prefix */
    int prefixes;
    const char *alpha;
    int tailmax;
};

static const ST_KEYCASE s_cases[] = {
    {"short keys, many copies", 0, 1, "ab", 3},
    {"keys sharing 11-byte prefixes", 11, 3, "ab\x82", 6},
    {"keys sharing prefixes past the radix sort's depth", 140, 2, "ab", 4},
    {"keys of mixed length up to 40 bytes", 5, 4, "abc\x83", 35},
};

static std::vector<string> casekeys(const ST_KEYCASE &p_c, int p_cnt)
{
    std::vector<string> pre;
    for (int i = 0; i < p_c.prefixes; i++)
        pre.push_back(prefixedkey("", "ab\x82", p_c.prefixlen, p_c.prefixlen));
    std::vector<string> keys;
    for (int i = 0; i < p_cnt; i++)
        keys.push_back(prefixedkey(pre[below((unsigned)pre.size())], p_c.alpha, 1, p_c.tailmax));
    return keys;
}

/* Entries for p_keys with their texts at p_text on (room enough), each
 * key tagged with its index in repllen; and the comb sort's order of
 * them. */
static void entriesat(unsigned char *p_text, const std::vector<string> &p_keys, std::vector<ST_ENTRY> *p_e,
                      std::vector<ST_ENTRY> *p_want)
{
    p_e->assign(p_keys.size(), ST_ENTRY{});
    for (size_t i = 0; i < p_keys.size(); i++) {
        memcpy(p_text, p_keys[i].c_str(), p_keys[i].size() + 1);
        (*p_e)[i].key = p_text;
        (*p_e)[i].keylen = (uint32_t)p_keys[i].size();
        (*p_e)[i].repllen = (uint32_t)i;
        p_text += p_keys[i].size() + 1;
    }
    *p_want = *p_e;
    ASSERT_EQ(combsort(p_want->data(), (long)p_want->size(), sizeof(ST_ENTRY), cmpkey), 0);
}

TEST(SortKeys, KeysFromABaseSortAsTheCombSort)
{
    seedtestrand(21);
    for (const ST_KEYCASE &c : s_cases) {
        SCOPED_TRACE(c.name);
        int cnt = 40000 + (int)below(5000);
        std::vector<string> keys = casekeys(c, cnt);
        std::vector<unsigned char> text((size_t)cnt * 200);
        std::vector<ST_ENTRY> e, want;
        ASSERT_NO_FATAL_FAILURE(entriesat(text.data(), keys, &e, &want));
        size_t end[256] = {0};
        for (int i = 0; i < cnt; i++)
            end[e[i].key[0]]++;
        for (int b = 1; b < 256; b++)
            end[b] += end[b - 1];
        ST_KEYSRC src = {(uintptr_t)text.data(), nullptr};
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            for (int grouped : {0, 1}) {
                SCOPED_TRACE(grouped);
                g_opts.threads = threads;
                std::vector<unsigned char> scratch(keysroom(cnt));
                ST_SORTKEY *k = (ST_SORTKEY *)(void *)scratch.data();
                size_t at[256];
                memcpy(at, end, sizeof at);
                /* grouped: each group's keys last first, as a load may lay them out */
                for (int i = 0; i < cnt; i++)
                    sortkey(&k[grouped ? --at[e[i].key[0]] : (size_t)i], e[i].key,
                            (uint32_t)(e[i].key - text.data()), (uint32_t)i);
                const int32_t *order = sortkeys(scratch.data(), cnt, grouped ? end : nullptr, &src);
                resetopts();
                ASSERT_LE((const unsigned char *)(order + cnt), scratch.data() + SORT_KEEP * (size_t)cnt);
                for (int j = 0; j < cnt; j++)
                    ASSERT_EQ(e[order[j]].repllen, want[j].repllen) << "at " << j;
            }
        }
    }
}

TEST(SortKeys, SortwithFindsKeysInBlocksNearAndFar)
{
    enum { BLOCK = 16 << 20 };
    /* far: the two blocks at the ends of a reservation of more than 4 GiB */
    const size_t spans[] = {(size_t)2 * BLOCK, ((size_t)5 << 30) + 2 * BLOCK};
    seedtestrand(22);
    for (size_t span : spans) {
        SCOPED_TRACE(span);
        void *m = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        unsigned char *lo = (unsigned char *)m;
        unsigned char *hi = lo + span - BLOCK;
        ASSERT_EQ(mprotect(lo, BLOCK, PROT_READ | PROT_WRITE), 0);
        ASSERT_EQ(mprotect(hi, BLOCK, PROT_READ | PROT_WRITE), 0);
        for (const ST_KEYCASE &c : s_cases) {
            SCOPED_TRACE(c.name);
            int cnt = 40000 + (int)below(5000);
            std::vector<string> keys = casekeys(c, cnt);
            /* every other key in the high block, the rest in the low */
            std::vector<string> odd, even;
            for (int i = 0; i < cnt; i++)
                (i % 2 ? odd : even).push_back(keys[i]);
            std::vector<ST_ENTRY> a, b, want;
            ASSERT_NO_FATAL_FAILURE(entriesat(lo, even, &a, &want));
            ASSERT_NO_FATAL_FAILURE(entriesat(hi, odd, &b, &want));
            std::vector<ST_ENTRY> e;
            for (int i = 0; i < cnt; i++) {
                e.push_back(i % 2 ? b[(size_t)i / 2] : a[(size_t)i / 2]);
                e.back().repllen = (uint32_t)i;
            }
            want = e;
            ASSERT_EQ(combsort(want.data(), cnt, sizeof(ST_ENTRY), cmpkey), 0);
            for (int threads : {1, 8}) {
                SCOPED_TRACE(threads);
                std::vector<ST_ENTRY> got = e;
                std::vector<unsigned char> scratch(sortroom(cnt));
                g_opts.threads = threads;
                sortwith(got.data(), cnt, scratch.data());
                resetopts();
                for (int j = 0; j < cnt; j++)
                    ASSERT_EQ(got[j].repllen, want[j].repllen) << "at " << j;
            }
        }
        munmap(m, span);
    }
}
