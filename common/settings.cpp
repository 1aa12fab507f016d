/*
 * The process-wide settings: what a run starts with, and the record the
 * driver writes while it reads the arguments, and the threads a table
 * build may use.
 */
#include "common/common.h"

#include <sched.h>

const ST_OPTS g_optsdefault = {0, 0, 0, 0, 0, 0, -1, 0, 0};

ST_OPTS g_opts = g_optsdefault;

int machinecores(void)
{
    int n = 1;
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
#endif
    return n < 1 ? 1 : n;
}

int tablethreads(void)
{
    if (g_opts.threads > 0)
        return g_opts.threads < TABLE_THREADS ? g_opts.threads : (int)TABLE_THREADS;
    int n = machinecores();
    return n < TABLE_THREADS ? n : (int)TABLE_THREADS;
}
