/*
 * Fuzz target for the plain filter and the line reader.  Byte 0 picks the
 * dictionary's kind (bits 0-1), the key length of a dictionary made from
 * the stream (bits 2-4), whether the stream is repeated past 17000 bytes
 * so that long lines cross the reader's 16383-byte reads at every offset
 * (bit 5), whether identity lines carry annotations (bit 6) and whether
 * the run is a -U run (bit 7); byte 1 is the seed.  The rest is a dictionary, a 0xFF byte and the stream (no
 * 0xFF: no dictionary).  The stream goes through filterstream from a
 * file, standard output captured.  Checked: the
 * output is the model's plain filter's, byte for byte; with an empty
 * dictionary or one whose every replacement is its key, it is the stream
 * after the text-stream translation (in a -U run, the stream itself, byte
 * for byte); two runs with one seed agree; the block converter on three
 * threads, with blocks of a few reads (their size taken from the seed),
 * writes the same bytes.
 */
#include "fuzzkit.h"

#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size)
{
    ST_FUZZIN in;
    ST_MODELDICT model; /* local: every allocation of a run is freed by its end */
    if (fuzzbegin(p_data, p_size, &in, &model) < 0)
        return 0;

    ST_MODELSET m = MODEL_DEFAULTS;
    m.chars = in.chars;
    setopts(&m);
    std::string out = runfilter(in.stream, in.seed);
    ST_MODELRAND rr = {in.seed};
    if (out != modelplain(&m, &model, in.stream, &rr))
        fuzzfail("output differs from the model's filter");
    std::string same = in.chars == CHARS_UTF8 ? in.stream : modelcrlf(modeltext(in.stream));
    if (in.kind != DICT_GIVEN && out != same)
        fuzzfail("identity dictionary changed the text");
    if (runfilter(in.stream, in.seed) != out)
        fuzzfail("two runs with one seed differ");
    if (runblocks(in.stream, in.seed) != out)
        fuzzfail("the block converter differs from the one-thread filter");

    fuzzend();
    return 0;
}
