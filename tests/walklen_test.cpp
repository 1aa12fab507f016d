/*
 * The key length the converters' search hands back along with the run it
 * found, without reading the entry: it must be the found key's own length
 * at every offset, for the trie walk and for the binary searches alike.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/search.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using std::string;

#define B(lit) string(lit, sizeof(lit) - 1)

struct ST_LENCASE {
    const char *name;
    string file;               /* dictionary lines */
    std::vector<string> texts; /* each searched at every offset */
};

static const ST_LENCASE s_len[] = {
    {"keys ending at inner nodes, the deepest one wins",
     "a\t1\nab\t2\nabcd\t3\nabce\t4\n",
     {"abcf", "abcd", "abc", "ab", "abx", B("ab\0cd")}},
    {"a key ending at the pair table's node, a longer one failing at its leaf",
     "\x82\xA0\t1\n\x82\xA0\x82\xA2\x82\xA4\t2\n\x82\xA2\t3\n",
     {"\x82\xA0\x82\xA2\x82\xA6", "\x82\xA0\x82\xA2\x82\xA4", "\x82\xA0\x82", B("\x82\xA0\0\x82\xA2")}},
    {"a leaf reached through the text's NUL",
     "ab\t1\nabc\t2\nabd\t3\n",
     {B("ab\0c"), "ab", "abc", "abdx"}},
    {"duplicates: the length of the run's key",
     "x\t1\nx\t2\nxyz\t3\nxyz\t4\nxyz\t5\n",
     {"xyzz", "xy", "x", "zxyz"}},
};

/* Every case once with its trie and once without one (the binary
 * searches), each text in a block of exactly its bytes and the NUL. */
TEST(WalkLen, KeyLengthIsTheFoundKeys)
{
    for (const ST_LENCASE &c : s_len) {
        SCOPED_TRACE(c.name);
        for (int withtrie = 1; withtrie >= 0; withtrie--) {
            SCOPED_TRACE(withtrie ? "trie" : "binary searches");
            ST_DICT *d = loadtemp(c.file);
            ASSERT_NE(d, nullptr);
            indexdict(d);
            ASSERT_NE(d->trie, nullptr);
            ST_TRIE *trie = d->trie;
            if (!withtrie)
                d->trie = nullptr; /* the binary searches, as for keys out of order */
            for (const string &t : c.texts) {
                SCOPED_TRACE(t);
                int len = (int)t.size();
                unsigned char *p = (unsigned char *)malloc(t.size() + 1);
                ASSERT_NE(p, nullptr);
                memcpy(p, t.data(), t.size());
                p[len] = 0;
                for (int i = 0; i <= len; i++) {
                    int keylen = -1;
                    int32_t last = findrun(d, p + i, len - i, &keylen);
                    EXPECT_EQ(last, bsearchrun(d, p + i, len - i)) << "offset " << i;
                    if (last < 0)
                        EXPECT_EQ(keylen, 0) << "offset " << i;
                    else
                        EXPECT_EQ(keylen, d->entries[last].keylen) << "offset " << i;
                }
                free(p);
            }
            d->trie = trie;
        }
    }
}
