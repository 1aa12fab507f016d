/*
 * The text helpers of sorvik-mkdict, shared by the dictionary maker, its
 * number keys and its learner options.  Texts are UTF-8 std::strings.
 */
#ifndef SORVIK_MKDICT_TEXT_H
#define SORVIK_MKDICT_TEXT_H

#include <iconv.h>
#include <stddef.h>

#include <string>

/* nextcp: the code point of the UTF-8 character at p_s[*p_i], advancing
 * *p_i past it; the text comes from iconv and is well formed. */
unsigned nextcp(const std::string &p_s, size_t *p_i);

/* putcp: appends code point p_cp to *p_s in UTF-8. */
void putcp(std::string *p_s, unsigned p_cp);

/* iskanji: 1 for a CJK ideograph (the extension A, unified and
 * compatibility blocks) and 々 〆 〇, else 0; haskanji: 1 when p_s holds one. */
int iskanji(unsigned p_cp);
int haskanji(const std::string &p_s);

/* tohiragana: katakana ァ-ン become ぁ-ん and ヽヾ become ゝゞ; ヴ ヵ ヶ, the
 * long vowel mark and everything else stay. */
std::string tohiragana(const std::string &p_s);

/*
 * recode: p_in converted by p_cd into *p_out.  0 on success, -1 when p_in
 * holds a byte sequence or a character the conversion cannot take (the
 * caller counts or reports the line).
 */
int recode(iconv_t p_cd, const std::string &p_in, std::string *p_out);

/* The area a file is read through. */
enum { READ_AREA = 65536 };

/*
 * readfile: appends the bytes of the file p_path to *p_text.  0, or -1
 * after the message "sorvik-mkdict: PATH: error", with errno kept for a
 * caller that has more to say.
 */
int readfile(const char *p_path, std::string *p_text);

/* nomemory: the one message for memory that cannot be had, "sorvik-mkdict:
 * Cannot allocate memory"; ends the run with status 1, nothing more
 * written to standard output.  Also the program's new-handler. */
[[noreturn]] void nomemory(void);

/*
 * openconv: iconv_open(p_to, p_from), or (iconv_t)-1 after the message:
 * p_word and the error in perror's form when the conversion is not
 * there; nomemory's when memory ran out.  The library gives EINVAL for
 * both, so a failure is believed only after ICONV_TRIES calls and when a
 * block of the size the conversion's tables take can still be had.
 */
enum { ICONV_TRIES = 3 };
iconv_t openconv(const char *p_to, const char *p_from, const char *p_word);

#endif
