/*
 * Support shared by the fuzz targets: running the filter's code on one
 * input (fuzzkit.cpp), recording and freeing what it allocates
 * (allocs.cpp), and shaping raw fuzz input into a dictionary and a stream
 * (shape.cpp).  The targets check the code against the reference model.
 */
#ifndef SORVIK_FUZZ_FUZZKIT_H
#define SORVIK_FUZZ_FUZZKIT_H

#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "kit/kit.h"
#include "model/model.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

/* ---- running the code (fuzzkit.cpp) ---- */

/* Reports a broken property and aborts. */
[[noreturn]] void fuzzfail(const char *p_what);

/* Filters p_stream as an input file with filterstream and the current
 * settings, the generator seeded with p_seed; gives standard output.
 * Aborts when the filter reports a failure. */
std::string runfilter(const std::string &p_stream, uint32_t p_seed);

/* runfilter through the block converter on three threads, with blocks of
 * a few reads (their size taken from p_seed). */
std::string runblocks(const std::string &p_stream, uint32_t p_seed);

/* Compares a loaded entry of p_dict with a model one, all fields and the
 * loader's own ones; 1 when equal. */
int sameentry(const ST_DICT *p_dict, const ST_ENTRY *p_e, const ST_MODELENTRY *p_m);

/* 1 when p_dict's keys are in cmpkey order. */
int keysorted(const ST_DICT *p_dict);

/* ---- allocations of the filter's code (allocs.cpp) ---- */

/*
 * The filter frees nothing: the end of the process releases it all.  A
 * fuzz target runs it once per input, so every allocation the filter's
 * code makes (malloc, calloc, realloc, aligned_alloc, strdup, routed here
 * by the linker's --wrap) between corebegin and corerelease is recorded,
 * and corerelease frees what is still held: dictionaries, texts, index.
 */
void corebegin(void);
void corerelease(void);

/* ---- dictionaries and streams made from fuzz input (shape.cpp) ---- */

enum {
    DICT_GIVEN,    /* the dictionary part as it is */
    DICT_EMPTY,    /* no entry at all */
    DICT_SAMEKEYS, /* the keys of the dictionary part, each replaced by itself */
    DICT_TEXTKEYS, /* p_keylen-byte pieces of the stream's lines, each replaced by itself */
};

/* The dictionary file of kind p_kind; identity lines (1000 at most) get
 * an annotation when p_annot is 1. */
std::string makedict(int p_kind, const std::string &p_part, const std::string &p_stream,
                     size_t p_keylen, int p_annot);

/* One input of fuzz_plain or fuzz_html, taken apart: byte 0 gives the
 * dictionary kind, the key length, the repetition bit, the annotation
 * bit and the UTF-8 bit; byte 1 the seed; the rest is dictionary part,
 * 0xFF, stream. */
struct ST_FUZZIN {
    int kind;           /* DICT_... */
    uint32_t seed;      /* seed of every run */
    int repeated;       /* 1 when the stream was repeated past one read */
    int chars;          /* CHARS_UTF8 for a -U run, else CHARS_SJIS */
    std::string dict;   /* the dictionary file built from the input */
    std::string stream; /* the bytes read by the filter */
};

/* Splits p_data into *p_in.  0, or -1 for an input too short to use. */
int splitinput(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in);

/*
 * fuzzbegin: splits p_data as splitinput does, then, with the default
 * settings (but -U as the input asks) and allocations recorded, loads
 * and indexes the dictionary,
 * makes it the active one and puts it in *p_model.  0, or -1 for an
 * input too short to use (nothing begun).  fuzzend undoes it all.
 */
int fuzzbegin(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in, ST_MODELDICT *p_model);
void fuzzend(void);

#endif
