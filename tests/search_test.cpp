/*
 * The lookup index and the longest-match search: bucket ranges, shortest
 * keys, duplicate ranks, the longest match, the one-byte reject, NUL in
 * the text, and the random choice among entries sharing a key.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

using std::string;

/* Loads and indexes p_file with the default settings. */
static ST_DICT *dictof(const string &p_file)
{
    ST_DICT *d = loadtemp(p_file);
    // A dictionary that failed to load is handed back as null without indexing, so each test
    // asserts on the result before using it.
    if (d != nullptr)
        indexdict(d);
    return d;
}

static string replof(const ST_ENTRY *e)
{
    // The length comes from the entry, so the comparison covers the whole replacement and does not
    // rely on a terminator.
    return string((const char *)entryrepl(e), (size_t)e->repllen);
}

/* ---- indexdict ---- */

struct ST_BUCKET {
    int c;        /* first byte */
    int start;    /* first entry */
    int end;      /* one past the last */
    int shortest; /* shortest key length */
};

struct ST_INDEXCASE {
    const char *name;
    string file;
    std::vector<ST_BUCKET> buckets; /* every non-empty bucket */
    // Expected duprank of each entry in sorted order: its place in its run of equal keys, counted
    // from 1. The size of this list is also the expected entry count.
    std::vector<int> ranks;
};

// Buckets and ranks refer to the entries after sorting, not to the file's lines. In "three
// buckets" the order becomes a, ab, b, bc, bcd, 0x81 0x40, which gives the ranges 0-2, 2-5 and
// 5-6.
static const ST_INDEXCASE s_index[] = {
    {"empty dictionary", "", {}, {}},
    {"three buckets",
     "bcd\t4\na\t1\nbc\t5\nab\t2\nb\t3\n\x81\x40\t6\n", /* 　 */
     {{'a', 0, 2, 1}, {'b', 2, 5, 1}, {0x81, 5, 6, 2}},
     {1, 1, 1, 1, 1, 1}},
    {"shortest key not first in its bucket", "xyz\t1\nxy\t2\nyyy\t3\nyy\t4\nyyyy\t5\n",
     {{'x', 0, 2, 2}, {'y', 2, 5, 2}}, {1, 1, 1, 1, 1}},
    {"lowest and highest first bytes", "\xff\xff\tB\n\x01\tA\n\xff\tC\n", {{0x01, 0, 1, 1}, {0xff, 1, 3, 1}}, {1, 1, 1}},
    {"ranks of duplicate runs", "k\t1\nk\t2\nk\t3\nka\t4\nkk\t5\nkk\t6\nm\t7\n",
     {{'k', 0, 6, 1}, {'m', 6, 7, 1}}, {1, 2, 3, 1, 1, 2, 1}},
    {"same length, other bytes: a new run", "ab\t1\nac\t2\nab\t3\n", {{'a', 0, 3, 2}}, {1, 2, 1}},
    {"prefix is not a duplicate", "k\t1\nkk\t2\nkkk\t3\n", {{'k', 0, 3, 1}}, {1, 1, 1}},
};

TEST(Index, BucketsShortestAndRanks)
{
    for (const ST_INDEXCASE &c : s_index) {
        SCOPED_TRACE(c.name);
        ST_DICT *d = dictof(c.file);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->count, (int)c.ranks.size());
        // Slot 256 closes the range of byte 0xFF, so it has to equal the entry count.
        EXPECT_EQ(d->bucketstart[256], d->count);
        /* every byte's range holds exactly the entries beginning with it */
        for (int b = 0; b < 256; b++) {
            // A shortest of -1 marks a byte for which the case lists no bucket; a listed bucket
            // has a length of at least 1.
            int start = 0, end = 0, shortest = -1;
            for (const ST_BUCKET &k : c.buckets)
                if (k.c == b)
                    start = k.start, end = k.end, shortest = k.shortest;
            // A bucket's end is not stored: it is the start of the next byte's bucket less one, so
            // hi is inclusive here while ST_BUCKET's end is not.
            int lo = d->bucketstart[b], hi = d->bucketstart[b + 1] - 1;
            if (shortest < 0) {
                // An empty bucket starts where the next one does, which puts hi one below lo.
                EXPECT_LT(hi, lo) << "byte " << b;
                continue;
            }
            EXPECT_EQ(lo, start) << "byte " << b;
            EXPECT_EQ(hi, end - 1) << "byte " << b;
            EXPECT_EQ(d->shortest[b], shortest) << "byte " << b;
        }
        for (size_t i = 0; i < c.ranks.size(); i++)
            EXPECT_EQ(d->entries[i].duprank, c.ranks[i]) << "entry " << i;
        if (d->count == 0) {
            for (int b = 0; b < 256; b++)
                EXPECT_EQ(d->bucketstart[b] | d->shortest[b], 0);
            EXPECT_EQ(d->bucketstart[256], 0);
        }
    }
}

// A slot holds the number of entries whose first byte is lower than its own. With keys m and z
// that is 0 up to 'm', 1 from 'n' to 'z' and 2 from there to slot 256.
TEST(Index, SlotsAtAndBelowTheFirstByteStayZero)
{
    ST_DICT *d = dictof("m\t1\nz\t2\n");
    ASSERT_NE(d, nullptr);
    for (int b = 0; b <= 'm'; b++)
        EXPECT_EQ(d->bucketstart[b], 0) << "byte " << b;
    for (int b = 'n'; b <= 'z'; b++)
        EXPECT_EQ(d->bucketstart[b], 1) << "byte " << b;
    for (int b = 'z' + 1; b <= 256; b++)
        EXPECT_EQ(d->bucketstart[b], 2) << "byte " << b;
}

/* ---- searchdict: longest match ---- */

struct ST_SEARCHCASE {
    const char *name;
    string file;
    // May contain NUL bytes, which count towards the length passed.
    string text;  /* searched from its first byte; its length is passed */
    bool found;
    // Not looked at when found is false.
    string repl;  /* the matched entry's replacement */
};

// The KEYS_ strings have to be defined above the tables that copy them, because objects of one
// file are initialised in the order of their definitions.
static const string KEYS_AB = "a\tX\nab\tY\n";
// Sorted, the keys are a, ab, abc, abcd, abd, b. For "abdc" the match abd therefore lies behind
// abc and abcd, which both fail.
static const string KEYS_LONG = "abcd\t4\nb\tB\nab\t2\nabc\t3\nabd\tD\na\t1\n";
/* あ (0x82 0xA0), い (0x82 0xA2), う (0x82 0xA4) */
static const string KEYS_SJIS = "\x82\xa0\tA\n\x82\xa0\x82\xa2\tAI\n\x82\xa0\x82\xa2\x82\xa4\tAIU\n";

// Sorted, the keys take 4, 6 and 2 bytes, so the shortest key of the bucket comes last.
static const string KEYS_WIDE = "bz\tZ\nba\x82\xa0\tA\nba\x82\xa0\x82\xa2\tAI\n";

// Texts with a NUL go through BYTES, since a plain literal converted to a string would end at the
// NUL. Take care with new cases: a hex escape swallows every hex digit after it, so a letter a to
// f cannot directly follow one in the same literal.
static const ST_SEARCHCASE s_search[] = {
    {"longer key wins", KEYS_AB, "abc", true, "Y"},
    {"shorter key when the longer fails", KEYS_AB, "ac", true, "X"},
    {"key equal to the whole text", KEYS_AB, "ab", true, "Y"},
    {"no key with this first byte", KEYS_AB, "ba", false, ""},
    {"empty text", KEYS_AB, "", false, ""},
    {"no case folding", KEYS_AB, "Ab", false, ""},
    {"text shorter than the only key", "ab\tY\n", "a", false, ""},
    {"match only at the start", "ab\tY\n", "aab", false, ""},
    {"text shorter than every key of the bucket", "abc\t1\nabd\t2\n", "ab", false, ""},
    {"longest of four nested keys", KEYS_LONG, "abcde", true, "4"},
    {"three of four nested keys", KEYS_LONG, "abce", true, "3"},
    {"sibling after the nested keys", KEYS_LONG, "abdc", true, "D"},
    {"back to the two-byte key", KEYS_LONG, "abx", true, "2"},
    {"back to the one-byte key", KEYS_LONG, "a", true, "1"},
    {"last byte differs", "abd\tD\n", "abc", false, ""},
    {"middle byte differs, last equal", "axc\tD\n", "abc", false, ""},
    {"two-byte keys: longest", KEYS_SJIS, "\x82\xa0\x82\xa2\x82\xa4\x82\xa0", true, "AIU"},
    {"two-byte keys: middle", KEYS_SJIS, "\x82\xa0\x82\xa2\x82\xa0", true, "AI"},
    {"two-byte keys: shortest", KEYS_SJIS, "\x82\xa0\x82\xa4", true, "A"},
    {"two-byte key, text cut after the lead byte", KEYS_SJIS, "\x82", false, ""},
    {"trail byte differs", KEYS_SJIS, "\x82\xa1", false, ""},
    {"one-byte and two-byte keys on one lead byte", "\x82\tL\n\x82\xa0\tA\n", "\x82\xa1", true, "L"},
    {"nested keys after a one-byte shortest", "a\t1\na\x82\xa0\t2\na\x82\xa0x\t3\n", "a\x82\xa0y", true, "2"},
    /* the bucket's shortest key is bz, so the first match is longer than
     * the first comparison and the second one takes in a two-byte character */
    {"widened by a two-byte character: longest", KEYS_WIDE, "ba\x82\xa0\x82\xa2!", true, "AI"},
    {"widened by a two-byte character: shorter", KEYS_WIDE, "ba\x82\xa0\x82", true, "A"},
    {"widened by a two-byte character: text too short", KEYS_WIDE, "ba\x82", false, ""},
    {"widened by one byte", "bz\tZ\nbax\tX\nbaxy\tY\n", "baxyz", true, "Y"},
    {"key with a tab first", "\tx\tT\n", "\txy", true, "T"},
    {"first byte 0xFF", "\xff\tF\n", "\xff", true, "F"},
    {"first byte 0x01", "\x01\tO\nz\tZ\n", "\x01", true, "O"},
    {"NUL first finds nothing", "\x01\tO\nz\tZ\n", BYTES("\0z"), false, ""},
    {"no match across a NUL", KEYS_AB, BYTES("a\0b"), true, "X"},
    {"NUL inside the only key's length", "ab\tY\n", BYTES("a\0"), false, ""},
};

TEST(Search, LongestMatchTable)
{
    for (const ST_SEARCHCASE &c : s_search) {
        SCOPED_TRACE(c.name);
        ST_DICT *d = dictof(c.file);
        ASSERT_NE(d, nullptr);
        // Gives every case the same generator state, whatever ran before it.
        seedrand(1);
        const ST_ENTRY *e = searchdict(d, (const unsigned char *)c.text.c_str(), (int)c.text.size());
        if (!c.found) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(replof(e), c.repl);
        // The entry must also lead back to the dictionary it was found in.
        EXPECT_EQ(entrydict(e), d);
    }
}

TEST(Search, EmptyDictionaryFindsNothing)
{
    // A file holding nothing but a comment line loads as a dictionary without entries, not as
    // null.
    ST_DICT *d = dictof("# nothing\n");
    ASSERT_NE(d, nullptr);
    // Byte 0 is left out here; the table above has a case with NUL as the first byte.
    for (int b = 1; b < 256; b++) {
        unsigned char t[3] = {(unsigned char)b, 'a', 0};
        EXPECT_EQ(searchdict(d, t, 2), nullptr) << "byte " << b;
    }
}

/* ---- searchdict: random choice among duplicates ---- */

static const string KEYS_DUP = "j\tJ\nk\t1\nk\t2\nk\t3\nka\tA1\nka\tA2\nkk\tKK\nmm\tM\n";

struct ST_DRAWCASE {
    const char *name;
    string text;
    std::vector<string> run; /* the run of the longest key, in sorted order; empty: no match */
};

// Only the run of the longest key counts. "kkk" lists KK alone, although the shorter key k matches
// too and has three entries, so no draw is expected for it.
static const ST_DRAWCASE s_draw[] = {
    {"three duplicates", "k", {"1", "2", "3"}},
    {"three duplicates, longer text", "kx", {"1", "2", "3"}},
    {"two duplicates", "ka", {"A1", "A2"}},
    {"two duplicates, longer text", "kab", {"A1", "A2"}},
    {"unique key: no draw", "kk", {"KK"}},
    {"unique longest key over a shorter duplicate: no draw", "kkk", {"KK"}},
    {"unique key in another bucket: no draw", "j", {"J"}},
    {"text shorter than the key: no draw", "m", {}},
    {"no match: no draw", "mx", {}},
    {"no bucket: no draw", "x", {}},
};

TEST(Search, DuplicatesDrawOnceAndOthersNever)
{
    ST_DICT *d = dictof(KEYS_DUP);
    ASSERT_NE(d, nullptr);
    /* the file is in key order, so the sort leaves it as it is */
    static const char *const order[] = {"J", "1", "2", "3", "A1", "A2", "KK", "M"};
    // The expected replacements below are worked out from positions in a run, so the sorted order
    // is pinned down first.
    ASSERT_EQ(d->count, 8);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(replof(&d->entries[i]), order[i]);
    static const uint32_t seeds[] = {0, 1, 42, 12345, 2147483647u, 4294967295u};
    for (const ST_DRAWCASE &c : s_draw) {
        for (uint32_t seed : seeds) {
            SCOPED_TRACE(string(c.name) + ", seed " + std::to_string(seed));
            // The model's generator starts from the same seed as the real one, and the two must
            // then stay in step draw for draw.
            ST_MODELRAND g = {seed};
            seedrand(seed);
            const ST_ENTRY *e = searchdict(d, (const unsigned char *)c.text.c_str(), (int)c.text.size());
            size_t k = c.run.size();
            if (k == 0) {
                EXPECT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                // The model draws only for a run of two or more, counting back from the last
                // entry. With seed 1 the draw is 41: for three entries 41 % 3 = 2 picks "1", for
                // two 41 % 2 = 1 picks "A1".
                size_t back = k > 1 ? (size_t)modeldraw(&g) % k : 0;
                EXPECT_EQ(replof(e), c.run[k - 1 - back]);
            }
            /* the next draw shows how many the search made */
            EXPECT_EQ(drawrand(), modeldraw(&g));
        }
    }
}

// The generator is seeded once for all 30 searches, so a draw too many or too few in one search
// shifts the results expected from the later ones.
TEST(Search, RepeatedSearchesFollowTheGenerator)
{
    ST_DICT *d = dictof(KEYS_DUP);
    ASSERT_NE(d, nullptr);
    ST_MODELRAND g = {42};
    seedrand(42);
    // Each round makes 6 draws, four for "k" and two for "ka"; the other texts match a unique key
    // or nothing.
    static const char *const texts[] = {"k", "kk", "ka", "k", "j", "x", "ka", "k", "kkk", "k"};
    for (int round = 0; round < 3; round++) {
        for (const char *t : texts) {
            SCOPED_TRACE(t);
            const ST_ENTRY *e = searchdict(d, (const unsigned char *)t, (int)strlen(t));
            string want;
            // The replacements of k are numbered 1 to 3 in run order, so 3 less the remainder
            // counts back from the last. The first draw from seed 42 is 175, and 175 % 3 = 1 gives
            // "2". The exact tests for "k" and "ka" must stay ahead of the first-byte test, which
            // is meant for "kk" and "kkk".
            if (strcmp(t, "k") == 0)
                want = std::to_string(3 - modeldraw(&g) % 3);
            else if (strcmp(t, "ka") == 0)
                want = modeldraw(&g) % 2 == 0 ? "A2" : "A1";
            else if (t[0] == 'k')
                want = "KK";
            else if (t[0] == 'j')
                want = "J";
            // Only "x" leaves want empty, as no replacement in KEYS_DUP is empty.
            if (want.empty()) {
                EXPECT_EQ(e, nullptr);
            } else {
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(replof(e), want);
            }
        }
    }
    // Shows that the last search made no extra draw either.
    EXPECT_EQ(drawrand(), modeldraw(&g));
}

TEST(Search, RunLongerThan32768Entries)
{
    /* 40000 entries share the key; the sort leaves equal keys alone, so
     * entry a + i holds replacement i, and the last of the run is 39999 */
    enum { RUN = 40000 };
    // One entry on each side of the run puts it at indexes 1 to RUN, so index RUN is its last
    // entry and the count is RUN + 2.
    string file = "a\tA\n";
    for (int i = 0; i < RUN; i++)
        file += "k\t" + std::to_string(i) + "\n";
    file += "z\tZ\n";
    ST_DICT *d = dictof(file);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count, RUN + 2);
    // The last rank is 40000, more than a signed 16-bit number can hold.
    EXPECT_EQ(d->entries[RUN].duprank, RUN);
    EXPECT_EQ(replof(&d->entries[1]), "0");
    ST_MODELRAND g = {42};
    seedrand(42);
    for (int i = 0; i < 200; i++) {
        const ST_ENTRY *e = searchdict(d, (const unsigned char *)"k", 1);
        ASSERT_NE(e, nullptr);
        int r = modeldraw(&g);
        // A draw is at most 32767, below RUN, so r % RUN is r itself. The first draw from seed 42
        // is 175, which gives "39824"; the lowest replacement within reach is 39999 - 32767 =
        // 7232.
        ASSERT_EQ(replof(e), std::to_string(RUN - 1 - r % RUN)) << "search " << i;
    }
    /* the first 40000 - 32768 entries of the run can never come out */
    EXPECT_EQ(drawrand(), modeldraw(&g));
}
