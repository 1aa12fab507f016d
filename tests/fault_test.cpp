/*
 * Faults that must never pass silently: failed reads, dictionaries on
 * pipes and FIFOs, closed standard descriptors, failed allocations, many
 * small loads under a memory limit, the comb sort's gap-1 tail on
 * input that makes it long, and the sort of long keys on a small
 * stack.  The fault-injection shims are preloaded into the binary
 * (faultshim.cpp).
 */
#include "common/common.h"
#include "dict/dict.h"
#include "harness.h"
#include "shellrun.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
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
#if defined(__SANITIZE_THREAD__)
#define UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_TSAN 1
#endif
#endif
#ifndef UNDER_TSAN
#define UNDER_TSAN 0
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

/* ---- writes that make no progress ---- */

TEST(Fault, WriteReturningZeroEndsTheRun)
{
    string text;
    for (int i = 0; i < 30000; i++)
        text += "ab de xab\n";
    struct ST_CASE {
        const char *name;
        std::vector<string> args;
    };
    const ST_CASE cases[] = {
        {"one thread", {"-j1", "-f", "a.dic", "a.txt"}},
        {"eight threads", {"-j8", "-f", "a.dic", "a.txt"}},
        {"HTML mode, eight threads", {"-j8", "-h", "-r", "-f", "a.dic", "a.txt"}},
        {"standard input", {"-f", "a.dic"}},
    };
    for (const ST_CASE &c : cases) {
        ST_RUN full = runsorvik(c.args, text, {{"a.dic", DICT}, {"a.txt", text}});
        ASSERT_EQ(full.status, 0);
        for (long n : {0L, 1L, 16383L, 100000L}) {
            SCOPED_TRACE(string(c.name) + ", writes return 0 after " + std::to_string(n) + " bytes");
            std::vector<string> env = readfault("", 0);
            env.push_back("SORVIK_FAULT_WRITE_ZERO=" + std::to_string(n));
            string script = "timeout 60 \"$BIN\"";
            for (const string &a : c.args)
                script += " " + a;
            ST_RUN r = runshell(script + " < a.txt", {{"a.dic", DICT}, {"a.txt", text}}, env);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "write: Input/output error\r\n");
            EXPECT_EQ(r.out.size(), (size_t)n);
            EXPECT_EQ(full.out.compare(0, r.out.size(), r.out), 0) << "output not a prefix";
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
    if (UNDER_ASAN || UNDER_TSAN)
        GTEST_SKIP() << "the sanitizer runtime reserves more address space than the limit allows";
    string script = "ulimit -v 1000000 && SORVIK=one.dic \"$BIN\" -" + string(3000, 'd') + " t.txt";
    ST_RUN r = runshell(script, {{"one.dic", "ab\tX\n"}, {"t.txt", "ab\n"}});
    EXPECT_EQ(r.out, "X\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/* The run under `ulimit -v p_kib`, in a folder holding p_files. */
static ST_RUN underlimit(long p_kib, const string &p_args, const std::vector<ST_FILE> &p_files)
{
    return runshell("ulimit -v " + std::to_string(p_kib) + " && \"$BIN\" " + p_args, p_files);
}

TEST(Fault, LoadOnEightThreadsConvertsWhereOneThreadDoes)
{
    if (UNDER_ASAN || UNDER_TSAN)
        GTEST_SKIP() << "the sanitizer runtime reserves more address space than the limit allows";
    /* past the size that the load parses on several threads, and with
     * entries and sort keys that take more than a thread's stack */
    string dict = DICT;
    char line[32];
    for (int i = 0; i < 400000; i++) {
        snprintf(line, sizeof line, "w%06d\t%d\n", (int)((i * 7919L) % 400000), i % 10);
        dict += line;
    }
    string text = TEXT + "w000001 w149999\n";
    const std::vector<ST_FILE> files = {{"a.dic", dict}, {"t.txt", text}};
    ST_RUN want = runsorvik({"-j1", "-f", "a.dic", "t.txt"}, "", files);
    ASSERT_EQ(want.status, 0);
    ASSERT_EQ(want.err, "");
    /* the least limit, to 500 KiB, at which one thread converts */
    long lo = 1000, hi = 400000;
    ASSERT_EQ(underlimit(hi, "-j1 -f a.dic t.txt", files).status, 0);
    while (hi - lo > 500) {
        long mid = (lo + hi) / 2;
        if (underlimit(mid, "-j1 -f a.dic t.txt", files).status == 0)
            hi = mid;
        else
            lo = mid;
    }
    for (const char *args : {"-j8 -f a.dic t.txt", "-f a.dic -j8 t.txt", "-f a.dic t.txt"}) {
        SCOPED_TRACE(string(args) + " under ulimit -v " + std::to_string(hi));
        ST_RUN r = underlimit(hi, args, files);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
    }
}

/* ---- failed allocations ---- */

#ifdef SORVIK_ALLOCSHIM
/* The count the shim wrote into the file p_path, which goes; -1 when
 * there is none. */
static long readcount(const string &p_path)
{
    long total = -1;
    FILE *fp = fopen(p_path.c_str(), "r");
    if (fp != nullptr) {
        if (fscanf(fp, "%ld", &total) != 1)
            total = -1;
        fclose(fp);
    }
    unlink(p_path.c_str());
    return total;
}
#endif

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
    long total = readcount(count);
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

#ifdef SORVIK_ALLOCSHIM
/* The allocations a run with p_args makes, counted by the shim. */
static long allocount(const std::vector<string> &p_args, const std::vector<ST_FILE> &p_files)
{
    string count = writetemp("");
    ST_RUN r = runsorvik(p_args, "", p_files,
                         {string("LD_PRELOAD=") + SORVIK_ALLOCSHIM, "SORVIK_FAULT_COUNT_FILE=" + count});
    EXPECT_EQ(r.status, 0);
    return readcount(count);
}
#endif

TEST(Fault, LoadTakesTheRunsThreadsWhereverJStands)
{
#ifndef SORVIK_ALLOCSHIM
    GTEST_SKIP() << "the allocation shim would displace the sanitizer's allocator: not built here";
#else
    /* a load on one thread allocates nothing for threads: a -j1 after
     * the dictionary must keep it so */
    string dict = bigdict();
    while (dict.size() < (2u << 20))
        dict += bigdict();
    const std::vector<ST_FILE> files = {{"a.dic", dict}, {"t.txt", TEXT}};
    long one = allocount({"-j1", "-f", "a.dic", "t.txt"}, files);
    ASSERT_GT(one, 0);
    EXPECT_EQ(allocount({"-f", "a.dic", "-j1", "t.txt"}, files), one);
    EXPECT_EQ(allocount({"-j4", "-f", "a.dic", "t.txt", "-j1"}, files), one);
    EXPECT_NE(allocount({"-f", "a.dic", "-j4", "t.txt"}, files), one);
#endif
}

/* ---- many small files ---- */

/* p_n small files, some holding nothing, some a few lines, with a large
 * one at each place p_large names; a dictionary with duplicates, so that
 * every file's draws go on from the one before. */
static std::vector<ST_FILE> smallfiles(int p_n, const std::vector<int> &p_large, std::vector<string> *p_names)
{
    std::vector<ST_FILE> files = {{"d.dic", "ab\tX\nab\tZ\nab\tW\nde\tY\nde\tV\n<\t&\n"}};
    string big;
    for (int i = 0; big.size() < 700000; i++)
        big += i % 3 == 0 ? "<p title=\"ab\">ab de</p>\n" : "xab de ab <b>de</b>\r\n";
    for (int i = 0; i < p_n; i++) {
        string name = "f" + std::to_string(i) + ".txt";
        string text = string("ab de\n", (size_t)(i % 7));
        if (std::find(p_large.begin(), p_large.end(), i) != p_large.end())
            text = big.substr((size_t)i % 11);
        files.push_back({name, text});
        p_names->push_back(name);
    }
    return files;
}

TEST(Fault, ManySmallFilesAmongLargeOnesMatchOneThread)
{
    std::vector<string> names;
    std::vector<ST_FILE> files = smallfiles(1000, {3, 4, 500, 999}, &names);
    for (const char *mode : {"", "-h"}) {
        SCOPED_TRACE(string("mode ") + mode);
        std::vector<string> args = {"-u17", "-f", "d.dic"};
        if (*mode)
            args.insert(args.begin(), mode);
        args.insert(args.end(), names.begin(), names.end());
        std::vector<string> one = args;
        one.insert(one.begin(), "-j1");
        ST_RUN want = runsorvik(one, "", files);
        ASSERT_EQ(want.status, 0);
        ASSERT_EQ(want.err, "");
        ASSERT_GT(want.out.size(), 4 * 500000u);
        for (const char *j : {"", "-j2", "-j8", "-j64"}) {
            SCOPED_TRACE(string("threads ") + j);
            std::vector<string> a = args;
            if (*j)
                a.insert(a.begin(), j);
            ST_RUN got = runsorvik(a, "", files);
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.err, "");
            EXPECT_TRUE(got.out == want.out);
        }
    }
}

TEST(Fault, SmallFilesStartNoThreads)
{
#ifndef SORVIK_ALLOCSHIM
    GTEST_SKIP() << "the allocation shim would displace the sanitizer's allocator: not built here";
#else
    /* blocks for threads are allocated only where threads win */
    std::vector<string> names;
    std::vector<ST_FILE> files = smallfiles(200, {}, &names);
    for (const char *mode : {"", "-h"}) {
        SCOPED_TRACE(string("mode ") + mode);
        std::vector<string> args = {"-u17", "-f", "d.dic"};
        if (*mode)
            args.insert(args.begin(), mode);
        args.insert(args.end(), names.begin(), names.end());
        std::vector<string> one = args;
        one.insert(one.begin(), "-j1");
        long want = allocount(one, files);
        ASSERT_GT(want, 0);
        for (const char *j : {"-j2", "-j8", "-j64"}) {
            SCOPED_TRACE(j);
            std::vector<string> a = args;
            a.insert(a.begin(), j);
            EXPECT_EQ(allocount(a, files), want);
        }
    }
#endif
}

#ifdef SORVIK_ALLOCSHIM
/* A small lexicon in EUC-JP and a learned-key file, for sorvik-mkdict. */
static std::vector<ST_FILE> mklexicon(void)
{
    const string rows = "東京,1,1,3000,名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー\n"
                        "上手,1,1,4000,名詞,形容動詞語幹,*,*,*,*,上手,ジョウズ,ジョーズ\n"
                        "上手,1,1,3000,名詞,一般,*,*,*,*,上手,ウワテ,ウワテ\n"
                        "短い,1,1\n"
                        "茶,1,1,5000,名詞,一般,*,*,*,*,茶,チャ,チャ\n";
    iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    string euc(rows.size() * 2, '\0');
    char *in = (char *)rows.data();
    size_t inleft = rows.size();
    char *o = &euc[0];
    size_t oleft = euc.size();
    EXPECT_NE(iconv(cd, &in, &inleft, &o, &oleft), (size_t)-1);
    iconv_close(cd);
    euc.resize(euc.size() - oleft);
    return {{"a.csv", euc}, {"b.csv", euc}, {"l.tsv", "の中\tのなか\n"}};
}
#endif

TEST(Fault, MkdictAllocationFailureEndsWithItsMessage)
{
#ifndef SORVIK_ALLOCSHIM
    GTEST_SKIP() << "the allocation shim would displace the sanitizer's allocator: not built here";
#else
    std::vector<ST_FILE> files = mklexicon();
    string count = writetemp("");
    /* the shim and its setting go to sorvik-mkdict alone: the shell's and
     * the set-up commands' allocations are not counted or failed */
    const string shim = string("LD_PRELOAD=") + SORVIK_ALLOCSHIM;
    auto run = [&](const string &p_setting) {
        return "mkdir lex && mv a.csv b.csv lex && " + shim + " " + p_setting + " \"" SORVIK_MKDICT_BIN
               "\" -L l.tsv lex";
    };
    ST_RUN full = runshell(run("SORVIK_FAULT_COUNT_FILE=" + count), files);
    ASSERT_EQ(full.status, 0);
    ASSERT_NE(full.out, "");
    long total = readcount(count);
    ASSERT_GT(total, 10);
    /* every one of the first allocations (the set-up's), then a sample
     * spread over the rest */
    std::vector<long> at;
    for (long n = 1; n <= total; n += n < 200 ? 1 : total / 150 + 1)
        at.push_back(n);
    at.push_back(total);
    for (long n : at) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
        ST_RUN r = runshell(run("SORVIK_FAULT_MALLOC=" + std::to_string(n)), files);
        if (r.status == 0) {
            EXPECT_EQ(r.out, full.out);
            EXPECT_EQ(r.err, full.err);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        /* the lines about the lexicon that came before, then one message
         * that names the lack of memory, a file's path before it or not */
        size_t last = r.err.rfind('\n', r.err.size() - 2);
        string msg = r.err.substr(last == string::npos ? 0 : last + 1);
        EXPECT_EQ(full.err.compare(0, r.err.size() - msg.size(), r.err, 0, r.err.size() - msg.size()), 0);
        EXPECT_EQ(msg.compare(0, 15, "sorvik-mkdict: "), 0) << msg;
        const string nomem = ": Cannot allocate memory\n";
        EXPECT_TRUE(msg.size() > nomem.size() && msg.compare(msg.size() - nomem.size(), nomem.size(), nomem) == 0)
            << msg;
        EXPECT_EQ(full.out.compare(0, r.out.size(), r.out), 0) << "output not a prefix";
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

/* ---- a small stack ---- */

/* Key p_i of p_bits bytes over "ab" after p_prefix: every p_i its own. */
static string spelledkey(const string &p_prefix, int p_i, int p_bits)
{
    string k = p_prefix;
    for (int b = p_bits - 1; b >= 0; b--)
        k += (p_i >> b) & 1 ? 'b' : 'a';
    return k;
}

TEST(Fault, SortOfKeysSharingLongBeginningsRunsOnASmallStack)
{
    /* the radix sort goes a byte deeper for every shared byte: 140 of
     * them must not take 140 frames of the stack, on one thread or on
     * the load's */
    struct ST_CASE {
        const char *name;
        int keys;
        int bits;     /* bytes after the shared beginning */
        int prefixes; /* shared beginnings of 140 bytes */
        const char *threads;
    };
    static const ST_CASE cases[] = {
        {"64 keys of 146 bytes sharing 140", 64, 6, 1, "-j1"},
        {"40000 keys sharing one of two beginnings, on threads", 40000, 16, 2, "-j8"},
        {"the same on the default threads", 40000, 16, 2, "-u1"},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        const string prefix[2] = {string(140, 'p'), string(140, 'q')};
        string dict, text, want;
        for (int i = c.keys; i-- > 0;) {
            string k = spelledkey(prefix[i % c.prefixes], i, c.bits);
            dict += k + "\tr" + std::to_string(i) + "\n";
            if (i % 7 == 0) {
                text += k + "\n";
                want += "r" + std::to_string(i) + "\r\n";
            }
        }
        ST_RUN r = runshell(string("ulimit -s 256 && \"$BIN\" ") + c.threads + " -f long.dic t.txt",
                            {{"long.dic", dict}, {"t.txt", text}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want);
    }
}
