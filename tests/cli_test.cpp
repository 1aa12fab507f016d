/*
 * End to end: the built binary with arguments, environment, standard
 * input and files; standard output, standard error (CR LF included) and
 * the exit status are compared byte for byte.
 */
#include "driver/options.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

using std::string;

// Expected on standard error after an option the program rejects. It ends in CR LF, so it fits
// runs without -U; the messages of -U runs below end in a lone LF.
static const string USAGE = "usage: sorvik [option]... [filename]...\r\n";
// Expected on standard error after -v, but on standard output after --version. The row that adds
// -U spells the text out again with a lone LF.
static const string VERSION = "Sorvik version 1.21\r\n";

/* The four built-in dictionaries; each holds one malformed line that
 * names it, so standard error shows which were loaded, in which order. */
static const ST_FILE DIC_D = {"d.dic", "dic d\na\tA\nb\tB\nc\tC\n"};
// The line without a tab is the malformed one. The key w is in none of the other built-in
// dictionaries, so a W in the output proves that this one was loaded.
static const ST_FILE DIC_K = {"k.dic", "dic k\nw\tW\n"};
// Selected by -n through TOLVA. For the input atg it gives aTg, where -o gives atG.
static const ST_FILE DIC_N = {"n.dic", "dic n\nt\tT\n"};
static const ST_FILE DIC_O = {"o.dic", "dic o\ng\tG\n"};
// The malformed line comes back after >> and does not use up the entry limit: -2 -d reports it and
// still loads both a and b, so abc becomes ABc.
static const string MSG_D = ">> dic d\r\n";
static const string MSG_K = ">> dic k\r\n";
static const string MSG_N = ">> dic n\r\n";
static const string MSG_O = ">> dic o\r\n";
static const std::vector<string> ENV4 = {"SORVIK=d.dic", "WENDLE=k.dic", "TOLVA=n.dic", "GAMMET=o.dic"};

// Has no malformed line, so loading it leaves standard error empty.
static const ST_FILE DIC_F = {"f.dic", "f\tF\n"};
// b stands before a, so the output tells whether the entries were sorted. For the input ab a
// sorted load gives AB; with -s the file order stays, the search misses a and the result is aB.
// With -1 only b is loaded.
static const ST_FILE DIC_UNSORTED = {"u.dic", "b\tB\na\tA\n"};
static const ST_FILE TXT_A = {"a.txt", "abc\n"};
// Has no newline at its end, so the output of the next file goes on in the same line: b.txt and
// then a.txt give CBAABC and CR LF.
static const ST_FILE TXT_B = {"b.txt", "cba"};
// The name ends in a slash and stands for a directory. The rows call it sub, as a dictionary and
// as an input, and expect the same message as for a file that does not exist.
static const ST_FILE SUBDIR = {"sub/", ""};

// One run of the binary and what it must leave behind. The table fills the fields by position, so
// a field added in the middle shifts the values of every row.
struct ST_CLICASE {
    const char *name;
    std::vector<string> args;
    // Passed to the run even when the arguments name files. Such rows put zzz or abc here, text
    // that would show in the output if standard input were read by mistake.
    string in;
    // The files the run finds. A name that is not listed, such as gone.dic, serves as the missing
    // file.
    std::vector<ST_FILE> files;
    // Variables as NAME=value. Their order has no bearing on the order of loading, which follows
    // the option letters: -kd loads WENDLE before SORVIK although ENV4 lists SORVIK first.
    std::vector<string> env;
    // Compared byte for byte, so a newline of the input has to appear here as CR LF, or as LF when
    // the arguments hold -U.
    string out;
    // The order of the pieces is part of the check: MSG_D + USAGE says that SORVIK was loaded
    // before the bad option was reached.
    string err;
    // 0, or 255 after a failure, even if the rest of the work was done: with missing.txt named
    // between a.txt and b.txt, both of these are still converted.
    int status;
};

// The usual set of files for a row. It is built from the objects above when the program starts, in
// source order, so it must stay below them and above the table.
static const std::vector<ST_FILE> FILES = {DIC_D, DIC_K, DIC_N, DIC_O, DIC_F, DIC_UNSORTED, TXT_A, TXT_B, SUBDIR};

// Each row gives name, arguments, standard input, files, variables, output, messages and status.
// The table copies FILES, ENV4 and the message strings at start-up, so they must be defined before
// it. The rows on read boundaries count on line reads of 16383 bytes: 16382 z and a lead byte fill
// one exactly, so the a after them is no trail byte but starts the next read and becomes A.
// Likewise ab is not found as a key when the boundary falls between a and b.
static const ST_CLICASE s_cli[] = {
    /* the default dictionary and the built-in letters */
    {"no arguments: default dictionary, standard input", {}, "abcz\n", FILES, ENV4, "ABCz\r\n", MSG_D, 0},
    {"-d", {"-d"}, "abcw", FILES, ENV4, "ABCw", MSG_D, 0},
    {"-k", {"-k"}, "abw", FILES, ENV4, "abW", MSG_K, 0},
    {"-n", {"-n"}, "atg", FILES, ENV4, "aTg", MSG_N, 0},
    {"-o", {"-o"}, "atg", FILES, ENV4, "atG", MSG_O, 0},
    {"-dk merges, SORVIK first", {"-dk"}, "awz", FILES, ENV4, "AWz", MSG_D + MSG_K, 0},
    {"-d -k merges the same", {"-d", "-k"}, "awz", FILES, ENV4, "AWz", MSG_D + MSG_K, 0},
    {"-kd loads WENDLE first", {"-kd"}, "awz", FILES, ENV4, "AWz", MSG_K + MSG_D, 0},
    {"-nodk loads all four in letter order", {"-nodk"}, "awtgz\n", FILES, ENV4, "AWTGz\r\n",
     MSG_N + MSG_O + MSG_D + MSG_K, 0},
    {"a letter twice loads twice", {"-dd"}, "a", FILES, ENV4, "A", MSG_D + MSG_D, 0},
    {"more dictionaries than arguments", {"-dkdkdkdkdkdkdkdkdkdkdkdkdkdkdkdkdkdkdkdk", "-nononononono"}, "awtg", FILES, ENV4,
     "AWTG", [] {
         // Each letter loads its dictionary again, even one loaded before, and each load repeats
         // its message. The first argument holds twenty dk pairs and the second six no pairs, so
         // two arguments load 52 dictionaries.
         string e;
         for (int i = 0; i < 20; i++)
             e += MSG_D + MSG_K;
         for (int i = 0; i < 6; i++)
             e += MSG_N + MSG_O;
         return e;
     }(), 0},
    {"-f with the built-in ones", {"-f", "f.dic", "-k"}, "fwa", FILES, ENV4, "FWa", MSG_K, 0},
    {"SORVIK as an absolute path", {}, "a", FILES, {"SORVIK=@/d.dic"}, "A", MSG_D, 0},
    {"SORVIK with a drive letter", {}, "a", FILES, {"SORVIK=c:@/d.dic"}, "A", MSG_D, 0},
    {"SORVIK naming a missing file", {"-d"}, "a", FILES, {"SORVIK=nope.dic"}, "",
     "sorvik: nope.dic: No such file or directory\r\n", 255},
    {"SORVIK empty", {}, "a", FILES, {"SORVIK="}, "", "sorvik: : No such file or directory\r\n", 255},
    {"SORVIK naming a directory", {}, "a", FILES, {"SORVIK=sub"}, "", "sorvik: sub: No such file or directory\r\n", 255},
    {"second dictionary missing: first one's messages, then the path", {"-dk"}, "a", FILES,
     {"SORVIK=d.dic", "WENDLE=gone.dic"}, "", MSG_D + "sorvik: gone.dic: No such file or directory\r\n", 255},

    /* -f */
    {"-f FILE", {"-f", "f.dic"}, "fa", FILES, {}, "Fa", "", 0},
    {"-f as the last argument", {"-f"}, "a", FILES, ENV4, "", USAGE, 255},
    {"-f last after a dictionary", {"-d", "-f"}, "a", FILES, ENV4, "", MSG_D + USAGE, 255},
    {"-f FILE is not examined as an option", {"-f", "-v"}, "va", {{"-v", "v\tV\n"}}, {}, "Va", "", 0},
    {"-f FILE is not read as input", {"-f", "f.dic", "a.txt"}, "zzz", FILES, {}, "abc\r\n", "", 0},
    {"-f missing file", {"-f", "gone.dic"}, "a", FILES, ENV4, "", "sorvik: gone.dic: No such file or directory\r\n", 255},
    {"-f directory", {"-f", "sub"}, "a", FILES, ENV4, "", "sorvik: sub: No such file or directory\r\n", 255},
    {"-fx is -f", {"-fx", "f.dic"}, "f", FILES, {}, "F", "", 0},

    /* -v */
    {"-v alone reads nothing", {"-v"}, "abc", FILES, ENV4, "", VERSION, 0},
    {"-d -v loads first", {"-d", "-v"}, "abc", FILES, ENV4, "", MSG_D + VERSION, 0},
    {"-v -d ends before loading", {"-v", "-d"}, "abc", FILES, {}, "", VERSION, 0},
    {"-v before a bad option", {"-v", "-x"}, "", FILES, {}, "", VERSION, 0},
    {"-v with a file named", {"a.txt", "-v"}, "", FILES, ENV4, "", VERSION, 0},
    {"failing dictionary before -v", {"-f", "gone.dic", "-v"}, "", FILES, {}, "",
     "sorvik: gone.dic: No such file or directory\r\n", 255},

    /* usage errors */
    {"-x", {"-x"}, "abc", FILES, ENV4, "", USAGE, 255},
    {"lone -", {"-"}, "abc", FILES, ENV4, "", USAGE, 255},
    {"-- is no end of options", {"--", "a.txt"}, "", FILES, ENV4, "", USAGE, 255},
    {"a file name beginning with - is an option", {"-a.txt"}, "", FILES, ENV4, "", USAGE, 255},
    {"upper-case D", {"-D"}, "", FILES, ENV4, "", USAGE, 255},
    {"-u without digits", {"-u"}, "a", FILES, ENV4, "", USAGE, 255},
    {"-ux", {"-ux"}, "a", FILES, ENV4, "", USAGE, 255},
    {"-u-1", {"-u-1"}, "a", FILES, ENV4, "", USAGE, 255},
    {"-u with its number apart", {"-u", "42"}, "a", FILES, ENV4, "", USAGE, 255},
    {"-db loads SORVIK, then fails", {"-db"}, "a", FILES, ENV4, "", MSG_D + USAGE, 255},
    {"-dx loads SORVIK, then fails", {"-dx"}, "a", FILES, ENV4, "", MSG_D + USAGE, 255},
    {"-kdz loads two, then fails", {"-kdz"}, "a", FILES, ENV4, "", MSG_K + MSG_D + USAGE, 255},
    {"-df is a bad letter in the run", {"-df", "f.dic"}, "a", FILES, ENV4, "", MSG_D + USAGE, 255},
    {"usage error after a file is named: nothing read", {"a.txt", "-x"}, "", FILES, ENV4, "", USAGE, 255},
    {"usage error after loading: nothing read", {"-d", "-q"}, "abc", FILES, ENV4, "", MSG_D + USAGE, 255},

    /* single-letter options ignore the rest of the argument */
    {"-bogus is -b", {"-bogus"}, "abc", FILES, ENV4, "ABC", MSG_D, 0},
    {"-bd is -b: no dictionary loaded by the d", {"-bd", "-f", "f.dic"}, "fa", FILES, {}, "Fa", "", 0},
    {"markup options without -h change nothing", {"-b", "-r", "-t", "-T", "-d"}, "abc\n", FILES, ENV4, "ABC\r\n", MSG_D, 0},
    {"-sx is -s", {"-sx", "-f", "u.dic"}, "ab", FILES, {}, "aB", "", 0},

    /* maximum entries and presorted apply to dictionaries named after them */
    {"-2 -d loads the first two entries", {"-2", "-d"}, "abc", FILES, ENV4, "ABc", MSG_D, 0},
    {"-d -2 loads it whole", {"-d", "-2"}, "abc", FILES, ENV4, "ABC", MSG_D, 0},
    {"-2 alone limits the default dictionary", {"-2"}, "abc", FILES, ENV4, "ABc", MSG_D, 0},
    {"-0 is no limit", {"-0", "-d"}, "abc", FILES, ENV4, "ABC", MSG_D, 0},
    {"-2x is -2", {"-2x", "-d"}, "abc", FILES, ENV4, "ABc", MSG_D, 0},
    {"-1 then -3: each for the dictionaries after it", {"-1", "-f", "u.dic", "-3", "-d"}, "abc", FILES, ENV4,
     "ABC", MSG_D, 0},
    {"-1 for both: merge of the first entries", {"-1", "-f", "u.dic", "-d"}, "abc", FILES, ENV4, "ABc", MSG_D, 0},
    {"large limit is fine", {"-1000000", "-d"}, "abc", FILES, ENV4, "ABC", MSG_D, 0},
    {"-s -d keeps file order", {"-s", "-d"}, "ab", FILES, {"SORVIK=u.dic"}, "aB", "", 0},
    {"-d -s sorts", {"-d", "-s"}, "ab", FILES, {"SORVIK=u.dic"}, "AB", "", 0},
    {"-s alone applies to the default dictionary", {"-s"}, "ab", FILES, {"SORVIK=u.dic"}, "aB", "", 0},
    {"merged dictionaries are sorted even with -s", {"-s", "-f", "u.dic", "-f", "f.dic"}, "abf", FILES, {}, "ABF", "", 0},
    {"huge limit cannot be allocated", {"-2147483647", "-d"}, "abc", FILES, ENV4, "", "malloc: Cannot allocate memory\r\n", 255},
    {"limit beyond int clamps and cannot be allocated", {"-99999999999", "-d"}, "abc", FILES, ENV4, "",
     "malloc: Cannot allocate memory\r\n", 255},
    {"huge limit on the default dictionary", {"-2147483647"}, "abc", FILES, ENV4, "", "malloc: Cannot allocate memory\r\n", 255},

    /* input files */
    {"one file", {"-d", "a.txt"}, "zzz", FILES, ENV4, "ABC\r\n", MSG_D, 0},
    {"files in order, options after them", {"b.txt", "a.txt", "-d"}, "", FILES, ENV4, "CBAABC\r\n", MSG_D, 0},
    {"same file twice", {"-d", "b.txt", "b.txt"}, "", FILES, ENV4, "CBACBA", MSG_D, 0},
    {"missing file among others", {"-d", "a.txt", "missing.txt", "b.txt"}, "", FILES, ENV4, "ABC\r\nCBA",
     MSG_D + "missing.txt: No such file or directory\r\n", 255},
    {"only a missing file: standard input not read", {"-d", "missing.txt"}, "abc", FILES, ENV4, "",
     MSG_D + "missing.txt: No such file or directory\r\n", 255},
    {"directory as input file", {"-d", "sub", "b.txt"}, "", FILES, ENV4, "CBA", MSG_D + "sub: No such file or directory\r\n", 255},
    {"file with a drive letter", {"-d", "c:@/b.txt"}, "", FILES, ENV4, "CBA", MSG_D, 0},
    {"file with CR LF, lone CR and 0x1A", {"-d", "x.txt"}, "", {DIC_D, {"x.txt", "a\r\nb\rc\r\n\x1a" "abc\n"}}, ENV4,
     "A\r\nB\rC\r\n", MSG_D, 0},
    {"0x1A ends one file, not the next", {"-d", "x.txt", "b.txt"}, "", {DIC_D, TXT_B, {"x.txt", "a\x1a" "b"}}, ENV4,
     "ACBA", MSG_D, 0},
    {"empty file", {"-d", "e.txt"}, "abc", {DIC_D, {"e.txt", ""}}, ENV4, "", MSG_D, 0},
    /* a file is read 16384 bytes at a time: byte 16383 ends the first read */
    {"CR LF split by the end of the read buffer", {"-d", "x.txt"}, "",
     {DIC_D, {"x.txt", "ab\n" + string(16380, 'z') + "\r\nc"}}, ENV4, "AB\r\n" + string(16380, 'z') + "\r\nC", MSG_D, 0},
    {"lone CR at the end of the read buffer", {"-d", "x.txt"}, "",
     {DIC_D, {"x.txt", "ab\n" + string(16380, 'z') + "\rc"}}, ENV4, "AB\r\n" + string(16380, 'z') + "\rC", MSG_D, 0},

    /* standard input through the text-stream layer */
    {"empty standard input", {"-d"}, "", FILES, ENV4, "", MSG_D, 0},
    {"CR LF in, CR LF out; lone CR stays", {"-d"}, "a\r\nb\rc\n\nd", FILES, ENV4, "A\r\nB\rC\r\n\r\nd", MSG_D, 0},
    {"CR at the end stays", {"-d"}, "a\r", FILES, ENV4, "A\r", MSG_D, 0},
    {"0x1A ends standard input", {"-d"}, "ab\x1a" "c\n", FILES, ENV4, "AB", MSG_D, 0},
    {"NUL in the text is copied", {"-d"}, BYTES("a\0b\n\0"), FILES, ENV4, BYTES("A\0B\r\n\0"), MSG_D, 0},
    /* あ (0x82 0xA0); a trail byte 0x61 is not the key a */
    {"two-byte characters copied whole", {"-d"}, "\x82\xa0" "a\x82" "ab", FILES, ENV4, "\x82\xa0" "A\x82" "aB", MSG_D, 0},
    {"lead byte at the end of input", {"-d"}, "a\x83", FILES, ENV4, "A\x83", MSG_D, 0},
    {"lead byte before the newline takes it along", {"-d"}, "a\x83\nb", FILES, ENV4, "A\x83\r\nB", MSG_D, 0},
    {"lead byte at the end of a full read is copied alone", {"-d"}, string(16382, 'z') + "\x83" "a\n", FILES, ENV4,
     string(16382, 'z') + "\x83" "A\r\n", MSG_D, 0},
    {"CR LF at the end of a full read is one byte", {"-d"}, string(16382, 'z') + "\r\na", FILES, ENV4,
     string(16382, 'z') + "\r\nA", MSG_D, 0},
    {"no key across two reads", {"-f", "ab.dic"}, string(16382, 'z') + "ab\n", {{"ab.dic", "ab\tY\n"}}, {},
     string(16382, 'z') + "ab\r\n", "", 0},
    {"key right after a read boundary", {"-f", "ab.dic"}, string(16383, 'z') + "ab\n", {{"ab.dic", "ab\tY\n"}}, {},
     string(16383, 'z') + "Y\r\n", "", 0},

    /* -s, keys out of order: the second search widens by a whole
     * character, two bytes at a Shift_JIS lead byte even where it ends
     * the key (\x82 is a lead byte) */
    {"-s widens by two at a lead byte that ends the key", {"-s", "-f", "w.dic"}, "a\x82" "A",
     {{"w.dic", "a\x82\tF\na\x82" "B\tM\na\tS\n"}}, {}, "FA", "", 0},
    {"-s -U: \x82 begins no UTF-8 character", {"-U", "-s", "-f", "w.dic"}, "a\x82" "A",
     {{"w.dic", "a\x82\tF\na\x82" "B\tM\na\tS\n"}}, {}, "S\x82" "A", "", 0},

    /* -U: the built-in dictionaries read the same variables */
    {"-U reads SORVIK", {"-U"}, "abc\n", FILES, ENV4, "ABC\n", ">> dic d\n", 0},
    {"-U -kn reads WENDLE and TOLVA", {"-U", "-kn"}, "wt", FILES, ENV4, "WT", ">> dic k\n>> dic n\n", 0},

    /* --help and --version, found before anything else is done */
    {"--version", {"--version"}, "abc", FILES, ENV4, VERSION, "", 0},
    {"--version with -U", {"-U", "--version"}, "abc", FILES, ENV4, "Sorvik version 1.21\n", "", 0},
    {"--version after a usage error and a missing dictionary", {"-x", "-f", "gone.dic", "--version"}, "", FILES,
     ENV4, VERSION, "", 0},
    {"--version before -v", {"-v", "--version"}, "", FILES, ENV4, VERSION, "", 0},
    {"--version first wins over --help", {"a.txt", "--version", "--help"}, "", FILES, ENV4, VERSION, "", 0},
    {"-f --version names a file", {"-f", "--version"}, "va", {{"--version", "v\tV\n"}}, {}, "Va", "", 0},
    {"-f --help names a file", {"-f", "--help"}, "ha", {{"--help", "h\tH\n"}}, {}, "Ha", "", 0},
    {"-f --help names a missing file", {"-f", "--help"}, "a", FILES, {},
     "", "sorvik: --help: No such file or directory\r\n", 255},
    {"other -- words are usage errors", {"--verbose"}, "", FILES, ENV4, "", USAGE, 255},
    {"--helpx", {"--helpx"}, "", FILES, ENV4, "", USAGE, 255},
    {"--Help", {"--Help"}, "", FILES, ENV4, "", USAGE, 255},
    {"--version=1", {"--version=1"}, "", FILES, ENV4, "", USAGE, 255},
};

// Every row is a run of its own. SCOPED_TRACE puts the row's name into a failure, and EXPECT
// rather than ASSERT lets the remaining rows run after it.
TEST(Cli, EndToEndTable)
{
    for (const ST_CLICASE &c : s_cli) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, c.in, c.files, c.env);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// With its variable unset, each letter falls back to a fixed path. The message shows that path
// with c: in front, while the file is looked for without it.
TEST(Cli, DefaultPathsWhenVariablesUnset)
{
    struct ST_DEFCASE {
        std::vector<string> args;
        // Serves for the stat below and as the name in a failure; err holds the same path with c:
        // in front.
        const char *path; /* the file looked for on this system */
        string err;
    };
    static const ST_DEFCASE cases[] = {
        {{}, "/usr/share/dict/sorvik.dic", "sorvik: c:/usr/share/dict/sorvik.dic: No such file or directory\r\n"},
        {{"-d"}, "/usr/share/dict/sorvik.dic", "sorvik: c:/usr/share/dict/sorvik.dic: No such file or directory\r\n"},
        {{"-k"}, "/usr/share/dict/wendle.dic", "sorvik: c:/usr/share/dict/wendle.dic: No such file or directory\r\n"},
        {{"-n"}, "/usr/share/dict/tolva.dic", "sorvik: c:/usr/share/dict/tolva.dic: No such file or directory\r\n"},
        {{"-o"}, "/usr/share/dict/gammet.dic", "sorvik: c:/usr/share/dict/gammet.dic: No such file or directory\r\n"},
        /* a -U run's own files, named the same way */
        {{"-U"}, "/usr/share/dict/sorvik.utf8.dic",
         "sorvik: c:/usr/share/dict/sorvik.utf8.dic: No such file or directory\n"},
        {{"-U", "-d"}, "/usr/share/dict/sorvik.utf8.dic",
         "sorvik: c:/usr/share/dict/sorvik.utf8.dic: No such file or directory\n"},
        {{"-k", "-U"}, "/usr/share/dict/wendle.utf8.dic",
         "sorvik: c:/usr/share/dict/wendle.utf8.dic: No such file or directory\n"},
        {{"-U", "-n"}, "/usr/share/dict/tolva.utf8.dic",
         "sorvik: c:/usr/share/dict/tolva.utf8.dic: No such file or directory\n"},
        {{"-U", "-o"}, "/usr/share/dict/gammet.utf8.dic",
         "sorvik: c:/usr/share/dict/gammet.utf8.dic: No such file or directory\n"},
    };
    for (const ST_DEFCASE &c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st;
        // Where the dictionary exists, the run would load it and convert abc, so the message about
        // the missing file could not appear.
        if (stat(c.path, &st) == 0)
            continue; /* installed here: nothing to show */
        // No files and no variables are passed, so the name in the message can only be the default
        // one. The abc on standard input must not reach the output.
        ST_RUN r = runsorvik(c.args, "abc", {});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
    }
}

// The letters come from OPTION_LETTERS in the program's own header, so a letter added there
// without its line in the help text fails here.
TEST(Cli, HelpListsEveryOptionOnStandardOutput)
{
    struct ST_HELPCASE {
        const char *name;
        std::vector<string> args;
        const char *nl; /* the run's newline */
    };
    // Whatever stands around --help, a bad option, -v, a missing dictionary or --version, the run
    // must print the help, write no message and end with 0.
    const ST_HELPCASE cases[] = {
        {"alone", {"--help"}, "\r\n"},
        {"-U", {"--help", "-U"}, "\n"},
        {"after a usage error", {"-x", "--help"}, "\r\n"},
        {"after -v and a missing dictionary", {"-v", "-f", "gone.dic", "--help"}, "\r\n"},
        {"before --version", {"--help", "--version"}, "\r\n"},
        {"among files", {"a.txt", "--help", "b.txt"}, "\r\n"},
    };
    for (const ST_HELPCASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, "abc", FILES, ENV4);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        /* the usage line, then one line for each option */
        string usage = "usage: sorvik [option]... [filename]...";
        // ASSERT, because splitting into lines makes sense only when the text begins with the
        // usage line and the newline that the row expects.
        ASSERT_EQ(r.out.compare(0, usage.size() + strlen(c.nl), usage + c.nl), 0);
        std::vector<string> lines;
        // Cuts the text at each newline of the run. A last line without one yields npos and ends
        // the test, so at moves only from one complete line to the next.
        for (size_t at = 0; at < r.out.size();) {
            size_t end = r.out.find(c.nl, at);
            ASSERT_NE(end, string::npos) << "a line without its newline";
            lines.push_back(r.out.substr(at, end - at));
            at = end + strlen(c.nl);
        }
        // In the -U row the lines are cut at LF alone, so a CR LF written by mistake leaves its CR
        // at the end of a line and is caught here.
        for (const string &l : lines)
            EXPECT_EQ(l.find('\r'), string::npos);
        // These are named by hand, apart from the list of letters that the loop below adds.
        std::vector<string> opts = {"--help", "--version", "-N"};
        for (const char *l = OPTION_LETTERS; *l; l++)
            opts.push_back(string("-") + *l);
        for (const string &o : opts) {
            /* the option among the words that begin a line, up to the
             * first wide gap: "-u" as "-uN", "-f" as "-f FILE" */
            int found = 0;
            // Starts at 1 to pass over the usage line, whose bracketed words are no list of
            // options.
            for (size_t i = 1; i < lines.size(); i++) {
                // The search for two spaces starts at column 2, past an indent of that width. A
                // line of two spaces, -f FILE, two spaces and a description leaves the words -f
                // and FILE; a line without a wide gap is taken whole.
                std::istringstream words(lines[i].substr(0, lines[i].find("  ", 2)));
                string w;
                while (words >> w)
                    found += w == o || w == o + "N";
            }
            // Exactly one: 0 means that the help leaves the option out, 2 that it lists it twice.
            EXPECT_EQ(found, 1) << o;
        }
    }
}

// On Linux every write to /dev/full fails with ENOSPC. The one message and status 255 must be the
// same whether the failure comes in the middle of the filtering or only when the last buffer is
// flushed.
TEST(Cli, FullStandardOutput)
{
    struct ST_FULLCASE {
        const char *name;
        std::vector<string> args;
        string in;
    };
    const ST_FULLCASE cases[] = {
        {"small output fails at the final flush", {"-f", "f.dic"}, "fa\n"},
        {"large output fails while filtering", {"-f", "f.dic"}, string(200000, 'f')},
        {"input file", {"-f", "f.dic", "a.txt"}, ""},
    };
    for (const ST_FULLCASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvikto(c.args, c.in, FILES, "/dev/full");
        EXPECT_EQ(r.err, "write: No space left on device\r\n");
        EXPECT_EQ(r.status, 255);
    }
}

TEST(Cli, BrokenPipeEndsTheFilterBySignal)
{
    /* SIGPIPE keeps its default: the filter stops at once, without a message */
    ST_RUN r = runsorvikbroken({"-f", "f.dic"}, "fa\n", FILES);
    EXPECT_EQ(r.err, "");
    // 128 plus the signal number is the shell's form for a run ended by a signal. SIGPIPE is 13 on
    // Linux, so the value is 141.
    EXPECT_EQ(r.status, 128 + SIGPIPE);
}

/* ---- seeded runs: the test draws the numbers itself ---- */

/* The dictionary's sort leaves the three k entries as 2, 1, 3. */
static const ST_FILE DIC_K3 = {"k3.dic", "k\t1\nk\t2\nj\tJ\nk\t3\n"};

/* Expected output of p_text: each k takes the run's entry R mod k before
 * the last, each j becomes J, every other byte stays; newlines as CR LF. */
static string seeded(uint32_t p_seed, const std::vector<string> &p_run, const string &p_text)
{
    // One generator runs through the whole text, so one draw too many or too few shifts the picks
    // for the k that follow. A j has a single entry and takes no draw.
    ST_MODELRAND g = {p_seed};
    string r;
    for (char ch : p_text) {
        // For the run 2, 1, 3 a remainder of 0 picks the last entry, 3; a remainder of 1 picks 1,
        // and one of 2 picks the first, 2.
        if (ch == 'k')
            r += p_run[p_run.size() - 1 - (size_t)modeldraw(&g) % p_run.size()];
        else if (ch == 'j')
            r += "J";
        else
            r += ch;
    }
    return modelcrlf(r);
}

// The expected output is computed by seeded rather than stored, so the program must agree with the
// model's generator draw for draw, as well as on the order of equal keys.
TEST(Cli, SeededRunsPickComputedEntries)
{
    struct ST_SEEDCASE {
        const char *name;
        std::vector<string> args;
        string in;
        std::vector<ST_FILE> files;
        std::vector<string> env;
        // The same as in when standard input is read. For input files it is their contents joined,
        // because the generator is not seeded anew for each file: kkjk, LF and kkk are drawn for
        // as one text.
        string text;  /* everything converted, in order */
        uint32_t seed;
        // The entries of k in the order in which the program holds them, which for k3.dic is not
        // the file order 1, 2, 3. For the merged dictionaries D from SORVIK stands before W from
        // WENDLE.
        std::vector<string> run;
        // Shows that the row can tell two seeds apart. The clamping row names the low 32 bits of
        // 99999999999, which are 1215752191 and what plain truncation would give; the row with two
        // -u names 1, the seed that must lose.
        uint32_t unlike; /* a seed whose output must differ, 0 = none */
    };
    // Holds 17 k, so a wrong seed is unlikely to give the same picks by chance. The j and x
    // between them show that other characters do not disturb the draws.
    const string TEXT = "kkkkkkkkkkkk\nkjk\nkxkjjk\n";
    const std::vector<string> RUN3 = {"2", "1", "3"};
    const ST_SEEDCASE cases[] = {
        {"-u42", {"-u42", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 42, RUN3, 0},
        {"-u0", {"-u0", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 0, RUN3, 0},
        {"-u2147483647", {"-u2147483647", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 2147483647u, RUN3, 0},
        {"-u99999999999 clamps to 2147483647", {"-u99999999999", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT,
         2147483647u, RUN3, (uint32_t)(99999999999ull & 0xFFFFFFFFu)},
        {"-u42x reads 42", {"-u42x", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 42, RUN3, 0},
        {"-u007 reads 7", {"-u007", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 7, RUN3, 0},
        {"seed after the dictionary", {"-f", "k3.dic", "-u42"}, TEXT, {DIC_K3}, {}, TEXT, 42, RUN3, 0},
        {"last -u wins", {"-u1", "-u42", "-f", "k3.dic"}, TEXT, {DIC_K3}, {}, TEXT, 42, RUN3, 1},
        {"seeded once for all files", {"-u42", "-f", "k3.dic", "x.txt", "y.txt"}, "",
         {DIC_K3, {"x.txt", "kkjk\n"}, {"y.txt", "kkk"}}, {}, "kkjk\nkkk", 42, RUN3, 0},
        {"merged duplicates: SORVIK's entry first", {"-u42", "-dk"}, TEXT, {{"kd.dic", "k\tD\n"}, {"kw.dic", "k\tW\nj\tJ\n"}},
         {"SORVIK=kd.dic", "WENDLE=kw.dic"}, TEXT, 42, {"D", "W"}, 0},
        {"replacement equal to the key still draws", {"-u42", "-f", "kk.dic"}, "kkkjk", {{"kk.dic", "k\tk\nk\tk\nj\tJ\n"}},
         {}, "kkkjk", 42, {"k", "k"}, 0},
    };
    for (const ST_SEEDCASE &c : cases) {
        SCOPED_TRACE(c.name);
        string want = seeded(c.seed, c.run, c.text);
        // Both texts come from the model. Were they equal, the run below would pass with the wrong
        // seed as well, so the test stops here.
        if (c.unlike != 0) {
            ASSERT_NE(want, seeded(c.unlike, c.run, c.text));
        }
        ST_RUN r = runsorvik(c.args, c.in, c.files, c.env);
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Cli, UnseededRunsStillConvert)
{
    /* seeded from the clock: any of the three, and nothing else */
    ST_RUN r = runsorvik({"-f", "k3.dic"}, "kjk", {DIC_K3});
    // ASSERT, because the lines below index r.out[0] to r.out[2]. Three bytes also mean that no
    // newline was added to an input that has none.
    ASSERT_EQ(r.out.size(), 3u);
    EXPECT_NE(string("123").find(r.out[0]), string::npos);
    EXPECT_EQ(r.out[1], 'J');
    EXPECT_NE(string("123").find(r.out[2]), string::npos);
    EXPECT_EQ(r.status, 0);
}

/* ---- bad input: nothing crashes, no byte is lost ---- */

struct ST_RULE {
    // Must hold neither a tab nor an LF, which dictfile uses as separators. A CR is allowed, and
    // one of the rules below has it as its key.
    string key;
    // May be empty: the rule for the byte 0x01 makes it vanish from the output.
    string repl;
};

// The same string goes to the binary as a file and to the model through modelfile, so both sides
// work from identical rules.
static string dictfile(const std::vector<ST_RULE> &p_rules)
{
    string f;
    for (const ST_RULE &x : p_rules)
        f += x.key + "\t" + x.repl + "\n";
    return f;
}

/* What the filter must write for p_input with the rules p_rules (no key
 * repeated), by the model. */
static string reference(const std::vector<ST_RULE> &p_rules, const string &p_input)
{
    ST_MODELDICT d;
    modelfile(&d, dictfile(p_rules));
    // Any seed would do: no key is repeated, so there is no choice between entries for a draw to
    // decide.
    ST_MODELRAND g = {0};
    // The runs compared with this text pass no option but -f, hence MODEL_DEFAULTS.
    return modelplain(&MODEL_DEFAULTS, &d, p_input, &g);
}

// The rules overlap: ab begins with a, and the lead byte 0x83 is a key of its own as well as the
// start of two longer ones. A wrong choice of match or a byte taken for the wrong half of a
// character therefore shows in the output.
TEST(Cli, BadInputNeverCrashesNorLosesAByte)
{
    /* ア 0x83 0x41, ソ 0x83 0x5C, あ 0x82 0xA0 */
    const std::vector<ST_RULE> rules = {
        {"a", "[a]"}, {"ab", "[ab]"}, {"\x83", "[lead]"}, {"\x83\x41", "[a-kana]"}, {"\x83\x5c", "[so]"},
        {"\x82\xa0", "[A]"}, {"\xff", "[ff]"}, {"\r", "[cr]"}, {"\x7f\x80", "[7f80]"}, {"\x01", ""},
        {"\\", "[bs]"}, {"<", "&lt;"}, {"\x1b[", "[esc]"},
    };
    // The fixed seed gives the same inputs each time the test runs, so a failure can be repeated.
    ST_MODELRAND g = {2026};
    string binary;
    // Every byte value except 0x1A, which would end the input, in rising order 64 times: 64 * 255
    // = 16320 bytes.
    for (int round = 0; round < 64; round++)
        for (int b = 0; b < 256; b++)
            if (b != 0x1a)
                binary += (char)b;
    // Another 100000 random bytes bring neighbours that the rising order does not have. A drawn
    // 0x1A is turned into x, so that the input does not end there.
    for (int i = 0; i < 100000; i++) {
        char ch = (char)(modeldraw(&g) & 0xFF);
        binary += ch == '\x1a' ? 'x' : ch;
    }
    string longline;
    static const char *const pieces[] = {"ab", "a", "\x83\x41", "\x83", "\x82\xa0", "z", "\\", "<", "\xff"};
    // Grows past 100000 bytes without a newline, so it needs at least seven reads of 16383 bytes.
    // Their ends may fall inside a key or between the two bytes of a character.
    while (longline.size() < 100000)
        longline += pieces[modeldraw(&g) % 9];
    longline += "\n";
    /* short lines, many to a read, some ending in a lead byte that takes
     * the newline along, some with a CR before the newline */
    string shortlines;
    // One line in four ends in the lead byte 0x83 and LF. Of the others one in nine ends in CR LF,
    // which is about a twelfth of all lines.
    while (shortlines.size() < 60000)
        shortlines += string(pieces[modeldraw(&g) % 9]) + (modeldraw(&g) % 4 == 0 ? "\x83\n" : modeldraw(&g) % 9 == 0 ? "\r\n" : "\n");
    struct ST_BADCASE {
        const char *name;
        string in;
    };
    const ST_BADCASE cases[] = {
        {"binary input", binary},
        {"binary input ended by 0x1A", binary + "\x1a" + binary},
        {"one line far longer than a read", longline},
        {"long lines with CR LF", longline + "\r\n" + longline.substr(0, 40000) + "\r\n" + longline},
        {"short lines, lead bytes before newlines", shortlines},
    };
    for (const ST_BADCASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik({"-f", "bad.dic"}, c.in, {{"bad.dic", dictfile(rules)}});
        string want = reference(rules, c.in);
        // The sizes are compared apart, so a failure tells how many bytes were lost or added. The
        // texts go through EXPECT_TRUE, which does not print them, as they run to many thousand
        // bytes.
        EXPECT_EQ(r.out.size(), want.size());
        EXPECT_TRUE(r.out == want);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// One read grows a thousandfold, from 16383 bytes to 16383000, so the output has to be carried on
// correctly while a single line is still being converted.
TEST(Cli, LineGrowingFarPastTheOutputArea)
{
    /* a 16383-byte read of one-byte keys, each replaced by 1000 bytes that
     * differ from key to key, so a lost or repeated piece shows */
    std::vector<ST_RULE> rules;
    for (char k = 'a'; k <= 'z'; k++) {
        string repl;
        // The characters run from '0' to 'z' and repeat only after 75, as 7 and 75 share no
        // factor. The text for a begins with FM, that for b with GN. No tab or LF can arise, and
        // the dictionary line of 1003 bytes fits into one read of 1023.
        for (int i = 0; i < 1000; i++)
            repl += (char)('0' + (k + i * 7) % 75);
        rules.push_back({string(1, k), repl});
    }
    ST_MODELRAND g = {99};
    string line;
    // Fills one read exactly; the LF added below is left for the next one.
    for (int i = 0; i < 16383; i++)
        line += (char)('a' + modeldraw(&g) % 26);
    // The short second line shows that the filter is back in order after the long one.
    string in = line + "\n" + line.substr(0, 100) + "\n";
    ST_RUN r = runsorvik({"-f", "grow.dic"}, in, {{"grow.dic", dictfile(rules)}});
    string want = reference(rules, in);
    // 16383000 + 2 + 100000 + 2 = 16483004 bytes, each 2 being a CR LF. This checks the model's
    // text before the binary is measured against it.
    ASSERT_EQ(want.size(), 16383u * 1000 + 2 + 100 * 1000 + 2);
    EXPECT_EQ(r.out.size(), want.size());
    EXPECT_TRUE(r.out == want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A dictionary is read in pieces of at most 1023 bytes, and each piece is treated as a line of its
// own, even when it is the middle of a longer one.
TEST(Cli, DictionaryLinesLongerThanARead)
{
    /* 3002 bytes: "k\t" and 1021 x, then 1023 x, then 956 x */
    string file = "k\t" + string(3000, 'x') + "\nz\t" + string(1021, 'y') + "\n";
    ST_RUN r = runsorvik({"-f", "long.dic"}, "kz\n", {{"long.dic", file}});
    // k gets only what the first piece holds: 1023 bytes less the key and the tab leave 1021 x.
    // The rest of its line is not joined to it.
    EXPECT_EQ(r.out, string(1021, 'x') + string(1021, 'y') + "\r\n");
    // The pieces of 1023 and 956 x have no tab and are reported as malformed. The line for z is
    // 1023 bytes long without its LF, so the LF is read as a piece of its own, an empty line,
    // which gives the last >>.
    EXPECT_EQ(r.err, ">> " + string(1023, 'x') + "\r\n>> " + string(956, 'x') + "\r\n>> \r\n");
    EXPECT_EQ(r.status, 0);
}

// One key has more entries than a signed 16-bit number can count, and the draw has to choose among
// all of them.
TEST(Cli, FortyThousandDuplicateKeys)
{
    /* all keys equal: the sort leaves file order, so entry i holds i */
    enum { RUN = 40000 };
    string file;
    // The comma closes each number in the output; without it 12 and 3 would read the same as 1 and
    // 23.
    for (int i = 0; i < RUN; i++)
        file += "k\t" + std::to_string(i) + ",\n";
    string in = string(50, 'k') + "\n";
    ST_RUN r = runsorvik({"-u42", "-f", "dup.dic"}, in, {{"dup.dic", file}});
    ST_MODELRAND g = {42};
    string want;
    // A remainder of 0 picks the last entry, 39999, and one of 39999 picks the first, 0. RUN
    // serves both as the number of lines and as the divisor, so the two cannot drift apart.
    for (int i = 0; i < 50; i++)
        want += std::to_string(RUN - 1 - modeldraw(&g) % RUN) + ",";
    EXPECT_EQ(r.out, want + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/* ---- the encoding check ---- */

/* 東京都庁舎<TAB>国際会議場 in UTF-8 (30 bytes of 0x80 and above), in
 * Shift_JIS (18, two of them in UTF-8 sequences; trail bytes "s" and
 * "c") and in EUC-JP (20, six of them); every fixture is made of
 * dictionary lines, so that it serves as text and as dictionary alike. */
#define U8_LINE "\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd\xe5\xba\x81\xe8\x88\x8e\t\xe5\x9b\xbd\xe9\x9a\x9b\xe4\xbc\x9a\xe8\xad\xb0\xe5\xa0\xb4\n"
// The ten copies used below hold 180 bytes of 0x80 and above, well past the 64 that a verdict
// needs, but only 20 of them fall into UTF-8 sequences.
#define SJ_LINE "\x93\x8c\x8b\x9e\x93\x73\x92\xa1\x8e\xc9\t\x8d\x91\x8d\xdb\x89\xef\x8b\x63\x8f\xea\n"
// Ten copies have 60 of their 200 high bytes in UTF-8 sequences, a larger share than the Shift_JIS
// lines have, and must still not be taken for UTF-8.
#define EUC_LINE "\xc5\xec\xb5\xfe\xc5\xd4\xc4\xa3\xbc\xcb\t\xb9\xf1\xba\xdd\xb2\xf1\xb5\xc4\xbe\xec\n"
/* café crème<TAB>naïve in Latin-1: three bytes of 0x80 and above */
#define LATIN1_LINE "caf\xe9 cr\xe8me\tna\xefve\n"
// Its three bytes are all 0x80 or above and form a valid UTF-8 character, so where the mark is not
// skipped it counts towards the 64.
#define BOM_BYTES "\xef\xbb\xbf"

static string times(const string &p_s, int p_n)
{
    string r;
    for (int i = 0; i < p_n; i++)
        r += p_s;
    return r;
}

/* What the check says: nothing, or the message of the run. */
enum { ENC_QUIET, ENC_SAID };

// The same bytes are judged four ways, as text and as dictionary, without and with -U. Without -U
// the text and dictionary verdicts agree in every row; with -U they part in two, over the 0x1A and
// over the byte order mark.
struct ST_ENCCASE {
    const char *name;
    string bytes;
    int sjisin;   /* as an input of a Shift_JIS run */
    int utf8in;   /* as an input of a -U run */
    int sjisdict; /* as a dictionary of a Shift_JIS run */
    int utf8dict; /* as a dictionary of a -U run */
};

static std::vector<ST_ENCCASE> enccases(void)
{
    const string u8 = U8_LINE;
    // The verdicts stand in the order of the fields: Shift_JIS input, -U input, Shift_JIS
    // dictionary, -U dictionary. The mark and 62 Latin-1 bytes make 65 and bring a verdict on a -U
    // input; a -U dictionary skips the mark and stays below 64. In the last row 128 lines of 512
    // bytes fill exactly 65536, so the UTF-8 begins just past the part that is examined.
    return {
        {"Shift_JIS text", times(SJ_LINE, 10), ENC_QUIET, ENC_SAID, ENC_QUIET, ENC_SAID},
        {"UTF-8 text", times(u8, 10), ENC_SAID, ENC_QUIET, ENC_SAID, ENC_QUIET},
        {"UTF-8 text with a few broken bytes",
         times(u8, 2) + "\xff" + times(u8, 3) + "\xe6\x9d" + times(u8, 2) + "\x80" + times(u8, 3), ENC_SAID,
         ENC_QUIET, ENC_SAID, ENC_QUIET},
        {"EUC-JP text", times(EUC_LINE, 10), ENC_QUIET, ENC_SAID, ENC_QUIET, ENC_SAID},
        {"Latin-1 text", times(LATIN1_LINE, 30), ENC_QUIET, ENC_SAID, ENC_QUIET, ENC_SAID},
        {"ASCII text", times("hello\tworld\n", 100), ENC_QUIET, ENC_QUIET, ENC_QUIET, ENC_QUIET},
        /* 60 + 3 and 60 + 4 bytes of 0x80 and above */
        {"63 high bytes: no verdict", times(u8, 2) + "\xe6\x9d\xb1\tx\n", ENC_QUIET, ENC_QUIET, ENC_QUIET,
         ENC_QUIET},
        {"64 high bytes: a verdict", times(u8, 2) + "\xc3\xa9\xc3\xa9\tx\n", ENC_SAID, ENC_QUIET, ENC_SAID,
         ENC_QUIET},
        /* 0x1A ends every dictionary, and the text of a Shift_JIS run only */
        {"UTF-8 after an early 0x1A", "a\tb\n\x1a" + times(u8, 10), ENC_QUIET, ENC_QUIET, ENC_QUIET, ENC_QUIET},
        {"Shift_JIS after an early 0x1A", "a\tb\n\x1a" + times(SJ_LINE, 10), ENC_QUIET, ENC_SAID, ENC_QUIET,
         ENC_QUIET},
        /* the mark is skipped in a -U run's dictionaries only: 63 bytes
         * are left, or 62 that are no UTF-8 */
        {"byte order mark and 63 UTF-8 bytes", BOM_BYTES + times(u8, 2) + "\xe6\x9d\xb1\tx\n", ENC_SAID,
         ENC_QUIET, ENC_SAID, ENC_QUIET},
        {"byte order mark and 62 Latin-1 bytes", BOM_BYTES + times("caf\xe9\tna\xefve\n", 31), ENC_QUIET,
         ENC_SAID, ENC_QUIET, ENC_QUIET},
        {"UTF-8 past the first 64 KiB", times(string(509, 'a') + "\tb\n", 128) + times(u8, 10), ENC_QUIET,
         ENC_QUIET, ENC_QUIET, ENC_QUIET},
    };
}

// The ending follows the run's newline: LF with -U, CR LF without. p_name is the path as the run
// was given it, or the words standard input.
static string encmessage(int p_utf8, const string &p_name)
{
    if (p_utf8)
        return "sorvik: " + p_name + ": not UTF-8 text in a -U run\n";
    return "sorvik: " + p_name + ": UTF-8 text in a Shift_JIS run; use -U\r\n";
}

// Each fixture goes through eight runs, four ways of feeding it in each encoding, and the verdict
// has to be the same for all four.
TEST(Cli, EncodingCheckOfEveryInput)
{
    /* the dictionary matches none of the texts: the output is the input
     * as the run's streams carry it, with or without the message */
    const ST_FILE dict = {"z.dic", "zz\tZZ\n"};
    for (const ST_ENCCASE &c : enccases()) {
        for (int utf8 = 0; utf8 <= 1; utf8++) {
            const ST_MODELSET set = {utf8 ? CHARS_UTF8 : CHARS_SJIS, 0, 0, 0, 0};
            // No key matches, so this is only what the streams do to the bytes. Without -U the
            // text ends at a 0x1A and each LF comes out as CR LF.
            string want = modeloutput(&set, modelinput(&set, c.bytes));
            int said = utf8 ? c.utf8in : c.sjisin;
            // Holds the table against the model before any run. The last argument is 1 where a
            // 0x1A ends the data, which for an input is so only without -U. ENC_QUIET and ENC_SAID
            // are compared as the numbers 0 and 1, so their order matters.
            ASSERT_EQ(said, modelencwrong(&set, c.bytes, !utf8)) << c.name << " and the model";
            struct ST_WAY {
                const char *name;
                std::vector<string> args;
                string in;
                string msgname;
            };
            // One thread, several threads, a second file and standard input must agree. The empty
            // e.txt brings no message of its own, and the verdict on t.txt must not suffer from
            // following it.
            const ST_WAY ways[] = {
                {"file, one thread", {"-j1", "-f", "z.dic", "t.txt"}, "", "t.txt"},
                {"file, three threads", {"-j3", "-f", "z.dic", "t.txt"}, "", "t.txt"},
                {"file after a file", {"-f", "z.dic", "e.txt", "t.txt"}, "", "t.txt"},
                {"standard input", {"-f", "z.dic"}, c.bytes, "standard input"},
            };
            for (const ST_WAY &w : ways) {
                SCOPED_TRACE(string(c.name) + (utf8 ? ", -U, " : ", Shift_JIS, ") + w.name);
                std::vector<string> args = w.args;
                if (utf8)
                    args.insert(args.begin(), "-U");
                ST_RUN r = runsorvik(args, w.in, {dict, {"t.txt", c.bytes}, {"e.txt", ""}});
                // The whole text must be there even when the encoding is reported: the check adds
                // a message and turns the status into 255 but does not hold back the conversion.
                EXPECT_TRUE(r.out == want);
                EXPECT_EQ(r.err, said == ENC_SAID ? encmessage(utf8, w.msgname) : "");
                EXPECT_EQ(r.status, said == ENC_SAID ? 255 : 0);
            }
        }
    }
}

// Only the messages and the status are compared. Some fixtures have the key a, so the output for
// the input a differs from row to row.
TEST(Cli, EncodingCheckOfEveryDictionary)
{
    for (const ST_ENCCASE &c : enccases()) {
        for (int utf8 = 0; utf8 <= 1; utf8++) {
            SCOPED_TRACE(string(c.name) + (utf8 ? ", -U" : ", Shift_JIS"));
            int said = utf8 ? c.utf8dict : c.sjisdict;
            const ST_MODELSET set = {utf8 ? CHARS_UTF8 : CHARS_SJIS, 0, 0, 0, 0};
            // The model is given what the check sees. With the mark cut off, 62 of the 65 high
            // bytes of the Latin-1 row are left, too few for a verdict.
            string file = utf8 && c.bytes.compare(0, 3, BOM_BYTES) == 0 ? c.bytes.substr(3) : c.bytes;
            // Here the last argument is 1 for both encodings, because a 0x1A ends a dictionary
            // with -U as well.
            ASSERT_EQ(said, modelencwrong(&set, file, 1)) << c.name << " and the model";
            std::vector<string> args = {"-f", "t.dic"};
            if (utf8)
                args.insert(args.begin(), "-U");
            ST_RUN r = runsorvik(args, "a", {{"t.dic", c.bytes}});
            EXPECT_EQ(r.err, said == ENC_SAID ? encmessage(utf8, "t.dic") : "");
            EXPECT_EQ(r.status, said == ENC_SAID ? 255 : 0);
        }
    }
}

// Standard error is compared as one string, so each verdict must come at its place among the other
// messages and not be gathered at the end.
TEST(Cli, EncodingCheckMessagesInOrder)
{
    const string u8 = times(U8_LINE, 10);
    const string sj = times(SJ_LINE, 10);
    // The line bad has no tab, so loading u8.dic gives two messages, first the malformed line and
    // then the verdict. The a that begins u8.txt and sj.txt shows that text in the wrong encoding
    // still goes through a.dic.
    const std::vector<ST_FILE> files = {
        {"u8.dic", "bad\n" + u8}, {"sj.dic", sj}, {"euc.dic", times(EUC_LINE, 10)}, {"a.dic", "a\tA\n"}, {"u8.txt", "a\n" + u8},
        {"sj.txt", "a\n" + sj}, {"b.txt", "ab\n"}};
    struct ST_ORDERCASE {
        const char *name;
        std::vector<string> args;
        std::vector<string> env;
        string out;
        string err;
    };
    // A file named twice is reported twice, as a dictionary and as an input alike, so a verdict
    // must not be remembered by name. The good files between them must not be named.
    const ST_ORDERCASE cases[] = {
        /* a dictionary's verdict follows its own messages, before the next one loads */
        {"after the dictionary's malformed line", {"-f", "u8.dic", "-f", "a.dic", "b.txt"}, {}, "Ab\r\n",
         ">> bad\r\n" + encmessage(0, "u8.dic")},
        {"each dictionary as it is loaded", {"-f", "u8.dic", "-f", "sj.dic", "-f", "u8.dic", "b.txt"}, {}, "ab\r\n",
         ">> bad\r\n" + encmessage(0, "u8.dic") + ">> bad\r\n" + encmessage(0, "u8.dic")},
        {"a built-in dictionary by its path", {"-d", "b.txt"}, {"SORVIK=u8.dic"}, "ab\r\n",
         ">> bad\r\n" + encmessage(0, "u8.dic")},
        /* every input converted, each reported */
        {"inputs between good ones", {"-f", "a.dic", "b.txt", "u8.txt", "b.txt", "u8.txt"}, {},
         "Ab\r\nA\r\n" + modelcrlf(u8) + "Ab\r\nA\r\n" + modelcrlf(u8), encmessage(0, "u8.txt") + encmessage(0, "u8.txt")},
        {"-U: dictionary and inputs", {"-U", "-f", "euc.dic", "-f", "a.dic", "sj.txt", "b.txt"}, {},
         "A\n" + sj + "Ab\n", encmessage(1, "euc.dic") + encmessage(1, "sj.txt")},
    };
    for (const ST_ORDERCASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, "", files, c.env);
        EXPECT_TRUE(r.out == c.out);
        EXPECT_EQ(r.err, c.err);
        // The same for all rows, since each has at least one file in the wrong encoding; that
        // every input was converted does not bring the status back to 0.
        EXPECT_EQ(r.status, 255);
    }
}
