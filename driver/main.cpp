/*
 * The entry point: reads the command line, loads and merges the
 * dictionaries, builds the index and filters standard input or each named
 * file to standard output.  Set-up failures end the run at once with
 * status 255; an input that cannot be opened or read, or a file in the
 * other encoding, ends it with 255 after every input is converted.
 */
#include "common/common.h"
#include "common/enccheck.h"
#include "convert/convert.h"
#include "dict/dict.h"
#include "driver/options.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char VERSION[] = "1.21";

enum {
    IN_AREA = 16384,     /* read buffer of every input stream */
    STDOUT_AREA = 32768, /* standard output's area, of which STDOUT_BUF is used */
    STDOUT_BUF = 16384,
    THREADS_DEFAULT_MAX = 8, /* conversion threads without -j, at most */
};

/* The built-in dictionaries: option letter, variable, default path in a
 * Shift_JIS run and in a -U run.  The first row is also the default
 * dictionary. */
struct ST_BUILTIN {
    char letter;
    const char *var;
    const char *path;
    const char *path8;
};

static const ST_BUILTIN s_builtin[] = {
    {'d', "SORVIK", "/usr/share/dict/sorvik.dic", "/usr/share/dict/sorvik.utf8.dic"},
    {'k', "WENDLE", "/usr/share/dict/wendle.dic", "/usr/share/dict/wendle.utf8.dic"},
    {'n', "TOLVA", "/usr/share/dict/tolva.dic", "/usr/share/dict/tolva.utf8.dic"},
    {'o', "GAMMET", "/usr/share/dict/gammet.dic", "/usr/share/dict/gammet.utf8.dic"},
};

/* --help: the usage line, then a line for each option. */
static const char *const s_help[] = {
    "usage: sorvik [option]... [filename]...\n",
    "  -f FILE      load the dictionary FILE\n",
    "  -d -k -n -o  load a built-in dictionary: the file named by SORVIK, WENDLE, TOLVA or GAMMET,"
    " by default /usr/share/dict/sorvik.dic, wendle.dic, tolva.dic, gammet.dic"
    " (sorvik.utf8.dic ... with -U)\n",
    "  -uN          seed the random choice with N; without it the clock seeds it\n",
    "  -N           load at most N entries from each dictionary named after this option;"
    " -0 is no limit\n",
    "  -s           dictionaries named after this option are already in key order\n",
    "  -h           HTML mode: tags left alone, body text converted with the markup asked for\n",
    "  -R -r -t -T -b  HTML markup: furigana (reading over the word), ruby (the word over its"
    " replacement), tooltip, tooltip with the key, bold\n",
    "  -U           UTF-8 text and dictionaries, wherever it stands\n",
    "  -jN          threads for text or HTML pages read from a regular file (default: the cores,"
    " at most 8; -j1: one); the output is the same bytes whatever N\n",
    "  -v           write the version to standard error and stop\n",
    "  --help       write this help to standard output and stop\n",
    "  --version    write the version to standard output and stop\n",
};

static void usage(void)
{
    errmsg("usage: sorvik [option]... [filename]...\n", (const char *)nullptr);
    exit(255);
}

/*
 * getdictpath: the value of the variable p_name when it is set, else a new
 * text "c:" followed by p_default.  Null after the "malloc" message.
 */
static char *getdictpath(const char *p_name, const char *p_default)
{
    char *v = getenv(p_name);
    if (v != nullptr)
        return v;
    size_t n = strlen(p_default);
    char *path = (char *)malloc(n + 3);
    if (path == nullptr) {
        errperror("malloc");
        return nullptr;
    }
    memcpy(path, "c:", 2);
    memcpy(path + 2, p_default, n + 1);
    return path;
}

/* The decimal number at p_s, as strtol reads it, held to 0..INT_MAX. */
static long readnumber(const char *p_s)
{
    long v = strtol(p_s, nullptr, 10);
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < 0)
        v = 0;
    return v;
}

/* Loads the built-in dictionary of row p_b; null after its message. */
static ST_DICT *loadbuiltin(const ST_BUILTIN *p_b)
{
    char *path = getdictpath(p_b->var, g_opts.utf8 ? p_b->path8 : p_b->path);
    if (path == nullptr)
        return nullptr;
    return loaddict(path);
}

/* Conversion threads when -j gives no number: one per core this process
 * may run on (taskset and cgroups' cpusets count), at most
 * THREADS_DEFAULT_MAX. */
static int machinethreads(void)
{
    int n = tablethreads();
    return n < THREADS_DEFAULT_MAX ? n : (int)THREADS_DEFAULT_MAX;
}

static const ST_BUILTIN *findbuiltin(char p_letter)
{
    for (size_t i = 0; i < sizeof s_builtin / sizeof s_builtin[0]; i++)
        if (s_builtin[i].letter == p_letter)
            return &s_builtin[i];
    return nullptr;
}

/*
 * The settings that hold for the whole run wherever they stand, found
 * before any argument is applied (FILEs of -f aside), so that the first
 * message already follows them: -U, and the last well-formed -jN (the
 * dictionaries' loads run on the run's threads).  Gives 1 when "--help"
 * stands among the arguments, 2 for "--version", the first of them if
 * both do; 0 when neither does.
 */
static int prescan(int p_argc, char **p_argv)
{
    int which = 0;
    for (int i = 1; i < p_argc; i++) {
        const char *a = p_argv[i];
        if (a[0] == '-' && a[1] == 'f')
            i++;
        else if (a[0] == '-' && a[1] == 'U')
            g_opts.utf8 = 1;
        else if (a[0] == '-' && a[1] == 'j' && isdigit((unsigned char)a[2]))
            g_opts.threads = (int)readnumber(a + 2);
        else if (which == 0 && strcmp(a, "--help") == 0)
            which = 1;
        else if (which == 0 && strcmp(a, "--version") == 0)
            which = 2;
    }
    return which;
}

/* Writes --help's or --version's text to standard output: 0, or 255
 * after the "write" message. */
static int writelong(int p_which)
{
    if (p_which == 1) {
        for (size_t i = 0; i < sizeof s_help / sizeof s_help[0]; i++)
            if (writeout((const unsigned char *)s_help[i], strlen(s_help[i])) < 0)
                return 255;
    } else {
        static const char head[] = "Sorvik version ";
        if (writeout((const unsigned char *)head, sizeof head - 1) < 0 ||
            writeout((const unsigned char *)VERSION, sizeof VERSION - 1) < 0 ||
            writeout((const unsigned char *)"\n", 1) < 0)
            return 255;
    }
    return flushout() < 0 ? 255 : 0;
}

int main(int argc, char **argv)
{
    /* before anything is opened: no file may become a standard stream */
    if (keepstdfds() < 0)
        return 255;
    int which = prescan(argc, argv);
    if (which != 0)
        return writelong(which);

    /* every letter of every argument could select a dictionary */
    size_t room = 1;
    for (int i = 1; i < argc; i++)
        room += strlen(argv[i]);
    ST_DICT **list = (ST_DICT **)malloc(room * sizeof *list);
    if (list == nullptr) {
        errperror("malloc");
        return 255;
    }
    int ndict = 0;
    int usestdin = 1;

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-') {
            usestdin = 0;
            continue;
        }
        if (a[1] == '\0' || (strchr(OPTION_LETTERS, a[1]) == nullptr && !isdigit((unsigned char)a[1])))
            usage(); /* the switch below handles every letter of the table */
        switch (a[1]) {
        case 'b':
            g_opts.bold = 1;
            break;
        case 'r':
            g_opts.ruby = 1;
            break;
        case 'R':
            g_opts.ruby = 2;
            break;
        case 't':
            g_opts.title = 1;
            break;
        case 'T':
            g_opts.title = 2;
            break;
        case 'h':
            g_opts.html = 1;
            break;
        case 's':
            g_opts.presorted = 1;
            break;
        case 'U':
            break; /* set by prescan before the walk */
        case 'd':
        case 'k':
        case 'n':
        case 'o':
            for (const char *l = a + 1; *l; l++) {
                const ST_BUILTIN *b = findbuiltin(*l);
                if (b == nullptr)
                    usage();
                ST_DICT *d = loadbuiltin(b);
                if (d == nullptr)
                    return 255;
                list[ndict++] = d;
            }
            break;
        case 'f': {
            if (i + 1 >= argc)
                usage();
            ST_DICT *d = loaddict(argv[++i]);
            if (d == nullptr)
                return 255;
            list[ndict++] = d;
            break;
        }
        case 'u':
            if (!isdigit((unsigned char)a[2]))
                usage();
            g_opts.seed = readnumber(a + 2);
            break;
        case 'j':
            if (!isdigit((unsigned char)a[2]))
                usage();
            break; /* set by prescan before the walk */
        case 'v':
            errmsg("Sorvik version ", VERSION, "\n", (const char *)nullptr);
            return 0;
        default:
            if (isdigit((unsigned char)a[1])) {
                g_opts.maxent = (int)readnumber(a + 1);
                break;
            }
            usage();
        }
    }

    if (g_opts.threads == 0)
        g_opts.threads = machinethreads();

    ST_DICT *active;
    if (ndict == 0)
        active = loadbuiltin(&s_builtin[0]);
    else if (ndict == 1)
        active = list[0];
    else
        active = mergedict(list, ndict);
    if (active == nullptr)
        return 255;
    indexdict(active);
    g_active = active;

    unsigned char *inarea = (unsigned char *)malloc(IN_AREA);
    unsigned char *outarea = (unsigned char *)malloc(STDOUT_AREA);
    if (inarea == nullptr || outarea == nullptr) {
        errperror("malloc");
        return 255;
    }
    setoutbuf(outarea, STDOUT_BUF);
    seedrand(g_opts.seed >= 0 ? (uint32_t)g_opts.seed : (uint32_t)time(nullptr));

    /* a failed read ends its stream where it failed: what came before
     * is written, and the run ends with 255 after the other files */
    int status = 0;
    ST_STREAM s;
    ST_ENCCHECK enc;
    if (usestdin) {
        stdinstream(&s, inarea, IN_AREA);
        encbegin(&enc, "standard input");
        s.check = &enc;
        if (filterstream(&s) < 0)
            return 255;
        if (s.err != 0) {
            errno = s.err;
            errperror("read");
            status = 255;
        }
    }
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] == '-') {
            if (a[1] == 'f')
                i++;
            continue;
        }
        if (openstream(&s, a, inarea, IN_AREA) < 0) {
            errmsg(a, ": No such file or directory\n", (const char *)nullptr);
            status = 255;
            continue;
        }
        encbegin(&enc, a);
        s.check = &enc;
        int r = filterstream(&s);
        closestream(&s);
        if (r < 0)
            return 255;
        if (s.err != 0) {
            errmsg(a, ": ", strerror(s.err), "\n", (const char *)nullptr);
            status = 255;
        }
    }
    if (flushout() < 0)
        return 255;
    /* a file in the other encoding was reported where it was read */
    if (g_encwrong != 0)
        status = 255;
    return status;
}
