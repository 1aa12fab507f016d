/*
 * The converters: convplain replaces every longest key in a chunk of
 * text; convmarkup does the same and wraps each replacement in the
 * markup the settings ask for.  They write only into the caller's output
 * area, through putout, and allocate nothing.
 */
#include "convert/local.h"

#include <string.h>

/* ---- markup pieces ---- */

enum {
    PC_RUBYOPEN,  /* before the base, when ruby is on */
    PC_TIPOPEN,   /* starts the tooltip; the annotation follows */
    PC_KEYOPEN,   /* around the key inside the tooltip (title 2) */
    PC_KEYCLOSE,
    PC_TIPEND,    /* ends the tooltip's attribute */
    PC_BOLDOPEN,
    PC_BOLDCLOSE,
    PC_TIPCLOSE,
    PC_RUBYMID,   /* between the base and the text over it */
    PC_RUBYCLOSE,
};

struct ST_PIECE {
    const char *bytes;
    int len;
};

#define PIECE(s) {s, (int)sizeof s - 1}

/* The markup pieces, in the order of the PC_ names. */
static const ST_PIECE s_piece[] = {
    PIECE("<ruby><rb>"),
    PIECE("<font TITLE=\""),
    PIECE("("),
    PIECE(")"),
    PIECE("\">"),
    PIECE("<b>"),
    PIECE("</b>"),
    PIECE("</font>"),
    PIECE("</rb><rp>(</rp><rt>"),
    PIECE("</rt><rp>)</rp></ruby>"),
};

static int putpiece(unsigned char *p_out, int *p_o, int p_pc)
{
    return putout(p_out, p_o, (const unsigned char *)s_piece[p_pc].bytes, s_piece[p_pc].len);
}

/*
 * The ends a key and its replacement share, for furigana ruby: *p_pre
 * bytes of whole leading characters, then *p_post bytes of whole
 * trailing characters of what is left, each as long as it can be while
 * both keep at least one character between them.  Trailing characters
 * are found by walking from the front: a trail byte may look like a lead
 * byte or like ASCII.
 */
static void sharedends(const unsigned char *p_k, int p_klen, const unsigned char *p_v, int p_vlen,
                       int *p_pre, int *p_post)
{
    int pre = 0;
    for (;;) {
        int n = charlen(p_k + pre, p_klen - pre);
        if (pre + n >= p_klen || pre + n >= p_vlen || charlen(p_v + pre, p_vlen - pre) != n ||
            memcmp(p_k + pre, p_v + pre, (size_t)n) != 0)
            break;
        pre += n;
    }
    /* the trailing bytes alike, leaving a byte of each */
    int room = (p_klen < p_vlen ? p_klen : p_vlen) - pre - 1;
    int same = 0;
    while (same < room && p_k[p_klen - 1 - same] == p_v[p_vlen - 1 - same])
        same++;
    /* the longest of them that begins a character in both: step each
     * side's start to a character boundary, then move on the side whose
     * tail is longer until the two tails are the same length */
    int ki = pre;
    int vi = pre;
    while (ki < p_klen - same)
        ki += charlen(p_k + ki, p_klen - ki);
    while (vi < p_vlen - same)
        vi += charlen(p_v + vi, p_vlen - vi);
    while (p_klen - ki != p_vlen - vi) {
        if (p_klen - ki > p_vlen - vi)
            ki += charlen(p_k + ki, p_klen - ki);
        else
            vi += charlen(p_v + vi, p_vlen - vi);
    }
    *p_pre = pre;
    *p_post = p_klen - ki;
}

/*
 * Puts out p_e's replacement in the markup of the ruby, title and bold
 * settings.  Ruby 1 has the replacement as the base and the key over it;
 * ruby 2 has the key as the base and the replacement over it, and leaves
 * the ends they share outside the ruby.  0, or -1 after the "write"
 * message.
 */
/* inline in both its callers: out of the conversion loop, the pieces'
 * fixed lengths no longer shape their copies, and a run slows by a tenth */
static inline __attribute__((always_inline)) int putmarked(unsigned char *p_out, int *p_o,
                                                           const ST_ENTRY *p_e)
{
    int tip = g_opts.title != 0 && p_e->annot;
    const unsigned char *base = entryrepl(p_e);
    int baselen = p_e->repllen;
    const unsigned char *over = p_e->key;
    int overlen = p_e->keylen;
    int pre = 0;
    int post = 0;

    if (g_opts.ruby == 2) {
        sharedends(p_e->key, p_e->keylen, entryrepl(p_e), p_e->repllen, &pre, &post);
        base = p_e->key + pre;
        baselen = p_e->keylen - pre - post;
        over = entryrepl(p_e) + pre;
        overlen = p_e->repllen - pre - post;
    }
    if (pre > 0 && putout(p_out, p_o, p_e->key, pre) < 0)
        return -1;
    if (g_opts.ruby && putpiece(p_out, p_o, PC_RUBYOPEN) < 0)
        return -1;
    if (tip) {
        if (putpiece(p_out, p_o, PC_TIPOPEN) < 0 ||
            putout(p_out, p_o, entryannot(p_e), entryannotlen(p_e)) < 0)
            return -1;
        if (g_opts.title == 2 &&
            (putpiece(p_out, p_o, PC_KEYOPEN) < 0 ||
             putout(p_out, p_o, p_e->key, p_e->keylen) < 0 ||
             putpiece(p_out, p_o, PC_KEYCLOSE) < 0))
            return -1;
        if (putpiece(p_out, p_o, PC_TIPEND) < 0)
            return -1;
    }
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDOPEN) < 0)
        return -1;
    if (putout(p_out, p_o, base, baselen) < 0)
        return -1;
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDCLOSE) < 0)
        return -1;
    if (tip && putpiece(p_out, p_o, PC_TIPCLOSE) < 0)
        return -1;
    if (g_opts.ruby &&
        (putpiece(p_out, p_o, PC_RUBYMID) < 0 ||
         putout(p_out, p_o, over, overlen) < 0 ||
         putpiece(p_out, p_o, PC_RUBYCLOSE) < 0))
        return -1;
    if (post > 0 && putout(p_out, p_o, p_e->key + p_e->keylen - post, post) < 0)
        return -1;
    return 0;
}

int replbound(const ST_ENTRY *p_e)
{
    int pieces = 0;
    for (const ST_PIECE &p : s_piece)
        pieces += p.len;
    int annotlen = entryannotlen(p_e);
    return pieces + (int)p_e->repllen + (annotlen > 0 ? annotlen : 0) + 2 * (int)p_e->keylen;
}

/* Whether p_e's replacement is its key: such a word never gets markup. */
static inline int staysitself(const ST_ENTRY *p_e)
{
    return p_e->repllen == p_e->keylen && memcmp(entryrepl(p_e), p_e->key, (size_t)p_e->keylen) == 0;
}

int putrepl(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e, int p_marked)
{
    if (p_marked && !staysitself(p_e))
        return putmarked(p_out, p_o, p_e);
    return putout(p_out, p_o, entryrepl(p_e), p_e->repllen);
}

/* ---- the conversion loop ---- */

/*
 * The first position from p_i on (p_len, or p_len + 1 after a Shift_JIS
 * lead byte ending the text) where p_skip, a dictionary's skip table,
 * lets a key begin; the characters stepped over are whole ones.  p_utf8
 * is the run's setting, a constant at each call: the Shift_JIS loop keeps
 * no test for UTF-8 lead bytes.
 */
static inline int skipahead(const unsigned char *p_skip, const unsigned char *p_text, int p_i, int p_len,
                            int p_utf8)
{
    int i = p_i;
    /* most searches follow a key and stand where one may begin: that
     * is tested before the stride */
    for (;;) {
        if (i >= p_len)
            return i;
        int k = p_skip[p_text[i]];
        if (k == 0)
            return i;
        int j = asciistride(p_skip, p_text, i, p_len);
        if (j > i)
            i = j;
        else
            i += p_utf8 && k == SKIP_UTF8 ? utf8len(p_text + i, p_len - i) : k;
    }
}

/*
 * The loop both converters share: unchanged runs are put out whole, and
 * each replacement goes out bare or, with p_marked, in the markup the
 * settings ask for (a word that stays itself never gets any).  With
 * p_holes, no draw is made: a key with duplicates leaves a hole there.
 */
/* inline in each of the four converters: with p_marked and p_holes
 * constants, each loop keeps only its own mode's steps */
static inline __attribute__((always_inline)) int convtext(unsigned char *p_out, const unsigned char *p_text,
                                                          int p_len, int p_marked, ST_HOLES *p_holes)
{
    const unsigned char *skip = g_active->skip;
    int utf8 = g_opts.utf8;
    /* the index in locals: the output's byte stores could otherwise
     * change it, as far as the compiler knows, and it would be loaded
     * again for every search */
    ST_ENTRY *entries = g_active->entries;
    const ST_TRIE *t = g_active->trie;
    ST_TRIE walk = {};
    if (t != nullptr)
        walk = *t;
    int i = 0;
    int o = 0;
    int copied = 0; /* where the bytes copied unchanged but not yet put out begin */
    for (;;) {
        i = utf8 ? skipahead(skip, p_text, i, p_len, 1) : skipahead(skip, p_text, i, p_len, 0);
        if (i >= p_len)
            break;
        /* searchdict in its parts, with holes without the draw: the key's
         * length comes from the walk, so the next search need not wait
         * for the entry */
        int keylen;
        int32_t last = t != nullptr ? triewalk(&walk, entries, p_text + i, &keylen)
                                    : findrun(g_active, p_text + i, p_len - i, &keylen);
        if (last < 0) {
            /* a lead byte takes its trail bytes along, as far as the text goes */
            i += charlenin(utf8, p_text + i, p_len - i);
            continue;
        }
        ST_ENTRY *e = p_holes == nullptr ? pickrun(entries, last) : &entries[last];
        if (i > copied && putout(p_out, &o, p_text + copied, i - copied) < 0)
            return -1;
        if (p_holes != nullptr && e->duprank > 1) {
            if (markhole(p_holes, o, e, p_marked) < 0)
                return -1;
        } else if (p_marked && !staysitself(e)) {
            if (putmarked(p_out, &o, e) < 0)
                return -1;
        } else if (putout(p_out, &o, entryrepl(e), e->repllen) < 0) {
            return -1;
        }
        i += keylen;
        copied = i;
    }
    /* a Shift_JIS lead byte ending the text was stepped over as two bytes */
    if (i > p_len)
        i = p_len;
    if (i > copied && putout(p_out, &o, p_text + copied, i - copied) < 0)
        return -1;
    return o;
}

int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 0, nullptr);
}

int convholes(unsigned char *p_out, const unsigned char *p_text, int p_len, ST_HOLES *p_h)
{
    return convtext(p_out, p_text, p_len, 0, p_h);
}

int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 1, nullptr);
}

int convmarkholes(unsigned char *p_out, const unsigned char *p_text, int p_len, ST_HOLES *p_h)
{
    return convtext(p_out, p_text, p_len, 1, p_h);
}
