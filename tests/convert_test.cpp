/*
 * The plain converter: longest-match replacement, the lead-byte rule,
 * NUL bytes and lone lead bytes, random choice among duplicates, and
 * output that grows far past the output area.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

using std::string;

/* Loads and indexes p_file, and makes it the active dictionary. */
static ST_DICT *activate(const string &p_file)
{
    ST_DICT *d = loadtemp(p_file);
    if (d != nullptr)
        indexdict(d);
    g_active = d;
    return d;
}

/* Builds, sorts and indexes a dictionary in memory (for replacements no
 * dictionary line can hold) and makes it the active one.  Never freed. */
static ST_DICT *activatepairs(const std::vector<std::pair<string, string>> &p_rules)
{
    size_t n = p_rules.size();
    ST_DICT *d = newdict(n);
    d->name = (char *)"memory";
    for (size_t i = 0; i < n; i++)
        fillentry(&d->entries[i], d, p_rules[i].first, p_rules[i].second);
    d->count = (int32_t)n;
    combsort(d->entries, (long)n, sizeof(ST_ENTRY), cmpkey);
    indexdict(d);
    g_active = d;
    return d;
}

/* Converts p_text into a fresh output area; gives the bytes left in it. */
static string conv(const string &p_text)
{
    static unsigned char out[OUT_AREA];
    int o = convplain(out, (const unsigned char *)p_text.c_str(), (int)p_text.size());
    EXPECT_GE(o, 0);
    return o < 0 ? string() : string((const char *)out, (size_t)o);
}

/* Converts p_text with standard output going to a file, writes the bytes
 * left in the area after what convplain wrote itself, and gives back all
 * of it as it reached standard output. */
static string convtostdout(const string &p_text, int *p_left)
{
    static unsigned char out[OUT_AREA];
    ST_CAPTURE c;
    capturebegin(&c, 1);
    int o = convplain(out, (const unsigned char *)p_text.c_str(), (int)p_text.size());
    if (o > 0)
        writeout(out, (size_t)o);
    flushout();
    *p_left = o;
    return captureend(&c);
}

struct ST_CONVCASE {
    const char *name;
    string file;
    string text;
    string want;
};

static const string KEYS_AB = "a\tX\nab\tY\n";

static const ST_CONVCASE s_conv[] = {
    {"longer key wins", KEYS_AB, "abc", "Yc"},
    {"shorter key when the longer fails", KEYS_AB, "ac", "Xc"},
    {"text shorter than the key", "ab\tY\n", "a", "a"},
    {"match after a failed start", "ab\tY\n", "aab", "aY"},
    {"empty dictionary changes nothing", "", "abc\x82\xa0\n", "abc\x82\xa0\n"},
    {"empty text", KEYS_AB, "", ""},
    {"newline converted as text", KEYS_AB, "a\n", "X\n"},
    {"no case folding", KEYS_AB, "AB", "AB"},
    {"empty replacement deletes", "del\t\n", "adelbdel", "ab"},
    {"replacements are not rescanned", "a\taa\n", "aa", "aaaa"},
    {"replacement not fed to another key", "a\tb\nb\tc\n", "ab", "bc"},
    {"leftmost match first", "ab\t1\nbc\t2\n", "abc", "1c"},
    /* ア is 0x83 0x41: its trail byte is never the key A */
    {"trail byte that is a letter", "A\tX\n", "\x83\x41", "\x83\x41"},
    {"letters around a two-byte character", "A\tX\n", "A\x83\x41" "A", "X\x83\x41X"},
    {"lead-byte ranges 0x81-0x9F and 0xE0-0xFC", "A\tX\n", "\x80" "A\x81" "A\x9f" "A\xa0" "A\xdf" "A\xe0" "A\xfc" "A\xfd" "A",
     "\x80" "X\x81" "A\x9f" "A\xa0" "X\xdf" "X\xe0" "A\xfc" "A\xfd" "X"},
    /* 表 is 0x95 0x5C */
    {"trail byte that is a backslash", "\\\tY\n", "\x95\x5c\\", "\x95\x5cY"},
    {"trail byte that is <", "<\tL\n", "\x83<<", "\x83<L"},
    {"trail byte that is a double quote", "\"\tQ\n", "\x81\"\"", "\x81\"Q"},
    /* あ is 0x82 0xA0 */
    {"two-byte key", "\x82\xa0\tA\n", "\x82\xa0x\x82\xa0", "AxA"},
    {"no key across a character boundary", "\xa0\x82\tQ\n", "\x82\xa0\x82\xa0", "\x82\xa0\x82\xa0"},
    {"scanning resumes right after a key ending in a lead byte", "b\x83\tZ\nA\tX\n", "b\x83" "AA", "ZXX"},
    {"NUL copied and conversion goes on", KEYS_AB, BYTES("a\0a\n"), BYTES("X\0X\n")},
    {"no match across a NUL", "ab\tY\n", BYTES("a\0b"), BYTES("a\0b")},
    {"lead byte takes a NUL with it", KEYS_AB, BYTES("\x83\0a"), BYTES("\x83\0X")},
    {"lead byte at the end copied alone", KEYS_AB, "a\x83", "X\x83"},
    {"lone lead byte", KEYS_AB, "\x83", "\x83"},
    {"control bytes and high bytes copied", KEYS_AB, "\x01\x7f\xa0\xfd\xff" "a", "\x01\x7f\xa0\xfd\xff" "X"},
};

TEST(Convert, PlainTable)
{
    for (const ST_CONVCASE &c : s_conv) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(activate(c.file), nullptr);
        ST_MODELRAND g = {1};
        seedrand(1);
        EXPECT_EQ(conv(c.text), c.want);
        /* none of these keys has duplicates: no draw */
        EXPECT_EQ(drawrand(), modeldraw(&g));
    }
}

TEST(Convert, DuplicatesDrawOncePerReplacement)
{
    struct ST_DUPCASE {
        const char *name;
        string file;
        string text;
        std::vector<string> run; /* replacements of "k" in sorted order */
    };
    static const ST_DUPCASE cases[] = {
        {"three replacements", "k\t1\nk\t2\nk\t3\nz\tZ\n", "kzkkxk\n", {"1", "2", "3"}},
        {"replacement equal to the key", "k\tk\nk\tk\n", "kkk", {"k", "k"}},
    };
    for (const ST_DUPCASE &c : cases) {
        for (uint32_t seed : {0u, 42u, 2147483647u}) {
            SCOPED_TRACE(string(c.name) + ", seed " + std::to_string(seed));
            ASSERT_NE(activate(c.file), nullptr);
            ST_MODELRAND g = {seed};
            string want;
            for (char ch : c.text) {
                if (ch == 'k')
                    want += c.run[c.run.size() - 1 - (size_t)modeldraw(&g) % c.run.size()];
                else if (ch == 'z')
                    want += "Z";
                else
                    want += ch;
            }
            seedrand(seed);
            EXPECT_EQ(conv(c.text), want);
            EXPECT_EQ(drawrand(), modeldraw(&g));
        }
    }
}

TEST(Convert, OutputPastTheAreaReachesStandardOutputInOrder)
{
    string big(100000, ' ');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)('A' + i % 23);
    string k1024(1024, 'k');
    struct ST_GROWCASE {
        const char *name;
        string text;
        string want;
    };
    const ST_GROWCASE cases[] = {
        {"exactly one area", string(32, 'a'), string(32768, 'k')},
        {"one byte past the area", string(32, 'a') + "b", string(32768, 'k') + "B"},
        {"two areas and a bit", string(70, 'a'), string(70 * 1024, 'k')},
        {"a replacement larger than the area", "bcb", "B" + big + "B"},
        {"large replacements in a row", "cac", big + k1024 + big},
    };
    activatepairs({{"a", k1024}, {"b", "B"}, {"c", big}});
    for (const ST_GROWCASE &c : cases) {
        SCOPED_TRACE(c.name);
        int left = -1;
        string got = convtostdout(c.text, &left);
        EXPECT_EQ(got.size(), c.want.size());
        EXPECT_TRUE(got == c.want);
        /* whatever is left for the caller fits the area */
        EXPECT_GE(left, 0);
        EXPECT_LE(left, (int)OUT_AREA);
    }
}
