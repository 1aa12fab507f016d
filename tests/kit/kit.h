/*
 * In-process helpers shared by the tests and the fuzz targets: the
 * settings reset, byte literals, entries built by hand, memory files,
 * captured descriptors, the dictionary loader over them, the filter run
 * on a file and random test data.  A failure of the machinery itself
 * aborts: no check may pass because it could not run.
 */
#ifndef SORVIK_TESTS_KIT_H
#define SORVIK_TESTS_KIT_H

#include "common/common.h"
#include "dict/dict.h"
#include "model/model.h"

#include <stdint.h>

#include <string>
#include <vector>

/* A literal's bytes, NUL bytes included. */
#define BYTES(lit) std::string(lit, sizeof(lit) - 1)

/* Settings as the driver leaves them with no option given. */
void resetopts(void);
/* The default settings with the filter's of p_set: html, bold, ruby, title,
 * and -U for the UTF-8 character rule. */
void setopts(const ST_MODELSET *p_set);

/* Test data from splitmix64, apart from the filter's own generator:
 * seedtestrand starts a sequence, nextrand gives its next number, below
 * one from 0 to p_n - 1. */
void seedtestrand(uint64_t p_seed);
uint64_t nextrand(void);
unsigned below(unsigned p_n);
/* randkey: p_min .. p_max bytes drawn from p_alpha, the length first. */
std::string randkey(const char *p_alpha, int p_min, int p_max);

/* A file held in memory; path opens it afresh (for loaddict, openstream). */
struct ST_MEMFILE {
    int fd;
    char path[64];
};
void memfile(ST_MEMFILE *p_f, const std::string &p_data);
void memfileclose(ST_MEMFILE *p_f);

/* Descriptor p_fd (1 or 2) redirected into a memory file meanwhile. */
struct ST_CAPTURE {
    int fd;    /* the descriptor captured */
    int saved; /* its original, restored by captureend */
    int mem;   /* the memory file receiving the bytes */
};
void capturebegin(ST_CAPTURE *p_c, int p_fd);
/* Restores the descriptor and gives every byte written to it. */
std::string captureend(ST_CAPTURE *p_c);

/* Writes p_bytes to a new temporary file and gives its path; the caller
 * removes it. */
std::string writetemp(const std::string &p_bytes);

/* loaddict on p_path with the current settings, what it writes to
 * standard error put in *p_err (dropped when p_err is null). */
ST_DICT *loadcaptured(const char *p_path, std::string *p_err);

/* Loads the dictionary file content p_file with the default settings,
 * from a memory file; messages as for loadcaptured.  Null as loaddict
 * gives it. */
ST_DICT *loadtemp(const std::string &p_file, std::string *p_err = nullptr);

/* Filters the file p_path with filterstream and the current settings on
 * p_threads conversion threads (1: the one-thread filter), the generator
 * seeded with p_seed; gives standard output, or a line saying what failed,
 * and sets *p_after to the generator's state after. */
std::string filterfile(const std::string &p_path, int p_threads, uint32_t p_seed, uint32_t *p_after);

/* Filters p_path with the current settings on one thread and then, with
 * blocks of p_area bytes of reads (setblockarea), on p_threads threads,
 * both from the seed p_seed: "" when the two give the same bytes and leave
 * the generator in the same state, else what differs.  The one-thread
 * output is put in *p_one. */
std::string threadsdiffer(const std::string &p_path, int p_area, int p_threads, uint32_t p_seed,
                          std::string *p_one);

/* Fills p_e as the loader would for key p_key and
 * replacement p_repl, without annotation, in dictionary p_dict; the texts
 * are copied into a block of their own that is never freed. */
void fillentry(ST_ENTRY *p_e, ST_DICT *p_dict, const std::string &p_key, const std::string &p_repl);

/* The entry p_e as a record of the model. */
ST_MODELENTRY modelentry(const ST_ENTRY *p_e);
/* p_dict's entries, in its order, as a model dictionary, indexed. */
void modeldictof(ST_MODELDICT *p_m, const ST_DICT *p_dict);

/* A dictionary of the keys p_keys with the replacements p_repls (one
 * each), sorted and indexed as the loader leaves it and made the active
 * one, and its model in *p_m.  Never null: a failure ends the test run. */
ST_DICT *activedict(const std::vector<std::string> &p_keys, const std::vector<std::string> &p_repls,
                    ST_MODELDICT *p_m);

#endif
