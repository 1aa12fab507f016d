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
