/*
 * Fuzz target for the HTML filter.  The input is laid out as for
 * fuzz_plain (byte 0: dictionary kind, key length, repetition past one read,
 * annotations; byte 1: seed; dictionary, 0xFF, stream), and the stream is
 * filtered with every combination of the bold, ruby and title settings
 * (a stream repeated past one read, with the one combination that byte 1
 * picks: the 16383-byte reads are what that case is about).
 * Checked for each: the output is the reference HTML filter's, byte for
 * byte; with an empty dictionary or one whose every replacement is its
 * key, it is the stream after the text-stream translation; two runs with
 * one seed agree.
 */
#include "fuzzkit.h"

#include <stdint.h>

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
        while (stream.size() < 17000)
            stream += unit;
    }
    std::string dict = makedict(kind, part, stream, keylen, p_data[0] >> 6 & 1);

    resetopts();
    corebegin();
    ST_DICT *d = loadquiet(dict);
    g_active = d;
    ST_REFDICT ref; /* local: every allocation of a run is freed by its end */
    refindex(&ref, d);
    std::string same = refcrlf(reftranslate(stream));

    int from = 0, to = 12;
    if (p_data[0] & 0x20) {
        from = p_data[1] % 12;
        to = from + 1;
    }
    for (int combo = from; combo < to; combo++) {
        ST_REFMARK m = {combo & 1, combo >> 1 & 1, combo >> 2};
        resetopts();
        g_opts.html = 1;
        g_opts.bold = m.bold;
        g_opts.ruby = m.ruby;
        g_opts.title = m.title;
        std::string out = runfilter(stream, seed);
        ST_REFRAND rr = {seed};
        if (out != refhtml(&ref, stream, &m, &rr))
            fuzzfail("output differs from the reference HTML filter");
        if (kind != DICT_GIVEN && out != same)
            fuzzfail("identity dictionary changed the page");
        if (combo == to - 1 && runfilter(stream, seed) != out)
            fuzzfail("two runs with one seed differ");
    }

    g_active = nullptr;
    corerelease();
    return 0;
}
