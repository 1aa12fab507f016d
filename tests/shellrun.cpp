/* Runs a bash script around the sorvik binary in a scratch folder. */
#include "shellrun.h"

#include <fcntl.h>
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

// A file that cannot be opened gives an empty string, just as an empty file does.
static std::string slurp(const std::string &p_path)
{
    std::string r;
    FILE *fp = fopen(p_path.c_str(), "rb");
    if (fp == nullptr)
        return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        r.append(buf, n);
    fclose(fp);
    return r;
}

ST_RUN runshell(const std::string &p_script, const std::vector<ST_FILE> &p_files,
                const std::vector<std::string> &p_env)
{
    char tmpl[] = "/tmp/sorvik-shell-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp");
    std::string top = tmpl;
    // The script runs one level below top, so the capture files never appear among its own.
    std::string dir = top + "/run";
    mkdir(dir.c_str(), 0755);
    for (const ST_FILE &f : p_files) {
        FILE *fp = fopen((dir + "/" + f.name).c_str(), "wb");
        if (fp == nullptr)
            throw std::runtime_error("cannot write " + f.name);
        fwrite(f.bytes.data(), 1, f.bytes.size(), fp);
        fclose(fp);
    }
    // Capturing to files rather than pipes lets the parent wait first and read afterwards, with no
    // pipe to fill up and block the script.
    std::string outpath = top + "/stdout", errpath = top + "/stderr";
    std::vector<std::string> env = childenv(p_env, dir);
    env.push_back(std::string("BIN=") + SORVIK_BIN);
    std::vector<char *> envp;
    // envp points into the strings of env, so env must stay unchanged from here until execve.
    for (std::string &v : env)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    std::string script = p_script;
    char *argv[] = {(char *)"bash", (char *)"-c", &script[0], nullptr};

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 means the setup failed and 127 below that bash did not start; a script can also exit
        // with either value itself.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        execve("/bin/bash", argv, envp.data());
        // _exit leaves the stdio buffers copied from the parent unflushed, so its pending output
        // is not written twice.
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        ;
    ST_RUN r;
    // A bash killed by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(outpath);
    r.err = slurp(errpath);
    std::string cmd = "rm -rf '" + top + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", top.c_str());
    return r;
}
