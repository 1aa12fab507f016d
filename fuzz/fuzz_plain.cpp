/*
 * Fuzz target for the plain filter and the line reader.  Byte 0 picks the
 * dictionary's kind (bits 0-1), the key length of a dictionary made from
 * the stream (bits 2-4), whether the stream is repeated past 17000 bytes
 * so that long lines cross the reader's 16383-byte reads at every offset
 * (bit 5) and whether identity lines carry annotations (bit 6); byte 1 is
 * the seed.  The rest is a dictionary, a 0xFF byte and the stream (no
 * 0xFF: no dictionary).  The stream goes through filterstream from a
 * file, standard output captured.  Checked: the
 * output is the reference filter's, byte for byte; with an empty
 * dictionary or one whose every replacement is its key, it is the stream
 * after the text-stream translation; two runs with one seed agree.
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

    std::string out = runfilter(stream, seed);
    ST_REFDICT ref; /* local: every allocation of a run is freed by its end */
    refindex(&ref, d);
    ST_REFRAND rr = {seed};
    if (out != refplain(&ref, stream, &rr))
        fuzzfail("output differs from the reference filter");
    if (kind != DICT_GIVEN && out != refcrlf(reftranslate(stream)))
        fuzzfail("identity dictionary changed the text");
    if (runfilter(stream, seed) != out)
        fuzzfail("two runs with one seed differ");

    g_active = nullptr;
    corerelease();
    return 0;
}
