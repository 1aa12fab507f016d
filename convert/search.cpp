/*
 * The longest-match search: the trie walk or the binary searches, then
 * the draw among the longest key's run.  Nothing is allocated and the
 * text is read no further than its terminating NUL.
 */
#include "convert/search.h"
#include "convert/convert.h"

ST_ENTRY *searchref(ST_DICT *p_dict, const unsigned char *p_text, int p_len)
{
    int32_t last = bsearchrun(p_dict, p_text, p_len);
    return last < 0 ? nullptr : pickrun(p_dict->entries, last);
}

/*
 * How it works: a dictionary with a trie (see trie.h) is searched by
 * walking it; any other by the binary searches.  Both lead to the last
 * entry of the longest key's run: that entry's rank is the run's length
 * k, one number R is drawn when k > 1, and the entry R mod k before the
 * last is the answer.
 */
ST_ENTRY *searchdict(ST_DICT *p_dict, const unsigned char *p_text, int p_len)
{
    int keylen;
    int32_t last = findrun(p_dict, p_text, p_len, &keylen);
    return last < 0 ? nullptr : pickrun(p_dict->entries, last);
}
