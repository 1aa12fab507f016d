/*
 * Input shaping for fuzz_plain and fuzz_html: one raw input taken apart
 * into a seed, a dictionary file (given, empty, or identity lines made
 * from the input) and a stream, repeated past one read when asked.
 */
#include "fuzzkit.h"

/* The bytes of p_s that can stand in a key of an identity line. */
static std::string keybytes(const std::string &p_s)
{
    std::string k;
    for (char c : p_s)
        if (c != '\t' && c != '\n' && c != '\r' && c != 0x1A && c != 0)
            k += c;
    return k;
}

enum { IDENTITY_MAX = 1000 }; /* lines in a dictionary made from input */

static void addidentity(std::string *p_dict, int *p_lines, const std::string &p_key, int p_annot)
{
    if (p_key.empty() || p_key[0] == '#' || p_key.size() > 400 || *p_lines >= IDENTITY_MAX)
        return;
    (*p_lines)++;
    *p_dict += p_key + "\t" + p_key;
    if (p_annot)
        *p_dict += "\tnote:" + p_key;
    *p_dict += "\n";
}

std::string makedict(int p_kind, const std::string &p_part, const std::string &p_stream,
                     size_t p_keylen, int p_annot)
{
    std::string d;
    int lines = 0;
    if (p_kind == DICT_GIVEN)
        return p_part;
    if (p_kind == DICT_SAMEKEYS) {
        for (const std::string &rd : modelreads(modeltext(p_part), MODEL_DICTREAD)) {
            size_t tab = rd.size() >= 2 ? rd.find('\t', 1) : std::string::npos;
            addidentity(&d, &lines, keybytes(rd.substr(0, tab)), p_annot);
        }
    } else if (p_kind == DICT_TEXTKEYS) {
        for (const std::string &rd : modelreads(modeltext(p_stream), MODEL_TEXTREAD)) {
            std::string k = keybytes(rd);
            for (size_t i = 0, n = 0; i < k.size() && n < 64; i += p_keylen, n++)
                addidentity(&d, &lines, k.substr(i, p_keylen), p_annot);
        }
    }
    return d;
}

int splitinput(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in)
{
    if (p_size < 2)
        return -1;
    p_in->kind = p_data[0] & 3;
    size_t keylen = 1 + ((p_data[0] >> 2) & 7);
    p_in->seed = (uint32_t)p_data[1] * 2654435761u;
    std::string rest((const char *)p_data + 2, p_size - 2);
    size_t cut = rest.find('\xFF');
    std::string part = cut == std::string::npos ? "" : rest.substr(0, cut);
    p_in->stream = cut == std::string::npos ? rest : rest.substr(cut + 1);
    p_in->repeated = (p_data[0] & 0x20) != 0;
    p_in->chars = (p_data[0] & 0x80) != 0 ? CHARS_UTF8 : CHARS_SJIS;
    if (p_in->repeated && !p_in->stream.empty()) {
        std::string unit = p_in->stream;
        while (p_in->stream.size() < 17000)
            p_in->stream += unit;
    }
    p_in->dict = makedict(p_in->kind, part, p_in->stream, keylen, p_data[0] >> 6 & 1);
    return 0;
}
