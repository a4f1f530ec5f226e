// toolrun.h - running the built programs (newsconv, zbtool) in the
// current directory, and a NEWSTEXT database of known shape to look at.
#ifndef ZBKIT_TOOLRUN_H
#define ZBKIT_TOOLRUN_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

// Runs program with args in the current directory; fault sets ZBKIT_FAULT.
// A program killed by a signal gives status 128 + the signal.
inline Outcome runProgram(const char* program, const std::vector<std::string>& args, const char* fault = nullptr) {
    int outFd = scratchFd();
    int errFd = scratchFd();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (fault) setenv("ZBKIT_FAULT", fault, 1);
        else unsetenv("ZBKIT_FAULT");
        setenv("SOURCE_DATE_EPOCH", "700000000", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(98);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), drainFd(outFd), drainFd(errFd)};
    close(outFd);
    close(errFd);
    return r;
}

inline std::vector<std::string> linesOf(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// News files 10-1 .. 19-9 (90 files): their names sort in key order, so
// newsconv inserts ascending keys and the index has a known shape: leaves
// of 15 pairs (blocks 1, 2, 4, 5, 6, 7), root block 3, 8 blocks.  Record n
// is the n-th name.  Item 12-3 has a body line with a quote and a comma.
inline void writeNinetyNews() {
    for (int c = 10; c <= 19; ++c)
        for (int s = 1; s <= 9; ++s) {
            std::string name = std::to_string(c) + "-" + std::to_string(s) + ".nws";
            std::string body = "Body of " + std::to_string(c) + "-" + std::to_string(s) + "\nsecond line\n";
            if (c == 12 && s == 3) body = "He said \"yes, now\"\r\nand left\r\n";
            writeFile(name, "Title " + std::to_string(c) + "-" + std::to_string(s) + "\n10:15\n05/12/1992\n" + body);
        }
}

#endif
