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
    PC_RUBYOPEN,  /* before the replacement, when ruby is on */
    PC_TIPOPEN,   /* starts the tooltip; the annotation follows */
    PC_KEYOPEN,   /* around the key inside the tooltip (title 2) */
    PC_KEYCLOSE,
    PC_TIPEND,    /* ends the tooltip's attribute */
    PC_BOLDOPEN,
    PC_BOLDCLOSE,
    PC_TIPCLOSE,
    PC_RUBYMID,   /* between the replacement and the key it replaced */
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

/* Puts out p_e's replacement in the markup of the ruby, title and bold
 * settings.  0, or -1 after the "write" message. */
static int putmarked(unsigned char *p_out, int *p_o, const ST_ENTRY *p_e)
{
    int tip = g_opts.title != 0 && p_e->annot != nullptr;

    if (g_opts.ruby && putpiece(p_out, p_o, PC_RUBYOPEN) < 0)
        return -1;
    if (tip) {
        if (putpiece(p_out, p_o, PC_TIPOPEN) < 0 ||
            putout(p_out, p_o, p_e->annot, p_e->annotlen) < 0)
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
    if (putout(p_out, p_o, p_e->repl, p_e->repllen) < 0)
        return -1;
    if (g_opts.bold && putpiece(p_out, p_o, PC_BOLDCLOSE) < 0)
        return -1;
    if (tip && putpiece(p_out, p_o, PC_TIPCLOSE) < 0)
        return -1;
    if (g_opts.ruby &&
        (putpiece(p_out, p_o, PC_RUBYMID) < 0 ||
         putout(p_out, p_o, p_e->key, p_e->keylen) < 0 ||
         putpiece(p_out, p_o, PC_RUBYCLOSE) < 0))
        return -1;
    return 0;
}

/* ---- the conversion loop ---- */

/*
 * The first position from p_i on (or p_len) where p_skip, a dictionary's
 * skip table, lets a key begin; the characters stepped over are whole
 * ones.
 */
static int skipahead(const unsigned char *p_skip, const unsigned char *p_text, int p_i, int p_len)
{
    int i = p_i;
    for (;;) {
        i = asciistride(p_skip, p_text, i, p_len);
        if (i >= p_len || p_skip[p_text[i]] == 0)
            return i;
        /* 2 marks a byte that may begin a longer character: how long
         * depends on the bytes after it */
        i += p_skip[p_text[i]] == 1 ? 1 : charlen(p_text + i, p_len - i);
    }
}

/*
 * The loop both converters share: unchanged runs are put out whole, and
 * each replacement goes out bare or, with p_marked, in the markup the
 * settings ask for (a word that stays itself never gets any).
 */
static int convtext(unsigned char *p_out, const unsigned char *p_text, int p_len, int p_marked)
{
    const unsigned char *skip = g_active->skip;
    int i = 0;
    int o = 0;
    int copied = 0; /* where the bytes copied unchanged but not yet put out begin */
    for (;;) {
        i = skipahead(skip, p_text, i, p_len);
        if (i >= p_len)
            break;
        ST_ENTRY *e = searchdict(g_active, p_text + i, p_len - i);
        if (e == nullptr) {
            /* a lead byte takes its trail bytes along, as far as the text goes */
            i += charlen(p_text + i, p_len - i);
            continue;
        }
        if (i > copied && putout(p_out, &o, p_text + copied, i - copied) < 0)
            return -1;
        if (p_marked && !(e->repllen == e->keylen && memcmp(e->repl, e->key, (size_t)e->keylen) == 0)) {
            if (putmarked(p_out, &o, e) < 0)
                return -1;
        } else if (putout(p_out, &o, e->repl, e->repllen) < 0) {
            return -1;
        }
        i += e->keylen;
        copied = i;
    }
    if (i > copied && putout(p_out, &o, p_text + copied, i - copied) < 0)
        return -1;
    return o;
}

int convplain(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 0);
}

int convmarkup(unsigned char *p_out, const unsigned char *p_text, int p_len)
{
    return convtext(p_out, p_text, p_len, 1);
}
