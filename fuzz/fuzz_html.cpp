/*
 * Fuzz target for the HTML filter.  The input is laid out as for
 * fuzz_plain (byte 0: dictionary kind, key length, repetition past one read,
 * annotations, -U; byte 1: seed; dictionary, 0xFF, in.stream), and the stream is
 * filtered with every combination of the bold, ruby (0, 1, 2) and title
 * settings (a stream repeated past one read, with the one combination
 * that byte 1 picks: the 16383-byte reads are what that case is about).
 * Checked for each: the output is the model's HTML filter's, byte for
 * byte; with an empty dictionary or one whose every replacement is its
 * key, it is the stream after the text-stream translation (in a -U run,
 * the stream itself, byte for byte); with furigana ruby (-R), whatever the
 * dictionary, it is that too once the ruby markup the run added is taken
 * out again (modeladdsonly); two runs with one seed agree; the
 * block converter on three threads, with blocks of a few reads (their
 * size taken from the seed), writes the same bytes.
 */
#include "fuzzkit.h"

#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size)
{
    ST_FUZZIN in;
    ST_MODELDICT model; /* local: every allocation of a run is freed by its end */
    if (fuzzbegin(p_data, p_size, &in, &model) < 0)
        return 0;
    std::string same = in.chars == CHARS_UTF8 ? in.stream : modelcrlf(modeltext(in.stream));

    int from = 0, to = 18;
    if (in.repeated) {
        from = p_data[1] % 18;
        to = from + 1;
    }
    for (int combo = from; combo < to; combo++) {
        ST_MODELSET m = MODEL_DEFAULTS;
        m.chars = in.chars;
        m.html = 1;
        m.bold = combo & 1;
        m.ruby = (combo >> 1) % 3;
        m.title = combo / 6;
        setopts(&m);
        std::string out = runfilter(in.stream, in.seed);
        ST_MODELRAND rr = {in.seed};
        if (out != modelhtml(&m, &model, in.stream, &rr))
            fuzzfail("output differs from the model's HTML filter");
        if (in.kind != DICT_GIVEN && out != same)
            fuzzfail("identity dictionary changed the page");
        if (m.ruby == 2 && modeladdsonly(&m, &model, in.stream, out) >= 0)
            fuzzfail("furigana changed the page beyond the ruby it added");
        if (combo == to - 1 && runfilter(in.stream, in.seed) != out)
            fuzzfail("two runs with one seed differ");
        if (runblocks(in.stream, in.seed) != out)
            fuzzfail("the block converter differs from the one-thread filter");
    }

    fuzzend();
    return 0;
}
