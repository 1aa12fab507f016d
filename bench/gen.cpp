/*
 * Benchmark data: a synthetic Shift_JIS dictionary and a text made from
 * its keys.  The output depends only on the arguments, never on the clock
 * or the machine, so every run of the benchmark sees the same bytes.
 *
 *   sorvik_gen dict N [SEED]        N lines of key TAB reading TAB part of speech
 *   sorvik_gen text DICT MB [SEED]  MB megabytes of text built from DICT's keys
 *   sorvik_gen html DICT MB [SEED]  the same text as an HTML page: paragraphs,
 *                                   links with TITLE, images with ALT, comments
 *
 * The dictionary of N lines is a prefix of the one of M > N lines made with
 * the same seed, so the smaller ones are samples of the larger.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

enum {
    MAX_KEY_CHARS = 8, /* longest synthetic key, in characters */
    LINE_BYTES = 96,   /* text lines end near this many bytes */
};

/* splitmix64: small, fast and the same everywhere. */
static uint64_t s_state;

static uint64_t nextrand(void)
{
    uint64_t z = (s_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* A number from 0 to p_n - 1. */
static uint32_t below(uint32_t p_n)
{
    return (uint32_t)(nextrand() % p_n);
}

/* Index into a table of weights, drawn in proportion to them. */
static int pick(const int *p_w, int p_cnt)
{
    int sum = 0;
    for (int i = 0; i < p_cnt; i++)
        sum += p_w[i];
    int r = (int)below((uint32_t)sum);
    for (int i = 0; i < p_cnt; i++) {
        if (r < p_w[i])
            return i;
        r -= p_w[i];
    }
    return p_cnt - 1;
}

/* A trail byte of a two-byte character: 0x40-0x7E or 0x80-0xFC, so keys
 * hold trail bytes such as 0x5C and 0x7C that look like ASCII. */
static unsigned char trailbyte(void)
{
    unsigned b = 0x40 + below(0xFC - 0x40);
    return (unsigned char)(b >= 0x7F ? b + 1 : b);
}

static void putkanji(std::string *p_s)
{
    /* about 2,800 common kanji: lead bytes 0x88-0x98 hold the first level */
    p_s->push_back((char)(0x89 + below(0x98 - 0x89)));
    p_s->push_back((char)trailbyte());
}

static void puthira(std::string *p_s)
{
    p_s->push_back((char)0x82);
    p_s->push_back((char)(0x9F + below(0xF1 - 0x9F + 1)));
}

static void putkata(std::string *p_s)
{
    unsigned b = 0x40 + below(0x96 - 0x40);
    p_s->push_back((char)0x83);
    p_s->push_back((char)(b >= 0x7F ? b + 1 : b));
}

static void putascii(std::string *p_s)
{
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    p_s->push_back(set[below(sizeof set - 1)]);
}

/* One character of a key: mostly kanji, then kana, a little ASCII. */
static void putkeychar(std::string *p_s, int p_style)
{
    switch (p_style) {
    case 0:
        putkanji(p_s);
        break;
    case 1:
        puthira(p_s);
        break;
    case 2:
        putkata(p_s);
        break;
    default:
        putascii(p_s);
        break;
    }
}

static int charcount(const std::string &p_s)
{
    int n = 0;
    for (size_t i = 0; i < p_s.size(); i++, n++)
        if ((unsigned char)p_s[i] >= 0x81)
            i++;
    return n;
}

/* Parts of speech, Shift_JIS. */
static const char *const s_pos[] = {
    "\x96\xbc\x8e\x8c",                 /* noun */
    "\x93\xae\x8e\x8c",                 /* verb */
    "\x8c\x60\x97\x65\x8e\x8c",         /* adjective */
    "\x95\x9b\x8e\x8c",                 /* adverb */
    "\x8c\xc5\x97\x4c\x96\xbc\x8e\x8c", /* proper noun */
    "\x8a\xb4\x93\xae\x8e\x8c",         /* interjection */
    "\x98\x41\x91\xcc\x8e\x8c",         /* adnominal */
    "\x90\xda\x91\xb1\x8e\x8c",         /* conjunction */
    "\x8b\x4c\x8d\x86",                 /* symbol */
};
static const int s_posweight[] = {60, 12, 6, 5, 10, 1, 1, 1, 4};

static int gendict(long p_n)
{
    /* key length in characters, 1..8: mostly 2-4 */
    static const int lenweight[MAX_KEY_CHARS] = {5, 34, 28, 17, 7, 4, 3, 2};
    /* key style: kanji, hiragana, katakana, ASCII */
    static const int styleweight[4] = {60, 15, 18, 7};
    std::vector<std::string> keys;
    keys.reserve((size_t)p_n);
    std::string line, key;
    for (long i = 0; i < p_n; i++) {
        unsigned r = below(100);
        if (r < 22 && !keys.empty()) {
            /* a duplicate key; recent keys are likelier, so some runs grow long */
            size_t n = keys.size();
            size_t back = below(8) == 0 ? below((uint32_t)n) : below(n < 64 ? (uint32_t)n : 64);
            key = keys[n - 1 - back];
        } else if (r < 40 && !keys.empty()) {
            /* a longer key that begins with an existing one */
            key = keys[below((uint32_t)keys.size())];
            int extra = 1 + (int)below(2);
            int style = pick(styleweight, 4);
            for (int k = 0; k < extra && charcount(key) < MAX_KEY_CHARS; k++)
                putkeychar(&key, style == 3 && (unsigned char)key[0] >= 0x81 ? 1 : style);
        } else {
            key.clear();
            int len = 1 + pick(lenweight, MAX_KEY_CHARS);
            int style = pick(styleweight, 4);
            for (int k = 0; k < len; k++) {
                /* kanji words often end in kana */
                int s = style == 0 && k > 0 && below(5) == 0 ? 1 : style;
                putkeychar(&key, s);
            }
        }
        keys.push_back(key);

        line = key;
        line.push_back('\t');
        int readlen = charcount(key) + (int)below(3);
        for (int k = 0; k < readlen; k++)
            puthira(&line);
        if (below(20) != 0) {
            line.push_back('\t');
            line += s_pos[pick(s_posweight, (int)(sizeof s_posweight / sizeof s_posweight[0]))];
        }
        line.push_back('\n');
        fwrite(line.data(), 1, line.size(), stdout);
    }
    return fflush(stdout) == 0 ? 0 : -1;
}

/* The keys of a dictionary file: each line's text up to its first tab at
 * position 1 or later; comments and lines without a tab are left out. */
static int readkeys(const char *p_path, std::vector<std::string> *p_keys)
{
    FILE *f = fopen(p_path, "rb");
    if (f == nullptr) {
        perror(p_path);
        return -1;
    }
    char buf[4096];
    while (fgets(buf, sizeof buf, f) != nullptr) {
        if (buf[0] == '#')
            continue;
        char *tab = strchr(buf + 1, '\t');
        if (tab == nullptr || tab == buf)
            continue;
        p_keys->push_back(std::string(buf, (size_t)(tab - buf)));
    }
    fclose(f);
    return p_keys->empty() ? -1 : 0;
}

/* A random key of p_keys, a few hundred of them recurring often as in
 * real text. */
static const std::string &drawkey(const std::vector<std::string> &p_keys)
{
    size_t hot = p_keys.size() < 500 ? p_keys.size() : 500;
    if (below(3) == 0)
        return p_keys[below((uint32_t)hot)];
    return p_keys[below((uint32_t)p_keys.size())];
}

/* p_html: wrap the lines in markup, about a quarter of the bytes. */
static int gentext(const char *p_dict, long p_mb, int p_html)
{
    std::vector<std::string> keys;
    if (readkeys(p_dict, &keys) < 0) {
        fprintf(stderr, "sorvik_gen: %s: no keys\n", p_dict);
        return -1;
    }
    /* particles and punctuation between the words */
    static const char *const filler[] = {
        "\x82\xcd", "\x82\xaa", "\x82\xf0", "\x82\xc9", "\x82\xcc", "\x82\xc5", "\x82\xc6",
        "\x82\xe0", "\x81\x41", "\x81\x42", " ", ", ", "(", ")", "\x81\x75", "\x81\x76",
    };
    /* what comes next: a dictionary word, a filler, kana, an ASCII word or number */
    static const int kindweight[] = {55, 28, 8, 5, 4};
    long long total = (long long)p_mb * 1024 * 1024;
    long long done = 0;
    std::string line;
    if (p_html) {
        line = "<html><head><title>" + drawkey(keys) + "</title></head>\n<body>\n";
        fwrite(line.data(), 1, line.size(), stdout);
        done += (long long)line.size();
    }
    while (done < total) {
        line.clear();
        if (p_html)
            line += below(10) == 0 ? "<h2>" : "<p>";
        while (line.size() < LINE_BYTES - 24 + below(48)) {
            unsigned m = p_html ? below(40) : 99;
            if (m == 0) {
                line += "<a href=\"#s" + std::to_string(below(1000)) + "\" TITLE=\"" + drawkey(keys) + "\">";
                line += drawkey(keys) + "</a>";
                continue;
            }
            if (m == 1) {
                line += "<img src=\"p" + std::to_string(below(100)) + ".png\" ALT=\"" + drawkey(keys) + "\">";
                continue;
            }
            if (m == 2) {
                line += "<b>" + drawkey(keys) + "</b>";
                continue;
            }
            if (m == 3 && below(8) == 0) {
                line += "<!-- " + drawkey(keys) + " -->";
                continue;
            }
            switch (pick(kindweight, 5)) {
            case 0:
                line += drawkey(keys);
                break;
            case 1:
                line += filler[below(sizeof filler / sizeof filler[0])];
                break;
            case 2:
                for (int k = 1 + (int)below(3); k > 0; k--)
                    puthira(&line);
                break;
            case 3:
                for (int k = 2 + (int)below(6); k > 0; k--)
                    putascii(&line);
                line.push_back(' ');
                break;
            default:
                line += std::to_string(below(100000));
                break;
            }
        }
        if (p_html)
            line += line[1] == 'h' ? "</h2>" : "</p>";
        /* about one line in three ends in CR LF */
        if (below(3) == 0)
            line.push_back('\r');
        line.push_back('\n');
        if (done + (long long)line.size() > total)
            line.resize((size_t)(total - done));
        fwrite(line.data(), 1, line.size(), stdout);
        done += (long long)line.size();
    }
    return fflush(stdout) == 0 ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "dict") == 0) {
        s_state = argc > 3 ? strtoull(argv[3], nullptr, 10) : 1;
        return gendict(strtol(argv[2], nullptr, 10)) == 0 ? 0 : 1;
    }
    if (argc >= 4 && (strcmp(argv[1], "text") == 0 || strcmp(argv[1], "html") == 0)) {
        s_state = argc > 4 ? strtoull(argv[4], nullptr, 10) : 2;
        return gentext(argv[2], strtol(argv[3], nullptr, 10), argv[1][0] == 'h') == 0 ? 0 : 1;
    }
    fprintf(stderr, "usage: sorvik_gen dict N [SEED] | sorvik_gen text|html DICT MB [SEED]\n");
    return 2;
}
