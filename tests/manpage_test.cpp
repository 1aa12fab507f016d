/*
 * The manual page against the program: every option the program accepts
 * has an entry in the page's OPTIONS section, every entry there names an
 * option that the program accepts, and the fixed messages are quoted as
 * the program writes them.  The option list comes from the table of
 * letters the driver itself uses and from the built binary, never from a
 * list kept here.
 */
#include "driver/options.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if !defined(SORVIK_SRCDIR) || !defined(SORVIK_BIN)
#error "SORVIK_SRCDIR must name the source tree and SORVIK_BIN the binary"
#endif

static std::string readfile(const std::string &p_path)
{
    std::ifstream f(p_path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

/* The option letters of the driver's own table. */
static std::set<char> tableletters(void)
{
    return std::set<char>(OPTION_LETTERS, OPTION_LETTERS + strlen(OPTION_LETTERS));
}

/*
 * Runs the binary with p_args, each dictionary variable set to p_dict,
 * standard input and output on /dev/null; gives back its standard error
 * and sets *p_status.  The harness is not used here: it reads "@" in an
 * argument as its scratch folder, and "-@" must reach the program as it is.
 */
static std::string probe(const std::vector<std::string> &p_args, const std::string &p_dict,
                         int *p_status)
{
    int fds[2];
    *p_status = -1;
    if (pipe(fds) < 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        argv.push_back((char *)SORVIK_BIN);
        for (const std::string &a : p_args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        const char *vars[] = {"SORVIK", "WENDLE", "TOLVA", "GAMMET"};
        for (const char *v : vars)
            setenv(v, p_dict.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(fds[1], 2);
        close(fds[0]);
        execv(SORVIK_BIN, argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string err;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    *p_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return err;
}

/*
 * The second characters that the binary takes as an option: "-c" is
 * accepted when the run still reaches "-v" (status 0 and the version
 * message) with "-c" alone, with a digit after it (for options that want a
 * number) or with a file after it (for options that take the next
 * argument).  Every built-in dictionary is an empty file here.  The
 * message may end in LF alone: -U makes every message of the run end so.
 */
static std::set<char> acceptedchars(const std::string &p_version)
{
    char tmpl[] = "/tmp/sorvik-manpage-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return {};
    close(fd);
    std::string dict = tmpl;
    std::string lfversion = p_version;
    if (lfversion.size() >= 2 && lfversion.compare(lfversion.size() - 2, 2, "\r\n") == 0)
        lfversion.erase(lfversion.size() - 2, 1);
    std::set<char> r;
    for (int c = 0x21; c <= 0x7E; c++) {
        std::string opt = std::string("-") + (char)c;
        std::vector<std::vector<std::string>> shapes = {
            {opt, "-v"}, {opt + "1", "-v"}, {opt, dict, "-v"}};
        for (const auto &args : shapes) {
            int status = -1;
            std::string err = probe(args, dict, &status);
            if (status == 0 && (err == p_version || err == lfversion)) {
                r.insert((char)c);
                break;
            }
        }
    }
    unlink(tmpl);
    return r;
}

/* One entry tag of the page: its text, and for each character whether it
 * is set in italics (a placeholder such as "number"). */
struct ST_TAG {
    std::string text;
    std::vector<bool> italic;
};

/* Splits the arguments of a macro line, honouring double quotes. */
static std::vector<std::string> macroargs(const std::string &p_rest)
{
    std::vector<std::string> r;
    size_t i = 0;
    while (i < p_rest.size()) {
        while (i < p_rest.size() && p_rest[i] == ' ')
            i++;
        if (i >= p_rest.size())
            break;
        std::string a;
        if (p_rest[i] == '"') {
            for (i++; i < p_rest.size() && p_rest[i] != '"'; i++)
                a += p_rest[i];
            i++;
        } else {
            for (; i < p_rest.size() && p_rest[i] != ' '; i++)
                a += p_rest[i];
        }
        r.push_back(a);
    }
    return r;
}

/* Appends roff text p_s set in font p_font ('B', 'I' or 'R') to p_tag,
 * reading the escapes that the page uses in its tags. */
static void addtext(ST_TAG *p_tag, const std::string &p_s, char p_font)
{
    char font = p_font;
    for (size_t i = 0; i < p_s.size(); i++) {
        char ch = p_s[i];
        if (ch == '\\' && i + 1 < p_s.size()) {
            char e = p_s[++i];
            if (e == 'f' && i + 1 < p_s.size()) {
                char f = p_s[++i];
                font = f == 'P' ? p_font : f;
                continue;
            }
            if (e == '(' && i + 2 < p_s.size()) {
                std::string name = p_s.substr(i + 1, 2);
                i += 2;
                ch = name == "dq" ? '"' : '?';
            } else {
                ch = e; /* \- and \e stand for the character itself */
            }
        }
        p_tag->text += ch;
        p_tag->italic.push_back(font == 'I');
    }
}

/* The tag line of an entry: a font macro (.B, .BI, .IR, ...) or text. */
static ST_TAG parsetag(const std::string &p_line)
{
    ST_TAG t;
    std::regex macro("^\\.([BIR]{1,2})(?: (.*))?$");
    std::smatch m;
    if (!std::regex_match(p_line, m, macro)) {
        addtext(&t, p_line, 'R');
        return t;
    }
    std::string fonts = m[1].str();
    std::vector<std::string> args = macroargs(m[2].str());
    for (size_t i = 0; i < args.size(); i++) {
        if (fonts.size() == 1 && i > 0)
            addtext(&t, " ", fonts[0]);
        addtext(&t, args[i], fonts[i % fonts.size()]);
    }
    return t;
}

/* The tags of the .TP entries between ".SH OPTIONS" and the next ".SH". */
static std::vector<ST_TAG> optiontags(const std::string &p_page)
{
    std::vector<ST_TAG> r;
    std::istringstream in(p_page);
    std::string line;
    bool inside = false;
    bool tagnext = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH OPTIONS";
            continue;
        }
        if (!inside)
            continue;
        if (tagnext) {
            r.push_back(parsetag(line));
            tagnext = false;
        } else if (line == ".TP") {
            tagnext = true;
        }
    }
    return r;
}

static std::string withoutcrlf(std::string p_s)
{
    while (!p_s.empty() && (p_s.back() == '\n' || p_s.back() == '\r'))
        p_s.pop_back();
    return p_s;
}

TEST(ManualPage, EveryAcceptedOptionHasAnEntryAndEveryEntryIsAccepted)
{
    std::string page = readfile(std::string(SORVIK_SRCDIR) + "/sorvik.1");
    ASSERT_FALSE(page.empty()) << "sorvik.1 not found";
    std::string version = runsorvik({"-v"}, "").err;
    ASSERT_FALSE(version.empty());

    std::set<char> accepted = acceptedchars(version);
    std::set<char> letters = tableletters();
    /* the probe must see what the table lists, or it proves nothing; and
     * the table must hold every letter the switch handles */
    for (char c : letters)
        EXPECT_TRUE(accepted.count(c)) << "'" << c << "' of the driver's table is not accepted";
    for (char c : accepted)
        EXPECT_TRUE(letters.count(c) || (c >= '0' && c <= '9')) << "-" << c << " is accepted but not in the table";
    accepted.insert(letters.begin(), letters.end());
    ASSERT_FALSE(accepted.empty());

    std::set<char> documented;
    std::set<std::string> longdoc;
    bool numberentry = false;
    for (const ST_TAG &t : optiontags(page)) {
        if (t.text.size() < 2 || t.text[0] != '-')
            continue;
        if (t.text[1] == '-')
            longdoc.insert(t.text); /* "--help": a word of its own */
        else if (t.italic[1])
            numberentry = true; /* "-number": the second character is the number */
        else
            documented.insert(t.text[1]);
    }
    for (char c : accepted) {
        SCOPED_TRACE(std::string("option -") + c);
        if (c >= '0' && c <= '9')
            EXPECT_TRUE(numberentry) << "no entry for the -number option";
        else
            EXPECT_TRUE(documented.count(c)) << "no entry in OPTIONS";
    }
    for (char c : documented)
        EXPECT_TRUE(accepted.count(c)) << "OPTIONS documents -" << c << ", which is not accepted";

    /* the long options: each one documented ends the run well with its
     * text on standard output, and each one --help lists is documented */
    for (const std::string &o : longdoc) {
        ST_RUN r = runsorvik({o}, "");
        EXPECT_EQ(r.status, 0) << o;
        EXPECT_FALSE(r.out.empty()) << o;
    }
    std::istringstream help(runsorvik({"--help"}, "").out);
    std::string word;
    int listed = 0;
    while (help >> word) {
        if (word.rfind("--", 0) != 0)
            continue;
        listed++;
        EXPECT_TRUE(longdoc.count(word)) << "--help lists " << word << ", which OPTIONS lacks";
    }
    EXPECT_GT(listed, 0);
}

TEST(ManualPage, QuotesTheFixedMessagesAsWritten)
{
    std::string page = readfile(std::string(SORVIK_SRCDIR) + "/sorvik.1");
    struct {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"version", {"-v"}},
        {"usage", {"-"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ST_RUN r = runsorvik(c.args, "");
        std::string msg = withoutcrlf(r.err);
        ASSERT_FALSE(msg.empty());
        EXPECT_NE(page.find(msg), std::string::npos) << "the page lacks \"" << msg << "\"";
    }
}
