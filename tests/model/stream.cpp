/*
 * The model's text-stream rules, character rule and random draw: what
 * every stream delivers and what every write turns a newline into.
 */
#include "model.h"

// The initialisers follow the field order chars, html, bold, ruby, title: the plain filter under
// the Shift_JIS rule, with no markup.
const ST_MODELSET MODEL_DEFAULTS = {CHARS_SJIS, 0, 0, 0, 0};

std::string modeltext(const std::string &p_raw)
{
    std::string t;
    for (size_t i = 0; i < p_raw.size(); i++) {
        unsigned char c = (unsigned char)p_raw[i];
        // This byte is dropped too, and text before it stays, a CR just in front of it included.
        if (c == 0x1A)
            break;
        // Only the CR right before an LF goes, so CR CR LF delivers CR LF, and a CR that ends the
        // input is kept.
        if (c == '\r' && i + 1 < p_raw.size() && p_raw[i + 1] == '\n')
            continue; /* the LF that follows stands for both */
        t += (char)c;
    }
    return t;
}

std::vector<std::string> modelreads(const std::string &p_text, size_t p_max)
{
    std::vector<std::string> r;
    std::string cur;
    for (char c : p_text) {
        cur += c;
        // The size counts bytes, so a read may end inside a character. With p_max 3, "abcd\n"
        // gives "abc" and "d\n"; a newline that is also the third byte ends one read, not two.
        if (c == '\n' || cur.size() == p_max) {
            r.push_back(cur);
            cur.clear();
        }
    }
    // Text without a final newline still gives its last read, while empty text gives no reads at
    // all.
    if (!cur.empty())
        r.push_back(cur);
    return r;
}

std::string modelcrlf(const std::string &p_text)
{
    std::string r;
    for (char c : p_text) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

std::string modelinput(const ST_MODELSET *p_set, const std::string &p_raw)
{
    return p_set->chars == CHARS_UTF8 ? p_raw : modeltext(p_raw);
}

std::string modeloutput(const ST_MODELSET *p_set, const std::string &p_text)
{
    return p_set->chars == CHARS_UTF8 ? p_text : modelcrlf(p_text);
}

int modelmulti(const ST_MODELSET *p_set, unsigned char p_c)
{
    switch (p_set->chars) {
    case CHARS_UTF8:
        // 0xC0, 0xC1, 0xF5 and above, and stray bytes 0x80-0xBF count as characters of one byte.
        return p_c >= 0xC2 && p_c <= 0xF4;
    case CHARS_SJIS:
    default:
        return (p_c >= 0x81 && p_c <= 0x9F) || (p_c >= 0xE0 && p_c <= 0xFC);
    }
}

/* Bytes 0x80-0xBF a UTF-8 character beginning with p_c takes along at most. */
static size_t utf8trail(unsigned char p_c)
{
    if (p_c >= 0xC2 && p_c <= 0xDF)
        return 1;
    if (p_c >= 0xE0 && p_c <= 0xEF)
        return 2;
    if (p_c >= 0xF0 && p_c <= 0xF4)
        return 3;
    return 0;
}

size_t modelcharlen(const ST_MODELSET *p_set, const std::string &p_text, size_t p_at)
{
    if (!modelmulti(p_set, (unsigned char)p_text[p_at]))
        return 1;
    // The second byte is taken whatever its value, even a newline; a lead byte that ends the text
    // stands alone.
    if (p_set->chars != CHARS_UTF8)
        return p_at + 1 < p_text.size() ? 2 : 1;
    /* the character ends early at a byte that cannot continue it */
    size_t n = 1;
    size_t most = utf8trail((unsigned char)p_text[p_at]);
    // 0xE3 0x81 'A' gives 2, leaving the 'A' as its own character. Unlike wellformed, this looks
    // only at the top two bits, so 0xE0 0x80 0x80 is one character of 3 bytes here.
    while (n <= most && p_at + n < p_text.size() && ((unsigned char)p_text[p_at + n] & 0xC0) == 0x80)
        n++;
    return n;
}

/* Bytes of the well-formed UTF-8 sequence at p_at of p_w, 0 when none
 * begins there: the table of well-formed sequences, row by row. */
static size_t wellformed(const std::string &p_w, size_t p_at)
{
    struct ST_ROW {
        unsigned char lo0, hi0, lo1, hi1;
        size_t len;
    };
    static const ST_ROW rows[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    unsigned char c = (unsigned char)p_w[p_at];
    for (const ST_ROW &r : rows) {
        // The lead ranges of the rows do not overlap, so at most one row fits and a failure inside
        // it can return 0 at once.
        if (c < r.lo0 || c > r.hi0)
            continue;
        if (p_at + r.len > p_w.size())
            return 0;
        for (size_t k = 1; k < r.len; k++) {
            unsigned char b = (unsigned char)p_w[p_at + k];
            // Only the second byte has a range of its own: it keeps out overlong forms (0xE0,
            // 0xF0), surrogates (0xED) and values above U+10FFFF (0xF4).
            unsigned char lo = k == 1 ? r.lo1 : 0x80;
            unsigned char hi = k == 1 ? r.hi1 : 0xBF;
            if (b < lo || b > hi)
                return 0;
        }
        return r.len;
    }
    return 0;
}

int modelencwrong(const ST_MODELSET *p_set, const std::string &p_file, int p_stop1a)
{
    std::string w = p_file.substr(0, 65536);
    if (p_stop1a && w.find('\x1a') != std::string::npos)
        w.resize(w.find('\x1a'));
    size_t high = 0;
    size_t good = 0;
    for (size_t i = 0; i < w.size();) {
        size_t n = wellformed(w, i);
        if (n > 0) {
            high += n;
            good += n;
            i += n;
        } else {
            // Stepping one byte, not a whole failed sequence, lets a well-formed one that starts
            // at the next byte still count.
            high += (unsigned char)w[i] >= 0x80;
            i++;
        }
    }
    if (high < 64)
        return 0;
    // With 64 high bytes, 31 in sequences are reported (62 < 64) and 32 are not.
    if (p_set->chars == CHARS_UTF8)
        return good * 2 < high;
    // With 64 high bytes, 58 in sequences are reported (580 >= 576) and 57 are not.
    return good * 10 >= high * 9;
}

int modeldraw(ST_MODELRAND *p_r)
{
    // The unsigned state wraps modulo 2^32. From state 1 it becomes 2745024, and the draw is
    // 2745024 >> 16 = 41.
    p_r->state = p_r->state * 214013u + 2531011u;
    return (int)((p_r->state >> 16) & 0x7FFF);
}
