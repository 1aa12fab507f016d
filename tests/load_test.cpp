/*
 * Dictionary loading: the line format, the capacity and maximum-entries
 * rules, presorted loading, the text-stream rules of dictionary files,
 * the 1023-byte reads and countlines.
 */
#include "common/common.h"
#include "dict/dict.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using std::string;

// Writes small dictionary files, loads them with standard error captured, and compares entries,
// messages and line counts with tables of expected values. A loading test resets the global
// settings before it sets the ones a case needs, because the loader takes its limit and its
// presorted flag from there. checkentries then compares the loaded dictionary with the expected
// entries in their final order, text bytes and terminators included. Failing loads are expected to
// give null and one exact message, and countlines is tested by itself on the same 1023-byte read
// rule.
static string bytes(const unsigned char *p, int n)
{
    return string((const char *)p, (size_t)n);
}

/* Checks every field of d's entries against p_want, in order, and the
 * text block layout: key, replacement and annotation back to back. */
static void checkentries(const ST_DICT *d, const std::vector<ST_MODELENTRY> &p_want)
{
    // The count is asserted before the loop, which indexes the entries by the size of p_want. A
    // failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(d->count, (int)p_want.size());
    EXPECT_EQ(d->reserved, 0);
    // The entries are expected directly behind the dictionary's header, in the same block.
    EXPECT_EQ((const void *)d->entries, (const void *)(d + 1));
    // The loader is expected to leave the index tables at zero; bucketstart has one slot more than
    // there are byte values, hence the separate check of slot 256.
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(d->bucketstart[c], 0);
        EXPECT_EQ(d->shortest[c], 0);
    }
    EXPECT_EQ(d->bucketstart[256], 0);
    for (size_t i = 0; i < p_want.size(); i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const ST_ENTRY &e = d->entries[i];
        const ST_MODELENTRY &w = p_want[i];
        EXPECT_EQ(entrydict(&e), d);
        // The lengths are asserted, not just expected, because the next lines read that many bytes
        // and the one after them.
        ASSERT_EQ(e.keylen, (int)w.key.size());
        EXPECT_EQ(bytes(e.key, e.keylen), w.key);
        EXPECT_EQ(e.key[e.keylen], 0);
        ASSERT_EQ(e.repllen, (int)w.repl.size());
        EXPECT_EQ(bytes(entryrepl(&e), e.repllen), w.repl);
        EXPECT_EQ(entryrepl(&e)[e.repllen], 0);
        if (w.hasannot) {
            ASSERT_NE(entryannot(&e), nullptr);
            ASSERT_EQ(entryannotlen(&e), (int)w.annot.size());
            EXPECT_EQ(bytes(entryannot(&e), entryannotlen(&e)), w.annot);
            EXPECT_EQ(entryannot(&e)[entryannotlen(&e)], 0);
        } else {
            // No annotation shows as null and length -1, while an empty one has a pointer and
            // length 0.
            EXPECT_EQ(entryannot(&e), nullptr);
            EXPECT_EQ(entryannotlen(&e), -1);
        }
    }
}

static ST_MODELENTRY E(const string &k, const string &r)
{
    return {k, r, 0, ""};
}
// Sets hasannot even when a is empty, which is what "a\tb\t" must load as; E is for lines without
// a second tab.
static ST_MODELENTRY A(const string &k, const string &r, const string &a)
{
    return {k, r, 1, a};
}

struct ST_LOADCASE {
    const char *name;
    string file;
    // 0 sets no limit. With 3, the lines e, d, c, b, a keep e, d and c, which are then sorted to
    // c, d, e: the cut comes before the sort.
    int maxent;
    int presorted;
    std::vector<ST_MODELENTRY> want; /* in the dictionary's final order */
    string err;                /* standard error, CR LF included */
};

// Together with "k" and a tab this makes 1023 bytes, one full read, so the line's newline falls
// into the next read as an empty piece. Both strings must stay above s_load, since objects in a
// file are constructed in order of definition.
static const string X1021(1021, 'x');
// Fills one read by itself and has no tab, so that piece is reported as malformed.
static const string Y1023(1023, 'y');

// Literals are split after "\x1a" where a hex digit such as "c" follows, as the escape would
// swallow it, and texts with NUL go through BYTES, as a plain literal would end there. In the long
// line case the pieces are 1023, 1023, 1023 and 1 bytes: entry k, a message, entry q with 1019
// bytes of annotation, and a message for "w".
static const ST_LOADCASE s_load[] = {
    {"empty file", "", 0, 0, {}, ""},
    {"comments only", "#a\tb\n#\n# c\td\te\n", 0, 0, {}, ""},
    {"key and replacement", "a\tb\n", 0, 0, {E("a", "b")}, ""},
    {"second tab gives empty annotation", "a\tb\t\n", 0, 0, {A("a", "b", "")}, ""},
    {"further tabs belong to the annotation", "a\tb\tc\td\n", 0, 0, {A("a", "b", "c\td")}, ""},
    {"empty replacement", "a\t\n", 0, 0, {E("a", "")}, ""},
    {"empty replacement and annotation", "a\t\t\n", 0, 0, {A("a", "", "")}, ""},
    {"tab in the first byte belongs to the key", "\tx\ty\n", 0, 0, {E("\tx", "y")}, ""},
    {"key of one tab", "\t\t\n", 0, 0, {E("\t", "")}, ""},
    {"hash not in the first byte", " #x\ty\n", 0, 0, {E(" #x", "y")}, ""},
    {"blanks kept", " a \t b \t c \n", 0, 0, {A(" a ", " b ", " c ")}, ""},
    {"Shift_JIS bytes kept as they are",
     /* 表 (0x95 0x5C), ソ (0x83 0x5C) */
     "\x95\x5c\t\x83\x5c\t\x81\x40\n", 0, 0, {A("\x95\x5c", "\x83\x5c", "\x81\x40")}, ""},
    {"no tab is malformed", "nocolumn\na\tb\n", 0, 0, {E("a", "b")}, ">> nocolumn\r\n"},
    {"empty line is malformed", "\na\tb\n\n", 0, 0, {E("a", "b")}, ">> \r\n>> \r\n"},
    {"one byte is malformed", "a\n", 0, 0, {}, ">> a\r\n"},
    {"lone tab is malformed", "\t\n", 0, 0, {}, ">> \t\r\n"},
    {"only a tab in the first byte is malformed", "\tabc\n", 0, 0, {}, ">> \tabc\r\n"},
    {"malformed lines reported in file order", "b1\nb\tB\nb2\n", 0, 0, {E("b", "B")}, ">> b1\r\n>> b2\r\n"},
    {"last line without newline keeps its bytes", "a\tb\ncd\tef", 0, 0, {E("a", "b"), E("cd", "ef")}, ""},
    {"CR LF line ends", "b\tB\r\na\tA\tn\r\n", 0, 0, {A("a", "A", "n"), E("b", "B")}, ""},
    {"CR LF empty line is malformed", "a\tb\r\n\r\n", 0, 0, {E("a", "b")}, ">> \r\n"},
    {"lone CR stays in the text", "a\tb\rc\n", 0, 0, {E("a", "b\rc")}, ""},
    {"CR at the end without LF stays", "a\tb\r", 0, 0, {E("a", "b\r")}, ""},
    {"CR LF split by the end of the read buffer",
     [] {
         // The 655 comment lines of 100 bytes fill offsets 0 to 65499. "k" and the tab take 65500
         // and 65501, the 33 v's 65502 to 65534, so CR ends the first 65536 bytes and LF starts
         // the next. Changing a length here moves the CR off that edge.
         string f;
         for (int i = 0; i < 655; i++)
             f += "#" + string(98, 'c') + "\n";
         return f + "k\t" + string(33, 'v') + "\r\nz\tZ\r\n"; /* CR is byte 65535 */
     }(),
     0, 0, {E("k", string(33, 'v')), E("z", "Z")}, ""},
    {"NUL ends the line's text", BYTES("a\tb\0c\td\n"), 0, 0, {E("a", "b")}, ""},
    {"NUL before the tab leaves a malformed line", BYTES("ab\0\tc\n"), 0, 0, {}, ">> ab\r\n"},
    {"NUL first leaves an empty line", BYTES("\0a\tb\n"), 0, 0, {}, ">> \r\n"},
    {"0x1A ends the file", "a\tb\n\x1a" "c\td\n", 0, 0, {E("a", "b")}, ""},
    {"0x1A inside a line ends it", "a\tbc\x1a" "d\n", 0, 0, {E("a", "bc")}, ""},
    {"0x1A first gives an empty dictionary", "\x1a" "a\tb\n", 0, 0, {}, ""},
    {"line of 1022 bytes and its newline is one read", "k\t" + string(1020, 'x') + "\n", 0, 0,
     {E("k", string(1020, 'x'))}, ""},
    {"line of exactly 1023 bytes leaves an empty piece", "k\t" + X1021 + "\nb\tB\n", 0, 0,
     {E("b", "B"), E("k", X1021)}, ">> \r\n"},
    {"CR LF counts as one byte in a read", "k\t" + string(1020, 'x') + "\r\n", 0, 0,
     {E("k", string(1020, 'x'))}, ""},
    {"CR LF after 1023 bytes leaves an empty piece", "k\t" + X1021 + "\r\n", 0, 0, {E("k", X1021)}, ">> \r\n"},
    {"long line split into pieces, each a line of its own",
     "k\t" + X1021 + Y1023 + "q\tr\tz" + string(1018, 'z') + "w\n", 0, 0,
     {E("k", X1021), A("q", "r", string(1019, 'z'))},
     ">> " + Y1023 + "\r\n>> w\r\n"},
    {"maximum entries keeps the first in file order", "e\t5\nd\t4\nc\t3\nb\t2\na\t1\n", 3, 0,
     {E("c", "3"), E("d", "4"), E("e", "5")}, ""},
    {"comments and malformed lines do not count as entries", "#c\nbad\na\t1\n\nb\t2\nc\t3\n", 2, 0,
     {E("a", "1"), E("b", "2")}, ">> bad\r\n>> \r\n"},
    {"lines after the capacity raise no message", "a\t1\nbad\n", 1, 0, {E("a", "1")}, ""},
    {"maximum entries above the line count", "b\t2\na\t1\n", 100, 0, {E("a", "1"), E("b", "2")}, ""},
    {"presorted keeps file order", "b\t2\na\t1\nc\t3\n", 0, 1, {E("b", "2"), E("a", "1"), E("c", "3")}, ""},
    {"presorted with maximum entries", "b\t2\na\t1\nc\t3\n", 2, 1, {E("b", "2"), E("a", "1")}, ""},
    {"same key twice stays as two neighbours", "k\t1\na\t0\nk\t2\n", 0, 0, {E("a", "0"), E("k", "1"), E("k", "2")}, ""},
};

TEST(Load, FormatTable)
{
    for (const ST_LOADCASE &c : s_load) {
        SCOPED_TRACE(c.name);
        // Without this a limit or presorted flag from the case before would carry over.
        resetopts();
        g_opts.maxent = c.maxent;
        g_opts.presorted = c.presorted;
        string path = writetemp(c.file);
        string err;
        ST_DICT *d = loadcaptured(path.c_str(), &err);
        // The file goes before the checks, because a failed ASSERT returns at once and would leave
        // it behind.
        unlink(path.c_str());
        EXPECT_EQ(err, c.err);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, path.c_str());
        checkentries(d, c.want);
    }
    resetopts();
}

TEST(Load, PathWithDriveLetterOpensFromRoot)
{
    resetopts();
    string path = writetemp("a\tb\n");
    // The temporary path is absolute, so the name becomes "c:/tmp/..."; the file must open without
    // the "c:", yet the dictionary's name keeps it.
    string named = "c:" + path;
    string err;
    ST_DICT *d = loadcaptured(named.c_str(), &err);
    unlink(path.c_str());
    EXPECT_EQ(err, "");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, named.c_str());
    checkentries(d, {E("a", "b")});
}

struct ST_FAILCASE {
    const char *name;
    int maxent;
    const char *what; /* "missing", "dir" or "file" */
    string err;       /* %s stands for the path */
};

// The rows with 5 repeat the failure with a limit set, which must not change the message. A
// directory is expected to give the same text as a missing file. The last row counts on malloc
// refusing room for 2147483647 entries.
static const ST_FAILCASE s_fail[] = {
    {"missing file", 0, "missing", "sorvik: %s: No such file or directory\r\n"},
    {"missing file with maximum entries", 5, "missing", "sorvik: %s: No such file or directory\r\n"},
    {"directory", 0, "dir", "sorvik: %s: No such file or directory\r\n"},
    {"directory with maximum entries", 5, "dir", "sorvik: %s: No such file or directory\r\n"},
    {"capacity too large to allocate", 2147483647, "file", "malloc: Cannot allocate memory\r\n"},
};

TEST(Load, FailuresReturnNullAfterOneMessage)
{
    for (const ST_FAILCASE &c : s_fail) {
        SCOPED_TRACE(c.name);
        resetopts();
        g_opts.maxent = c.maxent;
        // A real file is made even for the missing and directory cases, since their names are
        // built from its unique one.
        string path = writetemp("a\tb\n");
        string target = path;
        if (strcmp(c.what, "missing") == 0) {
            target = path + ".none";
        } else if (strcmp(c.what, "dir") == 0) {
            target = path + ".d";
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        }
        string err;
        ST_DICT *d = loadcaptured(target.c_str(), &err);
        if (strcmp(c.what, "dir") == 0)
            rmdir(target.c_str());
        unlink(path.c_str());
        EXPECT_EQ(d, nullptr);
        string want = c.err;
        // The malloc message holds no path, so find gives npos and the text stays as it is.
        size_t at = want.find("%s");
        if (at != string::npos)
            want.replace(at, 2, target);
        // Comparing the whole capture also proves that no second message follows the first.
        EXPECT_EQ(err, want);
    }
    resetopts();
}

struct ST_COUNTCASE {
    const char *name;
    string file;
    // The number of reads of up to 1023 bytes, not of lines: 2500 bytes without newline make 1023
    // + 1023 + 454, so 3. Comments and empty lines count too.
    long want;
};

// CR LF counts as one byte here as well. The NUL case is 1501 bytes with its newline, read as 1023
// and 478; its text is built by length, as a literal would stop at the first NUL.
static const ST_COUNTCASE s_count[] = {
    {"empty file", "", 0},
    {"lines with newlines", "a\n\n#c\n", 3},
    {"last line without newline", "a\nb", 2},
    {"CR LF ends a line", "a\r\nb\r\n", 2},
    {"lone CR does not end a line", "a\rb\n", 1},
    {"0x1A ends the file", "a\n\x1a" "b\nc\n", 1},
    {"1022 bytes and a newline are one read", string(1022, 'x') + "\n", 1},
    {"1023 bytes and a newline are two reads", string(1023, 'x') + "\n", 2},
    {"1023 bytes, CR LF: two reads", string(1023, 'x') + "\r\n", 2},
    {"2500 bytes without newline", string(2500, 'x'), 3},
    {"NUL bytes are counted as bytes", string(1500, '\0') + "\n", 2},
};

TEST(Load, CountLinesTable)
{
    for (const ST_COUNTCASE &c : s_count) {
        SCOPED_TRACE(c.name);
        string path = writetemp(c.file);
        EXPECT_EQ(countlines(path.c_str()), c.want);
        unlink(path.c_str());
    }
    // A file that cannot be read gives -1, which keeps it apart from the 0 of an empty file. The
    // empty file made here just lends its unique name to the other two paths.
    string path = writetemp("");
    string missing = path + ".none";
    EXPECT_EQ(countlines(missing.c_str()), -1);
    string dir = path + ".d";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_EQ(countlines(dir.c_str()), -1);
    rmdir(dir.c_str());
    unlink(path.c_str());
}
