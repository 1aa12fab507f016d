/*
 * The model's dictionary reader, the comb sort of its entries, and the
 * longest-match search with the draw among entries sharing a key.
 */
#include "model.h"

#include <algorithm>

// A p_maxent of 0 sets the cap to the number of reads, so it never cuts the load short. Otherwise
// the cap counts accepted entries only: comment lines and rejected lines do not use it up. Both
// outputs are emptied first.
void modelload(const std::string &p_file, long p_maxent, std::vector<ST_MODELENTRY> *p_ents,
               std::string *p_err)
{
    std::vector<std::string> reads = modelreads(modeltext(p_file), MODEL_DICTREAD);
    long cap = p_maxent != 0 ? p_maxent : (long)reads.size();
    p_ents->clear();
    p_err->clear();
    long count = 0;
    for (size_t i = 0; i < reads.size() && count < cap; i++) {
        std::string t = reads[i];
        // Cutting at the first NUL also drops a newline that follows it.
        size_t nul = t.find('\0');
        if (nul != std::string::npos)
            t.resize(nul);
        if (!t.empty() && t.back() == '\n')
            t.pop_back();
        if (!t.empty() && t[0] == '#')
            continue;
        /* a tab in the first byte belongs to the key */
        size_t tab = t.size() >= 2 ? t.find('\t', 1) : std::string::npos;
        // Empty and one-byte lines land here too and are reported in p_err. Since the search
        // starts at byte 1, a stored key has at least one byte, which modelindex uses to pick its
        // bucket.
        if (tab == std::string::npos) {
            *p_err += modelcrlf(">> " + t + "\n");
            continue;
        }
        ST_MODELENTRY e;
        e.key = t.substr(0, tab);
        // Only the first two separators split the line; later tabs stay in the annotation.
        size_t tab2 = t.find('\t', tab + 1);
        if (tab2 == std::string::npos) {
            e.repl = t.substr(tab + 1);
            e.hasannot = 0;
        } else {
            e.repl = t.substr(tab + 1, tab2 - tab - 1);
            e.hasannot = 1;
            e.annot = t.substr(tab2 + 1);
        }
        p_ents->push_back(e);
        count++;
    }
}

/* Key order: bytes compared unsigned, the end of a key (or a NUL) first. */
static int modelkeycmp(const std::string &p_a, const std::string &p_b)
{
    for (size_t i = 0;; i++) {
        int ca = i < p_a.size() ? (unsigned char)p_a[i] : 0;
        int cb = i < p_b.size() ? (unsigned char)p_b[i] : 0;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

static bool modelkeyless(const std::pair<std::string, int> &p_a, const std::pair<std::string, int> &p_b)
{
    return modelkeycmp(p_a.first, p_b.first) < 0;
}

// Returns the number of passes made at gap 1, or 1 when the library sort finishes the job. Fewer
// than two elements skip the loop and give 0.
long modelcombsort(std::vector<std::pair<std::string, int>> *p_v, int p_literaltail)
{
    std::vector<std::pair<std::string, int>> &v = *p_v;
    unsigned long gap = v.size();
    bool clean = true;
    long tail = 0;
    while (gap > 1 || !clean) {
        // Shrinks the gap by about 1.3: from 20 it runs 15, 11, 8, 6, 4, 3, 2, 1.
        gap = (gap * 10 + 3) / 13;
        if (gap == 0)
            gap = 1;
        if (gap == 9 || gap == 10)
            gap = 11;
        if (gap == 1 && !p_literaltail) {
            // Passes at gap 1 swap only neighbours strictly out of order, so repeating them until
            // clean keeps equal keys in their current order. A stable sort gives the same result.
            std::stable_sort(v.begin(), v.end(), modelkeyless);
            return 1;
        }
        clean = true;
        for (size_t i = 0; i + gap < v.size(); i++) {
            if (modelkeycmp(v[i].first, v[i + gap].first) > 0) {
                std::swap(v[i], v[i + gap]);
                clean = false;
            }
        }
        if (gap == 1)
            tail++;
    }
    return tail;
}

// Equal keys must be adjacent in ents to form one run; separated duplicates become separate runs.
void modelindex(ST_MODELDICT *p_d)
{
    for (int c = 0; c < 256; c++)
        p_d->byfirst[c].clear();
    const std::vector<ST_MODELENTRY> &e = p_d->ents;
    int n = (int)e.size();
    p_d->runfirst.assign((size_t)n, 0);
    p_d->runlast.assign((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        int same = i > 0 && e[(size_t)i - 1].key == e[(size_t)i].key;
        p_d->runfirst[(size_t)i] = same ? p_d->runfirst[(size_t)i - 1] : i;
    }
    // Walking backwards has the next entry's runlast ready, and fills each bucket with run ends in
    // descending index order.
    for (int i = n - 1; i >= 0; i--) {
        int same = i + 1 < n && e[(size_t)i + 1].key == e[(size_t)i].key;
        p_d->runlast[(size_t)i] = same ? p_d->runlast[(size_t)i + 1] : i;
        if (!same) /* one for each run */
            p_d->byfirst[(unsigned char)e[(size_t)i].key[0]].push_back(i);
    }
}

void modelfile(ST_MODELDICT *p_d, const std::string &p_file)
{
    std::string err;
    modelload(p_file, 0, &p_d->ents, &err);
    modelindex(p_d);
}

void modellongest(const ST_MODELDICT *p_d, const std::string &p_text, size_t p_at, int *p_first,
                  int *p_last)
{
    int best = -1;
    size_t bestlen = 0;
    *p_first = *p_last = -1;
    if (p_at >= p_text.size())
        return;
    for (int i : p_d->byfirst[(unsigned char)p_text[p_at]]) {
        const std::string &k = p_d->ents[(size_t)i].key;
        // On equal length the later candidate wins, which is the run nearest the start of ents. A
        // key reaching past the end of the text fails the compare.
        if (k.size() >= bestlen && p_text.compare(p_at, k.size(), k) == 0) {
            best = i;
            bestlen = k.size();
        }
    }
    if (best < 0)
        return;
    *p_first = p_d->runfirst[(size_t)best];
    *p_last = p_d->runlast[(size_t)best];
}

int modelsearch(const ST_MODELDICT *p_d, const std::string &p_text, size_t p_at, ST_MODELRAND *p_rand)
{
    int first, last;
    modellongest(p_d, p_text, p_at, &first, &last);
    if (last < 0)
        return -1;
    // A single entry returns without touching p_rand, so the random sequence advances only for
    // real choices.
    int k = last - first + 1;
    if (k == 1)
        return last;
    // Counts back from the end of the run: for entries 4 to 6, a draw of 7 gives 7 % 3 = 1 and
    // picks entry 5.
    return last - modeldraw(p_rand) % k;
}
