/*
 * The converters: convplain replaces every longest key in a chunk of
 * text; convmarkup does the same and wraps each replacement in the
 * markup the settings ask for.  They write only into the caller's output
 * area, through putout, and allocate nothing.
 */
#include "convert/conv.h"
#include "convert/convert.h"
#include "convert/holes.h"
#include "convert/put.h"
#include "convert/scan.h"
#include "convert/search.h"

#include <stdlib.h>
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
static constexpr ST_PIECE s_piece[] = {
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

/* ---- the tooltips' annotation lengths, furigana's shared ends ---- */

/* By entry of the active dictionary during an HTML stream with tooltips
 * (beginmarkup to endmarkup, which frees it): 0 for not measured yet, else
 * the length + 1, or 255 for one of 254 or more, measured at each use.
 * Filled as entries go out, by whichever thread puts them out; every
 * writer of a byte writes the same value.  A run without tooltips never
 * holds it. */
static unsigned char *s_annlen;
static const ST_ENTRY *s_annof;   /* the entries it is for, or null when none is */
static int32_t s_anncnt;          /* entries it is for */

/* The same with furigana ruby for the ends a key shares with its
 * replacement (sharedends): 0 for not measured yet, else pre * 256 + post
 * + 1, or ENDS_LONG for ends too long for that, measured at each use. */
enum { ENDS_LONG = 0xFFFF };
static uint16_t *s_ends;
static const ST_ENTRY *s_endsof; /* the entries it is for, or null when none is */
static int32_t s_endscnt;        /* entries it is for */

void beginmarkup(void)
{
    endmarkup();
    if (g_active == nullptr || g_active->count == 0)
        return;
    /* without the memory, each is measured at each use */
    if (g_opts.title != 0 && (s_annlen = (unsigned char *)calloc((size_t)g_active->count, 1)) != nullptr) {
        s_annof = g_active->entries;
        s_anncnt = g_active->count;
    }
    if (g_opts.ruby == 2 && (s_ends = (uint16_t *)calloc((size_t)g_active->count, sizeof *s_ends)) != nullptr) {
        s_endsof = g_active->entries;
        s_endscnt = g_active->count;
    }
}

void endmarkup(void)
{
    free(s_annlen);
    s_annlen = nullptr;
    s_annof = nullptr;
    free(s_ends);
    s_ends = nullptr;
    s_endsof = nullptr;
}

/* entryannotlen of p_e, through the table when p_e is one of its entries. */
static inline int annotlen(const ST_ENTRY *p_e)
{
    uintptr_t at = ((uintptr_t)p_e - (uintptr_t)s_annof) / sizeof(ST_ENTRY);
    if (s_annof == nullptr || at >= (uintptr_t)s_anncnt)
        return entryannotlen(p_e);
    unsigned char v = __atomic_load_n(&s_annlen[at], __ATOMIC_RELAXED);
    if (v != 0 && v != 255)
        return v - 1;
    int n = entryannotlen(p_e);
    if (v == 0)
        __atomic_store_n(&s_annlen[at], (unsigned char)(n < 254 ? n + 1 : 255), __ATOMIC_RELAXED);
    return n;
}

/* putout, or with p_raw (a constant at each call) putraw, for a caller
 * that knows the bytes fit */
static inline __attribute__((always_inline)) int putsome(unsigned char *p_out, int *p_o,
                                                         const unsigned char *p_src, int p_n, int p_raw)
{
    if (!p_raw)
        return putout(p_out, p_o, p_src, p_n);
    putraw(p_out, p_o, p_src, p_n);
    return 0;
}

static inline __attribute__((always_inline)) int putpiece(unsigned char *p_out, int *p_o, int p_pc, int p_raw)
{
    return putsome(p_out, p_o, (const unsigned char *)s_piece[p_pc].bytes, s_piece[p_pc].len, p_raw);
}

/* Bytes of all the pieces together. */
static constexpr int pieceslen(void)
{
    int n = 0;
    for (const ST_PIECE &p : s_piece)
        n += p.len;
    return n;
}

/* Bytes the markup of p_e, whose annotation has p_annotlen (0 for none),
 * takes at most with any settings. */
static inline int markbound(const ST_ENTRY *p_e, int p_annotlen)
{
    constexpr int pieces = pieceslen();
    return pieces + (int)p_e->repllen + p_annotlen + 2 * (int)p_e->keylen;
}

/*
 * The number of a kana letter among ぁ..ん (0 to 82) when the p_n bytes at
 * p_c are one, in hiragana or in katakana, or -1.  A character's length
 * says its encoding: two bytes are Shift_JIS (hiragana 0x829F-0x82F1,
 * katakana 0x8340-0x8393 with no letter at 0x837F), three bytes UTF-8
 * (U+3041-U+3093 and U+30A1-U+30F3); no UTF-8 character of two bytes
 * begins with 0x82 or 0x83, and no Shift_JIS one is three bytes long.
 */
static inline int kananumber(const unsigned char *p_c, int p_n)
{
    if (p_n == 2) {
        unsigned t = p_c[1];
        if (p_c[0] == 0x82 && t >= 0x9F && t <= 0xF1)
            return (int)(t - 0x9F);
        if (p_c[0] == 0x83 && t >= 0x40 && t <= 0x93 && t != 0x7F)
            return (int)(t - 0x40 - (t > 0x7F));
        return -1;
    }
    if (p_n != 3 || p_c[0] != 0xE3)
        return -1;
    unsigned cp = 0x3000 | (unsigned)(p_c[1] & 0x3F) << 6 | (p_c[2] & 0x3F);
    if (cp >= 0x3041 && cp <= 0x3093)
        return (int)(cp - 0x3041);
    if (cp >= 0x30A1 && cp <= 0x30F3)
        return (int)(cp - 0x30A1);
    return -1;
}

/* Whether the characters at p_a and p_b, both p_n bytes long, count as
 * one for the shared ends: the same bytes, or a hiragana letter and the
 * katakana letter of the same sound. */
static inline int samechar(const unsigned char *p_a, const unsigned char *p_b, int p_n)
{
    if (memcmp(p_a, p_b, (size_t)p_n) == 0)
        return 1;
    int k = kananumber(p_a, p_n);
    return k >= 0 && k == kananumber(p_b, p_n);
}

/* The characters of the p_len bytes at p_s, walked from the front. */
static int charcount(const unsigned char *p_s, int p_len)
{
    int n = 0;
    for (int i = 0; i < p_len; n++)
        i += charlen(p_s + i, p_len - i);
    return n;
}

/* The byte of p_s where its character p_n begins (p_len past its last). */
static int charat(const unsigned char *p_s, int p_len, int p_n)
{
    int i = 0;
    for (; p_n > 0 && i < p_len; p_n--)
        i += charlen(p_s + i, p_len - i);
    return i;
}

/*
 * The ends a key and its replacement share, for furigana ruby: *p_pre
 * bytes of whole leading characters, then *p_post bytes of whole
 * trailing characters of what is left, each as long as it can be while
 * both keep at least one character between them.  Characters are shared
 * as samechar says; the two of a pair are as long, so an end is as many
 * bytes in the key as in the replacement.  Trailing characters are found
 * by walking from the front: a trail byte may look like a lead byte or
 * like ASCII.
 */
static void sharedends(const unsigned char *p_k, int p_klen, const unsigned char *p_v, int p_vlen,
                       int *p_pre, int *p_post)
{
    int pre = 0;
    for (;;) {
        int n = charlen(p_k + pre, p_klen - pre);
        if (pre + n >= p_klen || pre + n >= p_vlen || charlen(p_v + pre, p_vlen - pre) != n ||
            !samechar(p_k + pre, p_v + pre, n))
            break;
        pre += n;
    }
    /* the last characters of each, paired from the back: the shorter
     * side's first character stays in the core, so the pairs begin after
     * it, and the shared end is the run of pairs after the last one that
     * differs */
    const unsigned char *k = p_k + pre;
    const unsigned char *v = p_v + pre;
    int klen = p_klen - pre;
    int vlen = p_vlen - pre;
    int kn = charcount(k, klen);
    int vn = charcount(v, vlen);
    int pairs = (kn < vn ? kn : vn) - 1;
    int post = 0;
    if (pairs > 0) {
        int ki = charat(k, klen, kn - pairs);
        int vi = charat(v, vlen, vn - pairs);
        int from = ki;
        while (ki < klen) {
            int n = charlen(k + ki, klen - ki);
            int m = charlen(v + vi, vlen - vi);
            if (n != m || !samechar(k + ki, v + vi, n))
                from = ki + n;
            ki += n;
            vi += m;
        }
        post = klen - from;
    }
    *p_pre = pre;
    *p_post = post;
}

/* sharedends of p_e's key and replacement, through the table when p_e
 * is one of its entries. */
static void entryends(const ST_ENTRY *p_e, int *p_pre, int *p_post)
{
    uintptr_t at = ((uintptr_t)p_e - (uintptr_t)s_endsof) / sizeof(ST_ENTRY);
    int held = s_endsof != nullptr && at < (uintptr_t)s_endscnt;
    uint16_t v = held ? __atomic_load_n(&s_ends[at], __ATOMIC_RELAXED) : 0;
    if (v != 0 && v != ENDS_LONG) {
        *p_pre = (v - 1) >> 8;
        *p_post = (v - 1) & 0xFF;
        return;
    }
    sharedends(p_e->key, p_e->keylen, entryrepl(p_e), p_e->repllen, p_pre, p_post);
    if (held && v == 0)
        __atomic_store_n(&s_ends[at], (uint16_t)(*p_pre < 255 && *p_post < 256 ? (*p_pre << 8 | *p_post) + 1 : ENDS_LONG),
                         __ATOMIC_RELAXED);
}

/*
 * Puts out p_e's replacement in the markup of the ruby, title and bold
 * settings.  Ruby 1 has the replacement as the base and the key over it;
 * ruby 2 has the key as the base and the replacement over it, and leaves
 * the ends they share outside the ruby.  0, or -1 after the "write"
 * message.  p_tip says whether the tooltip goes in, with the annotation
 * of p_annotlen bytes; with p_raw, a constant at each call, the caller
 * knows that it all fits in the area.
 */
/* inline: out of the conversion loop, the pieces' fixed lengths no longer
 * shape their copies, and a run slows by a tenth */
static inline __attribute__((always_inline)) int putmarkup(unsigned char *p_out, int *p_o,
                                                           const ST_ENTRY *p_e, int p_tip, int p_annotlen,
                                                           int p_raw)
{
    int tip = p_tip;
    const unsigned char *base = entryrepl(p_e);
    int baselen = p_e->repllen;
    const unsigned char *over = p_e->key;
    int overlen = p_e->keylen;
    int pre = 0;
    int post = 0;

    if (g_opts.ruby == 2) {
        entryends(p_e, &pre, &post);
        base = p_e->key + pre;
        baselen = p_e->keylen - pre - post;
        over = entryrepl(p_e) + pre;
        overlen = p_e->repllen - pre - post;
    }
    if (pre > 0 && putsome(p_out, p_o, p_e->key, pre, p_raw) < 0)
        return -1;
    if (g_opts.ruby && putpiece(p_out, p_o, PC_RUBYOPEN, p_raw) < 0)
        return -1;
    if (tip) {
        if (putpiece(p_out, p_o, PC_TIPOPEN, p_raw) < 0 ||
            putsome(p_out, p_o, entryannot(p_e), p_annotlen, p_raw) < 0)
            return -1;
        if (g_opts.title == 2 &&
            (putpiece(p_out, p_o, PC_KEYOPEN, p_raw) < 0 ||
             putsome(p_out, p_o, p_e->key, p_e->keylen, p_raw) < 0 ||
             putpiece(p_out, p_o, PC_KEYCLOSE, p_raw) < 0))
            return -1;
        if (putpiece(p_out, p_o, PC_TIPEND, p_raw) < 0)
            return -1;
    }
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDOPEN, p_raw) < 0)
        return -1;
    if (putsome(p_out, p_o, base, baselen, p_raw) < 0)
        return -1;
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDCLOSE, p_raw) < 0)
        return -1;
    if (tip && putpiece(p_out, p_o, PC_TIPCLOSE, p_raw) < 0)
        return -1;
    if (g_opts.ruby &&
        (putpiece(p_out, p_o, PC_RUBYMID, p_raw) < 0 ||
         putsome(p_out, p_o, over, overlen, p_raw) < 0 ||
         putpiece(p_out, p_o, PC_RUBYCLOSE, p_raw) < 0))
        return -1;
    if (post > 0 && putsome(p_out, p_o, p_e->key + p_e->keylen - post, post, p_raw) < 0)
        return -1;
    return 0;
}

/* putmarkup for a replacement near the area's end, out of the loop */
static __attribute__((noinline)) int putmarkedfull(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e,
                                                   int p_tip, int p_annotlen)
{
    return putmarkup(p_out, p_o, p_e, p_tip, p_annotlen, 0);
}

/* putmarkup with the bytes' room tested once: most replacements fit in
 * the area, and their pieces go in with no test each */
static inline __attribute__((always_inline)) int putmarked(unsigned char *p_out, int *p_o,
                                                           const ST_ENTRY *p_e)
{
    int tip = g_opts.title != 0 && p_e->annot;
    int alen = tip ? annotlen(p_e) : 0;
    if (*p_o + markbound(p_e, alen) <= OUT_AREA)
        return putmarkup(p_out, p_o, p_e, tip, alen, 1);
    return putmarkedfull(p_out, p_o, p_e, tip, alen);
}

int replbound(const ST_ENTRY *p_e)
{
    int annotlen = entryannotlen(p_e);
    return markbound(p_e, annotlen > 0 ? annotlen : 0);
}

/* Whether p_e's replacement is its key: such a word never gets markup. */
static inline int staysitself(const ST_ENTRY *p_e)
{
    /* most replacements of a key as long differ in the first byte (a
     * reading in the other kana): that is tested before the library call */
    const unsigned char *r = entryrepl(p_e);
    return p_e->repllen == p_e->keylen && r[0] == p_e->key[0] &&
           memcmp(r, p_e->key, (size_t)p_e->keylen) == 0;
}

/* putrepl, inline in the conversion loop */
static inline __attribute__((always_inline)) int putchosen(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e,
                                                           int p_marked)
{
    if (p_marked && !staysitself(p_e))
        return putmarked(p_out, p_o, p_e);
    return putout(p_out, p_o, entryrepl(p_e), p_e->repllen);
}

int putrepl(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e, int p_marked)
{
    return putchosen(p_out, p_o, p_e, p_marked);
}

/* ---- the conversion loop ---- */

/*
 * The first position from p_i on (p_len, or p_len + 1 after a Shift_JIS
 * lead byte ending the text) where p_skip, a dictionary's skip table,
 * lets a key begin, and at a byte marked SKIP_PAIR or SKIP_LEAD,
 * p_begins, its begins table, as well; runs of ASCII go by p_stride, its
 * stride table.  The characters stepped over are whole ones.  p_utf8 is
 * the run's setting, a constant at each call: the Shift_JIS loop keeps
 * no test for UTF-8 lead bytes.
 */
static inline int skipahead(const unsigned char *p_skip, const unsigned char *p_stride, int p_strideall,
                            const uint64_t *p_begins, const unsigned char *p_text, int p_i, int p_len, int p_utf8)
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
        /* an ASCII byte is a character of its own */
        if (k == SKIP_PAIR) {
            if (beginsat(p_begins, p_text + i))
                return i;
            i++;
            continue;
        }
        if (k == SKIP_LEAD) {
            if (beginsat(p_begins, p_text + i))
                return i;
            i += charlenin(p_utf8, p_text + i, p_len - i);
            continue;
        }
        int j = asciistride(p_stride, p_strideall, p_text, i, p_len);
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
 * The output goes on after the p_o bytes the area holds already.
 */
/* inline in each of the converters: with p_marked, p_holes and p_utf8
 * (the run's setting) constants, each loop keeps only its own mode's
 * steps */
static inline __attribute__((always_inline)) int convloop(unsigned char *p_out, int p_o,
                                                          const unsigned char *p_text, int p_len, int p_marked,
                                                          ST_HOLES *p_holes, int p_utf8)
{
    const unsigned char *skip = g_active->skip;
    const unsigned char *stride = g_active->stride;
    int strideall = g_active->strideall;
    const uint64_t *begins = g_active->begins;
    int utf8 = p_utf8;
    /* the index in locals: the output's byte stores could otherwise
     * change it, as far as the compiler knows, and it would be loaded
     * again for every search */
    ST_ENTRY *entries = g_active->entries;
    const ST_TRIE *t = g_active->trie;
    ST_TRIE walk = {};
    if (t != nullptr)
        walk = *t;
    int i = 0;
    int o = p_o;
    int copied = 0; /* where the bytes copied unchanged but not yet put out begin */
    for (;;) {
        i = skipahead(skip, stride, strideall, begins, p_text, i, p_len, utf8);
        if (i >= p_len)
            break;
        /* searchdict in its parts, with holes without the draw: the key's
         * length comes from the walk, so the next search need not wait
         * for the entry */
        int keylen;
        int32_t last = t != nullptr ? triewalk(&walk, entries, p_text + i, &keylen, utf8)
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
        } else if (putchosen(p_out, &o, e, p_marked) < 0) {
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

/* convloop under the run's character rule: the plain loops are made
 * once for each rule; a markup loop, larger and met in shorter pieces of
 * text, tests the rule as it goes */
static inline __attribute__((always_inline)) int convtext(unsigned char *p_out, int p_o,
                                                          const unsigned char *p_text, int p_len, int p_marked,
                                                          ST_HOLES *p_holes)
{
    if (p_marked)
        return convloop(p_out, p_o, p_text, p_len, p_marked, p_holes, g_opts.utf8);
    return g_opts.utf8 ? convloop(p_out, p_o, p_text, p_len, p_marked, p_holes, 1)
                       : convloop(p_out, p_o, p_text, p_len, p_marked, p_holes, 0);
}

int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, 0, p_text, p_len, 0, nullptr);
}

int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, 0, p_text, p_len, 1, nullptr);
}

/* convafter's two pairs of loops, each pair a function of its own: with
 * all four in one, the compiler stops putting the pieces' copies inline */
static __attribute__((noinline)) int convdrawing(unsigned char *p_out, int p_o, const unsigned char *p_text,
                                                 int p_len, int p_marked)
{
    return p_marked ? convtext(p_out, p_o, p_text, p_len, 1, nullptr)
                    : convtext(p_out, p_o, p_text, p_len, 0, nullptr);
}

static __attribute__((noinline)) int convholing(unsigned char *p_out, int p_o, const unsigned char *p_text,
                                                int p_len, int p_marked, ST_HOLES *p_h)
{
    return p_marked ? convtext(p_out, p_o, p_text, p_len, 1, p_h) : convtext(p_out, p_o, p_text, p_len, 0, p_h);
}

int convafter(unsigned char *p_out, int p_o, const unsigned char *p_text, int p_len, int p_marked,
              ST_HOLES *p_h)
{
    if (p_h != nullptr)
        return convholing(p_out, p_o, p_text, p_len, p_marked, p_h);
    return convdrawing(p_out, p_o, p_text, p_len, p_marked);
}
