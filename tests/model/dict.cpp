/*
 * The model's dictionary reader and longest-match search, with the draw
 * among entries sharing a key.
 */
#include "model.h"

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
        size_t nul = t.find('\0');
        if (nul != std::string::npos)
            t.resize(nul);
        if (!t.empty() && t.back() == '\n')
            t.pop_back();
        if (!t.empty() && t[0] == '#')
            continue;
        /* a tab in the first byte belongs to the key */
        size_t tab = t.size() >= 2 ? t.find('\t', 1) : std::string::npos;
        if (tab == std::string::npos) {
            *p_err += modelcrlf(">> " + t + "\n");
            continue;
        }
        ST_MODELENTRY e;
        e.key = t.substr(0, tab);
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
    int k = last - first + 1;
    if (k == 1)
        return last;
    return last - modeldraw(p_rand) % k;
}
