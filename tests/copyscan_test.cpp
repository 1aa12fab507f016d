/*
 * The line reader's search for the bytes that end a read (sixteen at a
 * time, the last group masked at the read's end and at the area's), the
 * converter's copies of short pieces and standard output's CR LF copy,
 * all against the model.
 */
#include "common/common.h"
#include "harness.h"
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

using std::string;

/* Reads whose end falls at every offset of several sixteen-byte groups,
 * from areas and lines of many sizes, so that a group passes the read's
 * end, the line's room and the area's end in turn.  Each area is a block
 * of exactly its size: a sanitizer build sees a read past it. */
TEST(CopyScan, ReadsEndAtEveryOffset)
{
    char path[] = "/tmp/sorvik-copyscan-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    static const char stops[] = {'\n', '\r', '\x1A'};
    static const int areas[] = {17, 31, 32, 33, 47, 64, 100, 4096};
    static const int sizes[] = {2, 16, 17, 33, 50, 100};
    unsigned char line[100];
    seedtestrand(17);
    for (int at = 0; at < 70; at++) {
        for (char stop : stops) {
            /* plain bytes up to the stop, then a short tail with a CR LF */
            string in(at, 'a');
            for (int i = 0; i < at; i += 5)
                in[i] = (char)(0x80 + below(0x7F));
            in += stop;
            in += "bc\r\nd";
            for (int areasize : areas)
                for (int size : sizes) {
                    SCOPED_TRACE("stop " + std::to_string((int)stop) + " at " + std::to_string(at) + " area " +
                                 std::to_string(areasize) + " line " + std::to_string(size));
                    FILE *fp = fopen(path, "wb");
                    ASSERT_NE(fp, nullptr);
                    fwrite(in.data(), 1, in.size(), fp);
                    fclose(fp);
                    unsigned char *area = (unsigned char *)malloc((size_t)areasize);
                    ASSERT_NE(area, nullptr);
                    ST_STREAM s;
                    ASSERT_EQ(openstream(&s, path, area, areasize), 0);
                    std::vector<string> got;
                    int n;
                    while ((n = readline(&s, line, size)) > 0) {
                        ASSERT_LT(n, size);
                        ASSERT_EQ(line[n], 0);
                        got.push_back(string((const char *)line, (size_t)n));
                    }
                    closestream(&s);
                    free(area);
                    ASSERT_EQ(got, modelreads(modeltext(in), (size_t)size - 1));
                }
        }
    }
    unlink(path);
}

/* Replacements of every length from 0 to 40 bytes, between unchanged
 * runs of every length, written far past the output area: on one thread
 * and on several (where the area spills into a block). */
TEST(CopyScan, PiecesOfEveryLength)
{
    string dict;
    std::vector<string> keys;
    for (int len = 0; len <= 40; len++) {
        /* keys 0x88 0x40 + len, replacements of len distinct bytes */
        string key = string("\x88") + (char)(0x40 + len);
        string repl;
        for (int i = 0; i < len; i++)
            repl += (char)('A' + (len + i) % 26);
        dict += key + "\t" + repl + "\n";
        keys.push_back(key);
    }
    seedtestrand(3);
    string text;
    while (text.size() < 300000) {
        text += keys[below((unsigned)keys.size())];
        /* an unchanged run of 0 to 40 bytes, whole characters */
        int run = (int)below(41);
        for (int i = 0; i < run; i++)
            text += below(4) == 0 ? string("\x82\xA0") : string(1, (char)('a' + below(26)));
        if (below(30) == 0)
            text += "\n";
    }
    text += "\n";
    ST_MODELDICT model;
    modelfile(&model, dict);
    ST_MODELRAND g = {0};
    string want = modelplain(&MODEL_DEFAULTS, &model, text, &g);
    for (const char *threads : {"-j1", "-j4"}) {
        SCOPED_TRACE(threads);
        ST_RUN r = runsorvik({threads, "-f", "d.dic", "t.txt"}, "", {{"d.dic", dict}, {"t.txt", text}});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == want) << "output differs (" << r.out.size() << " bytes, want " << want.size() << ")";
    }
}

/* Newlines at every offset of several thirty-two-byte groups, written in
 * pieces of many lengths through standard output areas of many sizes:
 * the bytes are the model's, and the area goes out exactly where a byte
 * finds fewer than two bytes of room (a CR LF is never split), as the
 * writes of a full area always have. */
TEST(CopyScan, OutputNewlinesAtEveryOffset)
{
    static const int sizes[] = {2, 3, 17, 32, 33, 34, 35, 48, 64, 65, 100, 4096};
    static const int pieces[] = {1, 5, 31, 32, 33, 64, 97, 300};
    static unsigned char area[4096];
    resetopts();
    seedtestrand(29);
    for (int gap = 1; gap <= 70; gap += gap < 34 ? 1 : 9) {
        /* a newline every gap bytes, at a shifting phase; now and then two together */
        string in;
        for (int i = 0; i < 400; i++)
            in += (i + gap / 3) % gap == 0 || below(40) == 0 ? '\n' : (char)('a' + below(26));
        for (int size : sizes)
            for (int piece : pieces) {
                SCOPED_TRACE("gap " + std::to_string(gap) + " area " + std::to_string(size) + " piece " +
                             std::to_string(piece));
                ST_CAPTURE c;
                capturebegin(&c, 1);
                setoutbuf(area, size);
                /* the bytes already gone out after each piece, by the rule per byte */
                std::vector<size_t> want;
                std::vector<size_t> got;
                size_t gone = 0;
                size_t held = 0;
                for (size_t at = 0; at < in.size(); at += (size_t)piece) {
                    size_t n = in.size() - at < (size_t)piece ? in.size() - at : (size_t)piece;
                    for (size_t i = at; i < at + n; i++) {
                        if ((size_t)size - held < 2) {
                            gone += held;
                            held = 0;
                        }
                        held += in[i] == '\n' ? 2 : 1;
                    }
                    want.push_back(gone);
                    ASSERT_EQ(writeout((const unsigned char *)in.data() + at, n), 0);
                    got.push_back((size_t)lseek(1, 0, SEEK_CUR));
                }
                ASSERT_EQ(flushout(), 0);
                string out = captureend(&c);
                ASSERT_EQ(got, want);
                ASSERT_EQ(out, modelcrlf(in));
            }
    }
    setoutbuf(area, sizeof area);
}
