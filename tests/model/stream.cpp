/*
 * The model's text-stream rules, character rule and random draw: what
 * every stream delivers and what every write turns a newline into.
 */
#include "model.h"

const ST_MODELSET MODEL_DEFAULTS = {CHARS_SJIS, 0, 0, 0, 0};

std::string modeltext(const std::string &p_raw)
{
    std::string t;
    for (size_t i = 0; i < p_raw.size(); i++) {
        unsigned char c = (unsigned char)p_raw[i];
        if (c == 0x1A)
            break;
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
        if (c == '\n' || cur.size() == p_max) {
            r.push_back(cur);
            cur.clear();
        }
    }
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
    if (p_set->chars != CHARS_UTF8)
        return p_at + 1 < p_text.size() ? 2 : 1;
    /* the character ends early at a byte that cannot continue it */
    size_t n = 1;
    size_t most = utf8trail((unsigned char)p_text[p_at]);
    while (n <= most && p_at + n < p_text.size() && ((unsigned char)p_text[p_at + n] & 0xC0) == 0x80)
        n++;
    return n;
}

int modeldraw(ST_MODELRAND *p_r)
{
    p_r->state = p_r->state * 214013u + 2531011u;
    return (int)((p_r->state >> 16) & 0x7FFF);
}
