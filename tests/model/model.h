/*
 * The reference model: the filter's rules stated as plainly as they can
 * be (the text-stream rules, the character rule, the encoding check, the
 * dictionary reader, the longest match with its seeded draws, the
 * marked-up converter and the HTML filter).  Tests and fuzz targets check the real code against
 * it.  Written for clarity, not speed; it never calls the code it checks.
 */
#ifndef SORVIK_TESTS_MODEL_H
#define SORVIK_TESTS_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

enum {
    MODEL_TEXTREAD = 16383, /* bytes of one read of an input stream at most */
    MODEL_DICTREAD = 1023,  /* bytes of one read of a dictionary file at most */
};

/* Character rules: how many bytes a character takes. */
enum {
    CHARS_SJIS = 0, /* a lead byte (0x81-0x9F, 0xE0-0xFC) takes the next byte along */
    CHARS_UTF8 = 1, /* the -U run: UTF-8 characters, text read and written as it is */
};

/* Settings of a model run: plain data, one field per setting. */
struct ST_MODELSET {
    int chars; /* CHARS_... */
    int html;  /* 0 plain filter, 1 HTML filter */
    int bold;  /* 0 / 1: replacements of body text in <b> */
    int ruby;  /* 0 off, 1 ruby carrying the key, 2 the key under its replacement */
    int title; /* 0 off, 1 tooltip, 2 tooltip with the key */
};

/* The settings with no option given. */
extern const ST_MODELSET MODEL_DEFAULTS;

/* ---- text streams and characters ---- */

/* Bytes a text stream delivers: CR LF as one newline, a lone CR kept,
 * nothing from 0x1A on. */
std::string modeltext(const std::string &p_raw);
/* The reads a line reader with room for p_max bytes makes of p_text
 * (already delivered): each ends after a newline or when it holds p_max. */
std::vector<std::string> modelreads(const std::string &p_text, size_t p_max);
/* Every newline as CR LF, as standard output and standard error write it. */
std::string modelcrlf(const std::string &p_text);
/* What an input text stream of the run p_set delivers of p_raw: as
 * modeltext says, or every byte as it is in a UTF-8 run. */
std::string modelinput(const ST_MODELSET *p_set, const std::string &p_raw);
/* What the writes of the run p_set make of p_text: as modelcrlf says, or
 * every byte as it is in a UTF-8 run. */
std::string modeloutput(const ST_MODELSET *p_set, const std::string &p_text);

/* 1 when p_c begins a character of more than one byte under p_set's rule. */
int modelmulti(const ST_MODELSET *p_set, unsigned char p_c);
/* Bytes of the character at p_at of p_text (at least 1), cut short by the
 * end of the text. */
size_t modelcharlen(const ST_MODELSET *p_set, const std::string &p_text, size_t p_at);

/*
 * The encoding check of a file whose bytes are p_file: 1 when a run of
 * p_set reports it.  The window is the first 65536 bytes, cut at a 0x1A
 * with p_stop1a; its bytes 0x80 and above are counted, and those of them
 * that lie in well-formed UTF-8 sequences whole inside the window.  With
 * fewer than 64 there is no verdict; else a Shift_JIS run reports 90% or
 * more in sequences, a UTF-8 run under half.
 */
int modelencwrong(const ST_MODELSET *p_set, const std::string &p_file, int p_stop1a);

/* ---- the random draw ---- */

struct ST_MODELRAND {
    uint32_t state;
};
/* Advances the state and gives a number from 0 to 32767. */
int modeldraw(ST_MODELRAND *p_r);

/* ---- dictionaries ---- */

struct ST_MODELENTRY {
    std::string key;
    std::string repl;
    int hasannot; /* 1 when the line had a second tab */
    std::string annot;
};

/* What loading p_file with the maximum-entries setting p_maxent gives:
 * the entries in file order and the messages written for malformed lines. */
void modelload(const std::string &p_file, long p_maxent, std::vector<ST_MODELENTRY> *p_ents,
               std::string *p_err);

/*
 * The comb sort as its rule reads, over (key, tag) pairs compared by key
 * bytes, unsigned, up to a NUL: the gap starts at the count and shrinks
 * by 1.3 each pass (gap * 10 + 3) / 13, never below 1, 9 and 10 becoming
 * 11; a pair is exchanged with the one a gap later when its key is
 * greater; passes go on until one at gap 1 exchanges nothing.  With
 * p_literaltail 0 the passes at gap 1 are replaced by one stable sort
 * (what passes of exchanges on "greater" reach).  Gives the number of
 * passes made at gap 1 (1 for the stable sort).
 */
long modelcombsort(std::vector<std::pair<std::string, int>> *p_v, int p_literaltail);

/* A dictionary: its entries in the order searched (identical keys side by
 * side, as sorting leaves them) and what modelindex finds in them. */
struct ST_MODELDICT {
    std::vector<ST_MODELENTRY> ents;
    std::vector<int> byfirst[256]; /* per first byte: the last index of each run of identical keys */
    std::vector<int> runfirst;     /* per entry: first index of its run */
    std::vector<int> runlast;      /* per entry: last index of its run */
};
/* Fills p_d's tables from its entries. */
void modelindex(ST_MODELDICT *p_d);
/* The entries of the dictionary file p_file, in file order, as *p_d,
 * indexed: for files whose keys are distinct or already in order. */
void modelfile(ST_MODELDICT *p_d, const std::string &p_file);

/*
 * The run of entries holding the longest key that p_text begins with at
 * p_at: its first and last index, or -1 in *p_last when no key matches.
 */
void modellongest(const ST_MODELDICT *p_d, const std::string &p_text, size_t p_at, int *p_first,
                  int *p_last);
/* The index of the entry the search returns at p_at, or -1: of a run of
 * k > 1 entries, one draw R picks the entry R mod k before the last. */
int modelsearch(const ST_MODELDICT *p_d, const std::string &p_text, size_t p_at, ST_MODELRAND *p_rand);

/* ---- converters and filters ---- */

/* p_text converted: every longest key replaced, in the markup of p_set when
 * p_marked is 1 (a replacement equal to its key is written bare), every
 * other character copied. */
std::string modelconv(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_text,
                      int p_marked, ST_MODELRAND *p_rand);
/* What the plain filter writes for the raw stream p_raw: reads of
 * MODEL_TEXTREAD bytes, converted one by one, written as the run writes. */
std::string modelplain(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                       ST_MODELRAND *p_rand);
/* What the HTML filter writes for the raw stream p_raw: each read cut at
 * region delimiters, segments converted by the mode of their region,
 * written as the run writes. */
std::string modelhtml(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                      ST_MODELRAND *p_rand);
/*
 * Furigana only adds: -1 when p_out is the raw stream p_raw as a run of
 * p_set (ruby 2) reads and writes it (modelinput, then modeloutput) with markup
 * added and nothing else changed, that is, with the core of a key of p_d
 * (the key less the ends it shares with its replacement) here and there
 * in that entry's markup of p_set (an entry replaced by itself gets none).
 * Else the offset in p_out up to which it is so.  Every way of reading
 * p_out so is tried, so a page's own markup that looks like an entry's
 * does not mislead it.
 */
long modeladdsonly(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                   const std::string &p_out);
/* modelhtml or modelplain, as p_set's html setting says. */
std::string modelfilter(const ST_MODELSET *p_set, const ST_MODELDICT *p_d, const std::string &p_raw,
                        ST_MODELRAND *p_rand);

#endif
