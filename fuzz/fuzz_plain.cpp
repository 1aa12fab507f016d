/*
 * Fuzz target for the plain filter and the line reader.  Byte 0 picks the
 * dictionary's kind and whether the stream is repeated past 40000 bytes
 * (so that long lines cross the reader's 16383-byte reads at every
 * offset), byte 1 the seed; the rest is a dictionary, a 0xFF byte and the
 * stream (no 0xFF: no dictionary).  The stream goes through
 * filterstream from a file, standard output captured.  Checked: the
 * output is the reference filter's, byte for byte; with an empty
 * dictionary or one whose every replacement is its key, it is the stream
 * after the text-stream translation; two runs with one seed agree.
 */
#include "fuzzkit.h"

#include <stdint.h>
#include <string.h>

/* Kinds of dictionary, from byte 0 */
enum {
    DICT_GIVEN,     /* the dictionary part as it is */
    DICT_EMPTY,     /* no entry at all */
    DICT_SAMEKEYS,  /* the keys of the dictionary part, each replaced by itself */
    DICT_TEXTKEYS,  /* pieces of the stream's lines, each replaced by itself */
};

static unsigned char s_inarea[LINE_AREA];
static unsigned char s_stdout[LINE_AREA];

/* The bytes of p_s that can stand in a key of an identity line. */
static std::string keybytes(const std::string &p_s)
{
    std::string k;
    for (char c : p_s)
        if (c != '\t' && c != '\n' && c != '\r' && c != 0x1A && c != 0)
            k += c;
    return k;
}

static void addidentity(std::string *p_dict, const std::string &p_key)
{
    if (p_key.empty() || p_key[0] == '#' || p_key.size() > 500)
        return;
    *p_dict += p_key + "\t" + p_key + "\n";
}

/* An identity dictionary whose keys are the keys of the lines of p_part. */
static std::string samekeys(const std::string &p_part)
{
    std::string d;
    for (const std::string &rd : refreads(reftranslate(p_part), 1023)) {
        size_t tab = rd.size() >= 2 ? rd.find('\t', 1) : std::string::npos;
        addidentity(&d, keybytes(rd.substr(0, tab)));
    }
    return d;
}

/* An identity dictionary of the p_keylen-byte pieces of the stream's lines. */
static std::string textkeys(const std::string &p_stream, size_t p_keylen)
{
    std::string d;
    for (const std::string &rd : refreads(reftranslate(p_stream), LINE_AREA - 1)) {
        std::string k = keybytes(rd);
        for (size_t i = 0, n = 0; i < k.size() && n < 64; i += p_keylen, n++)
            addidentity(&d, k.substr(i, p_keylen));
    }
    return d;
}

/* Runs the filter over p_stream with seed p_seed; returns standard output. */
static std::string runfilter(const std::string &p_stream, uint32_t p_seed)
{
    ST_MEMFILE f;
    memfile(&f, p_stream);
    ST_STREAM s;
    if (openstream(&s, f.path, s_inarea, LINE_AREA) < 0)
        fuzzfail("openstream on a readable file");
    seedrand(p_seed);
    ST_CAPTURE c;
    capturebegin(&c, 1);
    setoutbuf(s_stdout, LINE_AREA);
    int r = filterstream(&s);
    int fr = flushout();
    std::string out = captureend(&c);
    closestream(&s);
    memfileclose(&f);
    if (r != 0 || fr != 0)
        fuzzfail("filterstream or flushout failed");
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size)
{
    if (p_size < 2)
        return 0;
    int kind = p_data[0] & 3;
    size_t keylen = 1 + ((p_data[0] >> 2) & 7);
    uint32_t seed = (uint32_t)p_data[1] * 2654435761u;
    std::string rest((const char *)p_data + 2, p_size - 2);
    size_t cut = rest.find('\xFF');
    std::string part = cut == std::string::npos ? "" : rest.substr(0, cut);
    std::string stream = cut == std::string::npos ? rest : rest.substr(cut + 1);
    if ((p_data[0] & 0x20) && !stream.empty()) {
        std::string unit = stream;
        while (stream.size() < 40000)
            stream += unit;
    }

    std::string dict;
    if (kind == DICT_GIVEN)
        dict = part;
    else if (kind == DICT_SAMEKEYS)
        dict = samekeys(part);
    else if (kind == DICT_TEXTKEYS)
        dict = textkeys(stream, keylen);

    resetopts();
    ST_MEMFILE f;
    memfile(&f, dict);
    ST_CAPTURE c;
    capturebegin(&c, 2);
    ST_DICT *d = loaddict(f.path);
    (void)captureend(&c);
    memfileclose(&f);
    if (d == nullptr)
        fuzzfail("loaddict failed on a readable file");
    indexdict(d);
    g_active = d;

    std::string out = runfilter(stream, seed);
    static ST_REFDICT ref;
    refindex(&ref, d);
    ST_REFRAND rr = {seed};
    if (out != refplain(&ref, stream, &rr))
        fuzzfail("output differs from the reference filter");
    if (kind != DICT_GIVEN && out != refcrlf(reftranslate(stream)))
        fuzzfail("identity dictionary changed the text");
    if (runfilter(stream, seed) != out)
        fuzzfail("two runs with one seed differ");

    g_active = nullptr;
    freedict(d);
    return 0;
}
