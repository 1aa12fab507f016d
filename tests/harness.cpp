/* Runs the sorvik binary as a child process and collects what it writes. */
#include "harness.h"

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

/* the binary runin starts: sorvik, or another program of the project */
static std::string s_runbin = SORVIK_BIN;

/* The argument vector: the binary, then p_args with "@" read as p_dir. */
static std::vector<std::string> childargs(const std::vector<std::string> &p_args, const std::string &p_dir)
{
    std::vector<std::string> args;
    args.push_back(s_runbin);
    for (const std::string &a : p_args)
        args.push_back(subst(a, p_dir));
    return args;
}

std::vector<std::string> childenv(const std::vector<std::string> &p_env, const std::string &p_dir)
{
    static const char *const vars[] = {"SORVIK=", "WENDLE=", "TOLVA=", "GAMMET="};
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string v = *e;
        bool dict = false;
        for (const char *d : vars)
            dict = dict || v.rfind(d, 0) == 0;
        if (!dict)
            env.push_back(v);
    }
    for (const std::string &v : p_env)
        env.push_back(subst(v, p_dir));
    return env;
}

/* Null-terminated pointers to the texts of p_v, for execve. */
static std::vector<char *> cvector(std::vector<std::string> &p_v)
{
    std::vector<char *> r;
    for (std::string &s : p_v)
        r.push_back(&s[0]);
    r.push_back(nullptr);
    return r;
}

/* The pipes between the test and the child: [0] reading end, [1] writing. */
struct ST_PIPES {
    int in[2];
    int out[2];
    int err[2];
};

/*
 * startchild: forks and runs p_args in p_dir with p_env, standard input
 * and error on p_p's pipes (standard input on the file p_inpath instead
 * when that is not empty) and standard output on its pipe or, when
 * p_outpath is not empty, on that file.  With p_noreader the reading end
 * of the output pipe is closed first, so every write fails.  Gives the
 * child's process id; the child's ends are closed here.
 */
static pid_t startchild(std::vector<std::string> &p_args, std::vector<std::string> &p_env,
                        const std::string &p_dir, const std::string &p_outpath, bool p_noreader,
                        const std::string &p_inpath, ST_PIPES *p_p)
{
    std::vector<char *> argv = cvector(p_args), envp = cvector(p_env);
    if (pipe(p_p->in) < 0 || pipe(p_p->out) < 0 || pipe(p_p->err) < 0)
        throw std::runtime_error("pipe");
    if (p_noreader)
        close(p_p->out[0]);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        if (chdir(p_dir.c_str()) < 0)
            _exit(126);
        dup2(p_p->in[0], 0);
        if (!p_inpath.empty()) {
            int fd = open(p_inpath.c_str(), O_RDONLY);
            if (fd < 0)
                _exit(126);
            dup2(fd, 0);
        }
        if (p_outpath.empty()) {
            dup2(p_p->out[1], 1);
        } else {
            int fd = open(p_outpath.c_str(), O_WRONLY);
            if (fd < 0)
                _exit(126);
            dup2(fd, 1);
        }
        dup2(p_p->err[1], 2);
        close(p_p->in[0]);
        close(p_p->in[1]);
        if (!p_noreader)
            close(p_p->out[0]);
        close(p_p->out[1]);
        close(p_p->err[0]);
        close(p_p->err[1]);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(p_p->in[0]);
    close(p_p->out[1]);
    close(p_p->err[1]);
    return pid;
}

/* Reads what *p_fd has ready onto *p_into; at its end, closes it and sets
 * it to -1. */
static void drain(int *p_fd, std::string *p_into)
{
    char buf[65536];
    ssize_t k = read(*p_fd, buf, sizeof buf);
    if (k > 0) {
        p_into->append(buf, (size_t)k);
        return;
    }
    close(*p_fd);
    *p_fd = -1;
}

/*
 * exchange: feeds p_stdin to the child through p_infd while collecting its standard output and error, until both reach
 * their end.  p_outfd is -1 when nobody reads the output.
 */
static void exchange(int p_infd, int p_outfd, int p_errfd, const std::string &p_stdin, ST_RUN *p_r)
{
    size_t sent = 0;
    int infd = p_infd, outfd = p_outfd, errfd = p_errfd;
    /* a child that stops reading must not end this process */
    signal(SIGPIPE, SIG_IGN);
    fcntl(infd, F_SETFL, O_NONBLOCK);
    if (p_stdin.empty()) {
        close(infd);
        infd = -1;
    }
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
            if ((w < 0 && errno != EAGAIN) || sent == p_stdin.size()) {
                close(infd);
                infd = -1;
            }
        }
        if (iout >= 0 && pf[iout].revents)
            drain(&outfd, &p_r->out);
        if (ierr >= 0 && pf[ierr].revents)
            drain(&errfd, &p_r->err);
    }
    if (infd >= 0)
        close(infd);
}

/* Waits for p_pid: its exit status, or 128 + the signal number. */
static int waitchild(pid_t p_pid)
{
    int st = 0;
    while (waitpid(p_pid, &st, 0) < 0 && errno == EINTR)
        ;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

static ST_RUN runin(const std::vector<std::string> &p_args, const std::string &p_stdin,
                    const std::vector<ST_FILE> &p_files, const std::vector<std::string> &p_env,
                    const std::string &p_outpath, bool p_noreader = false,
                    const std::string &p_inpath = "")
{
    std::string dir = makescratch(p_files);
    std::vector<std::string> args = childargs(p_args, dir);
    std::vector<std::string> env = childenv(p_env, dir);
    ST_PIPES p;
    pid_t pid = startchild(args, env, dir, p_outpath, p_noreader, p_inpath, &p);
    ST_RUN r;
    exchange(p.in[1], p_noreader ? -1 : p.out[0], p.err[0], p_stdin, &r);
    r.status = waitchild(pid);
    removetree(dir);
    return r;
}

ST_RUN runsorvik(const std::vector<std::string> &p_args, const std::string &p_stdin,
                 const std::vector<ST_FILE> &p_files, const std::vector<std::string> &p_env)
{
    return runin(p_args, p_stdin, p_files, p_env, "");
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

ST_RUN runsorvikfrom(const std::vector<std::string> &p_args, const std::string &p_inname,
                     const std::vector<ST_FILE> &p_files)
{
    return runin(p_args, "", p_files, {}, "", false, p_inname);
}

ST_RUN runprogram(const std::string &p_bin, const std::vector<std::string> &p_args,
                  const std::vector<ST_FILE> &p_files)
{
    s_runbin = p_bin;
    ST_RUN r = runin(p_args, "", p_files, {}, "");
    s_runbin = SORVIK_BIN;
    return r;
}
