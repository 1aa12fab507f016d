/*
 * Test support: runs the built sorvik binary with arguments, environment,
 * standard input and files in a scratch folder, and gives back exactly
 * the bytes it wrote and its exit status.  Brings in the in-process kit
 * and the reference model, which every test may use.
 */
#ifndef SORVIK_TESTS_HARNESS_H
#define SORVIK_TESTS_HARNESS_H

#include "kit/kit.h"
#include "model/model.h"

#include <string>
#include <utility>
#include <vector>

struct ST_RUN {
    std::string out;  /* standard output, byte for byte */
    std::string err;  /* standard error, byte for byte */
    int status;       /* exit status, or 128 + signal number */
};

struct ST_FILE {
    std::string name;  /* relative to the scratch folder */
    std::string bytes;
};

/*
 * runsorvik: makes a fresh scratch folder, writes p_files into it, and runs
 * the binary there with p_args.  The dictionary variables SORVIK, WENDLE,
 * TOLVA and GAMMET are removed from the environment, then p_env
 * ("NAME=value", where "@" in the value stands for the scratch folder) is
 * added.  "@" in an argument also stands for the scratch folder.
 */
ST_RUN runsorvik(const std::vector<std::string> &p_args, const std::string &p_stdin,
                 const std::vector<ST_FILE> &p_files = {},
                 const std::vector<std::string> &p_env = {});

/* The environment of every run: this process's without the dictionary
 * variables, then p_env with "@" in a value read as p_dir. */
std::vector<std::string> childenv(const std::vector<std::string> &p_env, const std::string &p_dir);

/* Runs the binary with its standard output on p_outpath (for /dev/full). */
ST_RUN runsorvikto(const std::vector<std::string> &p_args, const std::string &p_stdin,
                   const std::vector<ST_FILE> &p_files, const std::string &p_outpath);

/* Runs the binary with its standard output a pipe that nobody reads. */
ST_RUN runsorvikbroken(const std::vector<std::string> &p_args, const std::string &p_stdin,
                       const std::vector<ST_FILE> &p_files);

/* Runs the binary with its standard input redirected from p_inname, one
 * of p_files (a regular file, not a pipe). */
ST_RUN runsorvikfrom(const std::vector<std::string> &p_args, const std::string &p_inname,
                     const std::vector<ST_FILE> &p_files);

/* Runs the program p_bin as runsorvik runs sorvik, with no standard input. */
ST_RUN runprogram(const std::string &p_bin, const std::vector<std::string> &p_args,
                  const std::vector<ST_FILE> &p_files);

#endif
