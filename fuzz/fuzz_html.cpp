/*
 * Fuzz target for the HTML filter.  The input is laid out as for
 * fuzz_plain (byte 0: dictionary kind, key length, repetition past one read,
 * annotations; byte 1: seed; dictionary, 0xFF, stream), and the stream is
 * filtered with every combination of the bold, ruby (0, 1, 2) and title
 * settings (a stream repeated past one read, with the one combination
 * that byte 1 picks: the 16383-byte reads are what that case is about).
 * Checked for each: the output is the reference HTML filter's, byte for
 * byte; with an empty dictionary or one whose every replacement is its
 * key, it is the stream after the text-stream translation; two runs with
 * one seed agree.
 */
#include "fuzzkit.h"

#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size)
{
    ST_FUZZIN in;
    if (splitinput(p_data, p_size, &in) < 0)
        return 0;
    const std::string &stream = in.stream;
    uint32_t seed = in.seed;
    int kind = in.kind;

    resetopts();
    corebegin();
    ST_DICT *d = loadquiet(in.dict);
    g_active = d;
    ST_REFDICT ref; /* local: every allocation of a run is freed by its end */
    refindex(&ref, d);
    std::string same = refcrlf(reftranslate(stream));

    int from = 0, to = 18;
    if (in.repeated) {
        from = p_data[1] % 18;
        to = from + 1;
    }
    for (int combo = from; combo < to; combo++) {
        ST_REFMARK m = {combo & 1, (combo >> 1) % 3, combo / 6};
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
