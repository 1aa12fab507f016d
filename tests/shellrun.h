/*
 * Test support for runs that need a shell around the filter: closed or
 * redirected standard descriptors, pipes, FIFOs, resource limits.
 */
#ifndef SORVIK_TESTS_SHELLRUN_H
#define SORVIK_TESTS_SHELLRUN_H

#include "harness.h"

#include <string>
#include <vector>

/*
 * runshell: writes p_files into a fresh scratch folder and runs p_script
 * there with bash, in the environment childenv gives for p_env ("@" in
 * a value standing for that folder) with $BIN naming the built binary.
 * Gives the script's standard output, standard error and exit status.
 */
ST_RUN runshell(const std::string &p_script, const std::vector<ST_FILE> &p_files,
                const std::vector<std::string> &p_env = {});

#endif
