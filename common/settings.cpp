/*
 * The process-wide settings: what a run starts with, and the record the
 * driver writes while it reads the arguments.
 */
#include "common/common.h"

const ST_OPTS g_optsdefault = {0, 0, 0, 0, 0, 0, -1, 0};

ST_OPTS g_opts = g_optsdefault;
