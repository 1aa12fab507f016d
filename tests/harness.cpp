/* Runs the sorvik binary as a child process and collects what it writes. */
#include "harness.h"
#include "common/common.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#ifndef SORVIK_BIN
#error "SORVIK_BIN must name the binary under test"
#endif

extern char **environ;

/* The binary the next run starts: sorvik, unless runbinary names another. */
static const char *s_bin = SORVIK_BIN;

static std::string subst(const std::string &p_s, const std::string &p_dir)
{
    std::string r;
    for (char c : p_s) {
        if (c == '@')
            r += p_dir;
        else
            r += c;
    }
    return r;
}

static std::string makescratch(const std::vector<ST_FILE> &p_files)
{
    char tmpl[] = "/tmp/sorvik-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp");
    std::string dir = tmpl;
    for (const ST_FILE &f : p_files) {
        std::string path = dir + "/" + f.name;
        size_t slash = path.rfind('/');
        std::string parent = path.substr(0, slash);
        mkdir(parent.c_str(), 0755);
        if (!f.name.empty() && f.name.back() == '/') {
            mkdir(path.c_str(), 0755);
            continue;
        }
        FILE *fp = fopen(path.c_str(), "wb");
        if (fp == nullptr)
            throw std::runtime_error("cannot write " + path);
        fwrite(f.bytes.data(), 1, f.bytes.size(), fp);
        fclose(fp);
    }
    return dir;
}

static void removetree(const std::string &p_dir)
{
    std::string cmd = "rm -rf '" + p_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", p_dir.c_str());
}

static ST_RUN runin(const std::vector<std::string> &p_args, const std::string &p_stdin,
                    const std::vector<ST_FILE> &p_files, const std::vector<std::string> &p_env,
                    const std::string &p_outpath, bool p_noreader = false)
{
    std::string dir = makescratch(p_files);
    std::vector<std::string> args;
    args.push_back(s_bin);
    for (const std::string &a : p_args)
        args.push_back(subst(a, dir));
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        if (v.rfind("SORVIK=", 0) == 0 || v.rfind("WENDLE=", 0) == 0 || v.rfind("TOLVA=", 0) == 0 ||
            v.rfind("GAMMET=", 0) == 0)
            continue;
        env.push_back(v);
    }
    for (const std::string &v : p_env)
        env.push_back(subst(v, dir));
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string &v : env)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) < 0 || pipe(out) < 0 || pipe(err) < 0)
        throw std::runtime_error("pipe");
    /* no process ever holds the reading end: every write fails */
    if (p_noreader)
        close(out[0]);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        if (chdir(dir.c_str()) < 0)
            _exit(126);
        dup2(in[0], 0);
        if (p_outpath.empty()) {
            dup2(out[1], 1);
        } else {
            int fd = open(p_outpath.c_str(), O_WRONLY);
            if (fd < 0)
                _exit(126);
            dup2(fd, 1);
        }
        dup2(err[1], 2);
        close(in[0]);
        close(in[1]);
        if (!p_noreader)
            close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    ST_RUN r;
    size_t sent = 0;
    int infd = in[1];
    if (p_stdin.empty()) {
        close(infd);
        infd = -1;
    }
    int outfd = p_noreader ? -1 : out[0], errfd = err[0];
    char buf[65536];
    while (outfd >= 0 || errfd >= 0) {
        struct pollfd pf[3];
        int n = 0;
        int iin = -1, iout = -1, ierr = -1;
        if (infd >= 0) {
            pf[n] = {infd, POLLOUT, 0};
            iin = n++;
        }
        if (outfd >= 0) {
            pf[n] = {outfd, POLLIN, 0};
            iout = n++;
        }
        if (errfd >= 0) {
            pf[n] = {errfd, POLLIN, 0};
            ierr = n++;
        }
        if (poll(pf, (nfds_t)n, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll");
        }
        if (iin >= 0 && pf[iin].revents) {
            ssize_t w = write(infd, p_stdin.data() + sent, p_stdin.size() - sent);
            if (w > 0)
                sent += (size_t)w;
            if (w < 0 && errno != EAGAIN) {
                close(infd);
                infd = -1;
            } else if (sent == p_stdin.size()) {
                close(infd);
                infd = -1;
            }
        }
        if (iout >= 0 && pf[iout].revents) {
            ssize_t k = read(outfd, buf, sizeof buf);
            if (k > 0)
                r.out.append(buf, (size_t)k);
            else {
                close(outfd);
                outfd = -1;
            }
        }
        if (ierr >= 0 && pf[ierr].revents) {
            ssize_t k = read(errfd, buf, sizeof buf);
            if (k > 0)
                r.err.append(buf, (size_t)k);
            else {
                close(errfd);
                errfd = -1;
            }
        }
    }
    if (infd >= 0)
        close(infd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
        ;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    removetree(dir);
    return r;
}

ST_RUN runsorvik(const std::vector<std::string> &p_args, const std::string &p_stdin,
                 const std::vector<ST_FILE> &p_files, const std::vector<std::string> &p_env)
{
    return runin(p_args, p_stdin, p_files, p_env, "");
}

ST_RUN runbinary(const std::string &p_bin, const std::vector<std::string> &p_args,
                 const std::string &p_stdin, const std::vector<ST_FILE> &p_files)
{
    s_bin = p_bin.c_str();
    ST_RUN r = runin(p_args, p_stdin, p_files, {}, "");
    s_bin = SORVIK_BIN;
    return r;
}

ST_RUN runsorvikto(const std::vector<std::string> &p_args, const std::string &p_stdin,
                   const std::vector<ST_FILE> &p_files, const std::string &p_outpath)
{
    return runin(p_args, p_stdin, p_files, {}, p_outpath);
}

ST_RUN runsorvikbroken(const std::vector<std::string> &p_args, const std::string &p_stdin,
                       const std::vector<ST_FILE> &p_files)
{
    return runin(p_args, p_stdin, p_files, {}, "", true);
}

std::string crlf(const std::string &p_text)
{
    std::string r;
    for (char c : p_text) {
        if (c == '\n')
            r += '\r';
        r += c;
    }
    return r;
}

std::string writetemp(const std::string &p_bytes)
{
    char tmpl[] = "/tmp/sorvik-test-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    size_t done = 0;
    while (done < p_bytes.size()) {
        ssize_t w = write(fd, p_bytes.data() + done, p_bytes.size() - done);
        if (w <= 0)
            throw std::runtime_error("write");
        done += (size_t)w;
    }
    close(fd);
    return tmpl;
}

ST_DICT *loadtemp(const std::string &p_file)
{
    static const ST_OPTS defaults = {0, 0, 0, 0, 0, 0, -1, 0};
    g_opts = defaults;
    std::string path = writetemp(p_file);
    ST_DICT *d = loaddict(path.c_str());
    unlink(path.c_str());
    return d;
}
