/*
 * The load of large dictionaries on several threads against the
 * one-thread load: the same entries in the same order, the same
 * messages, the same trie whatever the number of threads; and the
 * file read in parts against its bytes.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "convert/trie.h"
#include "dict/dict.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using std::string;

/*
 * A dictionary file of about p_bytes bytes: keys over a small alphabet
 * with many duplicates, LF and CR LF line ends, empty replacements, empty
 * and tab-holding annotations, tabs at byte 0, NUL bytes inside lines,
 * comments, and lines just short of a read's length.  p_oneline adds one
 * line the threads leave to the one-thread load.
 */
static string bigdict(size_t p_bytes, const string &p_oneline)
{
    static const char *const alpha = "ab\x82\xA0\x83\x5C\x88\x9F\t";
    string f;
    while (f.size() < p_bytes) {
        string key = randkey(alpha + 2 * below(3), 1, 5);
        if (key[0] == '\t' && key.size() == 1)
            key = "\tk";
        string line = key + "\t" + randkey("xyz", 0, 4);
        switch (below(12)) {
        case 0: line += "\t"; break;                     /* empty annotation */
        case 1: line += "\tnote\tmore"; break;           /* tabs in the annotation */
        case 2: line = "# comment " + line; break;
        case 3: line += string(1, '\0') + "\tafter"; break; /* a NUL ends the text */
        case 4: line += string(1021 - line.size() % 1021, 'p'); break;
        default: break;
        }
        if (line.size() > 1022)
            line.resize(1022);
        f += line + (below(3) == 0 ? "\r\n" : "\n");
    }
    if (!p_oneline.empty())
        f.insert(f.size() / 2, p_oneline);
    f += "last\tline without newline";
    return f;
}

/* p_path loaded with the settings as they are, its messages in *p_err. */
static ST_DICT *loadwith(const char *p_path, int p_threads, int p_presorted, int p_maxent, string *p_err)
{
    resetopts();
    g_opts.threads = p_threads;
    g_opts.presorted = p_presorted;
    g_opts.maxent = p_maxent;
    ST_DICT *d = loadcaptured(p_path, p_err);
    resetopts();
    return d;
}

static string bytesof(const unsigned char *p_t, int p_n)
{
    return p_t == nullptr ? string("(null)") : string((const char *)p_t, (size_t)p_n);
}

/* Every field of every entry alike, texts compared by their bytes. */
static void expectsame(const ST_DICT *p_want, const ST_DICT *p_got)
{
    ASSERT_EQ(p_got->count, p_want->count);
    for (int32_t i = 0; i < p_want->count; i++) {
        const ST_ENTRY *a = &p_want->entries[i];
        const ST_ENTRY *b = &p_got->entries[i];
        ASSERT_EQ(entrydict(b), p_got) << i;
        ASSERT_EQ(bytesof(b->key, b->keylen + 1), bytesof(a->key, a->keylen + 1)) << i;
        ASSERT_EQ(bytesof(entryrepl(b), b->repllen + 1), bytesof(entryrepl(a), a->repllen + 1)) << i;
        ASSERT_EQ(bytesof(entryannot(b), entryannotlen(b)), bytesof(entryannot(a), entryannotlen(a))) << i;
        ASSERT_EQ(entryannotlen(b), entryannotlen(a)) << i;
    }
}

TEST(FastLoad, ThreadsLoadWhatOneThreadLoads)
{
    struct ST_CASE {
        const char *name;
        string oneline;  /* a line for the one-thread load */
        int presorted;
    };
    const ST_CASE cases[] = {
        {"sorted", "", 0},
        {"presorted", "", 1},
        {"a malformed line", "malformed line\n", 0},
        {"a read cut for its length", "cut\t" + string(1500, 'q') + "\n", 0},
        {"a line of a read and its newline", string(1023, 'w') + "\n", 0},
    };
    seedtestrand(5);
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        string file = bigdict((size_t)3 << 20, c.oneline);
        ST_MEMFILE f;
        memfile(&f, file);
        long reads = countlines(f.path);
        ASSERT_GT(reads, 0);
        /* a maximum of exactly the reads is the one-thread load of all */
        string wanterr;
        ST_DICT *want = loadwith(f.path, 1, c.presorted, (int)reads, &wanterr);
        ASSERT_NE(want, nullptr);
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            string err;
            ST_DICT *got = loadwith(f.path, threads, c.presorted, 0, &err);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(err, wanterr);
            expectsame(want, got);
        }
        memfileclose(&f);
    }
}

/* loadwith on p_threads threads, then indexed on as many. */
static ST_DICT *loadindexed(const char *p_path, int p_threads)
{
    ST_DICT *d = loadwith(p_path, p_threads, 0, 0, nullptr);
    if (d != nullptr) {
        g_opts.threads = p_threads;
        indexdict(d);
        resetopts();
    }
    return d;
}

/* The trie search of p_t in p_d finds what the binary searches find,
 * drawing alike, from seed p_seed. */
static void expectsamesearch(ST_DICT *p_d, const string &p_t, uint32_t p_seed)
{
    const unsigned char *u = (const unsigned char *)p_t.c_str();
    seedrand(p_seed);
    ST_ENTRY *want = searchref(p_d, u, (int)p_t.size());
    int wantnext = drawrand();
    seedrand(p_seed);
    ST_ENTRY *got = searchdict(p_d, u, (int)p_t.size());
    ASSERT_EQ(got, want) << p_t;
    ASSERT_EQ(drawrand(), wantnext) << p_t;
}

TEST(FastLoad, TrieIsTheSameOnAnyNumberOfThreads)
{
    seedtestrand(9);
    string file;
    for (int i = 0; i < 60000; i++)
        file += randkey("ab\x82\xA0\x83\x5C\x88\x9Fz", 1, 7) + "\tr" + std::to_string(i) + "\n";
    ST_MEMFILE f;
    memfile(&f, file);
    ST_DICT *one = loadindexed(f.path, 1);
    ST_DICT *many = loadindexed(f.path, 6);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    ASSERT_NE(one->trie, nullptr);
    ASSERT_NE(many->trie, nullptr);
    ASSERT_EQ(many->trie->size, one->trie->size);
    EXPECT_EQ(memcmp(many->trie->unit, one->trie->unit, (size_t)one->trie->size * sizeof(ST_UNIT)), 0);
    EXPECT_EQ(memcmp(many->trie->pair, one->trie->pair, TRIE_PAIRS * sizeof(ST_PAIR)), 0);

    /* and it finds what the binary searches find, drawing alike */
    for (int i = 0; i < 20000; i++) {
        string t = randkey("ab\x82\xA0\x83\x5C\x88\x9Fz", 1, 9);
        ASSERT_NO_FATAL_FAILURE(expectsamesearch(many, t, (uint32_t)i));
    }
    memfileclose(&f);
}

TEST(FastLoad, LargeFileReadInPartsGivesItsBytes)
{
    seedtestrand(2);
    string body;
    while (body.size() < ((size_t)5 << 20) + 12345)
        body += randkey("abc\r\n\t", 1, 64);
    struct ST_CASE {
        const char *name;
        string file;
        size_t want; /* bytes up to the first 0x1A */
    };
    const ST_CASE cases[] = {
        {"whole", body, body.size()},
        {"0x1A in the middle", body.substr(0, 3000001) + "\x1A" + body.substr(3000001), 3000001},
        {"0x1A in the last part", body + "\x1A" + "tail", body.size()},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        string path = writetemp(c.file);
        for (int threads : {1, 4}) {
            g_opts.threads = threads;
            size_t len = 0;
            int failed = -1;
            unsigned char *b = readwhole(path.c_str(), &len, &failed);
            resetopts();
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(len, c.want);
            EXPECT_EQ(b[len], 0);
            EXPECT_TRUE(memcmp(b, c.file.data(), len) == 0);
            free(b);
        }
        remove(path.c_str());
    }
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

/* Parts whose keys outgrow the trie build's heap blocks, and a load that
 * releases its scratch early. */
TEST(FastLoad, LargePartsSortAndSearchAsTheLiteralWay)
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
            string k = string(1, p.first) + randkey("0123456789abcdef\x9F", p.min, p.max);
            keys.push_back(k);
            file += k + "\tr" + std::to_string(i) + "\n";
            if (i % 4 == 0)
                file += k + "\ts" + std::to_string(i) + "\n";
        }
    }
    /* and small parts around them */
    for (int i = 0; i < 3000; i++)
        file += randkey("abxyz\x82\xA0", 1, 5) + "\tt\n";
    ST_MEMFILE f;
    memfile(&f, file);
    long reads = countlines(f.path);
    ST_DICT *want = loadwith(f.path, 1, 0, (int)reads, nullptr); /* read by read, one thread */
    ST_DICT *one = loadindexed(f.path, 1);
    ST_DICT *many = loadindexed(f.path, 8);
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
        for (const string &t : {k, k.substr(0, k.size() - 1 - below((unsigned)k.size() / 2)), k + "7z"})
            ASSERT_NO_FATAL_FAILURE(expectsamesearch(many, t, (uint32_t)i));
        ASSERT_NE(searchref(many, (const unsigned char *)k.c_str(), (int)k.size()), nullptr) << k;
    }
}
