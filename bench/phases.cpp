/*
 * Times the phases of a dictionary load: reading the file, parsing it
 * into entries, sorting the keys, and building the lookup index (trie
 * included), then the whole load as the filter does it.
 *   sorvik_phases DICT [RUNS]      (bench/run.sh; the best run counts)
 */
#include "common/common.h"
#include "convert/convert.h"
#include "dict/dict.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { PHASES = 5 };

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    static const char *const name[PHASES] = {"read", "read+parse", "sort", "index", "whole"};
    if (argc < 2) {
        fprintf(stderr, "usage: sorvik_phases DICT [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    double best[PHASES];
    for (int r = 0; r < (runs < 1 ? 1 : runs); r++) {
        double t[PHASES];
        g_opts = g_optsdefault;
        double t0 = now();
        size_t len;
        int failed;
        unsigned char *b = readwhole(argv[1], &len, &failed);
        if (b == nullptr)
            return 1;
        free(b);
        t[0] = now() - t0;

        /* a presorted load reads and parses, the entries in file order;
         * then they are sorted as a load of one thread sorts them */
        g_opts.presorted = 1;
        t0 = now();
        ST_DICT *d = loaddict(argv[1]);
        if (d == nullptr)
            return 1;
        t[1] = now() - t0;
        t0 = now();
        if (d->count >= 2) {
            void *scratch = malloc(sortroom(d->count));
            if (scratch == nullptr)
                return 1;
            sortwith(d->entries, d->count, scratch);
            free(scratch);
        }
        t[2] = now() - t0;

        /* the index of a sorted load */
        g_opts.presorted = 0;
        ST_DICT *s = loaddict(argv[1]);
        if (s == nullptr)
            return 1;
        t0 = now();
        indexdict(s);
        t[3] = now() - t0;

        t0 = now();
        ST_DICT *w = loaddict(argv[1]);
        if (w == nullptr)
            return 1;
        indexdict(w);
        t[4] = now() - t0;
        for (int i = 0; i < PHASES; i++)
            if (r == 0 || t[i] < best[i])
                best[i] = t[i];
    }
    for (int i = 0; i < PHASES; i++)
        printf("%s %.4f\n", name[i], best[i]);
    return 0;
}
