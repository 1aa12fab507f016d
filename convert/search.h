/*
 * The search's parts for the converters' loop: the longest key's run by
 * whichever index a dictionary has, and the draw among the run.  Inline,
 * as the converters search at nearly every character.  For convert/
 * alone.
 */
#ifndef SORVIK_CONVERT_SEARCH_H
#define SORVIK_CONVERT_SEARCH_H

#include "common/common.h"
#include "convert/refsearch.h"
#include "convert/trie.h"

#include <stdint.h>

/*
 * findrun: the last entry of the longest key's run, by whichever index
 * p_dict has, with the key's length in *p_keylen; -1 (and 0) when no key
 * matches.  Inline, as the converters search at nearly every character.
 */
inline int32_t findrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len, int *p_keylen)
{
    const ST_TRIE *t = p_dict->trie;
    if (t != nullptr) /* the walk needs no length: it stops at the text's NUL */
        return triewalk(t, p_dict->entries, p_text, p_keylen, g_opts.utf8);
    int32_t last = bsearchrun(p_dict, p_text, p_len);
    *p_keylen = last < 0 ? 0 : p_dict->entries[last].keylen;
    return last;
}

/* pickrun: the entry chosen from the run ending at p_last: the one R mod
 * k before it, R drawn only when the run holds k > 1 entries. */
inline ST_ENTRY *pickrun(ST_ENTRY *p_e, int32_t p_last)
{
    int k = p_e[p_last].duprank;
    if (k == 1)
        return &p_e[p_last];
    return &p_e[p_last - drawrand() % k];
}

#endif
