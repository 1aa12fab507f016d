/*
 * The text helpers of sorvik-mkdict: UTF-8 characters, kanji and kana,
 * conversion between the lexicon's, the learned keys' and the output's
 * encodings, whole files, and the one message for lack of memory.  The
 * routines that fail write their message once; callers only check.
 */
#include "mkdict/text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The lead byte tells how many bytes follow, and the mask 0x3F >> n keeps its payload bits. あ is
// E3 81 82: n is 2, 0xE3 & 0x0F is 3, and two shifts by six give 0x3042. *p_i must be below
// p_s.size().
unsigned nextcp(const std::string &p_s, size_t *p_i)
{
    unsigned char c = (unsigned char)p_s[*p_i];
    int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    unsigned cp = n == 0 ? c : c & (0x3F >> n);
    (*p_i)++;
    // The size test ends a character that the end of the text cuts off, so *p_i stops at
    // p_s.size().
    for (; n > 0 && *p_i < p_s.size(); n--, (*p_i)++)
        cp = cp << 6 | ((unsigned char)p_s[*p_i] & 0x3F);
    return cp;
}

void putcp(std::string *p_s, unsigned p_cp)
{
    if (p_cp < 0x80) {
        *p_s += (char)p_cp;
    } else if (p_cp < 0x800) {
        *p_s += (char)(0xC0 | p_cp >> 6);
        *p_s += (char)(0x80 | (p_cp & 0x3F));
    } else if (p_cp < 0x10000) {
        *p_s += (char)(0xE0 | p_cp >> 12);
        *p_s += (char)(0x80 | (p_cp >> 6 & 0x3F));
        *p_s += (char)(0x80 | (p_cp & 0x3F));
    } else {
        *p_s += (char)(0xF0 | p_cp >> 18);
        *p_s += (char)(0x80 | (p_cp >> 12 & 0x3F));
        *p_s += (char)(0x80 | (p_cp >> 6 & 0x3F));
        *p_s += (char)(0x80 | (p_cp & 0x3F));
    }
}

int iskanji(unsigned p_cp)
{
    return (p_cp >= 0x3400 && p_cp <= 0x4DBF) || (p_cp >= 0x4E00 && p_cp <= 0x9FFF) ||
           (p_cp >= 0xF900 && p_cp <= 0xFAFF) || p_cp == 0x3005 || p_cp == 0x3006 ||
           p_cp == 0x3007; /* 々 〆 〇 */
}

int haskanji(const std::string &p_s)
{
    for (size_t i = 0; i < p_s.size();)
        if (iskanji(nextcp(p_s, &i)))
            return 1;
    return 0;
}

std::string tohiragana(const std::string &p_s)
{
    std::string r;
    for (size_t i = 0; i < p_s.size();) {
        unsigned cp = nextcp(p_s, &i);
        // The two kana blocks lie 0x60 apart: ア 0x30A2 becomes あ 0x3042.
        if ((cp >= 0x30A1 && cp <= 0x30F3) || cp == 0x30FD || cp == 0x30FE)
            cp -= 0x60;
        putcp(&r, cp);
    }
    return r;
}

int recode(iconv_t p_cd, const std::string &p_in, std::string *p_out)
{
    // The descriptor keeps its state between calls; this puts it back to the initial one, so a
    // conversion that failed halfway does not affect the next.
    iconv(p_cd, nullptr, nullptr, nullptr, nullptr);
    p_out->assign(p_in.size() * 2 + 8, '\0');
    char *in = (char *)p_in.data();
    size_t inleft = p_in.size();
    char *out = &(*p_out)[0];
    size_t outleft = p_out->size();
    // The second call writes whatever returns a stateful encoding to its initial state. Output
    // that outgrows twice the input plus 8 also ends in -1, and *p_out then still has its full
    // scratch size.
    if (iconv(p_cd, &in, &inleft, &out, &outleft) == (size_t)-1 ||
        iconv(p_cd, nullptr, nullptr, &out, &outleft) == (size_t)-1)
        return -1;
    p_out->resize(p_out->size() - outleft);
    return 0;
}

int readfile(const char *p_path, std::string *p_text)
{
    FILE *fp = fopen(p_path, "rb");
    if (fp == nullptr) {
        int err = errno;
        fprintf(stderr, "sorvik-mkdict: %s: %s\n", p_path, strerror(err));
        errno = err;
        return -1;
    }
    // Static, so two threads must not read files at the same time.
    static char buf[READ_AREA];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        p_text->append(buf, n);
    int failed = ferror(fp);
    // Taken before fclose, which may change errno.
    int err = errno;
    fclose(fp);
    if (failed) {
        fprintf(stderr, "sorvik-mkdict: %s: %s\n", p_path, strerror(err));
        errno = err;
        return -1;
    }
    return 0;
}

void nomemory(void)
{
    fputs("sorvik-mkdict: Cannot allocate memory\n", stderr);
    // _exit flushes no stdio buffers and runs no exit handlers, so pending standard output is
    // dropped.
    _exit(1);
}

iconv_t openconv(const char *p_to, const char *p_from, const char *p_word)
{
    enum { TABLES = 1 << 20 };
    int err = 0;
    for (int i = 0; i < ICONV_TRIES; i++) {
        iconv_t cd = iconv_open(p_to, p_from);
        if (cd != (iconv_t)-1)
            return cd;
        err = errno;
    }
    // ENOMEM settles the matter; after any other error, failing to get 1 MiB counts as lack of
    // memory too.
    void *probe = err == ENOMEM ? nullptr : malloc(TABLES);
    if (probe == nullptr)
        nomemory();
    free(probe);
    // malloc and free may have changed errno, which perror reads.
    errno = err;
    perror(p_word);
    return (iconv_t)-1;
}
