/*
 * The binary searches (refsearch.cpp) that the trie walk must always
 * agree with.  For convert/ alone.
 */
#ifndef SORVIK_CONVERT_REFSEARCH_H
#define SORVIK_CONVERT_REFSEARCH_H

#include "dict/dict.h"

#include <stdint.h>

/* bsearchrun: the last entry of the longest key's run, found by the
 * binary searches over the sorted entries (the reference the trie walk
 * is checked against), or -1. */
int32_t bsearchrun(ST_DICT *p_dict, const unsigned char *p_text, int p_len);

#endif
