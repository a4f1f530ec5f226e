// fuzzutil.h - shared frame of the fuzz targets: every input becomes one
// or more files in a private scratch directory, and after each input the
// library is put back to its start state so that no run depends on the one
// before it.
#ifndef ZBKIT_FUZZUTIL_H
#define ZBKIT_FUZZUTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "zbint.h"

namespace fuzz {

// A finding that is not a crash (two readers of the same file disagreeing)
// stops the fuzzer like one.
#define FUZZ_CHECK(cond)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, \
                         __LINE__);                                               \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

inline std::string& scratch() {
    static std::string dir;
    return dir;
}

inline void removeScratch() {
    if (scratch().empty()) return;
    std::string cmd = "rm -rf '" + scratch() + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", scratch().c_str());
}

// Makes the scratch directory (in memory where the system offers it) that
// holds the files of every input; the current directory stays where the
// fuzzer writes its findings.
inline void enterScratch() {
    if (!scratch().empty()) return;
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/zbkit-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("scratch directory");
        std::abort();
    }
    scratch() = tmpl;
    std::atexit(removeScratch);
}

// The name of a file in the scratch directory (short enough for the
// library's 64-byte names).
inline std::string at(const char* name) { return scratch() + "/" + name; }

inline void putFile(const char* name, const uint8_t* data, size_t size) {
    int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// Closes what an input left open and puts every slot, the switches and
// ZbErr back to their start values.  Slots of a failed index open or
// close are the library's to release; a slot left in use otherwise would
// turn later inputs into "no free slot" runs.
inline void resetLibrary() {
    zbpFaultClear();
    for (int i = 1; i < ZB_SLOTS; ++i) {
        FStruct& s = ZbFile[i];
        if (s.kind != ZB_FREE && s.handle >= 0) ::close(s.handle);
        for (NodeRef& e : s.path) {
            zbpFree(e.buf);
            e = NodeRef{};
        }
        if (s.kind != ZB_FREE) ZBPUTFSTRUCT(static_cast<int16_t>(i));
    }
    for (FStruct& s : ZbFile) s = FStruct{};
    ZbErr = 0;
    ZbForceMemo = 1;
    ZbForceExts = 1;
    ZbForceBufs = 1;
}

// Splits an input into two files: the first two bytes give the length of
// the first part (taken modulo what is left), the rest is the second.
struct Split {
    const uint8_t* a;
    size_t aSize;
    const uint8_t* b;
    size_t bSize;
};

inline Split split(const uint8_t* data, size_t size) {
    if (size < 2) return {data, 0, data, 0};
    size_t rest = size - 2;
    size_t n = (static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) % (rest + 1);
    return {data + 2, n, data + 2 + n, rest - n};
}

}  // namespace fuzz

#endif
