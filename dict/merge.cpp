/*
 * Joins several loaded dictionaries into one sorted dictionary.  The
 * merged one owns only its entry array; the texts stay with the sources.
 */
#include "dict/dict.h"
#include "common/common.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static char s_mergename[] = "ST_DICT *mergedict(ST_DICT *p_dict_tbl[], int p_dict_cnt)";

ST_DICT *mergedict(ST_DICT *p_dict_tbl[], int p_dict_cnt)
{
    size_t total = 0;
    for (int i = 0; i < p_dict_cnt; i++)
        total += (size_t)p_dict_tbl[i]->count;
    if (total > INT32_MAX) {
        errno = ENOMEM;
        errperror("malloc");
        return nullptr;
    }
    ST_DICT *d = newdict(total);
    if (d == nullptr) {
        errperror("malloc");
        return nullptr;
    }
    d->name = s_mergename;
    size_t n = 0;
    for (int i = 0; i < p_dict_cnt; i++) {
        memcpy(d->entries + n, p_dict_tbl[i]->entries, (size_t)p_dict_tbl[i]->count * sizeof(ST_ENTRY));
        n += (size_t)p_dict_tbl[i]->count;
    }
    d->count = (int32_t)total;
    if (total != 0)
        (void)sortentries(d->entries, (long)total);
    return d;
}
