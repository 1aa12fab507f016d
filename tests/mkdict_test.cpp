/*
 * sorvik-mkdict end to end: the built program on a small EUC-JP lexicon
 * written by the test; standard output, standard error and the exit
 * status compared byte for byte, and its output loaded by sorvik -s.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <stdio.h>

#include <string>
#include <vector>

using std::string;

#define B(lit) string(lit, sizeof(lit) - 1)

#ifndef SORVIK_MKDICT_BIN
#error "SORVIK_MKDICT_BIN must name the program under test"
#endif

/* euc: UTF-8 text of the fixture as the lexicon's EUC-JP. */
static string euc(const string &p_utf8)
{
    iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    string out(p_utf8.size() * 2, '\0');
    char *in = (char *)p_utf8.data();
    size_t inleft = p_utf8.size();
    char *o = &out[0];
    size_t oleft = out.size();
    size_t rc = iconv(cd, &in, &inleft, &o, &oleft);
    iconv_close(cd);
    EXPECT_NE(rc, (size_t)-1) << "fixture text not in EUC-JP";
    out.resize(out.size() - oleft);
    return out;
}

/* a.csv: one row per rule; line 18 is JIS X 0212 (not in Shift_JIS),
 * lines 19-21 are malformed, line 22 is UTF-8. */
static const ST_FILE LEX_A = {
    "lex/a.csv",
    euc("東京,1,1,3000,名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー\n"
        "日本,1,1,3000,名詞,固有名詞,地域,国,*,*,日本,ニッポン,ニッポン\n"
        "太郎,1,1,3000,名詞,固有名詞,人名,名,*,*,太郎,タロウ,タロー\n"
        "カナ,1,1,3000,名詞,一般,*,*,*,*,カナ,カナ,カナ\n"
        "お茶,1,1,3000,名詞,一般,*,*,*,*,お茶,オチャ,オチャ\n"
        "行う,1,1,3000,動詞,自立,*,*,五段・ワ行促音便,基本形,行う,オコナウ,オコナウ\n"
        "行きゃ,1,1,3000,動詞,自立,*,*,五段・カ行促音便,仮定縮約１,行く,イキャ,イキャ\n"
        "美し,1,1,3000,形容詞,自立,*,*,形容詞・イ段,ガル接続,美しい,ウツクシ,ウツクシ\n"
        "無,1,1,3000,形容詞,自立,*,*,形容詞・アウオ段,ガル接続,無い,ナ,ナ\n"
        "如し,1,1,3000,助動詞,*,*,*,文語・ゴトシ,文語基本形,如し,ゴトシ,ゴトシ\n"
        "生,1,1,7000,名詞,一般,*,*,*,*,生,ナマ,ナマ\n"
        "生,1,1,8000,名詞,接尾,一般,*,*,*,生,セイ,セイ\n"
        "上手,1,1,4000,名詞,形容動詞語幹,*,*,*,*,上手,ジョウズ,ジョーズ\n"
        "上手,1,1,3000,名詞,一般,*,*,*,*,上手,ウワテ,ウワテ\n"
        "下手,1,1,5000,名詞,形容動詞語幹,*,*,*,*,下手,ヘタ,ヘタ\n"
        "某,1,1,3000,連体詞,*,*,*,*,*,某,*,*\n"
        "〆,1,1,3000,名詞,一般,*,*,*,*,〆,シメヴヵヶヽヾ,シメ\n"
        "丂,1,1,3000,名詞,一般,*,*,*,*,丂,コウ,コウ\n"
        "短い,1,1\n"
        "字,1,1,x,名詞,一般,*,*,*,*,字,ジ,ジ\n"
        "茶\t葉,1,1,3000,名詞,一般,*,*,*,*,茶葉,チャバ,チャバ\n") +
        "漢字,1,1,3000,名詞,一般,*,*,*,*,漢字,カンジ,カンジ\n"};

/* b.csv, read after a.csv: a cost tie with a.csv (the first row wins). */
static const ST_FILE LEX_B = {"lex/b.csv", euc("下手,1,1,5000,名詞,一般,*,*,*,*,下手,シタテ,シタテ\n"
                                               "茶,1,1,5000,名詞,一般,*,*,*,*,茶,チャ,チャ\n"
                                               "人々,1,1,3000,名詞,一般,*,*,*,*,人々,ヒトビト,ヒトビト\n")};
static const ST_FILE LEX_NOTE = {"lex/notes.txt", "not a lexicon file\n"};
static const ST_FILE NO_LEARNED = {"none.tsv", ""};
static const ST_FILE LEARNED = {"learned.tsv", "# learned keys\n"
                                               "の中\tのなか\n"
                                               "上手\tじょうず\n"
                                               "bad line\n"};
static const ST_FILE LEX_DIR_CSV = {"lex/c.csv/", ""};
static const ST_FILE EMPTY_DIR = {"empty/", ""};

static const std::vector<ST_FILE> LEX = {LEX_A, LEX_B, LEX_NOTE, NO_LEARNED, LEARNED};

static const string ERR_LINES = "sorvik-mkdict: lex/a.csv:19: malformed line (not 13 fields), dropped\n"
                                "sorvik-mkdict: lex/a.csv:20: malformed line (word cost not a number), dropped\n"
                                "sorvik-mkdict: lex/a.csv:21: malformed line (control character), dropped\n"
                                "sorvik-mkdict: lex/a.csv:22: not EUC-JP text, line dropped\n";
static const string ERR_COUNTS = "sorvik-mkdict: malformed lines dropped: 3\n"
                                 "sorvik-mkdict: lines in another encoding dropped: 1\n";
static const string USAGE = "usage: sorvik-mkdict [-aU] [-L learned] [dir]\n";

struct ST_MKCASE {
    const char *name;
    std::vector<string> args;
    std::vector<ST_FILE> files;
    string out;
    string err;
    int status;
};

static const ST_MKCASE s_mk[] = {
    /* UTF-8 order is code point order: 〆 丂 上 下 人 日 生 美 茶 行 */
    {"-U: the lexicon rules",
     {"-U", "-L", "none.tsv", "lex"},
     LEX,
     "〆\tしめヴヵヶゝゞ\n" /* katakana to hiragana, ヴヵヶ stay */
     "丂\tこう\n"
     "上手\tうわて\n" /* lowest cost */
     "下手\tへた\n"   /* a tie goes to the first row in file order */
     "人々\tひとびと\n"
     "日本\tにっぽん\n" /* a country stays */
     "生\tせい\n"       /* one character: the suffix row before a cheaper one */
     "美し\tうつくし\n" /* a ガル接続 stem of two characters */
     "茶\tちゃ\n"
     "行う\tおこなう\n",
     ERR_LINES + ERR_COUNTS,
     0},
    /* Shift_JIS order differs: 〆 下 行 上 人 生 茶 日 美; 丂 is dropped */
    {"Shift_JIS by default, in its own key order",
     {"-L", "none.tsv", "lex"},
     LEX,
     B("\x81\x59\t\x82\xb5\x82\xdf\x83\x94\x83\x95\x83\x96\x81\x54\x81\x55\n" /* 〆 しめヴヵヶゝゞ */
       "\x89\xba\x8e\xe8\t\x82\xd6\x82\xbd\n"                                 /* 下手 へた */
       "\x8d\x73\x82\xa4\t\x82\xa8\x82\xb1\x82\xc8\x82\xa4\n"                 /* 行う おこなう */
       "\x8f\xe3\x8e\xe8\t\x82\xa4\x82\xed\x82\xc4\n"                         /* 上手 うわて */
       "\x90\x6c\x81\x58\t\x82\xd0\x82\xc6\x82\xd1\x82\xc6\n"                 /* 人々 ひとびと */
       "\x90\xb6\t\x82\xb9\x82\xa2\n"                                         /* 生 せい */
       "\x92\x83\t\x82\xbf\x82\xe1\n"                                         /* 茶 ちゃ */
       "\x93\xfa\x96\x7b\t\x82\xc9\x82\xc1\x82\xdb\x82\xf1\n"                 /* 日本 にっぽん */
       "\x94\xfc\x82\xb5\t\x82\xa4\x82\xc2\x82\xad\x82\xb5\n"),               /* 美し うつくし */
     ERR_LINES + ERR_COUNTS + "sorvik-mkdict: lines Shift_JIS cannot hold dropped: 1\n",
     0},
    {"-a: every distinct reading, file order within a key",
     {"-a", "-U", "-L", "none.tsv", "lex"},
     LEX,
     "〆\tしめヴヵヶゝゞ\n"
     "丂\tこう\n"
     "上手\tじょうず\n"
     "上手\tうわて\n"
     "下手\tへた\n"
     "下手\tしたて\n"
     "人々\tひとびと\n"
     "日本\tにっぽん\n"
     "生\tなま\n"
     "生\tせい\n"
     "美し\tうつくし\n"
     "茶\tちゃ\n"
     "行う\tおこなう\n",
     ERR_LINES + ERR_COUNTS,
     0},
    {"learned keys: added, and in place of the lexicon's rows",
     {"-a", "-U", "-L", "learned.tsv", "lex"},
     LEX,
     "〆\tしめヴヵヶゝゞ\n"
     "の中\tのなか\n"
     "丂\tこう\n"
     "上手\tじょうず\n"
     "下手\tへた\n"
     "下手\tしたて\n"
     "人々\tひとびと\n"
     "日本\tにっぽん\n"
     "生\tなま\n"
     "生\tせい\n"
     "美し\tうつくし\n"
     "茶\tちゃ\n"
     "行う\tおこなう\n",
     ERR_LINES + "sorvik-mkdict: learned.tsv:4: malformed line (not key TAB reading), dropped\n" +
         "sorvik-mkdict: malformed lines dropped: 4\n"
         "sorvik-mkdict: lines in another encoding dropped: 1\n",
     0},

    /* a source that cannot be read: nothing written, status 1 */
    {"missing lexicon folder", {"-L", "none.tsv", "nowhere"}, LEX, "",
     "sorvik-mkdict: nowhere: No such file or directory\n", 1},
    {"folder without .csv files", {"-L", "none.tsv", "empty"}, {EMPTY_DIR, NO_LEARNED}, "",
     "sorvik-mkdict: empty: no .csv files\n", 1},
    {"unreadable lexicon file", {"-U", "-L", "none.tsv", "lex"}, {LEX_A, LEX_B, LEX_DIR_CSV, NO_LEARNED}, "",
     ERR_LINES + "sorvik-mkdict: lex/c.csv: Is a directory\n", 1},
    {"missing learned-key file", {"-L", "gone.tsv", "lex"}, {LEX_B}, "",
     "sorvik-mkdict: gone.tsv: No such file or directory\n", 1},

    /* usage errors */
    {"unknown option", {"-x", "lex"}, LEX, "", "sorvik-mkdict: invalid option -- 'x'\n" + USAGE, 2},
    {"-L without its file", {"-L"}, LEX, "", "sorvik-mkdict: option requires an argument -- 'L'\n" + USAGE, 2},
    {"two folders", {"lex", "lex"}, LEX, "", USAGE, 2},
};

TEST(Mkdict, Cases)
{
    for (const ST_MKCASE &c : s_mk) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runprogram(SORVIK_MKDICT_BIN, c.args, c.files);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

/* Without -L the built-in learned keys are merged; 行目 is always among them. */
TEST(Mkdict, BuiltInLearnedKeys)
{
    ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"-U", "lex"}, {LEX_B});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\n行目\tぎょうめ\n"), string::npos);
    EXPECT_NE(r.out.find("\n茶\tちゃ\n"), string::npos);
}

/* The Shift_JIS output is in the key order sorvik -s expects: every key,
 * looked up in text, is found and replaced. */
TEST(Mkdict, LoadsPresorted)
{
    ST_RUN mk = runprogram(SORVIK_MKDICT_BIN, {"-L", "none.tsv", "lex"}, LEX);
    ASSERT_EQ(mk.status, 0);
    string text, want;
    for (size_t i = 0; i < mk.out.size();) {
        size_t tab = mk.out.find('\t', i), nl = mk.out.find('\n', i);
        text += mk.out.substr(i, tab - i) + "|";
        want += mk.out.substr(tab + 1, nl - tab - 1) + "|";
        i = nl + 1;
    }
    ST_RUN r = runsorvik({"-s", "-f", "d.dic"}, text + "\n", {{"d.dic", mk.out}});
    EXPECT_EQ(r.out, want + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Mkdict, HelpAndVersionWhereverTheyStand)
{
    const string usage = "usage: sorvik-mkdict [-aU] [-L learned] [dir]\n";
    const string version = "sorvik-mkdict version 1.21\n";
    struct ST_LONGCASE {
        const char *name;
        std::vector<string> args;
        string out; /* the first line, or all of it */
        int status;
    };
    const ST_LONGCASE cases[] = {
        {"--help", {"--help"}, usage, 0},
        {"--help after a bad option", {"-x", "--help"}, usage, 0},
        {"--help after the folder", {"lex", "--help"}, usage, 0},
        {"--version", {"-U", "--version"}, version, 0},
        {"the first wins", {"--version", "--help"}, version, 0},
        {"the file of -L is not looked at", {"-L", "--help", "--version"}, version, 0},
        {"nor the file of -aL", {"-aL", "--version", "--help"}, usage, 0},
        {"-- ends the options", {"--", "--help"}, "", 1},
        {"other -- words are usage errors", {"--verbose"}, "", 2},
    };
    for (const ST_LONGCASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runprogram(SORVIK_MKDICT_BIN, c.args, LEX);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    /* one line for each option after the usage line */
    ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"--help"}, {});
    for (const char *o : {"\n  -a ", "\n  -L learned ", "\n  -U ", "\n  dir ", "\n  --help ", "\n  --version "})
        EXPECT_NE(r.out.find(o), string::npos) << o;
}
