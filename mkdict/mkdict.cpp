/*
 * sorvik-mkdict: makes a reading dictionary (surface TAB reading, in key
 * order) from the CSV lexicon of mecab-ipadic and the learned keys built
 * into the program.  Writes nothing at all when a source cannot be read.
 */
#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "mkdict/counters.h"
#include "mkdict/learner.h"
#include "mkdict/text.h"

/* The learned keys (mkdict/learned.tsv), NUL-terminated, built in at compile
 * time so that the program needs no data file of its own. */
#ifdef SORVIK_LEARNED
__asm__(".section .rodata\n"
        ".global sorvik_learned\n"
        "sorvik_learned:\n"
        ".incbin \"" SORVIK_LEARNED "\"\n"
        ".byte 0\n"
        ".previous\n");
extern "C" const char sorvik_learned[];
#else
extern "C" const char sorvik_learned[] = "";
#endif

static const char DEFAULT_DIR[] = "/usr/share/mecab/dic/ipadic";
static const char LEARNED_NAME[] = "built-in learned keys";

enum {
    CSV_FIELDS = 13,   /* surface, left id, right id, cost, 4 x part of speech, */
                       /* conjugation type and form, base form, reading, sound */
    STDOUT_AREA = 65536,  /* standard output's buffer */
    NAME_COST = 7000,  /* names at least this costly are left out */
    DICT_READ = 1023,  /* bytes of a line sorvik reads as one, its newline included */
};

/* What a lexicon row is, for the choice of one reading per surface. */
enum {
    ROW_WORD,   /* a word that stands alone */
    ROW_PREFIX, /* 接頭詞: read so only before a word */
    ROW_NAME,   /* a person's or a place's name: only when nothing else is */
    ROW_ADVERB, /* 副詞: gives way to an adjective's form of its surface */
    ROW_ADJ,    /* a form of an adjective (正しく ただしく, not the adverb まさしく) */
};

/* The conjugation forms of a verb row that matter for its readings. */
enum { FORM_NONE, FORM_MIZEN, FORM_RENYOU, FORM_OTHER };

/* Settings, written only while the arguments are read. */
struct ST_MKOPTS {
    int utf8;            /* 0 Shift_JIS output, 1 UTF-8 output (-U) */
    int all;             /* 0 one reading per surface, 1 every reading (-a) */
    const char *learned; /* learned keys file, null = the built-in ones (-L) */
    const char *dir;     /* lexicon folder (operand) */
};

static ST_MKOPTS g_mkopts = {0, 0, nullptr, DEFAULT_DIR};

/* One lexicon row that passed the filters, its texts in UTF-8. */
struct ST_ROW {
    std::string surface;
    std::string reading; /* already in hiragana */
    long cost;           /* word cost, lower is likelier */
    int kind;            /* ROW_* */
    int counter;         /* 1 for a 名詞,接尾,助数詞 row */
    int form;            /* FORM_*: FORM_NONE unless a verb row */
};

/* One output line, its texts in the output encoding. */
struct ST_OUTLINE {
    std::string key;
    std::string val;
};

/* Lines dropped for a fault of their own, reported at the end. */
struct ST_DROPS {
    long malformed; /* not 13 fields, a bad cost or a control character */
    long badenc;    /* not EUC-JP (or, for learned keys, not UTF-8) */
    long unfit;     /* the output encoding cannot hold them */
    long toolong;   /* longer than sorvik reads as one line */
};

static ST_DROPS g_drops;

/* Conjugation forms whose rows are dropped (ガル接続 is handled apart). */
static const char *const s_dropforms[] = {
    "体言接続特殊", "体言接続特殊２", "仮定縮約１", "仮定縮約２",
    "未然特殊",     "命令ｙｏ",       "文語基本形",
};

static void usage(void)
{
    fputs("usage: sorvik-mkdict [-aKmU] [-g grade] [-G kanjidic] [-k known] [-L learned] [-M edict] [dir]\n",
          stderr);
    exit(2);
}

static size_t charcount(const std::string &p_s)
{
    size_t n = 0;
    for (size_t i = 0; i < p_s.size(); n++)
        nextcp(p_s, &i);
    return n;
}

/* splitcsv: the comma-separated fields of p_line (the lexicon quotes none). */
static std::vector<std::string> splitcsv(const std::string &p_line)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = p_line.find(',', start);
        if (comma == std::string::npos) {
            f.push_back(p_line.substr(start));
            return f;
        }
        f.push_back(p_line.substr(start, comma - start));
        start = comma + 1;
    }
}

static int hascontrol(const std::string &p_s)
{
    for (unsigned char c : p_s)
        if (c < 0x20 || c == 0x7F)
            return 1;
    return 0;
}

/* isnumeral: whether p_s is made of kanji numerals alone (names such as
 * 三四四 would cut numbers). */
static int isnumeral(const std::string &p_s)
{
    static const char digits[] = "〇一二三四五六七八九十百千万";
    for (size_t i = 0; i < p_s.size(); i += 3)
        if (i + 3 > p_s.size() || strstr(digits, p_s.substr(i, 3).c_str()) == nullptr)
            return 0;
    return 1;
}

/*
 * keeprow: what the lexicon rules make of the row with fields p_f (UTF-8)
 * and word cost p_cost: -1 when it is dropped, else its ROW_* kind.  A row
 * needs a surface and a reading, a kanji in the surface, not one of the
 * dropped conjugation forms, and must not begin with hiragana other than
 * the honorific お and ご before a kanji (お茶, ご飯: a longer run of
 * hiragana, as in この辺, would take the start of the next word: この辺り).
 * A person's or a
 * place's name (countries are words) is kept as a name when it has two
 * characters or more, is common (cheaper than NAME_COST) and is not made
 * of numerals.
 */
static int keeprow(const std::vector<std::string> &p_f, long p_cost)
{
    const std::string &surface = p_f[0], &reading = p_f[11];
    if (surface.empty() || reading.empty() || reading == "*")
        return -1;
    if (!haskanji(surface))
        return -1;
    for (const char *form : s_dropforms)
        if (p_f[9] == form)
            return -1;
    if (p_f[9] == "ガル接続" && charcount(surface) < 2)
        return -1;
    /* the hiragana it begins with, and the character after them */
    size_t i = 0;
    int kana = 0;
    unsigned first = 0, cp = 0;
    while (i < surface.size()) {
        cp = nextcp(surface, &i);
        if (cp < 0x3041 || cp > 0x309F)
            break;
        if (kana++ == 0)
            first = cp;
    }
    if (kana > 1 || (kana == 1 && (!iskanji(cp) || (first != 0x304A && first != 0x3054))))
        return -1; /* お ご */
    if (p_f[4] == "名詞" && p_f[5] == "固有名詞" &&
        (p_f[6] == "人名" || (p_f[6] == "地域" && p_f[7] != "国"))) {
        if (charcount(surface) < 2 || p_cost >= NAME_COST || isnumeral(surface))
            return -1;
        return ROW_NAME;
    }
    if (p_f[4] == "接頭詞")
        return ROW_PREFIX;
    if (p_f[4] == "副詞")
        return ROW_ADVERB;
    if (p_f[4] == "形容詞")
        return ROW_ADJ;
    return ROW_WORD;
}

/* parsecost: the word cost in p_s, or -1 with *p_ok 0 when it is no number. */
static long parsecost(const std::string &p_s, int *p_ok)
{
    char *end;
    errno = 0;
    long v = strtol(p_s.c_str(), &end, 10);
    *p_ok = !p_s.empty() && *end == '\0' && errno == 0;
    return v;
}

/*
 * readcsv: reads the lexicon file p_path (EUC-JP) and adds the rows the
 * rules keep to p_rows.  Faulty lines are reported with file and line and
 * counted.  0 on success, -1 after the message when the file cannot be
 * opened or read.
 */
static int readcsv(const char *p_path, iconv_t p_cd, std::vector<ST_ROW> *p_rows)
{
    FILE *fp = fopen(p_path, "rb");
    if (fp == nullptr) {
        fprintf(stderr, "sorvik-mkdict: %s: %s\n", p_path, strerror(errno));
        return -1;
    }
    char *buf = nullptr;
    size_t bufsize = 0;
    ssize_t len;
    long lineno = 0;
    std::string text;
    while ((len = getline(&buf, &bufsize, fp)) >= 0) {
        lineno++;
        std::string raw(buf, (size_t)len);
        if (!raw.empty() && raw.back() == '\n')
            raw.pop_back();
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (raw.empty())
            continue;
        if (recode(p_cd, raw, &text) < 0) {
            fprintf(stderr, "sorvik-mkdict: %s:%ld: not EUC-JP text, line dropped\n", p_path,
                    lineno);
            g_drops.badenc++;
            continue;
        }
        std::vector<std::string> f = splitcsv(text);
        int ok = 0;
        long cost = f.size() == CSV_FIELDS ? parsecost(f[3], &ok) : 0;
        const char *fault = f.size() != CSV_FIELDS ? "not 13 fields"
                            : !ok                  ? "word cost not a number"
                            : hascontrol(text)     ? "control character"
                                                   : nullptr;
        if (fault != nullptr) {
            fprintf(stderr, "sorvik-mkdict: %s:%ld: malformed line (%s), dropped\n", p_path,
                    lineno, fault);
            g_drops.malformed++;
            continue;
        }
        int kind = keeprow(f, cost);
        if (kind < 0)
            continue;
        learnrow(f);
        ST_ROW r;
        r.surface = f[0];
        r.reading = tohiragana(f[11]);
        r.cost = cost;
        r.kind = kind;
        r.counter = f[4] == "名詞" && f[5] == "接尾" && f[6] == "助数詞";
        r.form = f[4] != "動詞"          ? FORM_NONE
                 : f[9] == "未然形"      ? FORM_MIZEN
                 : f[9] == "連用形"      ? FORM_RENYOU
                                         : FORM_OTHER;
        p_rows->push_back(r);
    }
    /* getline gives -1 without memory for a line too */
    int err = errno;
    int failed = ferror(fp) || !feof(fp);
    free(buf);
    fclose(fp);
    if (failed && err == ENOMEM)
        nomemory();
    if (failed) {
        fprintf(stderr, "sorvik-mkdict: %s: %s\n", p_path, strerror(err));
        return -1;
    }
    return 0;
}

/*
 * listcsv: the paths of the *.csv files in p_dir, in name order.  -1 after
 * the message when the folder cannot be read or holds none.
 */
static int listcsv(const char *p_dir, std::vector<std::string> *p_paths)
{
    DIR *d = opendir(p_dir);
    if (d == nullptr) {
        fprintf(stderr, "sorvik-mkdict: %s: %s\n", p_dir, strerror(errno));
        return -1;
    }
    std::vector<std::string> names;
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        size_t n = strlen(e->d_name);
        /* a regular file (or a link to one) is read; a FIFO, a socket or
         * a device is no lexicon and could block the read for ever; a
         * folder is kept, for its read to report it */
        struct stat st;
        if (n > 4 && strcmp(e->d_name + n - 4, ".csv") == 0 &&
            (stat((std::string(p_dir) + "/" + e->d_name).c_str(), &st) != 0 || S_ISREG(st.st_mode) ||
             S_ISDIR(st.st_mode)))
            names.push_back(e->d_name);
    }
    closedir(d);
    if (names.empty()) {
        fprintf(stderr, "sorvik-mkdict: %s: no .csv files\n", p_dir);
        return -1;
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        p_paths->push_back(std::string(p_dir) + "/" + n);
    return 0;
}

/* rank: the order of preference of a row among those of its surface: a
 * word before a name, and for one character a word before a prefix (他
 * alone is not the 他 of 他社).  Suffixes are words here: the cheapest
 * row of a kanji is its reading alone where it is often alone (雨 あめ,
 * not the う of 梅雨) and its reading after a word where it seldom is
 * (的 てき). */
static int rank(const ST_ROW &p_r)
{
    if (p_r.kind == ROW_NAME)
        return 2;
    return p_r.kind == ROW_PREFIX && charcount(p_r.surface) == 1 ? 1 : 0;
}

/*
 * spelled: whether verb row p_r spells a commoner word W and hiragana with
 * a reading that does not begin with W's (出来そ でかそ of 出来す, which
 * would read 出来そう as でかそう): W has two characters or more, all
 * kanji, and its chosen row p_w is cheaper.
 */
static int spelled(const ST_ROW &p_r, const std::unordered_map<std::string, size_t> &p_at,
                   const std::vector<ST_ROW> &p_out)
{
    if (p_r.form == FORM_NONE)
        return 0;
    size_t i = 0, stem = 0;
    int n = 0;
    while (i < p_r.surface.size()) {
        size_t at = i;
        if (!iskanji(nextcp(p_r.surface, &i))) {
            i = at;
            break;
        }
        stem = i;
        n++;
    }
    if (n < 2 || stem == p_r.surface.size())
        return 0;
    while (i < p_r.surface.size()) {
        unsigned cp = nextcp(p_r.surface, &i);
        if (cp < 0x3041 || cp > 0x309F)
            return 0;
    }
    auto it = p_at.find(p_r.surface.substr(0, stem));
    if (it == p_at.end())
        return 0;
    const ST_ROW &w = p_out[it->second];
    return w.cost < p_r.cost && p_r.reading.compare(0, w.reading.size(), w.reading) != 0;
}

/*
 * pickrows: one row per surface, in first-seen order: the row of the
 * lowest rank, of those the cheapest; ties go to the earlier row.  A name
 * is kept only for a surface that has no other row.  With -a, every
 * distinct reading.  Verb rows that spell a commoner word are left out.
 */
static std::vector<ST_ROW> pickrows(const std::vector<ST_ROW> &p_rows)
{
    std::vector<ST_ROW> out;
    std::unordered_map<std::string, size_t> at;
    std::unordered_map<std::string, int> word;
    for (const ST_ROW &r : p_rows)
        if (r.kind != ROW_NAME)
            word.emplace(r.surface, 1);
    for (const ST_ROW &r : p_rows) {
        if (r.kind == ROW_NAME && word.count(r.surface) != 0)
            continue;
        std::string id = g_mkopts.all ? r.surface + '\t' + r.reading : r.surface;
        auto it = at.find(id);
        if (it == at.end()) {
            at.emplace(id, out.size());
            out.push_back(r);
            continue;
        }
        if (g_mkopts.all)
            continue;
        ST_ROW &best = out[it->second];
        int a = rank(r), b = rank(best);
        /* an adjective's form is commoner than an adverb spelled alike */
        if (r.kind == ROW_ADJ && best.kind == ROW_ADVERB)
            best = r;
        else if (r.kind == ROW_ADVERB && best.kind == ROW_ADJ)
            continue;
        else if (a < b || (a == b && r.cost < best.cost))
            best = r;
    }
    if (g_mkopts.all)
        return out;
    std::vector<ST_ROW> kept;
    for (const ST_ROW &r : out)
        if (!spelled(r, at, out))
            kept.push_back(r);
    return kept;
}

/* What follows a verb's 未然形 and 連用形 (来ない こない, 来ます きます). */
static const char *const s_mizentails[] = {"な", "ず", "ぬ", "よう", "させ", "られ"};
static const char *const s_renyoutails[] = {"ま", "た", "て", "そう", "たい", "ながら", "なさ"};

/*
 * formkeys: for a verb surface whose 未然形 and 連用形 are read apart
 * (来 こ and き), keys of the surface and what follows each form, added
 * to *p_keys where the lexicon has no such surface.
 */
static void formkeys(const std::vector<ST_ROW> &p_rows, std::vector<ST_NUMKEY> *p_keys)
{
    std::unordered_map<std::string, std::string> mizen, renyou;
    std::unordered_map<std::string, int> have;
    for (const ST_ROW &r : p_rows) {
        have.emplace(r.surface, 1);
        if (r.form == FORM_MIZEN)
            mizen.emplace(r.surface, r.reading);
        else if (r.form == FORM_RENYOU)
            renyou.emplace(r.surface, r.reading);
    }
    std::vector<std::string> both;
    for (const auto &m : mizen) {
        auto it = renyou.find(m.first);
        if (it != renyou.end() && it->second != m.second)
            both.push_back(m.first);
    }
    std::sort(both.begin(), both.end());
    for (const std::string &v : both) {
        for (int f = 0; f < 2; f++) {
            const char *const *tails = f == 0 ? s_mizentails : s_renyoutails;
            size_t n = f == 0 ? sizeof s_mizentails / sizeof *s_mizentails
                              : sizeof s_renyoutails / sizeof *s_renyoutails;
            for (size_t i = 0; i < n; i++) {
                ST_NUMKEY k;
                k.key = v + tails[i];
                if (have.count(k.key) != 0)
                    continue;
                k.reading = (f == 0 ? mizen[v] : renyou[v]) + tails[i];
                p_keys->push_back(k);
            }
        }
    }
}

/*
 * readlearned: the learned keys, "key TAB reading" lines in UTF-8 ("#"
 * starts a comment), from p_path or, when it is null, the built-in text.
 * Faulty lines are reported and counted.  0 on success, -1 after the
 * message when the file cannot be read.
 */
static int readlearned(const char *p_path, std::vector<ST_ROW> *p_rows)
{
    std::string all;
    const char *name = p_path != nullptr ? p_path : LEARNED_NAME;
    if (p_path == nullptr) {
        all = sorvik_learned;
    } else {
        if (readfile(p_path, &all) != 0)
            return -1;
    }
    iconv_t check = openconv("UTF-8", "UTF-8", "sorvik-mkdict: iconv_open");
    if (check == (iconv_t)-1)
        return -1;
    long lineno = 0;
    std::string copy;
    for (size_t start = 0; start < all.size();) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos)
            nl = all.size();
        std::string line = all.substr(start, nl - start);
        start = nl + 1;
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (recode(check, line, &copy) < 0) {
            fprintf(stderr, "sorvik-mkdict: %s:%ld: not UTF-8 text, line dropped\n", name, lineno);
            g_drops.badenc++;
            continue;
        }
        size_t tab = line.find('\t');
        if (tab == 0 || tab == std::string::npos || tab + 1 == line.size() ||
            line.find('\t', tab + 1) != std::string::npos ||
            hascontrol(line.substr(0, tab) + line.substr(tab + 1))) {
            fprintf(stderr, "sorvik-mkdict: %s:%ld: malformed line (not key TAB reading), dropped\n",
                    name, lineno);
            g_drops.malformed++;
            continue;
        }
        ST_ROW r;
        r.surface = line.substr(0, tab);
        r.reading = line.substr(tab + 1);
        r.cost = 0;
        r.kind = ROW_WORD;
        r.counter = 0;
        r.form = FORM_NONE;
        p_rows->push_back(r);
    }
    iconv_close(check);
    return 0;
}

/* cmpline: key order, the bytes taken as unsigned as strcmp does. */
static bool cmpline(const ST_OUTLINE &p_a, const ST_OUTLINE &p_b)
{
    return strcmp(p_a.key.c_str(), p_b.key.c_str()) < 0;
}

/*
 * encodelines: the rows and the generated keys p_made in the output
 * encoding, sorted by key (rows of one key keep their order): a learned
 * key takes the place of every lexicon row and generated key with the
 * same surface, a generated key that of the lexicon rows.  Rows the
 * encoding cannot hold are counted.
 */
static int encodelines(const std::vector<ST_ROW> &p_rows, const std::vector<ST_NUMKEY> &p_made,
                       const std::vector<ST_ROW> &p_learned, std::vector<ST_OUTLINE> *p_lines)
{
    iconv_t cd = (iconv_t)-1;
    if (!g_mkopts.utf8) {
        cd = openconv("SHIFT_JIS", "UTF-8", "sorvik-mkdict: iconv_open SHIFT_JIS");
        if (cd == (iconv_t)-1)
            return -1;
    }
    std::unordered_map<std::string, int> learned, made;
    for (const ST_ROW &r : p_learned)
        learned.emplace(r.surface, 1);
    for (const ST_NUMKEY &k : p_made)
        made.emplace(k.key, 1);
    std::vector<ST_NUMKEY> all;
    for (const ST_ROW &r : p_rows)
        if (learned.count(r.surface) == 0 && made.count(r.surface) == 0)
            all.push_back(ST_NUMKEY{r.surface, r.reading});
    for (const ST_NUMKEY &k : p_made)
        if (learned.count(k.key) == 0)
            all.push_back(k);
    for (const ST_ROW &r : p_learned)
        all.push_back(ST_NUMKEY{r.surface, r.reading});
    for (const ST_NUMKEY &k : all) {
        ST_OUTLINE l;
        if (g_mkopts.utf8) {
            l.key = k.key;
            l.val = k.reading;
        } else if (recode(cd, k.key, &l.key) < 0 || recode(cd, k.reading, &l.val) < 0) {
            g_drops.unfit++;
            continue;
        }
        p_lines->push_back(l);
    }
    if (cd != (iconv_t)-1)
        iconv_close(cd);
    std::stable_sort(p_lines->begin(), p_lines->end(), cmpline);
    return 0;
}

/*
 * madekeys: the keys made by rule: numbers before the lexicon's counters,
 * and verb forms in context; one key once, the first made.
 */
static std::vector<ST_NUMKEY> madekeys(const std::vector<ST_ROW> &p_rows)
{
    std::vector<std::string> counters;
    std::unordered_map<std::string, int> seen;
    for (const ST_ROW &r : p_rows)
        if (r.counter && seen.emplace(r.surface, 1).second)
            counters.push_back(r.surface);
    std::vector<ST_NUMKEY> keys, out;
    countkeys(counters, &keys);
    formkeys(p_rows, &keys);
    seen.clear();
    for (const ST_NUMKEY &k : keys)
        if (seen.emplace(k.key, 1).second)
            out.push_back(k);
    return out;
}

static int writelines(const std::vector<ST_OUTLINE> &p_lines)
{
    static char area[STDOUT_AREA];
    setvbuf(stdout, area, _IOFBF, sizeof area);
    for (const ST_OUTLINE &l : p_lines) {
        fwrite(l.key.data(), 1, l.key.size(), stdout);
        putchar('\t');
        fwrite(l.val.data(), 1, l.val.size(), stdout);
        putchar('\n');
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "sorvik-mkdict: standard output: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

static void reportdrops(void)
{
    if (g_drops.malformed != 0)
        fprintf(stderr, "sorvik-mkdict: malformed lines dropped: %ld\n", g_drops.malformed);
    if (g_drops.badenc != 0)
        fprintf(stderr, "sorvik-mkdict: lines in another encoding dropped: %ld\n", g_drops.badenc);
    if (g_drops.unfit != 0)
        fprintf(stderr, "sorvik-mkdict: lines Shift_JIS cannot hold dropped: %ld\n", g_drops.unfit);
    if (g_drops.toolong != 0)
        fprintf(stderr, "sorvik-mkdict: lines too long for a dictionary line dropped: %ld\n", g_drops.toolong);
}

/* The option letters for getopt: a colon after one that takes an argument. */
static const char MK_OPTIONS[] = ":aUL:" LEARN_OPTIONS;

/* --help: the usage line, then a line for each option. */
static const char s_mkhelp[] =
    "usage: sorvik-mkdict [-aKmU] [-g grade] [-G kanjidic] [-k known] [-L learned] [-M edict] [dir]\n"
    "  -a          keep every reading of a word, not only the commonest\n"
    "  -g grade    leave bare the words whose kanji are all of school grades 1 to grade (1-6, 8)\n"
    "  -G kanjidic read the grades of -g from the file kanjidic\n"
    "  -k known    leave bare the words whose kanji are all in the file known (UTF-8)\n"
    "  -K          write the readings in katakana\n"
    "  -L learned  take the learned keys from the file learned instead of the built-in ones\n"
    "  -m          give each word its meaning from EDICT as its annotation\n"
    "  -M edict    the same, with the meanings from the file edict\n"
    "  -U          write UTF-8 instead of Shift_JIS\n"
    "  dir         the lexicon's folder, by default /usr/share/mecab/dic/ipadic\n"
    "  --help      write this help to standard output and stop\n"
    "  --version   write the version to standard output and stop\n";

/*
 * "--help" or "--version" anywhere before a "--", the file of -L aside:
 * the text to write, the first of them if both stand there; null when
 * neither does.
 */
static const char *findlong(int p_argc, char **p_argv)
{
    for (int i = 1; i < p_argc; i++) {
        const char *a = p_argv[i];
        if (strcmp(a, "--help") == 0)
            return s_mkhelp;
        if (strcmp(a, "--version") == 0)
            return "sorvik-mkdict version 1.21\n";
        if (strcmp(a, "--") == 0)
            break;
        /* "-L file", "-aL file", "-g 2": the next argument is the option's */
        for (const char *p = a[0] == '-' && a[1] != '-' ? a + 1 : ""; *p != '\0'; p++) {
            const char *o = *p != ':' ? strchr(MK_OPTIONS, *p) : nullptr;
            if (o != nullptr && o[1] == ':') {
                i += p[1] == '\0';
                break;
            }
        }
    }
    return nullptr;
}

int main(int argc, char **argv)
{
    /* any allocation the containers make and cannot have ends here */
    std::set_new_handler(nomemory);
    const char *text = findlong(argc, argv);
    if (text != nullptr) {
        if (fputs(text, stdout) < 0 || fflush(stdout) != 0) {
            perror("sorvik-mkdict: write");
            return 1;
        }
        return 0;
    }
    int c;
    opterr = 0;
    while ((c = getopt(argc, argv, MK_OPTIONS)) != -1) {
        switch (c) {
        case 'a':
            g_mkopts.all = 1;
            break;
        case 'U':
            g_mkopts.utf8 = 1;
            break;
        case 'L':
            g_mkopts.learned = optarg;
            break;
        case 'g': case 'G': case 'k': case 'K': case 'm': case 'M':
            if (learnoption(c, optarg) < 0)
                usage();
            break;
        case ':':
            fprintf(stderr, "sorvik-mkdict: option requires an argument -- '%c'\n", optopt);
            usage();
            break;
        default:
            fprintf(stderr, "sorvik-mkdict: invalid option -- '%c'\n", optopt);
            usage();
        }
    }
    if (argc - optind > 1)
        usage();
    if (argc - optind == 1)
        g_mkopts.dir = argv[optind];
    int ls = learnsetup();
    if (ls == -2)
        usage();
    if (ls < 0)
        return 1;

    std::vector<std::string> paths;
    if (listcsv(g_mkopts.dir, &paths) < 0)
        return 1;
    iconv_t cd = openconv("UTF-8", "EUC-JP", "sorvik-mkdict: iconv_open EUC-JP");
    if (cd == (iconv_t)-1)
        return 1;
    std::vector<ST_ROW> rows;
    for (const std::string &p : paths)
        if (readcsv(p.c_str(), cd, &rows) < 0)
            return 1;
    iconv_close(cd);
    std::vector<ST_ROW> learned;
    if (readlearned(g_mkopts.learned, &learned) < 0)
        return 1;
    std::vector<ST_OUTLINE> lines;
    if (encodelines(pickrows(rows), madekeys(rows), learned, &lines) < 0)
        return 1;
    /* a learner's dictionary: known words bare, katakana, meanings; then
     * a line longer than sorvik reads as one is left out (it would be a
     * malformed piece and a bogus rule out of key order) */
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (!learnline(lines[i].key, &lines[i].val, g_mkopts.utf8))
            continue;
        if (lines[i].key.size() + 1 + lines[i].val.size() + 1 > DICT_READ) {
            g_drops.toolong++;
            continue;
        }
        if (kept++ != i)
            lines[kept - 1] = std::move(lines[i]);
    }
    lines.resize(kept);
    int st = writelines(lines);
    reportdrops();
    return st < 0 ? 1 : 0;
}
