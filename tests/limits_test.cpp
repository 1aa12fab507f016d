/*
 * Limits, end to end: a dictionary of a million lines, a 10 MB line with
 * no newline, a key repeated 40,000 times, replacements that grow lines
 * far past the output area.  Data is generated here and the expected
 * bytes are computed independently of the filter's code (by hand or by
 * the reference model).
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

/* Small generator for test data (not the filter's). */
static unsigned s_gen = 12345;
static unsigned gen(unsigned p_n)
{
    s_gen = s_gen * 1103515245u + 12345u;
    return (s_gen >> 8) % p_n;
}

/*
 * Keys "w0" to "w999999", each replaced by the number in brackets, written
 * in a scrambled order.  A "w" followed by digits matches the longest
 * number of at most six digits without a leading zero ("w0" for a zero).
 */
TEST(Limits, MillionLineDictionary)
{
    const int n = 1000000;
    std::string dict;
    dict.reserve(18 * (size_t)n);
    char line[64];
    for (int i = 0; i < n; i++) {
        int v = (int)((long long)i * 7919 % n); /* 7919 is prime to 10^6: every number once */
        snprintf(line, sizeof line, "w%d\t[%d]\n", v, v);
        dict += line;
    }

    std::string in, want;
    for (int l = 0; l < 50; l++) {
        for (int t = 0; t < 40; t++) {
            std::string digits;
            unsigned nd = 1 + gen(8);
            for (unsigned d = 0; d < nd; d++)
                digits += (char)('0' + gen(10));
            in += "w" + digits + " ";
            size_t take = digits[0] == '0' ? 1 : (digits.size() < 6 ? digits.size() : 6);
            want += "[" + std::to_string(std::stoi(digits.substr(0, take))) + "]" + digits.substr(take) + " ";
        }
        in += "x\n";
        want += "x\n";
    }

    ST_RUN r = runsorvik({"-f", "big.dic"}, in, {{"big.dic", dict}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == modelcrlf(want)) << "output differs (" << r.out.size() << " bytes)";
}

/*
 * One line of 10 MB: it is read 16383 bytes at a time, and no key matches
 * across two reads.  A read that ends on a lead byte writes it alone; the
 * next read starts with its trail byte as a character of its own.
 */
TEST(Limits, TenMegabyteLine)
{
    const size_t size = 10u << 20;
    const std::string unit = "\x82\xa0" "ab"; /* あab: 4 bytes, so reads end at every offset */
    std::string body;
    body.reserve(size);
    while (body.size() < size)
        body += unit;
    body.resize(size);

    std::string text = body + "\n";
    const std::string dict = "\x82\xa0\tA\nab\tB\nba\tC\n";
    ST_MODELDICT model;
    modelfile(&model, dict);
    ST_MODELRAND g = {0};
    std::string want = modelplain(&MODEL_DEFAULTS, &model, text, &g);

    ST_RUN r = runsorvik({"-f", "d.dic"}, text, {{"d.dic", dict}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == want) << "output differs (" << r.out.size() << " bytes)";
}
/*
 * 40,000 entries for "k", replaced by their line numbers.  The file is in
 * key order, so the sort exchanges nothing and the run keeps file order;
 * a draw R picks the entry R mod 40000 before the last, so only the last
 * 32,768 can ever appear.
 */
TEST(Limits, KeyRepeatedFortyThousandTimes)
{
    const int dups = 40000;
    std::string dict = "a\tA\n";
    for (int i = 0; i < dups; i++)
        dict += "k\t<" + std::to_string(i) + ">\n";
    dict += "z\tZ\n";

    std::string in, want;
    ST_MODELRAND g = {20260};
    int lowest = dups;
    for (int l = 0; l < 100; l++) {
        for (int t = 0; t < 30; t++) {
            in += "k";
            int pick = dups - 1 - modeldraw(&g) % dups;
            if (pick < lowest)
                lowest = pick;
            want += "<" + std::to_string(pick) + ">";
        }
        in += " a z\n";
        want += " A Z\n";
    }
    /* 3000 draws come close to the boundary of what can be chosen */
    ASSERT_GE(lowest, dups - 32768);
    ASSERT_LT(lowest, dups - 32768 + 100);

    ST_RUN r = runsorvik({"-u20260", "-f", "dup.dic"}, in, {{"dup.dic", dict}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == modelcrlf(want)) << "output differs (" << r.out.size() << " bytes)";
}

/* Bytes "0" to "z" (no tab, no "#" that would make a read a comment),
 * varying with p_seed and position. */
static std::string filler(size_t p_n, unsigned p_seed)
{
    std::string s;
    for (size_t i = 0; i < p_n; i++)
        s += (char)('0' + (i * 7 + p_seed) % 75);
    return s;
}

/*
 * A dictionary line of 100 KB is read 1023 bytes at a time: the first
 * read makes an entry with a 1021-byte replacement, every later one lacks
 * a tab and is reported.  That replacement, and one of 1000 bytes, grow
 * lines of a few thousand keys to several megabytes: far past the output
 * area, written whole and in order.
 */
TEST(Limits, HundredKilobyteReplacements)
{
    std::string longline = "k\t" + filler(100 * 1024, 1);
    std::string rest = "m\t" + filler(1000, 2);
    std::string dict = longline + "\n" + rest + "\n";

    std::string wanterr;
    std::string krepl = longline.substr(2, 1021);
    for (size_t at = 1023; at < longline.size(); at += 1023)
        wanterr += ">> " + longline.substr(at, 1023) + "\r\n";
    std::string mrepl = rest.substr(2);

    std::string in, want;
    for (int l = 0; l < 6; l++) {
        int keys = 100 + l * 700;
        for (int t = 0; t < keys; t++) {
            bool k = gen(3) != 0;
            in += k ? "k" : "m";
            want += k ? krepl : mrepl;
        }
        in += ".\n";
        want += ".\n";
    }

    ST_RUN r = runsorvik({"-f", "long.dic"}, in, {{"long.dic", dict}});
    EXPECT_EQ(r.err, wanterr);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == modelcrlf(want)) << "output differs (" << r.out.size() << " bytes)";
}
