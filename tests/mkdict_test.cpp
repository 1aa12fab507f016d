/*
 * sorvik-mkdict end to end: the built program on a small EUC-JP lexicon
 * written by the test; standard output, standard error and the exit
 * status compared byte for byte, and its output loaded by sorvik -s.
 */
#include "harness.h"
#include "shellrun.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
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
static const string USAGE =
    "usage: sorvik-mkdict [-aKmU] [-g grade] [-G kanjidic] [-k known] [-L learned] [-M edict] [dir]\n";

struct ST_MKCASE {
    const char *name;
    std::vector<string> args;
    std::vector<ST_FILE> files;
    string out;
    string err;
    int status;
};

static const ST_MKCASE s_mk[] = {
    /* UTF-8 order is code point order: 〆 お 丂 上 下 人 太 日 東 生 美 茶 行 */
    {"-U: the lexicon rules",
     {"-U", "-L", "none.tsv", "lex"},
     LEX,
     "〆\tしめヴヵヶゝゞ\n" /* katakana to hiragana, ヴヵヶ stay */
     "お茶\tおちゃ\n"     /* the honorific お before a kanji */
     "丂\tこう\n"
     "上手\tうわて\n" /* lowest cost */
     "下手\tへた\n"   /* a tie goes to the first row in file order */
     "人々\tひとびと\n"
     "太郎\tたろう\n"   /* a common name with no other row */
     "日本\tにっぽん\n" /* a country */
     "東京\tとうきょう\n"
     "生\tなま\n"       /* one character: the cheapest row, not the suffix */
     "美し\tうつくし\n" /* a ガル接続 stem of two characters */
     "茶\tちゃ\n"
     "行う\tおこなう\n",
     ERR_LINES + ERR_COUNTS,
     0},
    /* Shift_JIS order differs: 〆 お 下 行 上 人 生 太 茶 東 日 美; 丂 is dropped */
    {"Shift_JIS by default, in its own key order",
     {"-L", "none.tsv", "lex"},
     LEX,
     B("\x81\x59\t\x82\xb5\x82\xdf\x83\x94\x83\x95\x83\x96\x81\x54\x81\x55\n" /* 〆 しめヴヵヶゝゞ */
       "\x82\xa8\x92\x83\t\x82\xa8\x82\xbf\x82\xe1\n"                         /* お茶 おちゃ */
       "\x89\xba\x8e\xe8\t\x82\xd6\x82\xbd\n"                                 /* 下手 へた */
       "\x8d\x73\x82\xa4\t\x82\xa8\x82\xb1\x82\xc8\x82\xa4\n"                 /* 行う おこなう */
       "\x8f\xe3\x8e\xe8\t\x82\xa4\x82\xed\x82\xc4\n"                         /* 上手 うわて */
       "\x90\x6c\x81\x58\t\x82\xd0\x82\xc6\x82\xd1\x82\xc6\n"                 /* 人々 ひとびと */
       "\x90\xb6\t\x82\xc8\x82\xdc\n"                                         /* 生 なま */
       "\x91\xbe\x98\x59\t\x82\xbd\x82\xeb\x82\xa4\n"                         /* 太郎 たろう */
       "\x92\x83\t\x82\xbf\x82\xe1\n"                                         /* 茶 ちゃ */
       "\x93\x8c\x8b\x9e\t\x82\xc6\x82\xa4\x82\xab\x82\xe5\x82\xa4\n"         /* 東京 とうきょう */
       "\x93\xfa\x96\x7b\t\x82\xc9\x82\xc1\x82\xdb\x82\xf1\n"                 /* 日本 にっぽん */
       "\x94\xfc\x82\xb5\t\x82\xa4\x82\xc2\x82\xad\x82\xb5\n"),               /* 美し うつくし */
     ERR_LINES + ERR_COUNTS + "sorvik-mkdict: lines Shift_JIS cannot hold dropped: 1\n",
     0},
    {"-a: every distinct reading, file order within a key",
     {"-a", "-U", "-L", "none.tsv", "lex"},
     LEX,
     "〆\tしめヴヵヶゝゞ\n"
     "お茶\tおちゃ\n"
     "丂\tこう\n"
     "上手\tじょうず\n"
     "上手\tうわて\n"
     "下手\tへた\n"
     "下手\tしたて\n"
     "人々\tひとびと\n"
     "太郎\tたろう\n"
     "日本\tにっぽん\n"
     "東京\tとうきょう\n"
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
     "お茶\tおちゃ\n"
     "の中\tのなか\n"
     "丂\tこう\n"
     "上手\tじょうず\n"
     "下手\tへた\n"
     "下手\tしたて\n"
     "人々\tひとびと\n"
     "太郎\tたろう\n"
     "日本\tにっぽん\n"
     "東京\tとうきょう\n"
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

/* Without -L the built-in learned keys are merged; the readings decided
 * where both teachers are wrong are always among them. */
TEST(Mkdict, BuiltInLearnedKeys)
{
    ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"-U", "lex"}, {LEX_B});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\n他の\tほかの\n"), string::npos);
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

/* The choice of one reading per surface: a lexicon of rows, each case the
 * rows it needs and the lines they make (-U, no learned keys). */
struct ST_CHOICE {
    const char *name;
    const char *rows; /* lexicon rows, UTF-8 */
    const char *out;
};

static const ST_CHOICE s_choice[] = {
    {"one kanji: the cheapest row, a suffix only where it is cheapest",
     "雨,1,1,3942,名詞,一般,*,*,*,*,雨,アメ,アメ\n"
     "雨,1,1,7456,名詞,接尾,一般,*,*,*,雨,ウ,ウ\n"
     "的,1,1,4708,名詞,接尾,形容動詞語幹,*,*,*,的,テキ,テキ\n"
     "的,1,1,8003,名詞,一般,*,*,*,*,的,マト,マト\n",
     "的\tてき\n"
     "雨\tあめ\n"},
    {"one kanji: a prefix row only when nothing else is",
     "他,1,1,4336,接頭詞,名詞接続,*,*,*,*,他,タ,タ\n"
     "他,1,1,5270,名詞,非自立,副詞可能,*,*,*,他,ホカ,ホカ\n"
     "各,1,1,4000,接頭詞,名詞接続,*,*,*,*,各,カク,カク\n"
     "他社,1,1,3000,接頭詞,名詞接続,*,*,*,*,他社,タシャ,タシャ\n"
     "他社,1,1,2000,名詞,一般,*,*,*,*,他社,タシャ,ホカシャ\n",
     "他\tほか\n"
     "他社\tたしゃ\n" /* two characters: the cheapest */
     "各\tかく\n"},
    {"names: common ones of two characters or more, when no word has the surface",
     "江戸,1,1,6355,名詞,固有名詞,地域,一般,*,*,江戸,エド,エド\n"
     "江戸,1,1,6000,名詞,固有名詞,人名,姓,*,*,江戸,ゴウド,ゴウド\n"
     "江田,1,1,7000,名詞,固有名詞,人名,姓,*,*,江田,エダ,エダ\n"
     "江,1,1,3000,名詞,固有名詞,人名,名,*,*,江,コウ,コウ\n"
     "三四,1,1,3000,名詞,固有名詞,人名,名,*,*,三四,ミヨ,ミヨ\n"
     "上司,1,1,9186,名詞,固有名詞,人名,姓,*,*,上司,カミツカサ,カミツカサ\n"
     "上司,1,1,4427,名詞,一般,*,*,*,*,上司,ジョウシ,ジョーシ\n"
     "中国,1,1,9000,名詞,固有名詞,地域,国,*,*,中国,チュウゴク,チューゴク\n",
     "上司\tじょうし\n"
     "中国\tちゅうごく\n" /* a country is a word, whatever its cost */
     "江戸\tごうど\n"},   /* the cheaper name */
    {"hiragana first: the honorific お or ご before a kanji only",
     "ご飯,1,1,6281,名詞,一般,*,*,*,*,ご飯,ゴハン,ゴハン\n"
     "お金,1,1,5000,名詞,一般,*,*,*,*,お金,オカネ,オカネ\n"
     "おっ母,1,1,5000,名詞,一般,*,*,*,*,おっ母,オッカア,オッカー\n"
     "かき氷,1,1,7265,名詞,一般,*,*,*,*,かき氷,カキゴオリ,カキゴーリ\n"
     "の上,1,1,5000,名詞,一般,*,*,*,*,の上,ノウエ,ノウエ\n"
     "おカ金,1,1,5000,名詞,一般,*,*,*,*,おカ金,オカキン,オカキン\n",
     "お金\tおかね\n"
     "ご飯\tごはん\n"},
    {"a verb that spells a commoner word and kana is left out",
     "出来,1,1,4486,名詞,一般,*,*,*,*,出来,デキ,デキ\n"
     "出来そ,1,1,7174,動詞,自立,*,*,五段・サ行,未然ウ接続,出来す,デカソ,デカソ\n"
     "出来る,1,1,5000,動詞,自立,*,*,一段,基本形,出来る,デキル,デキル\n"
     "上がら,1,1,7116,動詞,自立,*,*,五段・ラ行,未然形,上がる,アガラ,アガラ\n"
     "上,1,1,5964,名詞,一般,*,*,*,*,上,ウエ,ウエ\n"
     "大人し,1,1,9000,形容詞,自立,*,*,形容詞・イ段,ガル接続,大人しい,オトナシ,オトナシ\n"
     "大人,1,1,3000,名詞,一般,*,*,*,*,大人,オトナ,オトナ\n",
     "上\tうえ\n"
     "上がら\tあがら\n" /* the word it spells has one kanji */
     "出来\tでき\n"
     "出来る\tできる\n" /* its reading begins with the word's */
     "大人\tおとな\n"
     "大人し\tおとなし\n"},
    {"a verb whose 未然形 and 連用形 differ: keys with what follows each",
     "来,1,1,8177,動詞,自立,*,*,カ変・来ル,未然形,来る,コ,コ\n"
     "来,1,1,8322,動詞,自立,*,*,カ変・来ル,連用形,来る,キ,キ\n"
     "来た,1,1,5000,名詞,一般,*,*,*,*,来た,キタ,キタ\n"
     "見,1,1,8000,動詞,自立,*,*,一段,未然形,見る,ミ,ミ\n"
     "見,1,1,8000,動詞,自立,*,*,一段,連用形,見る,ミ,ミ\n",
     "来\tこ\n"
     "来させ\tこさせ\n"
     "来ず\tこず\n"
     "来そう\tきそう\n"
     "来た\tきた\n" /* the lexicon's own row */
     "来たい\tきたい\n"
     "来て\tきて\n"
     "来な\tこな\n"
     "来ながら\tきながら\n"
     "来なさ\tきなさ\n"
     "来ぬ\tこぬ\n"
     "来ま\tきま\n"
     "来よう\tこよう\n"
     "来られ\tこられ\n"
     "見\tみ\n"},
    {"an adjective's form before an adverb spelled alike, however cheap",
     "正しく,1,1,4488,副詞,一般,*,*,*,*,正しく,マサシク,マサシク\n"
     "正しく,1,1,4651,形容詞,自立,*,*,形容詞・イ段,連用テ接続,正しい,タダシク,タダシク\n"
     "若し,1,1,5391,副詞,一般,*,*,*,*,若し,モシ,モシ\n"
     "一寸,1,1,4000,副詞,一般,*,*,*,*,一寸,チョット,チョット\n"
     "一寸,1,1,5000,名詞,一般,*,*,*,*,一寸,イッスン,イッスン\n",
     "一寸\tちょっと\n" /* a noun does not displace it */
     "正しく\tただしく\n"
     "若し\tもし\n"},
};

TEST(Mkdict, ReadingChoice)
{
    for (const ST_CHOICE &c : s_choice) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"-U", "-L", "none.tsv", "lex"},
                              {{"lex/a.csv", euc(c.rows)}, NO_LEARNED});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

/* Numbers before the lexicon's counters: the lines made, and what sorvik
 * does with them on text. */
static const ST_FILE LEX_COUNTERS = {
    "lex/c.csv", euc("本,1,1,10000,名詞,接尾,助数詞,*,*,*,本,ホン,ホン\n"
                     "日,1,1,10000,名詞,接尾,助数詞,*,*,*,日,ニチ,ニチ\n"
                     "人,1,1,10000,名詞,接尾,助数詞,*,*,*,人,ニン,ニン\n"
                     "分,1,1,10000,名詞,接尾,助数詞,*,*,*,分,フン,フン\n"
                     "階,1,1,10000,名詞,接尾,助数詞,*,*,*,階,カイ,カイ\n"
                     "月,1,1,10000,名詞,接尾,助数詞,*,*,*,月,ガツ,ガツ\n"
                     "年,1,1,10000,名詞,接尾,助数詞,*,*,*,年,ネン,ネン\n"
                     "一人,1,1,5000,名詞,一般,*,*,*,*,一人,イチニン,イチニン\n"
                     "十分,1,1,5000,名詞,形容動詞語幹,*,*,*,*,十分,ジュウブン,ジューブン\n")};
static const ST_FILE LEARNED_COUNTERS = {"learned.tsv", "二本\tにほん\n" "一本\tひともと\n"};

TEST(Mkdict, Counters)
{
    ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"-U", "-L", "learned.tsv", "lex"},
                          {LEX_COUNTERS, LEARNED_COUNTERS});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    static const char *const present[] = {
        "一本\tひともと", /* a learned key before the one made */
        "三本\tさんぼん", "六本\tろっぽん", "八本\tはっぽん", "十本\tじゅっぽん",
        "百本\tひゃっぽん", "三百本\tさんびゃっぽん", "千本\tせんぼん", "何本\tなんぼん",
        "数本\tすうほん", "三分\tさんぷん", "四分\tよんぷん", "五分\tごふん",
        "三十分\tさんじゅっぷん", "十分間\tじゅっぷんかん", "十分\tじゅうぶん",
        "三階\tさんがい", "六階\tろっかい", "一人\tひとり", /* in place of the row */
        "二人\tふたり", "四人\tよにん", "十一人\tじゅういちにん", "二十一人\tにじゅういちにん",
        "三日\tみっか", "十日\tとおか", "十四日\tじゅうよっか", "二十日\tはつか",
        "二十四日\tにじゅうよっか", "一日\tいちにち", "数日\tすうじつ", "三日間\tみっかかん",
        "万人\tまんにん", "万本\tまんぼん", "四月\tしがつ", "九月\tくがつ", "四月一日\tしがつついたち", "四年\tよねん",
        "一年間\tいちねんかん", "二十\tにじゅう", "六百\tろっぴゃく", "三千\tさんぜん",
        /* digits keep their digits; the counter is read as the last one makes it */
        "3本\t3ぼん", "6本\t6ぽん", "0本\t0ぽん", "０本\t０ぽん", "3分\t3ぷん",
        "1人\tひとり", "11人\t11にん", "01人\t01にん", "2日\t2か", "12日\t12にち",
        "14日\t14か", "20日\tはつか", "1日\t1にち", "4月1日\t4がつついたち",
        "3 本\t3 ぼん", "1 人\tひとり", "11 人\t11 にん", /* a space before the counter */
        "12月1日\t12がつついたち", "4年\t4ねん",
    };
    for (const char *line : present)
        EXPECT_NE(r.out.find(string("\n") + line + "\n"), string::npos) << line;
    /* no counter in the lexicon, no keys: 冊 */
    EXPECT_EQ(r.out.find("冊\t"), string::npos);
    EXPECT_EQ(r.out.find("\n3月\t3つき\n"), string::npos);

    /* a longer number is read through its last digits */
    ST_RUN s = runsorvik({"-U", "-s", "-f", "d.dic"},
                         "2023年12月1日に123本、114日、21人、二百三十人、六百本、3万人、10 分\n",
                         {{"d.dic", r.out}});
    EXPECT_EQ(s.out, "2023ねん12がつついたちに123ぼん、114か、21にん、にひゃくさんじゅうにん、"
                     "ろっぴゃっぽん、3まんにん、10 ぷん\n");
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.status, 0);
}

/* n copies of p_s. */
static string times(const string &p_s, int p_n)
{
    string r;
    for (int i = 0; i < p_n; i++)
        r += p_s;
    return r;
}

/* sorvik reads a dictionary line of at most 1023 bytes, its newline
 * included, as one: a longer one would be a malformed piece and a bogus
 * rule out of key order, so it is left out and counted. */
TEST(Mkdict, LinesLongerThanADictionaryLineAreLeftOut)
{
    const string k510 = times("漢", 510), k600 = times("漢", 600), k340 = times("漢", 340);
    const ST_FILE learned = {"long.tsv", k510 + "\tx\n" + k510 + "\txy\n" + k600 + "\tかん\n" + k340 + "\tz\n" +
                                             "茶\tちゃ\n"};
    struct ST_CASE {
        const char *name;
        std::vector<string> args;
        std::vector<string> keys; /* kept, in the output's order */
        long dropped;
    };
    const ST_CASE cases[] = {
        /* Shift_JIS: 510 kanji and "\tx\n" are 1023 bytes */
        {"Shift_JIS", {"-L", "long.tsv", "lex"}, {k340, k510, "茶"}, 2},
        /* UTF-8: 340 kanji and "\tz\n" are 1023 bytes */
        {"UTF-8", {"-U", "-L", "long.tsv", "lex"}, {k340, "茶"}, 3},
    };
    for (const ST_CASE &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runprogram(SORVIK_MKDICT_BIN, c.args, {LEX_B, learned});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "sorvik-mkdict: lines too long for a dictionary line dropped: " + std::to_string(c.dropped) +
                             "\n");
        size_t longest = 0, lines = 0;
        for (size_t i = 0; i < r.out.size(); lines++) {
            size_t nl = r.out.find('\n', i);
            ASSERT_NE(nl, string::npos);
            longest = std::max(longest, nl + 1 - i);
            i = nl + 1;
        }
        EXPECT_LE(longest, 1023u);
        EXPECT_EQ(lines, c.keys.size() + 2); /* 人々 and 下手 from b.csv */
        /* sorvik -s loads it all, in order, with no line reported */
        string text;
        for (size_t i = 0; i < r.out.size();) {
            size_t tab = r.out.find('\t', i);
            text += r.out.substr(i, tab - i) + "|";
            i = r.out.find('\n', i) + 1;
        }
        std::vector<string> sargs = {"-s", "-f", "d.dic"};
        if (c.args[0] == string("-U"))
            sargs.insert(sargs.begin(), "-U");
        ST_RUN s = runsorvik(sargs, text + "\n", {{"d.dic", r.out}});
        EXPECT_EQ(s.err, "");
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.out.find(text.substr(0, 6)), string::npos) << "a key left unreplaced";
    }
}

/* Only regular files are lexicon files: a FIFO named *.csv would block
 * the read for ever. */
TEST(Mkdict, FifoNamedCsvIsSkipped)
{
    ST_RUN want = runprogram(SORVIK_MKDICT_BIN, {"-U", "-L", "none.tsv", "lex"}, {LEX_B, NO_LEARNED});
    ASSERT_EQ(want.status, 0);
    ST_RUN r = runshell(string("mkdir lex && mv b.csv lex && mkfifo lex/c.csv && timeout 60 '") + SORVIK_MKDICT_BIN +
                            "' -U -L none.tsv lex",
                        {{"b.csv", LEX_B.bytes}, NO_LEARNED});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, want.out);
}

/* ---- the learner's options ---- */

/* A lexicon for the learner's options: conjugated rows and their base
 * forms (行っ of 行う; 来 of 来る, whose stem reading is irregular), a
 * ガル接続 stem, 々, katakana in a surface, two readings of one surface. */
static const ST_FILE LL_A = {
    "ll/a.csv",
    euc("学校,1,1,3000,名詞,一般,*,*,*,*,学校,ガッコウ,ガッコー\n"
        "憂鬱,1,1,3000,名詞,形容動詞語幹,*,*,*,*,憂鬱,ユウウツ,ユーウツ\n"
        "上手,1,1,4000,名詞,形容動詞語幹,*,*,*,*,上手,ジョウズ,ジョーズ\n"
        "上手,1,1,3000,名詞,一般,*,*,*,*,上手,ウワテ,ウワテ\n"
        "行う,1,1,3000,動詞,自立,*,*,五段・ワ行促音便,基本形,行う,オコナウ,オコナウ\n"
        "行っ,1,1,3000,動詞,自立,*,*,五段・ワ行促音便,連用タ接続,行う,オコナッ,オコナッ\n"
        "来る,1,1,3000,動詞,自立,*,*,カ変・来ル,基本形,来る,クル,クル\n"
        "来,1,1,3000,動詞,自立,*,*,カ変・来ル,連用形,来る,キ,キ\n"
        "美し,1,1,3000,形容詞,自立,*,*,形容詞・イ段,ガル接続,美しい,ウツクシ,ウツクシ\n"
        "人々,1,1,3000,名詞,一般,*,*,*,*,人々,ヒトビト,ヒトビト\n"
        "茶,1,1,5000,名詞,一般,*,*,*,*,茶,チャ,チャ\n"
        "生,1,1,8000,名詞,接尾,一般,*,*,*,生,セイ,セイ\n"
        "丂,1,1,3000,名詞,一般,*,*,*,*,丂,コウ,コウ\n"
        "アメリカ人,1,1,3000,名詞,一般,*,*,*,*,アメリカ人,アメリカジン,アメリカジン\n")};
static const ST_FILE LL_LEARNED = {"ll.tsv", "の中\tのなか\n日本人\tにほんじん\n憂鬱な\tゆううつな\n"};

/* KANJIDIC lines: the grade is the G field; 丂's "G1" stands among its
 * meanings and is none; 憂 and 鬱 are of grade 8, 美 of 3. */
static const ST_FILE KANJIDIC = {
    "kanjidic",
    euc("# KANJIDIC JIS X 0208 Kanji Information File/\n"
        "学 3358 U5b66 B39 G1 S8 F63 ガク まな.ぶ {study} {learning}\n"
        "校 393B U6821 B75 G1 S10 コウ キョウ {exam} {school}\n"
        "上 3E65 U4e0a B1 G1 S3 ジョウ うえ {above} {up}\n"
        "手 3C6A U624b B64 G1 S4 シュ て {hand}\n"
        "人 3F4D U4eba B9 G1 S2 ジン ひと {person}\n"
        "生 4038 U751f B100 G1 S5 セイ い.きる {life}\n"
        "中 4366 U4e2d B2 G1 S4 チュウ なか {in} {inside}\n"
        "日 467C U65e5 B72 G1 S4 ニチ ひ {day} {sun}\n"
        "本 4B5C U672c B75 G1 S5 ホン もと {book}\n"
        "来 4D68 U6765 B4 G2 S7 ライ く.る {come}\n"
        "茶 4523 U8336 B140 G2 S9 チャ {tea}\n"
        "行 3954 U884c B144 G2 S6 コウ い.く {going}\n"
        "美 4E7E U7f8e B123 G3 S9 ビ うつく.しい {beauty}\n"
        "憂 4D2B U6182 B1 G8 S15 ユウ うれ.える {melancholy}\n"
        "鬱 5D35 U9b31 B75 G8 S29 ウツ {gloom}\n"
        "丂 3021 U4e02 B1 S2 コウ {U4e00 G1 word}\n"
        "花 3256 U82b1 B140 S7 カ はな\n")};
static const ST_FILE KNOWN = {"known.txt", "美しい花を見た。\n"};
static const ST_FILE KNOWN_ALL = {"all.txt", "学校の中、日本人、上手、憂鬱。来る生茶を行\r\n丂\n"};

/*
 * EDICT lines: tags in parentheses come off and a number starts a sense;
 * 上手 うわて fits in 80 bytes exactly, 憂鬱's second sense would make
 * 81; 学校's first sense is too long and keeps its first glosses, 人々's
 * first gloss its first words; 茶 has a common entry after another; 生
 * needs character references; 美しい has a character Shift_JIS lacks;
 * 中 is the core of the learned key の中.
 */
static const ST_FILE EDICT = {
    "edict",
    euc("　？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary Files/\n"
        "アメリカ人 [アメリカじん] /(n) American person/(P)/\n"
        "上手 [じょうず] /(adj-na,n) (1) skill/skillful/dexterity/(2) flattery/(P)/\n"
        "上手 [うわて] /(n) (1) upper part/upper stream/left side (of a stage)/(adj-na,n) (2) skillful (only in "
        "comparisons)/(P)/\n"
        "学校 [がっこう] /(n) (1) school/educational institution/academy/place of learning/seminary/college of "
        "arts/(2) x/(P)/\n"
        "憂鬱 [ゆううつ] /(n,adj-na) (1) depression/melancholy/dejection/gloom/despondency/(2) low spirits on a "
        "rainy day./(P)/\n"
        "来る [くる] /(vk,vi) (1) to come (spatially or temporally)/to approach/to arrive/(2) to come back/(P)/\n"
        "行う [おこなう] /(v5u,vt) to perform/to do/to conduct oneself/to carry out/(P)/\n"
        "美しい [うつくしい] /(adj-i) beautiful/lovely/joli/(2) très joli/(P)/\n"
        "生 [せい] /(n) (1) \"life\" <living> & such/(2) I (used by young men)/\n"
        "茶 [ちゃ] /(n) tea, an uncommon entry/\n"
        "茶 [ちゃ] /(n) (1) tea/(2) tea plant/(P)/\n"
        "人々 [ひとびと] /(n) people of all sorts and conditions who live in one town or city and who are "
        "counted together as a whole/(P)/\n"
        "日本人 [にほんじん] /(n) Japanese person/Japanese people/(P)/\n"
        "中 [なか] /(n) inside/in/(P)/\n"
        "カナ /(n) a word of kana alone/\n")};

static const std::vector<ST_FILE> LL = {LL_A, LL_LEARNED, KANJIDIC, KNOWN, KNOWN_ALL, EDICT};
/* p_opts, then -U, the fixtures' learned keys and lexicon, and the
 * fixture KANJIDIC when p_opts has a -g */
static std::vector<string> llargs(std::vector<string> p_opts)
{
    for (const string &o : p_opts)
        if (o == "-g") {
            p_opts.insert(p_opts.end(), {"-G", "kanjidic"});
            break;
        }
    p_opts.insert(p_opts.end(), {"-U", "-L", "ll.tsv", "ll"});
    return p_opts;
}

/* The meanings of the EDICT fixture as written. */
#define M_AMERICAN "American person"
#define M_UWATE "upper part, upper stream, left side (of a stage); skillful (only in comparisons)"
#define M_JOUZU "skill, skillful, dexterity; flattery"
#define M_GAKKOU "school, educational institution, academy, place of learning, seminary"
#define M_YUUUTSU "depression, melancholy, dejection, gloom, despondency"
#define M_KURU "to come (spatially or temporally), to approach, to arrive; to come back"
#define M_OKONAU "to perform, to do, to conduct oneself, to carry out"
#define M_UTSUKUSHII "beautiful, lovely, joli; très joli"
#define M_SEI "&quot;life&quot; &lt;living&gt; &amp; such; I (used by young men)"
#define M_HITOBITO "people of all sorts and conditions who live in one town or city and who are"
#define M_NIHONJIN "Japanese person, Japanese people"

static const ST_MKCASE s_learn[] = {
    /* UTF-8 order: の ア 丂 上 人 学 憂 日 来 生 美 茶 行 */
    {"no learner option: as ever", llargs({}), LL,
     "の中\tのなか\n"
     "アメリカ人\tあめりかじん\n"
     "丂\tこう\n"
     "上手\tうわて\n"
     "人々\tひとびと\n"
     "学校\tがっこう\n"
     "憂鬱\tゆううつ\n"
     "憂鬱な\tゆううつな\n"
     "日本人\tにほんじん\n"
     "来\tき\n"
     "来る\tくる\n"
     "生\tせい\n"
     "美し\tうつくし\n"
     "茶\tちゃ\n"
     "行う\tおこなう\n"
     "行っ\tおこなっ\n",
     "", 0},
    {"-g 1: words of grade 1 kanji alone are bare, learned keys too", llargs({"-g", "1"}), LL,
     "の中\tの中\n"
     "アメリカ人\tアメリカ人\n"
     "丂\tこう\n" /* no grade: its meanings' G1 is no field */
     "上手\t上手\n"
     "人々\t人々\n" /* 々 is known with the kanji before it */
     "学校\t学校\n"
     "憂鬱\tゆううつ\n"
     "憂鬱な\tゆううつな\n"
     "日本人\t日本人\n"
     "来\tき\n"
     "来る\tくる\n"
     "生\t生\n"
     "美し\tうつくし\n"
     "茶\tちゃ\n"
     "行う\tおこなう\n"
     "行っ\tおこなっ\n",
     "", 0},
    {"-g 6 and a known-kanji file: only grade 8 and unlisted kanji keep readings",
     llargs({"-k", "known.txt", "-g", "6"}), LL,
     "の中\tの中\n"
     "アメリカ人\tアメリカ人\n"
     "丂\tこう\n"
     "上手\t上手\n"
     "人々\t人々\n"
     "学校\t学校\n"
     "憂鬱\tゆううつ\n"
     "憂鬱な\tゆううつな\n"
     "日本人\t日本人\n"
     "来\t来\n"
     "来る\t来る\n"
     "生\t生\n"
     "美し\t美し\n" /* 美 from the file */
     "茶\t茶\n"
     "行う\t行う\n"
     "行っ\t行っ\n",
     "", 0},
    {"-g 8: one kanji unknown is enough", llargs({"-g", "8", "-k", "known.txt"}), LL,
     "の中\tの中\n"
     "アメリカ人\tアメリカ人\n"
     "丂\tこう\n"
     "上手\t上手\n"
     "人々\t人々\n"
     "学校\t学校\n"
     "憂鬱\t憂鬱\n"
     "憂鬱な\t憂鬱な\n"
     "日本人\t日本人\n"
     "来\t来\n"
     "来る\t来る\n"
     "生\t生\n"
     "美し\t美し\n"
     "茶\t茶\n"
     "行う\t行う\n"
     "行っ\t行っ\n",
     "", 0},
    {"-k alone, twice; -a: a known word keeps one line",
     {"-a", "-U", "-k", "known.txt", "-k", "all.txt", "-L", "ll.tsv", "ll"}, LL,
     "の中\tの中\n"
     "アメリカ人\tアメリカ人\n"
     "丂\t丂\n"
     "上手\t上手\n"
     "人々\t人々\n"
     "学校\t学校\n"
     "憂鬱\t憂鬱\n"
     "憂鬱な\t憂鬱な\n"
     "日本人\t日本人\n"
     "来\t来\n"
     "来る\t来る\n"
     "生\t生\n"
     "美し\t美し\n"
     "茶\t茶\n"
     "行う\t行う\n"
     "行っ\t行っ\n",
     "", 0},
    {"-a -g 2: every reading of an unknown word stays", {"-a", "-U", "-g", "2", "-G", "kanjidic", "-L", "/dev/null", "ll"},
     {LL_A, KANJIDIC},
     "アメリカ人\tアメリカ人\n"
     "丂\tこう\n"
     "上手\t上手\n"
     "人々\t人々\n"
     "学校\t学校\n"
     "憂鬱\tゆううつ\n"
     "来\t来\n"
     "来る\t来る\n"
     "生\t生\n"
     "美し\tうつくし\n"
     "茶\t茶\n"
     "行う\t行う\n"
     "行っ\t行っ\n",
     "", 0},
    {"-K: readings in katakana", llargs({"-K"}), LL,
     "の中\tノナカ\n"
     "アメリカ人\tアメリカジン\n"
     "丂\tコウ\n"
     "上手\tウワテ\n"
     "人々\tヒトビト\n"
     "学校\tガッコウ\n"
     "憂鬱\tユウウツ\n"
     "憂鬱な\tユウウツナ\n"
     "日本人\tニホンジン\n"
     "来\tキ\n"
     "来る\tクル\n"
     "生\tセイ\n"
     "美し\tウツクシ\n"
     "茶\tチャ\n"
     "行う\tオコナウ\n"
     "行っ\tオコナッ\n",
     "", 0},
    {"-M: meanings by dictionary form and reading", llargs({"-M", "edict"}), LL,
     "の中\tのなか\tinside, in\n" /* learned keys: by their cores 中 and 憂鬱 */
     "アメリカ人\tあめりかじん\t" M_AMERICAN "\n"
     "丂\tこう\n"
     "上手\tうわて\t" M_UWATE "\n"
     "人々\tひとびと\t" M_HITOBITO "\n"
     "学校\tがっこう\t" M_GAKKOU "\n"
     "憂鬱\tゆううつ\t" M_YUUUTSU "\n"
     "憂鬱な\tゆううつな\t" M_YUUUTSU "\n"
     "日本人\tにほんじん\t" M_NIHONJIN "\n"
     "来\tき\t" M_KURU "\n"
     "来る\tくる\t" M_KURU "\n"
     "生\tせい\t" M_SEI "\n"
     "美し\tうつくし\t" M_UTSUKUSHII "\n"
     "茶\tちゃ\ttea; tea plant\n"
     "行う\tおこなう\t" M_OKONAU "\n"
     "行っ\tおこなっ\t" M_OKONAU "\n",
     "", 0},
    {"every option together", llargs({"-a", "-g", "2", "-k", "known.txt", "-K", "-M", "edict"}), LL,
     "の中\tの中\n"
     "アメリカ人\tアメリカ人\n"
     "丂\tコウ\n"
     "上手\t上手\n"
     "人々\t人々\n"
     "学校\t学校\n"
     "憂鬱\tユウウツ\t" M_YUUUTSU "\n"
     "憂鬱な\tユウウツナ\t" M_YUUUTSU "\n"
     "日本人\t日本人\n"
     "来\t来\n"
     "来る\t来る\n"
     "生\t生\n"
     "美し\t美し\n"
     "茶\t茶\n"
     "行う\t行う\n"
     "行っ\t行っ\n",
     "", 0},
    /* Shift_JIS order: の ア 学 行 上 人 生 茶 日 美 憂 来; 丂 is dropped */
    {"Shift_JIS: katakana and meanings; one Shift_JIS cannot hold is left out",
     {"-K", "-M", "edict", "-g", "1", "-G", "kanjidic", "-L", "ll.tsv", "ll"}, LL,
     B("\x82\xCC\x92\x86\t\x82\xCC\x92\x86\n" /* の中 の中 */
       "\x83\x41\x83\x81\x83\x8A\x83\x4A\x90\x6C\t\x83\x41\x83\x81\x83\x8A\x83\x4A\x90\x6C\n" /* アメリカ人 */
       "\x8A\x77\x8D\x5A\t\x8A\x77\x8D\x5A\n" /* 学校 学校 */
       "\x8D\x73\x82\xA4\t\x83\x49\x83\x52\x83\x69\x83\x45\t" M_OKONAU "\n" /* 行う オコナウ */
       "\x8D\x73\x82\xC1\t\x83\x49\x83\x52\x83\x69\x83\x62\t" M_OKONAU "\n" /* 行っ オコナッ */
       "\x8F\xE3\x8E\xE8\t\x8F\xE3\x8E\xE8\n" /* 上手 上手 */
       "\x90\x6C\x81\x58\t\x90\x6C\x81\x58\n" /* 人々 人々 */
       "\x90\xB6\t\x90\xB6\n" /* 生 生 */
       "\x92\x83\t\x83\x60\x83\x83\ttea; tea plant\n" /* 茶 チャ */
       "\x93\xFA\x96\x7B\x90\x6C\t\x93\xFA\x96\x7B\x90\x6C\n" /* 日本人 日本人 */
       "\x94\xFC\x82\xB5\t\x83\x45\x83\x63\x83\x4E\x83\x56\n" /* 美し ウツクシ, without très */
       "\x97\x4A\x9F\x54\t\x83\x86\x83\x45\x83\x45\x83\x63\t" M_YUUUTSU "\n" /* 憂鬱 ユウウツ */
       "\x97\x4A\x9F\x54\x82\xC8\t\x83\x86\x83\x45\x83\x45\x83\x63\x83\x69\t" M_YUUUTSU "\n" /* 憂鬱な ユウウツナ */
       "\x97\x88\t\x83\x4C\t" M_KURU "\n" /* 来 キ */
       "\x97\x88\x82\xE9\t\x83\x4E\x83\x8B\t" M_KURU "\n"), /* 来る クル */
     "sorvik-mkdict: lines Shift_JIS cannot hold dropped: 1\n", 0},

    /* what the options name cannot be read: nothing written, status 1 */
    {"missing KANJIDIC", {"-g", "3", "-G", "gone/kanjidic", "ll"}, LL, "",
     "sorvik-mkdict: gone/kanjidic: No such file or directory\n", 1},
    {"a file that is no KANJIDIC", {"-g", "3", "-G", "known.txt", "ll"}, LL, "",
     "sorvik-mkdict: known.txt: no KANJIDIC line with a school grade\n", 1},
    {"missing known-kanji file", {"-k", "gone.txt", "ll"}, LL, "",
     "sorvik-mkdict: gone.txt: No such file or directory\n", 1},
    {"known-kanji file not UTF-8", {"-k", "kanjidic", "-k", "edict", "ll"}, LL, "",
     "sorvik-mkdict: kanjidic: not UTF-8 text\n", 1},
    {"missing EDICT", {"-M", "gone/edict", "ll"}, LL, "", "sorvik-mkdict: gone/edict: No such file or directory\n", 1},
    {"a file that is no EDICT", {"-M", "known.txt", "ll"}, LL, "",
     "sorvik-mkdict: known.txt: no EDICT line of a word with kanji\n", 1},

    /* usage errors */
    {"-g 7", {"-g", "7", "ll"}, LL, "", "sorvik-mkdict: -g: grade 1 to 6, or 8 for all the joyo kanji, not '7'\n" + USAGE, 2},
    {"-g 0", {"-g", "0", "ll"}, LL, "", "sorvik-mkdict: -g: grade 1 to 6, or 8 for all the joyo kanji, not '0'\n" + USAGE, 2},
    {"-g 12", {"-g", "12", "ll"}, LL, "", "sorvik-mkdict: -g: grade 1 to 6, or 8 for all the joyo kanji, not '12'\n" + USAGE, 2},
    {"-G without -g", {"-G", "kanjidic", "ll"}, LL, "",
     "sorvik-mkdict: -G names the KANJIDIC file of -g, and -g is not given\n" + USAGE, 2},
    {"-M without its file", {"ll", "-M"}, LL, "", "sorvik-mkdict: option requires an argument -- 'M'\n" + USAGE, 2},
};

TEST(Mkdict, LearnerOptions)
{
    for (const ST_MKCASE &c : s_learn) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runprogram(SORVIK_MKDICT_BIN, c.args, c.files);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

#define RUBY(base, over) "<ruby><rb>" base "</rb><rp>(</rp><rt>" over "</rt><rp>)</rp></ruby>"

/* A learner's dictionary on a page: grade 1 known, katakana, meanings.
 * 学校 and 生 stay bare; 行っ keeps its っ outside the ruby, shared with
 * the reading's ッ; 憂鬱 has its reading and its meaning on hover. */
TEST(Mkdict, LearnerPageEndToEnd)
{
    ST_RUN mk = runprogram(SORVIK_MKDICT_BIN, llargs({"-g", "1", "-K", "-M", "edict"}), LL);
    ASSERT_EQ(mk.status, 0);
    ASSERT_EQ(mk.err, "");
    ST_RUN r = runsorvik({"-U", "-s", "-h", "-R", "-t", "-f", "d.dic"}, "<p title=\"生\">学校へ行った生の憂鬱</p>\n",
                         {{"d.dic", mk.out}});
    EXPECT_EQ(r.out, "<p title=\"生\">学校へ" RUBY("<font TITLE=\"" M_OKONAU "\">行</font>", "オコナ") "った生の" RUBY(
                         "<font TITLE=\"" M_YUUUTSU "\">憂鬱</font>", "ユウウツ") "</p>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

/*
 * The real sources, when the packages are installed (CI installs them):
 * with grade 6 known, no ruby over 学校 and ruby over 憂鬱 with its
 * meaning; without the learner's options, ruby over both.
 */
TEST(Mkdict, RealSourcesGradeSix)
{
    const char *need[] = {"/usr/share/mecab/dic/ipadic/Noun.csv", "/usr/share/edict/kanjidic",
                          "/usr/share/edict/edict"};
    for (const char *path : need)
        if (access(path, R_OK) != 0)
            GTEST_SKIP() << path << " is not installed (mecab-ipadic, kanjidic, edict)";
    const string page = "<p>学校で憂鬱な日を過ごした。</p>\n";
    ST_RUN learner = runprogram(SORVIK_MKDICT_BIN, {"-U", "-g", "6", "-m"}, {});
    ASSERT_EQ(learner.status, 0);
    ST_RUN r = runsorvik({"-U", "-s", "-h", "-R", "-t", "-f", "d.dic"}, page, {{"d.dic", learner.out}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("<p>学校で", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(RUBY("<font TITLE=\"depression, melancholy, dejection, gloom, despondency\">憂鬱</font>",
                              "ゆううつ")),
              string::npos)
        << r.out;
    ST_RUN plain = runprogram(SORVIK_MKDICT_BIN, {"-U"}, {});
    ASSERT_EQ(plain.status, 0);
    r = runsorvik({"-U", "-s", "-h", "-R", "-t", "-f", "d.dic"}, page, {{"d.dic", plain.out}});
    EXPECT_EQ(r.out.rfind("<p>" RUBY("学校", "がっこう") "で", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(RUBY("憂鬱", "ゆううつ")), string::npos) << r.out;
}

/* The manual page's OPTIONS section has an entry for each option of the
 * usage line the program writes, and no other. */
TEST(Mkdict, ManualListsTheOptions)
{
    ST_RUN r = runprogram(SORVIK_MKDICT_BIN, {"-x"}, {});
    size_t at = r.err.find("usage: ");
    ASSERT_NE(at, string::npos) << r.err;
    string usage = r.err.substr(at);
    std::set<char> program;
    for (size_t i = 0; (i = usage.find("[-", i)) != string::npos; i++)
        for (size_t j = i + 2; j < usage.size() && isalpha((unsigned char)usage[j]); j++)
            program.insert(usage[j]);
    FILE *fp = fopen(SORVIK_SRCDIR "/sorvik-mkdict.1", "r");
    ASSERT_NE(fp, nullptr);
    std::set<char> manual;
    char line[512];
    int inopts = 0, tp = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        string l = line;
        if (l.compare(0, 4, ".SH ") == 0)
            inopts = l == ".SH OPTIONS\n";
        /* an entry: ".TP", then ".B \-x" or ".BI \-x " (not \-\-help) */
        size_t dash = l.find("\\-");
        if (inopts && tp && (l.compare(0, 3, ".B ") == 0 || l.compare(0, 4, ".BI ") == 0) &&
            dash == l.find(' ') + 1 && l.compare(dash + 2, 2, "\\-") != 0)
            manual.insert(l[dash + 2]);
        tp = l == ".TP\n";
    }
    fclose(fp);
    EXPECT_EQ(program, manual);
    EXPECT_GT(program.size(), 8u);
}

/* The example page with a dictionary for grade 2 from the real sources:
 * every ruby stands over a word holding a kanji KANJIDIC does not give
 * to grades 1 and 2, its reading in katakana, and the page keeps words
 * of such kanji alone bare (文字, 日本語, 読み方). */
TEST(Mkdict, RealSourcesExamplePage)
{
    const char *need[] = {"/usr/share/mecab/dic/ipadic/Noun.csv", "/usr/share/edict/kanjidic",
                          "/usr/share/edict/edict"};
    for (const char *path : need)
        if (access(path, R_OK) != 0)
            GTEST_SKIP() << path << " is not installed (mecab-ipadic, kanjidic, edict)";
    /* the code points of grades 1 and 2 (the ASCII fields of KANJIDIC) */
    std::set<long> early;
    FILE *fp = fopen("/usr/share/edict/kanjidic", "r");
    ASSERT_NE(fp, nullptr);
    char line[4096];
    while (fgets(line, sizeof line, fp) != nullptr) {
        const char *u = strstr(line, " U"), *g = strstr(line, " G");
        if (u != nullptr && g != nullptr && (g[2] == '1' || g[2] == '2') && g[3] == ' ')
            early.insert(strtol(u + 2, nullptr, 16));
    }
    fclose(fp);
    ASSERT_GT(early.size(), 200u); /* 240 in the grades of 2020 */

    ST_RUN mk = runprogram(SORVIK_MKDICT_BIN, {"-g", "2", "-K", "-m"}, {});
    ASSERT_EQ(mk.status, 0);
    ST_RUN r = runsorvik({"-s", "-h", "-R", "-t", "-f", "d.dic", SORVIK_SRCDIR "/examples/page.html"}, "",
                         {{"d.dic", mk.out}});
    ASSERT_EQ(r.status, 0);
    iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
    string page(r.out.size() * 2, '\0');
    char *in = (char *)r.out.data(), *o = &page[0];
    size_t inleft = r.out.size(), oleft = page.size();
    ASSERT_NE(iconv(cd, &in, &inleft, &o, &oleft), (size_t)-1);
    iconv_close(cd);
    page.resize(page.size() - oleft);

    int rubies = 0, tips = 0;
    for (size_t at = 0; (at = page.find("<ruby><rb>", at)) != string::npos; rubies++) {
        size_t end = page.find("</rb>", at);
        string base = page.substr(at + 10, end - at - 10);
        tips += base.compare(0, 13, "<font TITLE=\"") == 0;
        if (base[0] == '<')
            base = base.substr(base.find('>') + 1, base.rfind('<') - base.find('>') - 1);
        bool later = false;
        for (size_t i = 0; i + 2 < base.size(); i += 3) {
            long cp = (base[i] & 0x0F) << 12 | (base[i + 1] & 0x3F) << 6 | (base[i + 2] & 0x3F);
            later |= cp >= 0x4E00 && cp <= 0x9FFF && early.count(cp) == 0;
        }
        EXPECT_TRUE(later) << base;
        size_t rt = page.find("<rt>", end) + 4;
        long first = (page[rt] & 0x0F) << 12 | (page[rt + 1] & 0x3F) << 6 | (page[rt + 2] & 0x3F);
        EXPECT_TRUE(first >= 0x30A1 && first <= 0x30FA) << page.substr(rt, 12);
        at = end;
    }
    EXPECT_GT(rubies, 5);
    EXPECT_GT(tips, 3);
    for (const char *bare : {"<h1>文字コード", "日本語の", "読み方を"})
        EXPECT_NE(page.find(bare), string::npos) << bare;
}

TEST(Mkdict, HelpAndVersionWhereverTheyStand)
{
    const string usage = USAGE;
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
        {"nor the arguments of the learner's options", {"-g", "--help", "-aKk", "--help", "-M", "--help", "-G",
                                                        "--help", "--version"}, version, 0},
        {"an argument in the option's own word", {"-g2", "--help"}, usage, 0},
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
    for (const char *o : {"\n  -a ", "\n  -g grade ", "\n  -G kanjidic ", "\n  -k known ", "\n  -K ", "\n  -L learned ",
                          "\n  -m ", "\n  -M edict ", "\n  -U ", "\n  dir ", "\n  --help ", "\n  --version "})
        EXPECT_NE(r.out.find(o), string::npos) << o;
}

/* Without the kanjidic and edict packages, -g and -m name the package to
 * install.  Where they are installed, the runs go into a mount namespace
 * in which their folder is empty (as root, with unshare), or are skipped. */
TEST(Mkdict, MissingPackagesNamed)
{
    struct ST_PKGCASE {
        const char *opts;
        string err;
    };
    const ST_PKGCASE cases[] = {
        {"-g 6", "sorvik-mkdict: /usr/share/edict/kanjidic: No such file or directory\n"
                 "sorvik-mkdict: the school grades of -g come from the kanjidic package: apt-get install kanjidic\n"},
        {"-m", "sorvik-mkdict: /usr/share/edict/edict: No such file or directory\n"
               "sorvik-mkdict: the meanings of -m come from the edict package: apt-get install edict\n"},
    };
    const string hide = "mount -t tmpfs none /usr/share/edict && ";
    bool installed = access("/usr/share/edict", F_OK) == 0;
    if (installed && (getuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 ||
                      runprogram("/usr/bin/unshare", {"-m", "sh", "-c", hide + "true"}, {}).status != 0)) {
        /* nothing can hide the installed packages (no root, or a root
         * without mount namespaces): a missing file that is not the
         * package's own is named without the apt-get line */
        const ST_PKGCASE other[] = {
            {"-g 6 -G /nonexistent/kanjidic", "sorvik-mkdict: /nonexistent/kanjidic: No such file or directory\n"},
            {"-m -M /nonexistent/edict", "sorvik-mkdict: /nonexistent/edict: No such file or directory\n"},
        };
        for (const ST_PKGCASE &c : other) {
            SCOPED_TRACE(c.opts);
            ST_RUN r = runprogram("/bin/sh", {"-c", string("exec '") + SORVIK_MKDICT_BIN + "' " + c.opts + " ll"}, LL);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, 1);
        }
        return;
    }
    for (const ST_PKGCASE &c : cases) {
        SCOPED_TRACE(c.opts);
        string run = string("exec '") + SORVIK_MKDICT_BIN + "' " + c.opts + " ll";
        ST_RUN r = installed ? runprogram("/usr/bin/unshare", {"-m", "sh", "-c", hide + run}, LL)
                             : runprogram("/bin/sh", {"-c", run}, LL);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}
