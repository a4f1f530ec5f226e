// reliability_util.h - running the built programs in a directory, news
// files made in bulk, and the parts of a database that must survive a
// failed run, read from the files' bytes.
#ifndef ZBKIT_RELIABILITY_UTIL_H
#define ZBKIT_RELIABILITY_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

namespace rel {

namespace fs = std::filesystem;


inline void appendOption(const char* var, const char* option) {
    std::string v = std::getenv(var) ? std::getenv(var) : "";
    if (!v.empty()) v += ':';
    setenv(var, (v + option).c_str(), 1);
}

// Starts program with args in dir.  env holds "NAME=value" pairs set in the
// child only.  A sanitizer report ends the child with status 86 or 87, never
// with one of the program's own statuses.
inline pid_t start(const char* program, const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& env, int outFd, int errFd) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(97);
        dup2(outFd, 1);
        dup2(errFd, 2);
        unsetenv("ZBKIT_FAULT");
        unsetenv("ZBKIT_FAULT_COUNT");
        setenv("SOURCE_DATE_EPOCH", "700000000", 1);
        appendOption("ASAN_OPTIONS", "exitcode=86");
        appendOption("UBSAN_OPTIONS", "exitcode=87");
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(98);
    }
    return pid;
}

inline Outcome finish(pid_t pid, int outFd, int errFd) {
    int st = 0;
    waitpid(pid, &st, 0);
    Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), drainFd(outFd), drainFd(errFd)};
    close(outFd);
    close(errFd);
    return r;
}

inline Outcome run(const char* program, const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& env = {}) {
    int outFd = scratchFd(), errFd = scratchFd();
    pid_t pid = start(program, args, dir, env, outFd, errFd);
    return finish(pid, outFd, errFd);
}

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// A news file of conference c, item s, with a body whose shape depends on
// the numbers: no body, one short line, CR LF lines, lines longer than a
// piece of 78 characters, and bodies of several memo blocks.
inline std::string newsName(int c, int s) { return std::to_string(c) + "-" + std::to_string(s) + ".nws"; }

inline std::string newsText(int c, int s) {
    std::string t = "Item " + std::to_string(c) + "/" + std::to_string(s) + " title\n" +
                    std::to_string(s % 24) + ":" + std::to_string(10 + s % 50) + "\n" + "0" +
                    std::to_string(1 + s % 9) + "/1" + std::to_string(s % 10) + "/1992\n";
    switch ((c * 7 + s) % 6) {
        case 0: break;  // header lines only: block 0
        case 1: t += "A single body line.\n"; break;
        case 2: t += "Windows line one\r\nWindows line two\r\n\r\nafter an empty line\r\n"; break;
        case 3: t += std::string(200, static_cast<char>('a' + s % 26)) + "\nshort tail"; break;
        case 4:
            for (int i = 0; i < 30; ++i) t += "Line " + std::to_string(i) + " of a long body, item " + std::to_string(s) + "\n";
            break;
        default:
            for (int i = 0; i < 3 + s % 40; ++i) t += std::string(40 + i % 30, static_cast<char>('A' + i % 26)) + "\n";
            break;
    }
    return t;
}

inline void writeNews(const fs::path& dir, int c, int from, int to) {
    for (int s = from; s <= to; ++s) spit(dir / newsName(c, s), newsText(c, s));
}

// ---- The database as its files hold it ----------------------------------

constexpr size_t kHdr = 257, kRec = 99;

inline int32_t get32(const std::string& b, size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

// One item as stored: the record image without its memo field, and the
// memo text (the bytes from its block up to the first 0x1A; empty for
// block 0).
struct Item {
    std::string image;  // 91 bytes: deletion flag and the six other fields
    int32_t block;
    std::string memo;
    bool operator==(const Item& o) const { return image == o.image && memo == o.memo; }
};

inline std::string memoAt(const std::string& dbt, int32_t block) {
    if (block <= 0) return "";
    size_t at = static_cast<size_t>(block) * 512;
    if (at >= dbt.size()) return "\x01missing";
    size_t end = dbt.find('\x1A', at);
    if (end == std::string::npos) return "\x01unterminated";
    return dbt.substr(at, end - at);
}

// Every record the file holds (whatever the header counts), in order.
inline std::vector<Item> items(const fs::path& dir) {
    std::string dbf = slurp(dir / "NEWSTEXT.dbf"), dbt = slurp(dir / "NEWSTEXT.dbt");
    std::vector<Item> out;
    for (size_t at = kHdr; at + kRec <= dbf.size(); at += kRec) {
        Item it{dbf.substr(at, 91), std::atoi(dbf.substr(at + 91, 8).c_str()), ""};
        it.memo = memoAt(dbt, it.block);
        out.push_back(it);
    }
    return out;
}

}  // namespace rel

#endif
