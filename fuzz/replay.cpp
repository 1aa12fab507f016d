/*
 * Replays fuzz inputs without libFuzzer: every file named, or found in a
 * folder named, is passed once to LLVMFuzzerTestOneInput.  A broken
 * property aborts; finding no input at all is a failure too.
 */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

// Arguments are taken in order: main turns each into a list of paths and replays that list before
// it looks at the next, so a bad argument ends the run with status 1 only after the earlier inputs
// have run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size);

static int replayfile(const std::string &p_path)
{
    FILE *fp = fopen(p_path.c_str(), "rb");
    if (fp == nullptr) {
        perror(p_path.c_str());
        return -1;
    }
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        data.append(buf, n);
    fclose(fp);
    // Printed before the call, so that when the target aborts the last replay line names the input
    // that did it.
    fprintf(stderr, "replay %s (%zu bytes)\n", p_path.c_str(), data.size());
    LLVMFuzzerTestOneInput((const uint8_t *)data.data(), data.size());
    return 0;
}

int main(int argc, char **argv)
{
    int done = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) < 0) {
            perror(argv[i]);
            return 1;
        }
        std::vector<std::string> paths;
        if (S_ISDIR(st.st_mode)) {
            DIR *dir = opendir(argv[i]);
            if (dir == nullptr) {
                perror(argv[i]);
                return 1;
            }
            for (struct dirent *de; (de = readdir(dir)) != nullptr;) {
                std::string p = std::string(argv[i]) + "/" + de->d_name;
                // Skips ".", ".." and hidden files; subfolders are not descended into. Reusing st
                // is fine, as the folder test on it is already done.
                if (de->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    paths.push_back(p);
            }
            closedir(dir);
            // readdir gives no set order; sorting makes runs repeatable.
            std::sort(paths.begin(), paths.end());
        } else {
            paths.push_back(argv[i]);
        }
        for (const std::string &p : paths) {
            if (replayfile(p) < 0)
                return 1;
            done++;
        }
    }
    // Reached with no arguments or only empty folders.
    if (done == 0) {
        fprintf(stderr, "no input replayed\n");
        return 1;
    }
    fprintf(stderr, "%d inputs replayed\n", done);
    return 0;
}
