/*
 * Number + counter keys: the reading of a number before a counter is the
 * number's own reading with the sound changes the counter asks for (一回
 * いっかい, 三本 さんぼん, 六本 ろっぽん, 四時 よじ), and a few counters
 * have whole-word readings (二人 ふたり, 三日 みっか, 二十歳 はたち).
 */
#include "mkdict/counters.h"

#include <string.h>

enum {
    /* how the counter's first sound and the number's last one change */
    SND_PLAIN, /* no change (枚 台 年) */
    SND_K,     /* 1 6 8 10 100 doubled: いっかい ろっかい */
    SND_S,     /* 1 8 10 doubled: いっさつ はっさつ (6 stays ろく) */
    SND_H,     /* as SND_K, h to p after them, h to b after 3 何 千 */
    SND_F,     /* 分: as SND_H, but p after 3 4 何 千 too */
    SND_G,     /* as SND_K, voiced after 3 何 (さんがい) */
    SND_Z,     /* as SND_S, voiced after 3 何 (さんぞく) */
};

enum {
    F_YO4 = 1,      /* 4 is よ (よにん, よねん) */
    F_SHI4 = 2,     /* 4 is し (しがつ) */
    F_SHICHI7 = 4,  /* 7 is しち */
    F_KU9 = 8,      /* 9 is く */
    F_FULL = 16,    /* the reading depends on more than the last digit */
    F_MONTH = 32,   /* 1 to 12 and 何 only */
    F_DAY = 64,     /* the day readings (みっか, はつか) */
    F_PERSON = 128, /* ひとり, ふたり */
    F_AGE = 256,    /* はたち */
};

/* numbers other than 1-99 */
enum { N_HUNDRED = 100, N_THOUSAND = 1000, N_NAN = -1, N_SUU = -2, N_MAN = -3, N_OKU = -4 };

struct ST_COUNTER {
    const char *kanji;
    const char *kana;
    int snd;
    int flags;
};

static const ST_COUNTER s_counters[] = {
    {"人", "にん", SND_PLAIN, F_YO4 | F_SHICHI7 | F_FULL | F_PERSON},
    {"日", "にち", SND_PLAIN, F_FULL | F_DAY},
    {"月", "がつ", SND_PLAIN, F_SHI4 | F_SHICHI7 | F_KU9 | F_MONTH},
    {"か月", "かげつ", SND_K, 0},
    {"ヶ月", "かげつ", SND_K, 0},
    {"ヵ月", "かげつ", SND_K, 0},
    {"カ月", "かげつ", SND_K, 0},
    {"ケ月", "かげつ", SND_K, 0},
    {"回", "かい", SND_K, 0},
    {"個", "こ", SND_K, 0},
    {"分", "ふん", SND_F, 0},
    {"本", "ほん", SND_H, 0},
    {"匹", "ひき", SND_H, 0},
    {"杯", "はい", SND_H, 0},
    {"冊", "さつ", SND_S, 0},
    {"枚", "まい", SND_PLAIN, 0},
    {"台", "だい", SND_PLAIN, 0},
    {"歳", "さい", SND_S, F_FULL | F_AGE},
    {"才", "さい", SND_S, 0},
    {"年", "ねん", SND_PLAIN, F_YO4},
    {"時", "じ", SND_PLAIN, F_YO4 | F_SHICHI7 | F_KU9},
    {"週", "しゅう", SND_S, 0},
    {"行", "ぎょう", SND_PLAIN, 0},
    {"件", "けん", SND_K, 0},
    {"階", "かい", SND_G, 0},
    {"度", "ど", SND_PLAIN, 0},
    {"番", "ばん", SND_PLAIN, 0},
    {"秒", "びょう", SND_PLAIN, 0},
    {"円", "えん", SND_PLAIN, F_YO4},
    {"点", "てん", SND_S, 0},
    {"位", "い", SND_PLAIN, 0},
    {"号", "ごう", SND_PLAIN, 0},
    {"倍", "ばい", SND_PLAIN, 0},
    {"名", "めい", SND_PLAIN, 0},
    {"部", "ぶ", SND_PLAIN, 0},
    {"種", "しゅ", SND_S, 0},
    {"章", "しょう", SND_S, 0},
    {"話", "わ", SND_PLAIN, 0},
    {"問", "もん", SND_PLAIN, 0},
    {"巻", "かん", SND_K, 0},
    {"曲", "きょく", SND_K, 0},
    {"軒", "けん", SND_G, 0},
    {"足", "そく", SND_Z, 0},
    {"頭", "とう", SND_S, 0},
    {"着", "ちゃく", SND_S, 0},
    {"列", "れつ", SND_PLAIN, 0},
    {"期", "き", SND_K, 0},
    {"局", "きょく", SND_K, 0},
    {"缶", "かん", SND_K, 0},
    {"社", "しゃ", SND_S, 0},
    {"周", "しゅう", SND_S, 0},
    {"棟", "とう", SND_S, 0},
    {"節", "せつ", SND_S, 0},
    {"代", "だい", SND_PLAIN, 0},
    {"面", "めん", SND_PLAIN, 0},
    {"錠", "じょう", SND_PLAIN, 0},
    {"割", "わり", SND_PLAIN, 0},
    {"万", "まん", SND_PLAIN, 0},
    {"億", "おく", SND_PLAIN, 0},
};

/* Words made of a counter and what follows it, whose second part alone
 * would be read otherwise (間 あいだ, 後 あと, 中 なか, 頃 ころ). */
struct ST_TAIL {
    const char *counter;
    const char *tail;
    const char *kana;
};

static const ST_TAIL s_tails[] = {
    {"日", "間", "かん"},     {"日", "後", "ご"},       {"日", "中", "じゅう"},
    {"日", "頃", "ごろ"},     {"年", "間", "かん"},     {"年", "後", "ご"},
    {"年", "中", "じゅう"},   {"年", "生", "せい"},     {"年", "頃", "ごろ"},
    {"週", "間", "かん"},     {"週", "間後", "かんご"}, {"時", "間", "かん"},
    {"時", "間後", "かんご"}, {"時", "後", "ご"},       {"時", "頃", "ごろ"},
    {"分", "間", "かん"},     {"分", "後", "ご"},       {"秒", "間", "かん"},
    {"秒", "後", "ご"},       {"月", "頃", "ごろ"},     {"か月", "間", "かん"},
    {"か月", "後", "ご"},     {"ヶ月", "間", "かん"},   {"ヶ月", "後", "ご"},
    {"ヵ月", "間", "かん"},   {"ヵ月", "後", "ご"},     {"カ月", "間", "かん"},
    {"カ月", "後", "ご"},     {"ケ月", "間", "かん"},   {"ケ月", "後", "ご"},
};

static const char *const s_kanjidigit[] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
static const char *const s_kanadigit[] = {"",   "いち", "に",   "さん", "よん",
                                          "ご", "ろく", "なな", "はち", "きゅう"};
static const char *const s_fullwidth[] = {"０", "１", "２", "３", "４",
                                          "５", "６", "７", "８", "９"};

/* The day readings that are not number + にち, by the day. */
static const char *const s_days[] = {"",     "",       "ふつ", "みっ", "よっ", "いつ",
                                     "むい", "なの", "よう", "ここの", "とお"};

/* The parts of a reading: the number's, the counter's, and whether the
 * two are one word that a digit cannot stand for. */
struct ST_PARTS {
    std::string num;
    std::string ctr;
    int whole;
};

/* shifted: p_s with its first hiragana moved by p_by code points (voiced
 * +1, half-voiced +2 for the h row). */
static std::string shifted(const char *p_s, int p_by)
{
    std::string r = p_s;
    unsigned cp = ((unsigned)(r[0] & 0x0F) << 12) | ((unsigned)(r[1] & 0x3F) << 6) | (r[2] & 0x3F);
    cp += p_by;
    r[0] = (char)(0xE0 | cp >> 12);
    r[1] = (char)(0x80 | (cp >> 6 & 0x3F));
    r[2] = (char)(0x80 | (cp & 0x3F));
    return r;
}

/* The digit before 百 and 千 (ろっぴゃく, はっせん). */
static const char *const s_hundreds[] = {"", "", "に", "さん", "よん", "ご", "ろっ", "なな", "はっ", "きゅう"};
static const char *const s_thousands[] = {"", "", "に", "さん", "よん", "ご", "ろく", "なな", "はっ", "きゅう"};

/*
 * parts: the reading of number p_n (1-99, the hundreds and thousands to
 * 9000, or N_NAN, N_SUU; 0 stands for a multiple of ten after other
 * digits) before counter p_c.  p_after says that other digits come before
 * p_n (the "4" of 14, the "02" of 102).
 */
static ST_PARTS parts(int p_n, int p_after, const ST_COUNTER &p_c)
{
    ST_PARTS p;
    p.whole = 0;
    int tens = p_n > 0 && p_n < 100 ? p_n / 10 : 0;
    int last = p_n >= 0 && p_n < 100 ? p_n % 10 : p_n;
    if (last == 0 && p_n >= 0 && p_n < 100)
        last = 10;
    int lead = 0; /* the digit before 百 or 千 */
    if (p_n >= 100 && p_n < 1000) {
        lead = p_n / 100;
        last = N_HUNDRED;
        p.num = s_hundreds[lead];
    } else if (p_n >= 1000) {
        lead = p_n / 1000;
        last = N_THOUSAND;
        p.num = s_thousands[lead];
    }
    if (tens >= 1 && p_n % 10 != 0)
        p.num = std::string(tens >= 2 ? s_kanadigit[tens] : "") + "じゅう";
    else if (tens >= 2)
        p.num = s_kanadigit[tens];
    int exact = p_after ? -1 : p_n;
    if ((p_c.flags & F_PERSON) && (exact == 1 || exact == 2)) {
        p.ctr = exact == 1 ? "ひとり" : "ふたり";
        p.num.clear();
        p.whole = 1;
        return p;
    }
    if ((p_c.flags & F_AGE) && exact == 20) {
        p.ctr = "はたち";
        p.num.clear();
        p.whole = 1;
        return p;
    }
    if (p_c.flags & F_DAY) {
        if (exact == 20) {
            p.ctr = "はつか";
            p.num.clear();
            p.whole = 1;
            return p;
        }
        if (p_n == N_SUU) {
            p.num = "すう";
            p.ctr = "じつ";
            return p;
        }
        if ((exact >= 2 && exact <= 10) || (last == 4 && p_n > 0)) {
            p.num += s_days[last == 10 ? 10 : last];
            p.ctr = "か";
            return p;
        }
    }
    int dbl = 0, voice = 0, pop = 0;
    switch (p_c.snd) {
    case SND_K:
    case SND_H:
    case SND_F:
    case SND_G:
        dbl = last == 1 || last == 6 || last == 8 || last == 10 || last == N_HUNDRED;
        break;
    case SND_S:
    case SND_Z:
        dbl = last == 1 || last == 8 || last == 10;
        break;
    }
    int soft = last == 3 || last == N_NAN || last == N_THOUSAND || last == N_MAN;
    if (p_c.snd == SND_H) {
        pop = dbl;
        voice = soft;
    } else if (p_c.snd == SND_F) {
        pop = dbl || soft || last == 4;
    } else if (p_c.snd == SND_G || p_c.snd == SND_Z) {
        voice = last == 3 || last == N_NAN;
    }
    const char *lastkana;
    std::string hundred;
    if (last == N_HUNDRED) {
        hundred = lead == 3 ? "びゃ" : lead == 6 || lead == 8 ? "ぴゃ" : "ひゃ";
        hundred += dbl ? "っ" : "く";
        lastkana = hundred.c_str();
    } else if (last == N_THOUSAND)
        lastkana = lead == 3 ? "ぜん" : "せん";
    else if (last == N_NAN)
        lastkana = "なん";
    else if (last == N_SUU)
        lastkana = "すう";
    else if (last == N_MAN)
        lastkana = "まん";
    else if (last == N_OKU)
        lastkana = "おく";
    else if (last == 10)
        lastkana = dbl ? "じゅっ" : "じゅう";
    else if (last == 4 && (p_c.flags & F_YO4))
        lastkana = "よ";
    else if (last == 4 && (p_c.flags & F_SHI4))
        lastkana = "し";
    else if (last == 7 && (p_c.flags & F_SHICHI7))
        lastkana = "しち";
    else if (last == 9 && (p_c.flags & F_KU9))
        lastkana = "く";
    else if (dbl)
        lastkana = last == 1 ? "いっ" : last == 6 ? "ろっ" : "はっ";
    else
        lastkana = s_kanadigit[last];
    p.num += lastkana;
    p.ctr = pop ? shifted(p_c.kana, 2) : voice ? shifted(p_c.kana, 1) : p_c.kana;
    return p;
}

/* kanjinumber: 1-99 and the N_* in kanji numerals (二十三, 百, 何). */
static std::string kanjinumber(int p_n)
{
    if (p_n >= 100 && p_n < 1000)
        return std::string(s_kanjidigit[p_n >= 200 ? p_n / 100 : 0]) + "百";
    if (p_n >= 1000)
        return std::string(s_kanjidigit[p_n >= 2000 ? p_n / 1000 : 0]) + "千";
    if (p_n == N_NAN)
        return "何";
    if (p_n == N_SUU)
        return "数";
    if (p_n == N_MAN)
        return "万";
    if (p_n == N_OKU)
        return "億";
    std::string s;
    if (p_n >= 20)
        s += s_kanjidigit[p_n / 10];
    if (p_n >= 10)
        s += "十";
    s += s_kanjidigit[p_n % 10];
    return s;
}

static std::string digits(int p_value, int p_width, int p_full)
{
    std::string s;
    if (p_width == 2)
        s += p_full ? s_fullwidth[p_value / 10] : std::string(1, (char)('0' + p_value / 10));
    s += p_full ? s_fullwidth[p_value % 10] : std::string(1, (char)('0' + p_value % 10));
    return s;
}

static void add(std::vector<ST_NUMKEY> *p_keys, const std::string &p_key, const std::string &p_rd)
{
    ST_NUMKEY k;
    k.key = p_key;
    k.reading = p_rd;
    p_keys->push_back(k);
}

/* onecounter: the keys of counter p_c followed by p_tail (read p_tailkana). */
static void onecounter(const ST_COUNTER &p_c, const std::string &p_surface, const char *p_tailkana,
                       std::vector<ST_NUMKEY> *p_keys)
{
    std::vector<int> nums;
    int top = p_c.flags & F_MONTH ? 12 : p_c.flags & F_FULL ? 99 : 10;
    for (int n = 1; n <= top; n++)
        nums.push_back(n);
    if (!(p_c.flags & (F_FULL | F_MONTH)))
        for (int n = 20; n <= 90; n += 10)
            nums.push_back(n);
    if (!(p_c.flags & F_MONTH)) {
        for (int n = 100; n <= 900; n += 100)
            nums.push_back(n);
        for (int n = 1000; n <= 9000; n += 1000)
            nums.push_back(n);
        nums.push_back(N_SUU);
        if (strcmp(p_c.kanji, "万") != 0 && strcmp(p_c.kanji, "億") != 0) {
            nums.push_back(N_MAN); /* 1万人 is 1 and 万人 */
            nums.push_back(N_OKU);
        }
    }
    nums.push_back(N_NAN);
    for (int n : nums) {
        std::string key = kanjinumber(n) + p_surface;
        /* じゅうぶん (enough) more often than ten minutes; ばんざい */
        if (key == "十分" || key == "万歳" || key == "万才")
            continue;
        ST_PARTS p = parts(n, 0, p_c);
        add(p_keys, key, p.num + p.ctr + p_tailkana);
    }
    /* digits: 0-9 (0 for the tens after a digit), and for the counters
     * whose reading needs it 00-99 */
    for (int full = 0; full < 2; full++) {
        for (int width = 1; width <= (p_c.flags & F_FULL ? 2 : 1); width++) {
            for (int v = 0; v < (width == 1 ? 10 : 100); v++) {
                int after = width == 2 && v < 10;
                int n = v;
                if (n == 0 && width == 1)
                    after = 1; /* 10, 20, ...: a lone 0 counts nothing */
                ST_PARTS p = parts(n, after, p_c);
                std::string d = digits(v, width, full);
                add(p_keys, d + p_surface, (p.whole ? p.ctr : d + p.ctr) + p_tailkana);
                /* manuals often set a space between the two: 3 年 */
                add(p_keys, d + " " + p_surface,
                    (p.whole ? p.ctr : d + " " + p.ctr) + p_tailkana);
            }
        }
    }
}

/* The plain counter a number alone is read with. */
static const ST_COUNTER s_none = {"", "", SND_PLAIN, 0};

void countkeys(const std::vector<std::string> &p_have, std::vector<ST_NUMKEY> *p_keys)
{
    if (p_have.empty())
        return;
    /* numbers alone whose parts a longer number is read through: 二十三
     * is 二十 and 三, 六百五十 is 六百 and 五十 */
    for (int step = 10; step <= 1000; step *= 10) {
        for (int n = 2 * step; n <= 9 * step; n += step) {
            ST_PARTS p = parts(n, 0, s_none);
            add(p_keys, kanjinumber(n), p.num);
        }
    }
    for (const ST_COUNTER &c : s_counters) {
        /* か月 and the like are there when 月 is */
        const char *base = strstr(c.kanji, "月") != nullptr ? "月" : c.kanji;
        int have = 0;
        for (const std::string &h : p_have)
            if (h == base)
                have = 1;
        if (!have)
            continue;
        onecounter(c, c.kanji, "", p_keys);
        for (const ST_TAIL &t : s_tails)
            if (strcmp(t.counter, c.kanji) == 0)
                onecounter(c, std::string(c.kanji) + t.tail, t.kana, p_keys);
        if (c.flags & F_MONTH) {
            /* the first of a month: 4月1日 4がつついたち */
            for (int m = 1; m <= 12; m++) {
                ST_PARTS p = parts(m, 0, c);
                add(p_keys, kanjinumber(m) + "月一日", p.num + p.ctr + "ついたち");
                for (int full = 0; full < 2; full++) {
                    std::string d = digits(m, m >= 10 ? 2 : 1, full);
                    add(p_keys, d + "月" + (full ? "１" : "1") + "日", d + "がつついたち");
                }
            }
        }
    }
}
