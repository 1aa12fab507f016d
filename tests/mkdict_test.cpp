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
        "12月1日\t12がつついたち", "4年\t4ねん",
    };
    for (const char *line : present)
        EXPECT_NE(r.out.find(string("\n") + line + "\n"), string::npos) << line;
    /* no counter in the lexicon, no keys: 冊 */
    EXPECT_EQ(r.out.find("冊\t"), string::npos);
    EXPECT_EQ(r.out.find("\n3月\t3つき\n"), string::npos);

    /* a longer number is read through its last digits */
    ST_RUN s = runsorvik({"-U", "-s", "-f", "d.dic"},
                         "2023年12月1日に123本、114日、21人、二百三十人、六百本、3万人\n",
                         {{"d.dic", r.out}});
    EXPECT_EQ(s.out, "2023ねん12がつついたちに123ぼん、114か、21にん、にひゃくさんじゅうにん、"
                     "ろっぴゃっぽん、3まんにん\n");
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.status, 0);
}
