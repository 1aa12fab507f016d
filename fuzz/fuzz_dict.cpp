/*
 * Fuzz target for dictionary loading, merging, indexing and searching.
 * The first byte picks the settings (bit 0 presorted, bits 1-3 maximum
 * entries, bits 4-6 seed) and whether the dictionary is merged with
 * itself before the search (bit 7); the rest is the dictionary file, and
 * also the text searched at every position.  Checked: the entries and
 * messages match the model's reader; a merge holds every entry twice,
 * in key order; in key order, each search returns exactly the entry the
 * model picks with the same random draws; two passes with one seed
 * agree.
 */
#include "fuzzkit.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

static const int s_maxent[8] = {0, 0, 0, 1, 2, 3, 7, 1000};

static bool modellt(const ST_MODELENTRY &p_a, const ST_MODELENTRY &p_b)
{
    int c = strcmp(p_a.key.c_str(), p_b.key.c_str());
    if (c != 0)
        return c < 0;
    if (p_a.repl != p_b.repl)
        return p_a.repl < p_b.repl;
    if (p_a.hasannot != p_b.hasannot)
        return p_a.hasannot < p_b.hasannot;
    return p_a.annot < p_b.annot;
}

static bool samemodel(const ST_MODELENTRY &p_a, const ST_MODELENTRY &p_b)
{
    return p_a.key == p_b.key && p_a.repl == p_b.repl && p_a.hasannot == p_b.hasannot &&
           p_a.annot == p_b.annot;
}

/* The entries as model records, sorted, for comparing as a multiset. */
static std::vector<ST_MODELENTRY> sortedents(const ST_DICT *p_dict, int p_times)
{
    std::vector<ST_MODELENTRY> v;
    for (int t = 0; t < p_times; t++)
        for (int32_t i = 0; i < p_dict->count; i++)
            v.push_back(modelentry(&p_dict->entries[i]));
    std::sort(v.begin(), v.end(), modellt);
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size)
{
    if (p_size < 1)
        return 0;
    unsigned char preset = p_data[0];
    std::string file((const char *)p_data + 1, p_size - 1);

    resetopts();
    g_opts.presorted = preset & 1;
    g_opts.maxent = s_maxent[(preset >> 1) & 7];
    uint32_t seed = (uint32_t)(preset >> 4 & 7) * 2654435761u;

    ST_MEMFILE f;
    memfile(&f, file);
    ST_CAPTURE c;
    capturebegin(&c, 2);
    corebegin();
    ST_DICT *d = loaddict(f.path);
    std::string err = captureend(&c);
    memfileclose(&f);
    if (d == nullptr)
        fuzzfail("loaddict failed on a readable file");

    std::vector<ST_MODELENTRY> want;
    std::string wanterr;
    modelload(file, g_opts.maxent, &want, &wanterr);
    /* the encoding check's verdict follows the load's messages */
    if (modelencwrong(&MODEL_DEFAULTS, file, 1))
        wanterr += std::string("sorvik: ") + f.path + ": UTF-8 text in a Shift_JIS run; use -U\r\n";
    if (err != wanterr)
        fuzzfail("messages of malformed lines");
    if (d->count != (int32_t)want.size() || d->reserved != 0 || d->entries != (ST_ENTRY *)(d + 1) ||
        strcmp(d->name, f.path) != 0)
        fuzzfail("dictionary header");
    for (int32_t i = 0; i < d->count; i++) {
        const ST_ENTRY *e = &d->entries[i];
        if (entrydict(e) != d || e->keylen < 1 || e->key[e->keylen] != 0 || entryrepl(e)[e->repllen] != 0 ||
            (entryannot(e) != nullptr && entryannot(e)[entryannotlen(e)] != 0))
            fuzzfail("entry fields");
    }
    if (g_opts.presorted) {
        for (int32_t i = 0; i < d->count; i++)
            if (!sameentry(d, &d->entries[i], &want[(size_t)i]))
                fuzzfail("presorted entries in file order");
    } else {
        if (!keysorted(d))
            fuzzfail("entries in key order");
        std::vector<ST_MODELENTRY> got = sortedents(d, 1);
        std::sort(want.begin(), want.end(), modellt);
        for (size_t i = 0; i < got.size(); i++)
            if (!samemodel(got[i], want[i]))
                fuzzfail("sorted entries are the file's entries");
    }

    ST_DICT *merged = nullptr;
    if (preset & 0x80) {
        ST_DICT *tbl[2] = {d, d};
        merged = mergedict(tbl, 2);
        if (merged == nullptr)
            fuzzfail("mergedict failed");
        if (merged->count != 2 * d->count || !keysorted(merged) ||
            merged->entries != (ST_ENTRY *)(merged + 1) || merged->reserved != 0 ||
            strcmp(merged->name, "ST_DICT *mergedict(ST_DICT *p_dict_tbl[], int p_dict_cnt)") != 0)
            fuzzfail("merged dictionary header, count, order");
        std::vector<ST_MODELENTRY> got = sortedents(merged, 1), twice = sortedents(d, 2);
        for (size_t i = 0; i < got.size(); i++)
            if (!samemodel(got[i], twice[i]) || entrydict(&merged->entries[i]) != d)
                fuzzfail("merged dictionary holds every entry twice");
    }
    ST_DICT *active = merged != nullptr ? merged : d;
    indexdict(active);

    /* the text: the same bytes, with the NUL a read leaves after them */
    int len = (int)file.size();
    unsigned char *text = (unsigned char *)malloc((size_t)len + 1);
    if (text == nullptr)
        abort();
    memcpy(text, file.data(), (size_t)len);
    text[len] = 0;

    int checkable = keysorted(active);
    ST_MODELDICT model; /* local: every allocation of a run is freed by its end */
    modeldictof(&model, active);
    std::vector<const ST_ENTRY *> first;
    ST_MODELRAND rr = {seed};
    seedrand(seed);
    for (int i = 0; i < len; i++) {
        const ST_ENTRY *e = searchdict(active, text + i, len - i);
        first.push_back(e);
        if (e != nullptr && (e < active->entries || e >= active->entries + active->count))
            fuzzfail("search result outside the entries");
        int at = e == nullptr ? -1 : (int)(e - active->entries);
        if (checkable && at != modelsearch(&model, file, (size_t)i, &rr))
            fuzzfail("search result differs from the longest match and its draw");
    }
    seedrand(seed);
    for (int i = 0; i < len; i++)
        if (searchdict(active, text + i, len - i) != first[(size_t)i])
            fuzzfail("two passes with one seed differ");

    free(text);
    corerelease();
    return 0;
}
