/*
 * Scanning: the skip table's marks and the ASCII stride both scanners
 * take (index.cpp builds the tables, conv.cpp scans with them).  For
 * convert/ alone.
 */
#ifndef SORVIK_CONVERT_SCAN_H
#define SORVIK_CONVERT_SCAN_H

#include <stdint.h>
#include <string.h>

/* In a dictionary's skip table: a UTF-8 lead byte, whose character takes
 * as many bytes as utf8len finds after it; an ASCII byte that begins a
 * key, where the search is made only when the begins table says that a
 * key begins with the byte and the one after it; in a Shift_JIS run, a
 * byte of more than ASCII that begins a key, but where few of the
 * characters it begins do, with the same test before the search. */
enum { SKIP_UTF8 = 3, SKIP_PAIR = 4, SKIP_LEAD = 5 };

/* In a dictionary's stride table, by ASCII byte: the stride steps over
 * it when an ASCII byte follows (every key it begins goes on with a byte
 * of more than ASCII), or whatever follows (it begins no key).  The mark
 * a byte needs is STRIDE_ASCII shifted by the next byte's top bit. */
enum { STRIDE_ASCII = 1, STRIDE_ANY = 2 };

/*
 * asciistride: the first position from p_i on, in steps of eight bytes
 * over ASCII bytes, whose byte is ASCII and may begin a key as p_pass (a
 * stride table) says, or the first byte that is not ASCII, or the
 * first with fewer than eight bytes left before p_len.  Every
 * byte stepped over is ASCII, a character of its own, and begins no key
 * there.  p_all is 1 when every byte of p_pass has STRIDE_ASCII (most
 * dictionaries: their ASCII keys go on with a byte of more than ASCII).
 */
inline int asciistride(const unsigned char *p_pass, int p_all, const unsigned char *p_text, int p_i, int p_len)
{
    int i = p_i;
    while (i + 8 <= p_len) {
        uint64_t w;
        memcpy(&w, p_text + i, 8);
        uint64_t top = w & 0x8080808080808080ull;
        const unsigned char *t = p_text + i;
        if (top == 0 && t[8] < 0x80) {
            /* eight ASCII bytes, each followed by an ASCII one (the
             * text's NUL after the eight at the end): with p_all all are
             * stepped over; else their marks as the bits of one number,
             * without a branch each */
            if (!p_all) {
                unsigned m = ((unsigned)p_pass[t[0]] & 1) | ((unsigned)p_pass[t[1]] & 1) << 1 |
                             ((unsigned)p_pass[t[2]] & 1) << 2 | ((unsigned)p_pass[t[3]] & 1) << 3 |
                             ((unsigned)p_pass[t[4]] & 1) << 4 | ((unsigned)p_pass[t[5]] & 1) << 5 |
                             ((unsigned)p_pass[t[6]] & 1) << 6 | ((unsigned)p_pass[t[7]] & 1) << 7;
                if (m != 0xFF)
                    return i + __builtin_ctz(~m);
            }
            i += 8;
            continue;
        }
        /* the run of ASCII ends within the eight or right after them,
         * as most short runs between words do: its n bytes are followed
         * by ASCII ones but for the last, which needs STRIDE_ANY */
        int n = top != 0 ? __builtin_ctzll(top) >> 3 : 8;
        if (n == 0)
            return i;
        int j = p_all ? n - 1 : 0;
        while (j < n - 1 && (p_pass[t[j]] & STRIDE_ASCII) != 0)
            j++;
        if (j < n - 1)
            return i + j;
        return i + n - 1 + (p_pass[t[n - 1]] >> 1 & 1);
    }
    return i;
}

/* beginsat: whether a key of the dictionary whose begins table is p_b
 * may begin at p_text (followed by at least its NUL): one begins with
 * its first two bytes, or is its first byte alone. */
inline int beginsat(const uint64_t *p_b, const unsigned char *p_text)
{
    int at = p_text[0] << 8 | p_text[1];
    return (int)(p_b[at >> 6] >> (at & 63)) & 1;
}

#endif
