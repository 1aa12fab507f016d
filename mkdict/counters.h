/*
 * Keys for numbers with a counter (三日 みっか, 六本 ろっぽん, 3月 3がつ),
 * made by rule with the sound changes of the number and the counter.
 */
#ifndef SORVIK_MKDICT_COUNTERS_H
#define SORVIK_MKDICT_COUNTERS_H

#include <string>
#include <vector>

/* One generated key and its reading, both UTF-8. */
struct ST_NUMKEY {
    std::string key;
    std::string reading;
};

/*
 * countkeys: adds to *p_keys the keys of the counters whose surfaces are
 * in p_have (the lexicon's 名詞,接尾,助数詞 rows): kanji numerals (一 to
 * 十, the tens, hundreds and thousands, 万, 億, 何, 数; every number to
 * 九十九 where the reading
 * of a number's last digit is not enough, as for 日 and 人) and digits
 * half and full width before the counter, and the compounds of a counter
 * (日間, 時間後, 人目...).  A digit key keeps its digits and reads the
 * counter as the last digit makes it (3本 3ぼん, 0分 0ぷん for 10分
 * and 20分), so that a longer number is read through its last one or
 * two digits; whole-word readings (1人 ひとり, 20日 はつか) replace the
 * digits.  Each digit key is made with a space before the counter too
 * (3 年, as manuals often write it).  Dates of the first (4月1日
 * 4がつついたち) are keys of their own; 1日 alone is the duration.
 */
void countkeys(const std::vector<std::string> &p_have, std::vector<ST_NUMKEY> *p_keys);

#endif
