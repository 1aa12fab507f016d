/*
 * The trie walk's own corners against the binary searches: keys that end
 * at the first or second byte (where the pair table stands in for the
 * first two steps), UTF-8 characters whole, cut and broken (where a -U
 * run's character table stands in for the first three), keys ending
 * exactly at a leaf or a few bytes below their last branch, high and low
 * bytes, runs of duplicates, NUL in the text and texts shorter than a key;
 * and the key length the converters' search hands back along with the
 * run, without reading the entry, for the walk and the binary searches
 * alike.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/search.h"
#include "convert/trie.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using std::string;

#define B(lit) string(lit, sizeof(lit) - 1)

struct ST_WALKCASE {
    const char *name;
    string file;              /* dictionary lines */
    std::vector<string> texts; /* each searched at every offset */
};

static const ST_WALKCASE s_walk[] = {
    {"a single key: the root is a leaf",
     "abc\t1\n",
     {"abc", "ab", "abcd", "xabc", "a", B("ab\0c"), B("\0abc")}},
    {"one-byte keys and longer ones on them",
     "a\t1\nab\t2\nabc\t3\nb\t4\n",
     {"a", "ab", "abc", "abcd", "abab", "bab", "aab", B("a\0b"), B("ab\0c")}},
    {"two-byte keys: keys end at the pair table's nodes",
     "\x82\xA0\t1\n\x82\xA0\x82\xA2\t2\n\x82\xA2\t3\n\x82\xA2\x82\xA4\x82\xA6\t4\n",
     {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6", "\x82\xA0", "\x82", "\x82\xA2\x82\xA4", "\x82\xA2\x82\xA4\x82",
      B("\x82\0\xA0"), B("\x82\xA0\0\x82\xA2")}},
    {"keys ending exactly at a leaf, and one past it",
     "ab\t1\nac\t2\nabd\t3\nx\t4\nxy\t5\n",
     {"ab", "ac", "abd", "abdd", "acd", "ad", "xyz", "x", B("ab\0d")}},
    {"a one-byte key under a pair node where no key ends",
     "a\t1\nabc\t2\nabd\t3\n\x82\t4\n\x82\xA0\x82\xA2\t5\n\x82\xA0\x82\xA4\t6\n",
     {"ab", "abx", "abc", "a", "\x82\xA0", "\x82\xA0\x82", "\x82\xA0\x82\xA6", "\x82\xA0\x82\xA4"}},
    {"a key ending right after the pair's second byte",
     "pq\t1\npr\t2\npqr\t3\n",
     {"pq", "pqr", "pqrs", "pr", "prq", "p", B("p\0q")}},
    {"high and low bytes",
     "\xFF\t1\n\xFF\xFF\t2\n\x01\xFF\t3\n\xFF\x01\x02\t4\n\xFE\xFF\xFF\xFF\t5\n",
     {"\xFF\xFF\xFF", "\x01\xFF\x01", "\xFF\x01\x02\x03", "\xFF\x01", "\xFE\xFF\xFF", "\xFE\xFF\xFF\xFF\xFF",
      B("\xFF\0\xFF")}},
    {"runs of duplicates at leaves and inner nodes",
     "x\t1\nx\t2\nx\t3\nxy\t4\nxy\t5\nxyz\t6\nw\t7\nw\t8\n",
     {"x", "xy", "xyz", "xyzz", "xw", "wxyz", B("x\0y")}},
    {"long tails, texts shorter than the key",
     "abcdefghijklmnop\t1\nabcdefghijklmnoq\t2\nabcdefghij\t3\nq\t4\n",
     {"abcdefghijklmnop", "abcdefghijklmno", "abcdefghijklmnoq!", "abcdefghijk", "abcdefgh",
      B("abcdefghijklm\0op")}},
    {"keys that end at their leaf, found without their entry: one byte under the root, deeper, with duplicates",
     "q\t1\nr\t2\nr\t3\nst\t4\nsu\t5\nsu\t6\nv\t7\nvwx\t8\nvwy\t9\nvwyz\t10\n",
     {"q", "qq", "rq", "st", "stu", "sus", "s", "vw", "vwx", "vwyz", "vwyy", "vwz", B("vwy\0z"), B("s\0t")}},
    {"leaves two bytes down, reached from the pair table: keys of two bytes and longer tails",
     "\x82\xA0\t1\n\x82\xA2\x82\xA4\x82\xA6\t2\n\x82\xA4\x82\xA6\t3\n\x82\xA4\x82\xA6\t4\nab\t5\nacde\t6\n",
     {"\x82\xA0\x82\xA0", "\x82\xA2\x82\xA4\x82\xA6", "\x82\xA2\x82\xA4\x82", "\x82\xA2", "\x82\xA4\x82\xA6\x82",
      "\x82\xA4\x82", "abc", "acd", "acdef", B("\x82\xA2\0\x82"), B("ac\0de")}},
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
    {"keys alone below a node with one to four bytes left: walked on as nodes, or compared at a leaf",
     "xa\t1\nxbc\t2\nxdef\t3\nxghij\t4\nxklmno\t5\nx\t6\n",
     {"xbc", "xb", "xbd", "xbcd", "xde", "xdef", "xdeg", "xghi", "xghij", "xghik", "xklmn", "xklmno", "xklmnp",
      B("xd\0ef"), B("xgh\0ij"), B("x\0a")}},
    {"UTF-8 characters of two, three and four bytes, whole and cut; a leaf two bytes down (\xE6\x9C)",
     "\xE6\x97\xA5\t1\n\xE6\x97\xA5\xE6\x9C\xAC\t2\n\xE6\x9C\xAC\xE6\x97\xA5\t3\n\xC3\xA9\t4\n\xC3\xA9\xE6\x97\xA5\t5\n"
     "\xF0\x9F\x98\x80\t6\n\xE3\x81\x82\xE3\x81\x84\t7\n\xE3\x81\x84\t8\n\xEF\xBF\xBF\t9\n\xE0\x80\x80\t10\n",
     {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C", "\xE6\x9C\xAC\xE6\x97\xA5", "\xE6\x9C\xAC\xE6\x97",
      "\xE6\x97", "\xE6", "\xE6\x41\xA5", "\xE6\x97\x41",
      "\xC3\xA9\xE6\x97\xA5", "\xF0\x9F\x98\x80\xF0\x9F\x98", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x82",
      "\xEF\xBF\xBF\xE0\x80\x80", B("\xE6\x97\0\xA5"), B("\xE6\0\x97\xA5")}},
    {"UTF-8 keys that end inside a character, at its first or second byte",
     "\xE6\x97\t1\n\xE6\x97\xA5\xE6\x9C\xAC\t2\n\xE8\t3\n\xE8\xAA\x9E\xE6\x97\xA5\t4\n\xE3\x81\x82\t5\n\xE3\x81\x82\xE6\x97\t6\n",
     {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C", "\xE6\x97\xA6", "\xE6\x97", "\xE8\xAA\x9E\xE6\x97\xA5", "\xE8\xAA\x9E", "\xE8\xAA",
      "\xE3\x81\x82\xE6\x97\xA5", "\xE3\x81\x82\xE6", B("\xE8\0\xAA"), B("\xE3\x81\x82\xE6\x97\0")}},
};

/* keylenagrees: findrun's key length at p (p_len bytes and a NUL) is the
 * length of the key of the run it finds, and the run is the binary
 * searches' one, whichever index p_d has. */
static void keylenagrees(ST_DICT *p_d, const unsigned char *p, int p_len, int p_at)
{
    int keylen = -1;
    int32_t last = findrun(p_d, p, p_len, &keylen);
    EXPECT_EQ(last, bsearchrun(p_d, p, p_len)) << "offset " << p_at;
    EXPECT_EQ(keylen, last < 0 ? 0 : p_d->entries[last].keylen) << "offset " << p_at;
}

/* Every offset of every text, each text in a block of exactly its bytes
 * and the NUL, so that a sanitizer build sees a read past the end: the
 * entry drawn and the draws after it, and the key length by the walk and
 * by the binary searches (the trie set aside, as for keys out of order);
 * each case under both character rules (a -U run's trie has its
 * character table too). */
TEST(Walk, CornersAgreeWithBinarySearches)
{
    uint32_t seed = 12345;
    for (int utf8 = 0; utf8 <= 1; utf8++) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Shift_JIS");
        for (const ST_WALKCASE &c : s_walk) {
            SCOPED_TRACE(c.name);
            ST_DICT *d = loadtemp(c.file);
            ASSERT_NE(d, nullptr);
            g_opts.utf8 = utf8;
            indexdict(d);
            ASSERT_NE(d->trie, nullptr);
            ASSERT_EQ(d->trie->chars != nullptr, utf8 == 1);
            for (const string &t : c.texts) {
                SCOPED_TRACE(t);
                unsigned char *p = (unsigned char *)malloc(t.size() + 1);
                ASSERT_NE(p, nullptr);
                memcpy(p, t.data(), t.size());
                p[t.size()] = 0;
                int len = (int)t.size();
                for (int i = 0; i <= len; i++) {
                    seed = seed * 69069u + 1u;
                    seedrand(seed);
                    ST_ENTRY *want = searchref(d, p + i, len - i);
                    int wantnext = drawrand();
                    seedrand(seed);
                    ST_ENTRY *got = searchdict(d, p + i, len - i);
                    EXPECT_EQ(got, want) << "offset " << i;
                    EXPECT_EQ(drawrand(), wantnext) << "draws differ at offset " << i;
                    keylenagrees(d, p + i, len - i, i);
                    ST_TRIE *trie = d->trie;
                    d->trie = nullptr;
                    keylenagrees(d, p + i, len - i, i);
                    d->trie = trie;
                }
                free(p);
            }
        }
    }
    resetopts();
}

/* The pair table against a full walk from the root, over every pair of
 * first bytes and a few third ones: keys of one, two and three bytes
 * from a small alphabet that holds 0x00's neighbours and 0xFF. */
TEST(Walk, EveryFirstPairAgreesWithBinarySearches)
{
    static const unsigned char alpha[] = {0x01, 'a', 0x82, 0xA0, 0xFE, 0xFF};
    string file;
    int n = 0;
    for (unsigned char a : alpha)
        for (unsigned char b : alpha) {
            /* about half of the two- and three-byte keys, and one-byte
             * keys for every other first byte */
            if ((a + b) % 2 == 0)
                file += string(1, (char)a) + (char)b + "\t" + std::to_string(n++) + "\n";
            if ((a * 3 + b) % 3 == 1) {
                file += string(1, (char)a) + (char)b + (char)a + "\t" + std::to_string(n++) + "\n";
                file += string(1, (char)a) + (char)b + "\xFF\t" + std::to_string(n++) + "\n";
            }
        }
    for (size_t i = 0; i < sizeof alpha; i += 2)
        file += string(1, (char)alpha[i]) + "\t" + std::to_string(n++) + "\n";
    ST_DICT *d = loadtemp(file);
    ASSERT_NE(d, nullptr);
    indexdict(d);
    ASSERT_NE(d->trie, nullptr);
    long found = 0;
    static const unsigned char third[] = {0x01, 'a', 'z', 0xFF};
    for (int c = 0; c < 256 * 256; c++) {
        for (unsigned char c2 : third) {
            for (int len = 1; len <= 3; len++) {
                unsigned char t[4] = {(unsigned char)(c >> 8), (unsigned char)c, c2, 0};
                t[len] = 0;
                seedrand((uint32_t)c);
                ST_ENTRY *want = searchref(d, t, len);
                int wantnext = drawrand();
                seedrand((uint32_t)c);
                ST_ENTRY *got = searchdict(d, t, len);
                ASSERT_EQ(got, want) << "bytes " << (c >> 8) << " " << (c & 255) << " " << (int)c2
                                     << " length " << len;
                ASSERT_EQ(drawrand(), wantnext);
                found += want != nullptr;
            }
        }
    }
    EXPECT_GT(found, 100);
}

/* The character table against a full walk from the root, over every
 * three bytes of the UTF-8 form of three and a few that break it, each
 * followed by a character or cut short: keys of whole, cut and broken
 * characters, a lone lead byte among them, so that keys end at the
 * first, second and third byte. */
TEST(Walk, EveryFirstCharacterAgreesWithBinarySearches)
{
    static const char *const piece[] = {
        "\xE3\x81\x82", "\xE3\x81\xBF", "\xE3\x82\x8B", "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xEF\xBF\xBF",
        "\xE0\x80\x80", "\xE6\x97",     "\xE8",         "a",            "\xC3\xA9",     "\xF0\x9F\x98\x80",
    };
    const int pieces = (int)(sizeof piece / sizeof piece[0]);
    seedtestrand(31);
    string file;
    for (int n = 0; n < 300; n++) {
        string k;
        for (int j = 1 + (int)below(3); j > 0; j--)
            k += piece[below((unsigned)pieces)];
        file += k + "\t" + std::to_string(n) + "\n";
    }
    ST_DICT *d = loadtemp(file);
    ASSERT_NE(d, nullptr);
    g_opts.utf8 = 1;
    indexdict(d);
    ASSERT_NE(d->trie, nullptr);
    ASSERT_NE(d->trie->chars, nullptr);
    /* the second and third bytes: every trail byte, and ASCII, a lead
     * byte and the text's end in their place */
    std::vector<int> trail = {'A', 0xC3, 0xE6, -1};
    for (int c = 0x80; c <= 0xBF; c++)
        trail.push_back(c);
    long found = 0;
    for (int c0 = 0xE0; c0 <= 0xEF; c0++) {
        for (int c1 : trail) {
            for (int c2 : trail) {
                string t(1, (char)c0);
                if (c1 >= 0) {
                    t += (char)c1;
                    if (c2 >= 0)
                        t += string(1, (char)c2) + piece[(c0 + c1 + c2) % pieces];
                }
                unsigned char *p = (unsigned char *)malloc(t.size() + 1);
                ASSERT_NE(p, nullptr);
                memcpy(p, t.data(), t.size() + 1);
                uint32_t seed = (uint32_t)(c0 << 16 | (c1 & 0xFF) << 8 | (c2 & 0xFF));
                seedrand(seed);
                ST_ENTRY *want = searchref(d, p, (int)t.size());
                int wantnext = drawrand();
                seedrand(seed);
                ST_ENTRY *got = searchdict(d, p, (int)t.size());
                free(p);
                ASSERT_EQ(got, want) << "bytes " << c0 << " " << c1 << " " << c2;
                ASSERT_EQ(drawrand(), wantnext);
                found += want != nullptr;
            }
        }
    }
    resetopts();
    EXPECT_GT(found, 1000);
}
