/*
 * sorvik-mkdict for learners: the kanji a reader knows (school grades from
 * KANJIDIC, files of kanji), readings in katakana, meanings from EDICT.
 * Works on the finished lines, in key order, and never changes a key, so
 * the dictionary's order and its segmentation stay those of the lexicon.
 */
#include "mkdict/learner.h"
#include "mkdict/text.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

static const char KANJIDIC_PATH[] = "/usr/share/edict/kanjidic";
static const char EDICT_PATH[] = "/usr/share/edict/edict";

enum {
    ANNOT_MAX = 80,      /* bytes of a meaning, its character references included */
    CP_AREA = 0x10000,   /* code points the known-kanji table covers: every kanji iskanji takes */
};

ST_LEARNOPTS g_learn = {0, nullptr, {}, 0, 0, 0, nullptr};

/* Known kanji, a bit per code point. */
static unsigned char s_known[CP_AREA / 8];
static int s_on;          /* 1 when any learner option was given */
static int s_knowing;     /* 1 when a grade or a known-kanji file was given */
static std::string s_bare; /* the key last left as it is */
static iconv_t s_fromsjis = (iconv_t)-1;
static iconv_t s_tosjis = (iconv_t)-1;

/* EDICT: "headword TAB reading in hiragana" to the text of its senses, the
 * first byte '1' for an entry marked common, '0' otherwise. */
static std::unordered_map<std::string, std::string> s_edict;
/* Conjugated lexicon rows: "surface TAB reading" to "base form TAB
 * conjugation type"; and the readings of the base forms: "base form TAB
 * conjugation type" to the reading of its 基本形 row. */
static std::unordered_map<std::string, std::string> s_base;
static std::unordered_map<std::string, std::string> s_dictform;

/* ---- characters ---- */

/* decodecp: nextcp for text that may not be UTF-8: -1 at a byte sequence
 * that is no well-formed character. */
static long decodecp(const std::string &p_s, size_t *p_i)
{
    unsigned char c = (unsigned char)p_s[*p_i];
    int n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (n < 0 || (n > 0 && *p_i + (size_t)n >= p_s.size()))
        return -1;
    unsigned long cp = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; k++) {
        unsigned char t = (unsigned char)p_s[*p_i + (size_t)k];
        if ((t & 0xC0) != 0x80)
            return -1;
        cp = cp << 6 | (t & 0x3F);
    }
    /* no overlong form, no surrogate, nothing past U+10FFFF */
    static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return -1;
    *p_i += (size_t)n + 1;
    return (long)cp;
}

static void setknown(unsigned p_cp)
{
    if (p_cp < CP_AREA)
        s_known[p_cp >> 3] |= (unsigned char)(1 << (p_cp & 7));
}

static int isknown(unsigned p_cp)
{
    return p_cp < CP_AREA && (s_known[p_cp >> 3] >> (p_cp & 7) & 1) != 0;
}

/* Whether the reader knows every kanji of p_s; 々 repeats the kanji
 * before it and is known with it (or when a known-kanji file has it). */
static int allknown(const std::string &p_s)
{
    int before = 0; /* the character before is a known kanji */
    for (size_t i = 0; i < p_s.size();) {
        unsigned cp = nextcp(p_s, &i);
        if (!iskanji(cp)) {
            before = 0;
            continue;
        }
        before = isknown(cp) || (cp == 0x3005 && before);
        if (!before)
            return 0;
    }
    return 1;
}

/* tokatakana: hiragana ぁ-ん become ァ-ン and ゝゞ become ヽヾ. */
static std::string tokatakana(const std::string &p_s)
{
    std::string r;
    for (size_t i = 0; i < p_s.size();) {
        unsigned cp = nextcp(p_s, &i);
        if ((cp >= 0x3041 && cp <= 0x3093) || cp == 0x309D || cp == 0x309E)
            cp += 0x60;
        putcp(&r, cp);
    }
    return r;
}

/* ---- the files ---- */

/*
 * readwhole: the bytes of the file p_path into *p_text.  0, or -1 after
 * the message; p_package, when the file is the package's own (p_path is
 * p_own) and missing, is named with the line that installs it.
 */
static int readwhole(const char *p_path, const char *p_own, const char *p_package, const char *p_what,
                     std::string *p_text)
{
    if (readfile(p_path, p_text) == 0)
        return 0;
    if (errno == ENOENT && p_own != nullptr && strcmp(p_path, p_own) == 0)
        fprintf(stderr, "sorvik-mkdict: %s come from the %s package: apt-get install %s\n", p_what, p_package,
                p_package);
    return -1;
}

/* The lines of p_text, without their line ends, one at a time: 1 with
 * the next in *p_line, 0 at the end. */
static int nextline(const std::string &p_text, size_t *p_at, std::string *p_line)
{
    if (*p_at >= p_text.size())
        return 0;
    size_t nl = p_text.find('\n', *p_at);
    if (nl == std::string::npos)
        nl = p_text.size();
    p_line->assign(p_text, *p_at, nl - *p_at);
    if (!p_line->empty() && p_line->back() == '\r')
        p_line->pop_back();
    *p_at = nl + 1;
    return 1;
}

/*
 * readkanjidic: the kanji of school grades 1 to p_grade become known.  A
 * KANJIDIC line is the kanji and its fields, separated by spaces: "U" and
 * the code point in hex, "G" and the grade (1-6, 8 for the other jōyō
 * kanji, 9 and 10 for those of names); only ASCII fields are read, before
 * the first "{" of the meanings.  0, or -1 after the message.
 */
static int readkanjidic(const char *p_path, int p_grade)
{
    std::string text, line;
    if (readwhole(p_path, KANJIDIC_PATH, "kanjidic", "the school grades of -g", &text) < 0)
        return -1;
    long graded = 0;
    for (size_t at = 0; nextline(text, &at, &line);) {
        if (line.empty() || line[0] == '#')
            continue;
        long cp = -1;
        int grade = 0;
        size_t sp = line.find(' ');
        while (sp != std::string::npos && sp + 1 < line.size() && line[sp + 1] != '{') {
            const char *f = line.c_str() + sp + 1;
            char *end;
            if (f[0] == 'U' && f[1] != ' ') {
                long v = strtol(f + 1, &end, 16);
                if (*end == ' ' || *end == '\0')
                    cp = v;
            } else if (f[0] == 'G' && f[1] >= '1' && f[1] <= '9') {
                long v = strtol(f + 1, &end, 10);
                if (*end == ' ' || *end == '\0')
                    grade = (int)v;
            }
            sp = line.find(' ', sp + 1);
        }
        if (cp < 0 || grade < 1 || grade > 8)
            continue;
        graded++;
        if (grade <= p_grade)
            setknown((unsigned)cp);
    }
    if (graded == 0) {
        fprintf(stderr, "sorvik-mkdict: %s: no KANJIDIC line with a school grade\n", p_path);
        return -1;
    }
    return 0;
}

/* readknown: every kanji of the UTF-8 text in p_path becomes known.  0,
 * or -1 after the message. */
static int readknown(const char *p_path)
{
    std::string text;
    if (readwhole(p_path, nullptr, nullptr, nullptr, &text) < 0)
        return -1;
    size_t i = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    while (i < text.size()) {
        long cp = decodecp(text, &i);
        if (cp < 0) {
            fprintf(stderr, "sorvik-mkdict: %s: not UTF-8 text\n", p_path);
            return -1;
        }
        if (iskanji((unsigned)cp))
            setknown((unsigned)cp);
    }
    return 0;
}

/*
 * readedict: the entries of EDICT (EUC-JP) whose headword holds a kanji:
 * "headword [reading] /sense/sense/.../", "(P)" among the senses for a
 * common word.  Of the entries of one headword and reading the first
 * common one is kept, else the first.  Lines that are not EUC-JP are
 * passed over.  0, or -1 after the message.
 */
static int readedict(const char *p_path)
{
    std::string text, raw, line;
    if (readwhole(p_path, EDICT_PATH, "edict", "the meanings of -m", &text) < 0)
        return -1;
    iconv_t cd = openconv("UTF-8", "EUC-JP", "sorvik-mkdict: iconv_open EUC-JP");
    if (cd == (iconv_t)-1)
        return -1;
    for (size_t at = 0; nextline(text, &at, &raw);) {
        if (recode(cd, raw, &line) < 0)
            continue;
        size_t sp = line.find(' ');
        if (sp == std::string::npos || sp + 2 >= line.size() || line[sp + 1] != '[')
            continue; /* a word of kana alone has no reading in brackets */
        size_t close = line.find(']', sp);
        if (close == std::string::npos || line.compare(close, 3, "] /") != 0)
            continue;
        std::string head = line.substr(0, sp);
        if (!haskanji(head))
            continue;
        std::string id = head + '\t' + tohiragana(line.substr(sp + 2, close - sp - 2));
        std::string senses = line.substr(close + 3);
        char common = senses.find("/(P)/") != std::string::npos || senses.compare(0, 4, "(P)/") == 0 ? '1' : '0';
        auto it = s_edict.find(id);
        if (it == s_edict.end())
            s_edict.emplace(id, common + senses);
        else if (it->second[0] == '0' && common == '1')
            it->second = common + senses;
    }
    iconv_close(cd);
    if (s_edict.empty()) {
        fprintf(stderr, "sorvik-mkdict: %s: no EDICT line of a word with kanji\n", p_path);
        return -1;
    }
    return 0;
}

/* ---- meanings ---- */

/* p_s with & < > " as HTML character references. */
static std::string escapehtml(const std::string &p_s)
{
    std::string r;
    for (char c : p_s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

/*
 * The senses of an EDICT entry's text ("gloss/gloss/.../"), each a list of
 * glosses, with the tags taken off: a gloss begins with tags in
 * parentheses or braces that hold no space ("(n,vs)", "(uk)", "(2)"), a
 * number among them begins a new sense, and "(P)" alone is no gloss.
 */
static std::vector<std::vector<std::string>> sensesof(const std::string &p_text)
{
    std::vector<std::vector<std::string>> senses;
    size_t start = 0;
    while (start < p_text.size()) {
        size_t slash = p_text.find('/', start);
        if (slash == std::string::npos)
            slash = p_text.size();
        std::string g = p_text.substr(start, slash - start);
        start = slash + 1;
        for (char &c : g)
            if ((unsigned char)c < 0x20 || c == 0x7F)
                c = ' ';
        int newsense = 0;
        for (;;) {
            size_t lead = g.find_first_not_of(' ');
            g.erase(0, lead == std::string::npos ? g.size() : lead);
            if (g.empty() || (g[0] != '(' && g[0] != '{'))
                break;
            size_t end = g.find(g[0] == '(' ? ')' : '}');
            if (end == std::string::npos || g.find(' ') < end)
                break;
            if (g[1] >= '0' && g[1] <= '9' && g.find_first_not_of("0123456789", 1) == end)
                newsense = 1;
            g.erase(0, end + 1);
        }
        while (!g.empty() && g.back() == ' ')
            g.pop_back();
        if (g.empty() || g.compare(0, 4, "EntL") == 0)
            continue;
        if (senses.empty() || (newsense && !senses.back().empty()))
            senses.emplace_back();
        senses.back().push_back(g);
    }
    return senses;
}

/* *p_out with p_piece after p_sep, when the whole still fits: 1, else 0. */
static int addfitting(std::string *p_out, const char *p_sep, const std::string &p_piece)
{
    size_t n = p_out->size() + (p_out->empty() ? 0 : strlen(p_sep)) + p_piece.size();
    if (n > ANNOT_MAX)
        return 0;
    if (!p_out->empty())
        *p_out += p_sep;
    *p_out += p_piece;
    return 1;
}

/*
 * The meaning for the annotation: the first senses as long as they fit in
 * ANNOT_MAX bytes, separated by "; ", their glosses by ", "; when even
 * the first sense is too long, its first glosses, and when its first
 * gloss is, that gloss's first words.  Written with character references.
 */
static std::string meaningtext(const std::string &p_text)
{
    std::vector<std::vector<std::string>> senses = sensesof(p_text);
    std::string out;
    for (const std::vector<std::string> &s : senses) {
        std::string whole;
        for (const std::string &g : s)
            whole += (whole.empty() ? "" : ", ") + escapehtml(g);
        if (!addfitting(&out, "; ", whole))
            break;
    }
    if (!out.empty() || senses.empty())
        return out;
    const std::vector<std::string> &first = senses[0];
    for (const std::string &g : first)
        if (!addfitting(&out, ", ", escapehtml(g)))
            break;
    if (!out.empty())
        return out;
    const std::string &g = first[0];
    for (size_t at = 0; at < g.size();) {
        size_t sp = g.find(' ', at);
        if (sp == std::string::npos)
            sp = g.size();
        if (sp > at && !addfitting(&out, " ", escapehtml(g.substr(at, sp - at))))
            break;
        at = sp + 1;
    }
    return out;
}

/* The meaning of headword p_head read p_reading (hiragana), or "". */
static std::string lookup(const std::string &p_head, const std::string &p_reading)
{
    auto it = s_edict.find(p_head + '\t' + p_reading);
    return it == s_edict.end() ? "" : meaningtext(it->second.substr(1));
}

/*
 * The reading of base form p_base of the conjugated p_surface read
 * p_reading: the characters the two share at the front keep their part
 * of the reading, and the kana after them are exchanged (行っ おこなっ,
 * 行う: おこなう).  "" when kanji stand after the shared front.
 */
static std::string basereading(const std::string &p_surface, const std::string &p_reading, const std::string &p_base)
{
    size_t i = 0, j = 0;
    while (i < p_surface.size() && j < p_base.size()) {
        size_t a = i, b = j;
        if (nextcp(p_surface, &a) != nextcp(p_base, &b))
            break;
        i = a;
        j = b;
    }
    std::string stail = tohiragana(p_surface.substr(i));
    std::string btail = tohiragana(p_base.substr(j));
    if (i == 0 || haskanji(stail) || haskanji(btail) || stail.size() > p_reading.size() ||
        p_reading.compare(p_reading.size() - stail.size(), stail.size(), stail) != 0)
        return "";
    return p_reading.substr(0, p_reading.size() - stail.size()) + btail;
}

/*
 * The core of p_key read p_reading: the characters that begin and end
 * both (kana in either script, digits) taken off, as many as
 * leave a character of each: の中 のなか gives 中 なか, 方法を
 * ほうほうを gives 方法 ほうほう.  False when nothing is taken off.
 */
static bool coreof(const std::string &p_key, const std::string &p_reading, std::string *p_core,
                   std::string *p_corereading)
{
    std::string k = tohiragana(p_key);
    size_t pre = 0;
    while (pre < k.size() && pre < p_reading.size()) {
        size_t a = pre, b = pre;
        if (nextcp(k, &a) != nextcp(p_reading, &b) || a >= k.size() || b >= p_reading.size())
            break;
        pre = a;
    }
    size_t post = 0;
    while (post + pre < k.size() && post + pre < p_reading.size()) {
        /* the last character of what is left: walked to from the front */
        size_t ka = pre, ks = pre, ra = pre, rs = pre;
        while (ka < k.size() - post) {
            ks = ka;
            nextcp(k, &ka);
        }
        while (ra < p_reading.size() - post) {
            rs = ra;
            nextcp(p_reading, &ra);
        }
        if (ks == pre || rs == pre || k.compare(ks, ka - ks, p_reading, rs, ra - rs) != 0)
            break;
        post = k.size() - ks;
    }
    if (pre == 0 && post == 0)
        return false;
    *p_core = p_key.substr(pre, p_key.size() - pre - post);
    *p_corereading = p_reading.substr(pre, p_reading.size() - pre - post);
    return true;
}

/* The meaning of the word p_key read p_reading (hiragana, UTF-8), found
 * by its dictionary form and that form's reading, or for a key that is no
 * conjugated form and has no entry (most often a learned key), by its
 * core; "" when EDICT has none. */
static std::string meaningof(const std::string &p_key, const std::string &p_reading)
{
    auto it = s_base.find(p_key + '\t' + p_reading);
    if (it == s_base.end()) {
        std::string m = lookup(p_key, p_reading);
        std::string core, corereading;
        if (m.empty() && coreof(p_key, p_reading, &core, &corereading))
            m = meaningof(core, corereading);
        return m;
    }
    size_t tab = it->second.find('\t');
    std::string base = it->second.substr(0, tab);
    std::string r = basereading(p_key, p_reading, base);
    std::string m = r.empty() ? "" : lookup(base, r);
    if (!m.empty())
        return m;
    /* an irregular stem (来 き, 来る): the reading of the base form's own row */
    auto d = s_dictform.find(it->second);
    return d == s_dictform.end() ? "" : lookup(base, d->second);
}

/* ---- the interface ---- */

int learnoption(int p_c, const char *p_arg)
{
    switch (p_c) {
    case 'g':
        if (p_arg[0] == '\0' || p_arg[1] != '\0' || p_arg[0] < '1' || p_arg[0] > '8' || p_arg[0] == '7') {
            fprintf(stderr, "sorvik-mkdict: -g: grade 1 to 6, or 8 for all the joyo kanji, not '%s'\n", p_arg);
            return -1;
        }
        g_learn.grade = p_arg[0] - '0';
        return 0;
    case 'G':
        g_learn.kanjidic = p_arg;
        return 0;
    case 'k':
        if (g_learn.knowncnt == KNOWN_FILES) {
            fprintf(stderr, "sorvik-mkdict: -k: at most %d files\n", KNOWN_FILES);
            return -1;
        }
        g_learn.known[g_learn.knowncnt++] = p_arg;
        return 0;
    case 'K':
        g_learn.katakana = 1;
        return 0;
    case 'M':
        g_learn.edict = p_arg;
        /* fall through */
    case 'm':
        g_learn.meanings = 1;
        return 0;
    }
    return -1;
}

int learnsetup(void)
{
    if (g_learn.kanjidic != nullptr && g_learn.grade == 0) {
        fputs("sorvik-mkdict: -G names the KANJIDIC file of -g, and -g is not given\n", stderr);
        return -2;
    }
    s_knowing = g_learn.grade != 0 || g_learn.knowncnt != 0;
    s_on = s_knowing || g_learn.katakana || g_learn.meanings;
    if (!s_on)
        return 0;
    if (g_learn.grade != 0 &&
        readkanjidic(g_learn.kanjidic != nullptr ? g_learn.kanjidic : KANJIDIC_PATH, g_learn.grade) < 0)
        return -1;
    for (int i = 0; i < g_learn.knowncnt; i++)
        if (readknown(g_learn.known[i]) < 0)
            return -1;
    if (g_learn.meanings && readedict(g_learn.edict != nullptr ? g_learn.edict : EDICT_PATH) < 0)
        return -1;
    s_fromsjis = openconv("UTF-8", "SHIFT_JIS", "sorvik-mkdict: iconv_open SHIFT_JIS");
    if (s_fromsjis == (iconv_t)-1)
        return -1;
    s_tosjis = openconv("SHIFT_JIS", "UTF-8", "sorvik-mkdict: iconv_open SHIFT_JIS");
    if (s_tosjis == (iconv_t)-1)
        return -1;
    return 0;
}

void learnrow(const std::vector<std::string> &p_f)
{
    if (!g_learn.meanings)
        return;
    const std::string &surface = p_f[0], &type = p_f[8], &form = p_f[9], &base = p_f[10];
    if (form == "基本形" && surface == base)
        s_dictform.emplace(base + '\t' + type, tohiragana(p_f[11]));
    else if (surface != base && base != "*")
        s_base.emplace(surface + '\t' + tohiragana(p_f[11]), base + '\t' + type);
}

int learnline(const std::string &p_key, std::string *p_val, int p_utf8)
{
    if (!s_on)
        return 1;
    std::string key, val;
    if (p_utf8) {
        key = p_key;
        val = *p_val;
    } else if (recode(s_fromsjis, p_key, &key) < 0 || recode(s_fromsjis, *p_val, &val) < 0) {
        return 1; /* sorvik-mkdict wrote these bytes itself: not met */
    }
    if (s_knowing && haskanji(key) && allknown(key)) {
        if (key == s_bare)
            return 0;
        s_bare = key;
        *p_val = p_key;
        return 1;
    }
    std::string reading = g_learn.katakana ? tokatakana(val) : val;
    std::string meaning = g_learn.meanings ? meaningof(key, val) : "";
    std::string line = reading;
    if (!meaning.empty())
        line += '\t' + meaning;
    if (p_utf8) {
        *p_val = line;
        return 1;
    }
    /* a meaning Shift_JIS cannot hold is left out */
    std::string enc;
    if (recode(s_tosjis, line, &enc) == 0 || recode(s_tosjis, reading, &enc) == 0)
        *p_val = enc;
    return 1;
}
