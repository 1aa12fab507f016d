/*
 * A peer for the benchmark: the same longest-match conversion of UTF-8
 * text (standard input to standard output, as sorvik -U converts it with
 * a dictionary of distinct keys) done with the darts double array's
 * common-prefix search at each character.  Built by bench/run.sh when
 * darts.h is there; never part of the filter.
 *
 *   darts_peer DICT <text >out
 */
#include <darts.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

static std::string readall(FILE *p_f)
{
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p_f)) > 0)
        s.append(buf, n);
    return s;
}

/* the bytes of the UTF-8 character at p, as the filter steps over one */
static size_t charbytes(const unsigned char *p, size_t p_left)
{
    unsigned char c = p[0];
    size_t n = c < 0xC2 ? 1 : c <= 0xDF ? 2 : c <= 0xEF ? 3 : c <= 0xF4 ? 4 : 1;
    if (n > p_left)
        n = p_left;
    size_t k = 1;
    while (k < n && (p[k] & 0xC0) == 0x80)
        k++;
    return k;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: darts_peer DICT <text\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == nullptr) {
        perror(argv[1]);
        return 1;
    }
    std::string dict = readall(f);
    fclose(f);
    std::vector<std::pair<std::string, std::string>> rules;
    for (size_t at = 0; at < dict.size();) {
        size_t nl = dict.find('\n', at);
        if (nl == std::string::npos)
            nl = dict.size();
        std::string line = dict.substr(at, nl - at);
        at = nl + 1;
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        size_t tab2 = line.find('\t', tab + 1);
        rules.emplace_back(line.substr(0, tab), line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos
                                                                                               : tab2 - tab - 1));
    }
    std::sort(rules.begin(), rules.end());
    std::vector<const char *> keys;
    std::vector<size_t> lens;
    std::vector<int> vals;
    size_t longest = 0;
    for (size_t i = 0; i < rules.size(); i++) {
        if (i > 0 && rules[i].first == rules[i - 1].first)
            continue;
        keys.push_back(rules[i].first.c_str());
        lens.push_back(rules[i].first.size());
        vals.push_back((int)i);
        longest = std::max(longest, rules[i].first.size());
    }
    Darts::DoubleArray da;
    if (da.build(keys.size(), keys.data(), lens.data(), vals.data()) != 0) {
        fprintf(stderr, "darts_peer: build failed\n");
        return 1;
    }
    std::string text = readall(stdin);
    const unsigned char *t = (const unsigned char *)text.data();
    size_t n = text.size();
    std::string out;
    out.reserve(n + n / 2);
    Darts::DoubleArray::result_pair_type hit[256];
    for (size_t i = 0; i < n;) {
        size_t room = std::min(n - i, longest);
        size_t k = da.commonPrefixSearch((const char *)t + i, hit, 256, room);
        if (k > 0) {
            const Darts::DoubleArray::result_pair_type &h = hit[std::min(k, (size_t)256) - 1];
            out += rules[(size_t)h.value].second;
            i += h.length;
        } else {
            size_t c = charbytes(t + i, n - i);
            out.append((const char *)t + i, c);
            i += c;
        }
    }
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
