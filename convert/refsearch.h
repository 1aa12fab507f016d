/*
 * The binary searches (refsearch.cpp) that the trie walk must always
 * agree with.  For convert/ alone.
 */
#ifndef SORVIK_CONVERT_REFSEARCH_H
#define SORVIK_CONVERT_REFSEARCH_H

#include "dict/dict.h"

#include <stdint.h>

/* refrun: the last entry of the longest key's run by the binary searches,
 * or -1. */
int32_t refrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len);

#endif
