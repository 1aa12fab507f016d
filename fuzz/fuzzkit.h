/*
 * Support shared by the fuzz targets: files and captured descriptors kept
 * in memory, and a small reference model of the filter (the text-stream
 * translation, the dictionary reader, the longest match) that the targets
 * check the real code against.  Written for clarity, not speed; it never
 * calls the code it checks.
 */
#ifndef SORVIK_FUZZ_FUZZKIT_H
#define SORVIK_FUZZ_FUZZKIT_H

#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* A file held in memory; path opens it afresh (for loaddict, openstream). */
struct ST_MEMFILE {
    int fd;
    char path[64];
};

/* Creates a memory file holding p_data.  Aborts when it cannot. */
void memfile(ST_MEMFILE *p_f, const std::string &p_data);
void memfileclose(ST_MEMFILE *p_f);

/* Descriptor p_fd (1 or 2) redirected into a memory file meanwhile. */
struct ST_CAPTURE {
    int fd;    /* the descriptor captured */
    int saved; /* its original, restored by captureend */
    int mem;   /* the memory file receiving the bytes */
};
void capturebegin(ST_CAPTURE *p_c, int p_fd);
/* Restores the descriptor and returns every byte written to it. */
std::string captureend(ST_CAPTURE *p_c);

/* Reports a broken property with the input's size and aborts. */
[[noreturn]] void fuzzfail(const char *p_what);

/* Settings as the driver leaves them with no option given. */
void resetopts(void);

/* Loads the dictionary file content p_file with the current settings,
 * its messages discarded, and indexes it.  Aborts when loading fails. */
ST_DICT *loadquiet(const std::string &p_file);

/* Filters p_stream as an input file with filterstream and the current
 * settings, the generator seeded with p_seed; returns standard output.
 * Aborts when the filter reports a failure. */
std::string runfilter(const std::string &p_stream, uint32_t p_seed);

/*
 * The filter frees nothing: the end of the process releases it all.  A
 * fuzz target runs it once per input, so every allocation the filter's
 * code makes (malloc, calloc, realloc, aligned_alloc, strdup, routed here
 * by the linker's --wrap) between corebegin and corerelease is recorded,
 * and corerelease frees what is still held: dictionaries, texts, index.
 */
void corebegin(void);
void corerelease(void);

/* ---- the reference model ---- */

/* Bytes a text stream delivers: CR LF as one newline, nothing from 0x1A on. */
std::string reftranslate(const std::string &p_raw);
/* The reads a line reader with room for p_max bytes makes of p_text (already
 * translated): each ends after a newline or when it holds p_max bytes. */
std::vector<std::string> refreads(const std::string &p_text, size_t p_max);
/* Every newline as CR LF, as standard output and standard error write it. */
std::string refcrlf(const std::string &p_text);

struct ST_REFENTRY {
    std::string key;
    std::string repl;
    int hasannot; /* 1 when the line had a second tab */
    std::string annot;
};

/* What loading p_file with the maximum-entries setting p_maxent gives:
 * the entries in file order and the messages written for malformed lines. */
void refload(const std::string &p_file, long p_maxent, std::vector<ST_REFENTRY> *p_ents,
             std::string *p_err);

/* Compares a loaded entry with a reference one, all fields; 1 when equal. */
int sameentry(const ST_DICT *p_dict, const ST_ENTRY *p_e, const ST_REFENTRY *p_r);

/* 1 when p_dict's keys are in cmpkey order. */
int keysorted(const ST_DICT *p_dict);

/* A sorted dictionary with its runs of identical keys listed by first
 * byte (the last index of each), found by looking at every entry, not
 * from the dictionary's own index. */
struct ST_REFDICT {
    const ST_DICT *dict;
    std::vector<int> byfirst[256];
    std::vector<int> runfirst; /* per entry: first index of its run of identical keys */
    std::vector<int> runlast;  /* per entry: last index of that run */
};
void refindex(ST_REFDICT *p_r, const ST_DICT *p_dict);

/*
 * The run of entries holding the longest key that the p_len bytes at
 * p_text begin with: its first and last index, or -1 in *p_last when no
 * key matches.  Found by trying every entry with the text's first byte.
 */
void reflongest(const ST_REFDICT *p_r, const unsigned char *p_text, int p_len, int *p_first,
                int *p_last);

/* The filter's random draw, kept apart from the real generator. */
struct ST_REFRAND {
    uint32_t state;
};
int refdraw(ST_REFRAND *p_r);

/* The entry the search must return at p_text, drawing from p_r as it does;
 * null when no key matches. */
const ST_ENTRY *refsearch(const ST_REFDICT *p_r, const unsigned char *p_text, int p_len,
                          ST_REFRAND *p_rand);

/* Markup settings for the reference converter. */
struct ST_REFMARK {
    int bold;
    int ruby;  /* 0, 1 (-r), 2 (-R) */
    int title; /* 0, 1, 2 */
};

/* The converted text of p_text: plain with p_mark null, else marked up as
 * p_mark says. */
std::string refconvert(const ST_REFDICT *p_r, const std::string &p_text, const ST_REFMARK *p_mark,
                       ST_REFRAND *p_rand);

/* What the plain filter writes for the raw stream p_raw with sorted
 * dictionary p_dict, drawing from p_r: reads of 16383 bytes, converted one
 * by one, every newline as CR LF. */
std::string refplain(const ST_REFDICT *p_r, const std::string &p_raw, ST_REFRAND *p_rand);

/* What the HTML filter writes for the raw stream p_raw: each read cut at
 * region delimiters, segments converted by the mode of their region,
 * every newline as CR LF. */
std::string refhtml(const ST_REFDICT *p_r, const std::string &p_raw, const ST_REFMARK *p_mark,
                    ST_REFRAND *p_rand);

/* ---- dictionaries made from fuzz input ---- */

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
 * dictionary kind, the key length, the repetition bit and the annotation
 * bit; byte 1 the seed; the rest is dictionary part, 0xFF, stream. */
struct ST_FUZZIN {
    int kind;           /* DICT_... */
    uint32_t seed;      /* seed of every run */
    int repeated;       /* 1 when the stream was repeated past one read */
    std::string dict;   /* the dictionary file built from the input */
    std::string stream; /* the bytes read by the filter */
};

/* Splits p_data into *p_in.  0, or -1 for an input too short to use. */
int splitinput(const uint8_t *p_data, size_t p_size, ST_FUZZIN *p_in);

#endif
