/*
 * Times the phases of a dictionary load: reading and parsing the file,
 * sorting the entries, and building the lookup index (trie included).
 * Run by bench/run.sh:  sorvik_phases DICT [RUNS]; the best run counts.
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: sorvik_phases DICT [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    if (runs < 1)
        runs = 1;
    double best[3] = {0, 0, 0};
    double bestall = 0;
    for (int r = 0; r < runs; r++) {
        /* the phases one after another: a presorted load only reads and
         * parses, then the sort and the index run on its entries */
        g_opts = g_optsdefault;
        g_opts.presorted = 1;
        double t0 = now();
        ST_DICT *d = loaddict(argv[1]);
        if (d == nullptr)
            return 1;
        double t1 = now();
        sortentries(d->entries, d->count);
        double t2 = now();
        indexdict(d);
        double t3 = now();
        /* the whole load as the filter does it */
        g_opts.presorted = 0;
        double t4 = now();
        ST_DICT *w = loaddict(argv[1]);
        if (w == nullptr)
            return 1;
        indexdict(w);
        double t5 = now();
        double t[3] = {t1 - t0, t2 - t1, t3 - t2};
        for (int i = 0; i < 3; i++)
            if (r == 0 || t[i] < best[i])
                best[i] = t[i];
        if (r == 0 || t5 - t4 < bestall)
            bestall = t5 - t4;
    }
    printf("read+parse %.4f\nsort %.4f\nindex %.4f\nwhole %.4f\n", best[0], best[1], best[2], bestall);
    return 0;
}
