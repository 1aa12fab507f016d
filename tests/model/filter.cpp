/*
 * The model's converter and its two line filters: plain text, and HTML
 * pages cut into regions by the delimiters of one table; and the check
 * that a furigana run only adds markup to a page.
 */
#include "model.h"

#include <string.h>

#include <set>

/* p_s cut into its characters, from the front. */
static std::vector<std::string> characters(const ST_MODELSET *p_set, const std::string &p_s)
{
    std::vector<std::string> r;
    size_t i = 0;
    while (i < p_s.size()) {
        size_t n = modelcharlen(p_set, p_s, i);
        r.push_back(p_s.substr(i, n));
        i += n;
    }
    return r;
}

/* The number of a kana letter in ぁ..ん (0 to 82) when p_c is one, in
 * hiragana or in katakana, else -1: Shift_JIS 0x829F-0x82F1 and
 * 0x8340-0x8393 but 0x837F, UTF-8 U+3041-U+3093 and U+30A1-U+30F3. */
static int kananumber(const ST_MODELSET *p_set, const std::string &p_c)
{
    const unsigned char *c = (const unsigned char *)p_c.data();
    if (p_set->chars != CHARS_UTF8) {
        if (p_c.size() != 2)
            return -1;
        if (c[0] == 0x82 && c[1] >= 0x9F && c[1] <= 0xF1)
            return c[1] - 0x9F;
        if (c[0] == 0x83 && c[1] >= 0x40 && c[1] <= 0x7E)
            return c[1] - 0x40;
        if (c[0] == 0x83 && c[1] >= 0x80 && c[1] <= 0x93)
            return c[1] - 0x80 + 0x3F;
        return -1;
    }
    if (p_c.size() != 3 || c[0] != 0xE3)
        return -1;
    int cp = 0x3000 | (c[1] & 0x3F) << 6 | (c[2] & 0x3F);
    if (cp >= 0x3041 && cp <= 0x3093)
        return cp - 0x3041;
    if (cp >= 0x30A1 && cp <= 0x30F3)
        return cp - 0x30A1;
    return -1;
}

/* Two characters are shared when they are the same, or a hiragana letter
 * and the katakana letter of the same sound. */
static int shared(const ST_MODELSET *p_set, const std::string &p_a, const std::string &p_b)
{
    return p_a == p_b || (kananumber(p_set, p_a) >= 0 && kananumber(p_set, p_a) == kananumber(p_set, p_b));
}

/* The whole characters p_a and p_b share at the front (*p_pre) and then
 * at the back (*p_post), each run as long as both keep a character
 * between them; both are p_a's own text. */
static void sharedends(const ST_MODELSET *p_set, const std::string &p_a, const std::string &p_b,
                       std::string *p_pre, std::string *p_post)
{
    std::vector<std::string> a = characters(p_set, p_a);
    std::vector<std::string> b = characters(p_set, p_b);
    size_t pre = 0;
    while (pre + 1 < a.size() && pre + 1 < b.size() && shared(p_set, a[pre], b[pre]))
        pre++;
    size_t post = 0;
    while (pre + post + 1 < a.size() && pre + post + 1 < b.size() &&
           shared(p_set, a[a.size() - 1 - post], b[b.size() - 1 - post]))
        post++;
    p_pre->clear();
    p_post->clear();
    for (size_t i = 0; i < pre; i++)
        *p_pre += a[i];
    for (size_t i = a.size() - post; i < a.size(); i++)
        *p_post += a[i];
}

/* The markup around one replacement, outermost first, with the ends the
 * markup leaves outside it in *p_pre and *p_post.  Ruby 1 has the
 * replacement as the base and the key over it; ruby 2 the key's core as
 * the base and the replacement's over it, the shared ends outside. */
static std::string markup(const ST_MODELSET *p_set, const ST_MODELENTRY *p_e, std::string *p_pre,
                          std::string *p_post)
{
    int tip = p_set->title != 0 && p_e->hasannot;
    std::string base = p_e->repl;
    std::string over = p_e->key;
    std::string pre;
    std::string post;
    if (p_set->ruby == 2) {
        sharedends(p_set, p_e->key, p_e->repl, &pre, &post);
        base = p_e->key.substr(pre.size(), p_e->key.size() - pre.size() - post.size());
        over = p_e->repl.substr(pre.size(), p_e->repl.size() - pre.size() - post.size());
    }
    std::string s;
    if (p_set->ruby != 0)
        s += "<ruby><rb>";
    if (tip) {
        s += "<font TITLE=\"" + p_e->annot;
        if (p_set->title == 2)
            s += "(" + p_e->key + ")";
        s += "\">";
    }
    if (p_set->bold)
        s += "<b>";
    s += base;
    if (p_set->bold)
        s += "</b>";
    if (tip)
        s += "</font>";
    if (p_set->ruby != 0)
        s += "</rb><rp>(</rp><rt>" + over + "</rt><rp>)</rp></ruby>";
    *p_pre = pre;
    *p_post = post;
    return s;
}

/* One replacement in its markup, the ends outside it included. */
static std::string marked(const ST_MODELSET *p_set, const ST_MODELENTRY *p_e)
{
    std::string pre;
    std::string post;
    std::string s = markup(p_set, p_e, &pre, &post);
    return pre + s + post;
}

std::string modelconv(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_text,
                      int p_marked, ST_MODELRAND *p_rand)
{
    std::string out;
    size_t i = 0;
    while (i < p_text.size()) {
        int at = modelsearch(p_d, p_text, i, p_rand);
        if (at < 0) {
            size_t n = modelcharlen(p_set, p_text, i);
            out.append(p_text, i, n);
            i += n;
            continue;
        }
        const ST_MODELENTRY *e = &p_d->ents[(size_t)at];
        i += e->key.size();
        out += p_marked && e->repl != e->key ? marked(p_set, e) : e->repl;
    }
    return out;
}

std::string modelplain(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                       ST_MODELRAND *p_rand)
{
    std::string out;
    for (const std::string &rd : modelreads(modelinput(p_set, p_raw), MODEL_TEXTREAD))
        out += modelconv(p_set, p_d, rd, 0, p_rand);
    return modeloutput(p_set, out);
}

/* What becomes of the text inside a region. */
enum {
    REGION_BODY = 0,  /* outside every region: converted with markup */
    REGION_PLAIN = 1, /* converted without markup */
    REGION_SAME = 2,  /* written unchanged */
};

/* The regions of an HTML page, in the order that decides the mode.  The
 * last ones, from a page's own ruby on, are regions only with ruby 2; and
 * with ruby 2 the text of every region is written unchanged, so that
 * furigana only adds to a page. */
struct ST_MODELREGION {
    const char *open;
    const char *close;
    int mode;     /* REGION_PLAIN or REGION_SAME */
    int furigana; /* 1: a region only with ruby 2 */
};

static const ST_MODELREGION s_region[] = {
    {"<title", "</title", REGION_PLAIN, 0},
    {"<script", "</script", REGION_PLAIN, 0},
    {"<textarea", "</textarea", REGION_PLAIN, 0},
    {"<style", "</style", REGION_PLAIN, 0},
    {"<!-", "->", REGION_PLAIN, 0},
    {"<", ">", REGION_SAME, 0},
    {"ALT=\"", "\"", REGION_PLAIN, 0},
    {"VALUE=\"", "\"", REGION_PLAIN, 0},
    {"TITLE=\"", "\"", REGION_PLAIN, 0},
    {"<nofilter", "</nofilter", REGION_SAME, 0},
    {"<ruby", "</ruby", REGION_SAME, 1},
    {"<pre", "</pre", REGION_SAME, 1},
    {"<code", "</code", REGION_SAME, 1},
    {"<kbd", "</kbd", REGION_SAME, 1},
    {"<samp", "</samp", REGION_SAME, 1},
    {"<select", "</select", REGION_SAME, 1},
    {"<svg", "</svg", REGION_SAME, 1},
    {"<math", "</math", REGION_SAME, 1},
};
enum { MODEL_REGIONS = sizeof s_region / sizeof s_region[0] };

static unsigned char foldascii(unsigned char p_c)
{
    return p_c >= 'A' && p_c <= 'Z' ? (unsigned char)(p_c + 32) : p_c;
}

/* Whether p_s holds p_delim at p_at, ASCII letters without case. */
static int startsfold(const std::string &p_s, size_t p_at, const char *p_delim)
{
    size_t n = strlen(p_delim);
    if (p_s.size() - p_at < n)
        return 0;
    for (size_t i = 0; i < n; i++)
        if (foldascii((unsigned char)p_s[p_at + i]) != foldascii((unsigned char)p_delim[i]))
            return 0;
    return 1;
}

/* A segment of text that was in p_mode. */
static std::string segment(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_seg,
                           int p_mode, ST_MODELRAND *p_rand)
{
    if (p_mode == REGION_SAME)
        return p_seg;
    return modelconv(p_set, p_d, p_seg, p_mode == REGION_BODY, p_rand);
}

std::string modelhtml(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                      ST_MODELRAND *p_rand)
{
    int state[MODEL_REGIONS] = {0};
    int mode = REGION_BODY;
    int furigana = p_set->ruby == 2;
    std::string out;
    for (const std::string &rd : modelreads(modelinput(p_set, p_raw), MODEL_TEXTREAD)) {
        std::string seg;
        size_t pos = 0;
        while (pos < rd.size()) {
            int before = mode;
            size_t adv = 0; /* delimiter bytes written as they are */
            /* no delimiter starts inside a character */
            if (!modelmulti(p_set, (unsigned char)rd[pos])) {
                mode = REGION_BODY;
                for (int r = 0; r < MODEL_REGIONS; r++) {
                    if (s_region[r].furigana && !furigana)
                        continue;
                    if (startsfold(rd, pos, s_region[r].open)) {
                        state[r] = furigana ? REGION_SAME : s_region[r].mode;
                        mode = state[r];
                        if (adv == 0)
                            adv = strlen(s_region[r].open);
                    } else if (startsfold(rd, pos, s_region[r].close)) {
                        state[r] = 0;
                        adv = 1;
                    } else if (state[r] != 0) {
                        mode = state[r];
                    }
                }
            }
            if (adv > 0) {
                out += segment(p_set, p_d, seg, before, p_rand);
                seg.clear();
                out += rd.substr(pos, adv);
                pos += adv;
                continue;
            }
            size_t n = modelcharlen(p_set, rd, pos);
            seg += rd.substr(pos, n);
            pos += n;
        }
        out += segment(p_set, p_d, seg, mode, p_rand);
    }
    return modeloutput(p_set, out);
}

std::string modelfilter(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                        ST_MODELRAND *p_rand)
{
    if (p_set->html)
        return modelhtml(p_set, p_d, p_raw, p_rand);
    return modelplain(p_set, p_d, p_raw, p_rand);
}

long modeladdsonly(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                   const std::string &p_out)
{
    std::string page = modeloutput(p_set, modelinput(p_set, p_raw));
    /* each entry's core and the markup around it, and the bytes a markup
     * can begin with */
    std::vector<std::pair<std::string, std::string>> added;
    bool begins[256] = {false};
    for (const ST_MODELENTRY &e : p_d->ents) {
        if (e.repl == e.key)
            continue;
        std::string pre;
        std::string post;
        std::string m = markup(p_set, &e, &pre, &post);
        added.push_back({e.key.substr(pre.size(), e.key.size() - pre.size() - post.size()), m});
        if (!m.empty())
            begins[(unsigned char)m[0]] = true;
    }
    /* a search over the ways of reading p_out as the page with markup
     * added: from (i in the page, o in p_out), either the next bytes are
     * equal or p_out holds an entry's markup where the page holds its
     * core.  Every way is tried; a place where ways part is taken once,
     * so ways that meet again are not followed twice. */
    std::vector<std::pair<size_t, size_t>> todo = {{0, 0}};
    std::set<std::pair<size_t, size_t>> parted;
    size_t far = 0;
    while (!todo.empty()) {
        size_t i = todo.back().first;
        size_t o = todo.back().second;
        todo.pop_back();
        for (;;) {
            if (o > far)
                far = o;
            if (i == page.size() && o == p_out.size())
                return -1;
            bool same = i < page.size() && o < p_out.size() && page[i] == p_out[o];
            std::vector<std::pair<size_t, size_t>> ways;
            if (o < p_out.size() && begins[(unsigned char)p_out[o]]) {
                for (const std::pair<std::string, std::string> &a : added)
                    if (p_out.compare(o, a.second.size(), a.second) == 0 &&
                        page.compare(i, a.first.size(), a.first) == 0)
                        ways.push_back({i + a.first.size(), o + a.second.size()});
            }
            if (!ways.empty()) {
                if (parted.insert({i, o}).second) {
                    todo.insert(todo.end(), ways.begin(), ways.end());
                    if (same)
                        todo.push_back({i + 1, o + 1});
                }
                break;
            }
            if (!same)
                break;
            i++;
            o++;
        }
    }
    return (long)far;
}
