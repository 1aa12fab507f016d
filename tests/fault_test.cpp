/*
 * Faults that must never pass silently: failed reads, dictionaries on
 * pipes and FIFOs, closed standard descriptors, failed allocations, many
 * small loads under a memory limit, and the comb sort's gap-1 tail on
 * input that makes it long.  The fault-injection shims are preloaded into
 * the binary (faultshim.cpp).
 */
#include "common/common.h"
#include "dict/dict.h"
#include "harness.h"
#include "shellrun.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

using std::string;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#ifndef UNDER_ASAN
#define UNDER_ASAN 0
#endif

/* A small dictionary and a text it converts, and a large one (past the
 * loader's first read) holding the same entries. */
static const string DICT = "ab\tX\nde\tY\n# note\n";
static const string TEXT = "ab de\nxab\n";
static const string CONVERTED = "X Y\r\nxX\r\n";

static string bigdict(void)
{
    string d = DICT;
    char line[32];
    for (int i = 0; i < 12000; i++) {
        snprintf(line, sizeof line, "zz%05d\tq\n", i);
        d += line;
    }
    return d;
}

/* Preloads the read shim; a sanitizer build's runtime must then be told
 * that it does not come first. */
static std::vector<string> readfault(const string &p_path, long p_after)
{
    if (UNDER_ASAN) {
        const char *o = getenv("ASAN_OPTIONS");
        string opts = string(o != nullptr ? o : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", opts.c_str(), 1);
    }
    return {string("LD_PRELOAD=") + SORVIK_READSHIM, "SORVIK_FAULT_READ_PATH=" + p_path,
            "SORVIK_FAULT_READ_AFTER=" + std::to_string(p_after)};
}

/* ---- failed reads ---- */

TEST(Fault, ReadFailingAfterNBytes)
{
    string text;
    for (int i = 0; i < 4000; i++)
        text += i % 7 == 0 ? "ab de ab\r\n" : "xab de\n";
    string dict = DICT;
    for (int i = 0; i < 300; i++)
        dict += "k" + std::to_string(i) + "\tv\n";
    struct ST_CASE {
        const char *name;
        std::vector<string> args;
        const char *target; /* the file whose reads fail, "-" for standard input */
        string err;         /* the message when they do */
    };
    const ST_CASE cases[] = {
        {"input file", {"-f", "a.dic", "a.txt"}, "a.txt", "a.txt: Input/output error\r\n"},
        {"input file, HTML mode", {"-h", "-f", "a.dic", "a.txt"}, "a.txt", "a.txt: Input/output error\r\n"},
        {"first of two input files", {"-f", "a.dic", "a.txt", "b.txt"}, "a.txt", "a.txt: Input/output error\r\n"},
        {"standard input", {"-f", "a.dic"}, "-", "read: Input/output error\r\n"},
        {"dictionary", {"-f", "a.dic", "a.txt"}, "a.dic", "sorvik: a.dic: Input/output error\r\n"},
        {"dictionary, maximum entries", {"-200", "-f", "a.dic", "a.txt"}, "a.dic", "sorvik: a.dic: Input/output error\r\n"},
    };
    for (const ST_CASE &c : cases) {
        bool isdict = strcmp(c.target, "a.dic") == 0;
        long size = (long)(isdict ? dict.size() : text.size());
        for (long n : {0L, 1L, 100L, 16383L, 16384L, 16385L, 30000L, size - 1, size, size + 1}) {
            if (n > size + 1)
                continue;
            SCOPED_TRACE(string(c.name) + ", failing after " + std::to_string(n) + " bytes");
            bool stdin_ = strcmp(c.target, "-") == 0;
            string path = stdin_ ? "-" : string("@/") + c.target;
            ST_RUN got = runsorvik(c.args, stdin_ ? text : "",
                                   {{"a.dic", dict}, {"a.txt", text}, {"b.txt", TEXT}}, readfault(path, n));
            if (n > size) {
                ST_RUN want = runsorvik(c.args, stdin_ ? text : "", {{"a.dic", dict}, {"a.txt", text}, {"b.txt", TEXT}});
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.err, "");
                EXPECT_EQ(got.out, want.out);
                continue;
            }
            EXPECT_EQ(got.status, 255);
            EXPECT_EQ(got.err, c.err);
            if (isdict) {
                EXPECT_EQ(got.out, "");
                continue;
            }
            /* what was read before the failure is converted and written */
            string cut = text.substr(0, (size_t)n);
            ST_RUN want = runsorvik(c.args, stdin_ ? cut : "", {{"a.dic", dict}, {"a.txt", stdin_ ? text : cut}, {"b.txt", TEXT}});
            ASSERT_EQ(want.status, 0);
            EXPECT_EQ(got.out, want.out);
        }
    }
}

TEST(Fault, UnreadableInputs)
{
    struct ST_CASE {
        const char *name;
        std::vector<string> args;
        string out;
        string err;
    };
    const ST_CASE cases[] = {
        {"/proc/self/mem as input", {"-f", "a.dic", "/proc/self/mem"}, "", "/proc/self/mem: Input/output error\r\n"},
        {"the next file is still read", {"-f", "a.dic", "/proc/self/mem", "t.txt"}, CONVERTED,
         "/proc/self/mem: Input/output error\r\n"},
        {"/proc/self/mem as dictionary", {"-f", "/proc/self/mem", "t.txt"}, "",
         "sorvik: /proc/self/mem: Input/output error\r\n"},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, "", {{"a.dic", DICT}, {"t.txt", TEXT}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
    }
    SCOPED_TRACE("standard input a directory");
    ST_RUN r = runshell("\"$BIN\" -f a.dic < .", {{"a.dic", DICT}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "read: Is a directory\r\n");
    EXPECT_EQ(r.status, 255);
}

/* ---- dictionaries that can be read only once ---- */

TEST(Fault, DictionaryOnAPipeOrFifoLoadsWhole)
{
    struct ST_CASE {
        const char *name;
        const char *script;
    };
    static const ST_CASE cases[] = {
        {"pipe as /dev/stdin", "cat a.dic | \"$BIN\" -f /dev/stdin t.txt"},
        {"process substitution", "\"$BIN\" -f <(cat a.dic) t.txt"},
        {"large dictionary on a pipe", "cat big.dic | \"$BIN\" -f /dev/stdin t.txt"},
        {"FIFO with one writer", "mkfifo f.dic; cat big.dic > f.dic & timeout 60 \"$BIN\" -f f.dic t.txt"},
        {"FIFO, maximum entries", "mkfifo f.dic; cat a.dic > f.dic & timeout 60 \"$BIN\" -2 -f f.dic t.txt"},
        {"FIFO, presorted", "mkfifo f.dic; cat a.dic > f.dic & timeout 60 \"$BIN\" -s -f f.dic t.txt"},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runshell(c.script, {{"a.dic", DICT}, {"big.dic", bigdict()}, {"t.txt", TEXT}});
        EXPECT_EQ(r.out, CONVERTED);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

/* ---- the encoding check on a stream still open ---- */

TEST(Fault, EncodingVerdictOnAPipeComesOnceItsWindowIsRead)
{
    /* 96,000 bytes of UTF-8 (東京都庁舎<TAB>国際会議場 again and again)
     * written into a FIFO that stays open: the verdict is written once
     * the first 64 KiB are read, not at the end of the input */
    string u8;
    for (int i = 0; i < 3000; i++)
        u8 += "\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd\xe5\xba\x81\xe8\x88\x8e\t"
              "\xe5\x9b\xbd\xe9\x9a\x9b\xe4\xbc\x9a\xe8\xad\xb0\xe5\xa0\xb4\n";
    const char *script =
        "mkfifo in; \"$BIN\" -f a.dic < in > out 2> err & pid=$!; exec 3> in; cat u8.txt >&3; "
        "for i in $(seq 600); do [ -s err ] && break; sleep 0.1; done; cat err; "
        "exec 3>&-; wait $pid; echo \"status $?\"";
    ST_RUN r = runshell(script, {{"a.dic", DICT}, {"u8.txt", u8}});
    EXPECT_EQ(r.out, "sorvik: standard input: UTF-8 text in a Shift_JIS run; use -U\r\nstatus 255\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/* ---- closed standard descriptors ---- */

TEST(Fault, ClosedStandardDescriptorsStayClosedToFiles)
{
    struct ST_CASE {
        const char *name;
        const char *script;
        string out;
        string err;
        int status;
    };
    /* a closed descriptor is held by /dev/null opened the other way, so
     * reading closed input or writing closed output fails and says so */
    const ST_CASE cases[] = {
        /* a dictionary on descriptor 0 would be read on as the text */
        {"standard input closed", "\"$BIN\" -3 -f big.dic <&-", "", "read: Bad file descriptor\r\n", 255},
        {"standard input closed, default dictionary", "SORVIK=big.dic \"$BIN\" -3 <&-", "",
         "read: Bad file descriptor\r\n", 255},
        /* an input file on descriptor 1 would be written to */
        {"standard output closed", "\"$BIN\" -f a.dic t.txt >&-", "", "write: Bad file descriptor\r\n", 255},
        {"standard output closed, empty input: nothing lost", "\"$BIN\" -f a.dic </dev/null >&-", "", "", 0},
        {"standard error closed", "\"$BIN\" -f big.dic t.txt 2>&-", CONVERTED, "", 0},
        {"all three closed: the status still says so", "\"$BIN\" -f big.dic t.txt <&- >&- 2>&-", "", "", 255},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runshell(c.script, {{"a.dic", DICT}, {"big.dic", bigdict()}, {"t.txt", TEXT}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

/* ---- memory ---- */

TEST(Fault, ThousandsOfOneLineDictionariesUnderAMemoryLimit)
{
    if (UNDER_ASAN)
        GTEST_SKIP() << "the sanitizer runtime reserves more address space than the limit allows";
    string script = "ulimit -v 1000000 && SORVIK=one.dic \"$BIN\" -" + string(3000, 'd') + " t.txt";
    ST_RUN r = runshell(script, {{"one.dic", "ab\tX\n"}, {"t.txt", "ab\n"}});
    EXPECT_EQ(r.out, "X\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/* ---- failed allocations ---- */

TEST(Fault, EveryAllocationFailureEndsCleanly)
{
#ifndef SORVIK_ALLOCSHIM
    GTEST_SKIP() << "the allocation shim would displace the sanitizer's allocator: not built here";
#else
    string count = writetemp("");
    const std::vector<string> args = {"-u5", "-f", "a.dic", "-f", "b.dic", "t.txt"};
    const std::vector<ST_FILE> files = {
        {"a.dic", DICT + "ab\tZ\nb\tB\n"}, {"b.dic", "de\tW\nab\tV\n"}, {"t.txt", TEXT + TEXT + TEXT}};
    ST_RUN full = runsorvik(args, "", files,
                            {string("LD_PRELOAD=") + SORVIK_ALLOCSHIM, "SORVIK_FAULT_COUNT_FILE=" + count});
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(full.err, "");
    FILE *fp = fopen(count.c_str(), "r");
    long total = 0;
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(fscanf(fp, "%ld", &total), 1);
    fclose(fp);
    unlink(count.c_str());
    ASSERT_GT(total, 5);
    /* one failure, and two in a row (a failed allocation's fallback may
     * allocate again) */
    for (long runlen = 1; runlen <= 2; runlen++) {
        for (long n = 1; n <= total + 1; n++) {
            SCOPED_TRACE("allocations " + std::to_string(n) + " to " + std::to_string(n + runlen - 1) + " fail");
            ST_RUN r = runsorvik(args, "", files,
                                 {string("LD_PRELOAD=") + SORVIK_ALLOCSHIM, "SORVIK_FAULT_MALLOC=" + std::to_string(n),
                                  "SORVIK_FAULT_MALLOC_RUN=" + std::to_string(runlen)});
            if (r.status == 0) {
                EXPECT_EQ(r.out, full.out);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(r.err, "malloc: Cannot allocate memory\r\n");
                EXPECT_EQ(full.out.compare(0, r.out.size(), r.out), 0) << "output not a prefix";
            }
        }
    }
#endif
}

/* ---- the comb sort's gap-1 tail ---- */

/* Keys cycling through p_cycle p_rounds times, tagged with their place. */
static std::vector<std::pair<string, int>> cyclekeys(const std::vector<string> &p_cycle, int p_rounds)
{
    std::vector<std::pair<string, int>> v;
    for (int r = 0; r < p_rounds; r++)
        for (const string &k : p_cycle)
            v.push_back({k, (int)v.size()});
    return v;
}

TEST(Fault, CombSortLongGapOneTailKeepsTheLiteralOrder)
{
    struct ST_CASE {
        const char *name;
        std::vector<std::pair<string, int>> v;
        long mintail; /* gap-1 passes the literal sort makes at least */
    };
    std::vector<std::pair<string, int>> few;
    ST_MODELRAND g = {99};
    for (int i = 0; i < 6000; i++)
        few.push_back({string(1, (char)('a' + modeldraw(&g) % 3)), i});
    std::vector<std::pair<string, int>> down;
    for (int i = 0; i < 3000; i++)
        down.push_back({std::to_string(100000 - i / 2), i});
    const ST_CASE cases[] = {
        {"two keys alternating, 11040", cyclekeys({"a", "b"}, 5520), 3000},
        {"three keys cycling, 6084", cyclekeys({"a", "b", "c"}, 2028), 2000},
        {"two-byte keys alternating, 9654", cyclekeys({"\x82\xa0", "\x81\x40"}, 4827), 3000},
        {"random among three keys", few, 1},
        {"descending pairs", down, 1},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<string, int>> want = c.v;
        ASSERT_GE(modelcombsort(&want, 1), c.mintail);
        std::vector<std::pair<string, int>> quick = c.v;
        modelcombsort(&quick, 0);
        ASSERT_EQ(quick, want);
        std::vector<ST_ENTRY> a(c.v.size());
        for (size_t i = 0; i < c.v.size(); i++) {
            memset(&a[i], 0, sizeof a[i]);
            a[i].key = (unsigned char *)c.v[i].first.c_str();
            a[i].keylen = (int32_t)c.v[i].first.size();
            a[i].repllen = c.v[i].second;
        }
        std::vector<ST_ENTRY> b = a;
        ASSERT_EQ(combsort(a.data(), (long)a.size(), sizeof(ST_ENTRY), cmpkey), 0);
        ASSERT_EQ(sortentries(b.data(), (long)b.size()), 0);
        for (size_t i = 0; i < want.size(); i++) {
            ASSERT_EQ(a[i].repllen, want[i].second) << "combsort at " << i;
            ASSERT_EQ(b[i].repllen, want[i].second) << "sortentries at " << i;
        }
    }
}

/*
 * -dkno repeated p_rounds times over four two-entry dictionaries, against
 * one presorted dictionary holding the same entries in the reference
 * order: seeded runs pick the same duplicates only if the merged order is
 * exactly the reference's.
 */
static void checkmerged(int p_rounds, bool p_literaltail)
{
    static const char *const letters = "dkno";
    std::vector<std::pair<string, int>> v = cyclekeys({"a", "b", "a", "b", "a", "b", "a", "b"}, p_rounds);
    modelcombsort(&v, p_literaltail ? 1 : 0);
    string ordered;
    for (const auto &e : v)
        ordered += e.first + "\t" + letters[(e.second % 8) / 2] + (e.first == "a" ? "" : "B") + "\n";
    string text;
    for (int i = 0; i < 300; i++)
        text += "ab";
    text += "\n";
    std::vector<ST_FILE> files = {{"d.dic", "a\td\nb\tdB\n"}, {"k.dic", "a\tk\nb\tkB\n"}, {"n.dic", "a\tn\nb\tnB\n"},
                                  {"o.dic", "a\to\nb\toB\n"}, {"ordered.dic", ordered}, {"t.txt", text}};
    ST_RUN merged = runshell("a=(); for ((i = 0; i < " + std::to_string(p_rounds) +
                                 "; i++)); do a+=(-dkno); done; SORVIK=d.dic WENDLE=k.dic TOLVA=n.dic GAMMET=o.dic "
                                 "timeout 120 \"$BIN\" -u7 \"${a[@]}\" t.txt",
                             files);
    ST_RUN want = runshell("\"$BIN\" -u7 -s -f ordered.dic t.txt", files);
    EXPECT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err, "");
    ASSERT_EQ(want.status, 0);
    EXPECT_EQ(merged.out, want.out);
    EXPECT_NE(merged.out, modelcrlf(text)); /* something was replaced */
}

TEST(Fault, MergedDuplicatesFollowTheLiteralCombSort)
{
    {
        SCOPED_TRACE("1380 rounds: 11040 entries, a long gap-1 tail");
        checkmerged(1380, true);
    }
    {
        SCOPED_TRACE("25000 rounds of -dkno");
        checkmerged(25000, false);
    }
    /* the same key sequence as one two-entry dictionary loaded 123,404
     * times: the literal sort makes 28,956 passes at gap 1 */
    SCOPED_TRACE("30851 rounds of -dkno: 246808 entries");
    checkmerged(30851, false);
}
