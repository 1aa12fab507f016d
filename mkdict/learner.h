/*
 * The reading dictionary for a learner: words whose kanji the reader
 * knows are left as they are, readings in katakana on request, and the
 * meaning of a word from EDICT as its annotation.  Reads KANJIDIC, EDICT
 * and files of known kanji; never touches the lexicon's own rules.
 */
#ifndef SORVIK_MKDICT_LEARNER_H
#define SORVIK_MKDICT_LEARNER_H

#include <string>
#include <vector>

enum {
    KNOWN_FILES = 16, /* -k files at most */
};

/* The learner's settings, written only while the arguments are read. */
struct ST_LEARNOPTS {
    int grade;                       /* 0 none; 1-6 or 8: kanji of school grades up to it are known (-g) */
    const char *kanjidic;            /* the KANJIDIC file of -g, null for the package's (-G) */
    const char *known[KNOWN_FILES];  /* files whose kanji are known (-k) */
    int knowncnt;                    /* files in known */
    int katakana;                    /* 0 readings in hiragana, 1 in katakana (-K) */
    int meanings;                    /* 0 no annotation, 1 the meaning from EDICT (-m, -M) */
    const char *edict;               /* the EDICT file of the meanings, null for the package's (-M) */
};

extern ST_LEARNOPTS g_learn;

/* The option letters of the learner, for getopt (a colon after a letter
 * that takes an argument). */
#define LEARN_OPTIONS "g:G:k:KmM:"

/*
 * learnoption: applies the option letter p_c of LEARN_OPTIONS with its
 * argument p_arg (null for one that takes none).  0, or -1 after the
 * message for a bad argument (the caller writes the usage line).
 */
int learnoption(int p_c, const char *p_arg);

/*
 * learnsetup: after the arguments, reads what the options name: the
 * kanji of the grade from KANJIDIC, the known-kanji files, EDICT.  0 (also
 * with no learner option given), -2 after the message when the options do
 * not go together (a usage error), -1 after the message when a file
 * cannot be read.
 */
int learnsetup(void);

/*
 * learnrow: notes a lexicon row that the lexicon rules keep, its 13
 * fields in UTF-8, so that a conjugated word finds its dictionary form
 * and that form's reading.  Does nothing without meanings.
 */
void learnrow(const std::vector<std::string> &p_f);

/*
 * learnline: the line of key p_key and reading *p_val, in the output
 * encoding (p_utf8 1 for UTF-8, 0 for Shift_JIS), made what the options
 * ask: *p_val becomes the key itself when the reader knows every kanji of
 * it, else the reading in katakana with -K, followed by a tab and the
 * meaning with -m.  Lines of one key follow each other; once a key has
 * been left as it is, its further lines give 0: the line is left out.
 * Else 1.  Without learner options, nothing changes.
 */
int learnline(const std::string &p_key, std::string *p_val, int p_utf8);

#endif
