// testutil.h - shared test helpers: a scratch directory per test, file
// contents as bytes, and a clean library state.
#ifndef ZBKIT_TESTUTIL_H
#define ZBKIT_TESTUTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "zbint.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void writeFile(const std::string& path, const std::string& data) {
    writeFile(path, Bytes(data.begin(), data.end()));
}

// What a program run by a test gave back.
struct Outcome {
    int status;       // exit status, or 128 + the signal that ended it
    std::string out;  // standard output
    std::string err;  // standard error (sanitizer reports land here)
};

// An unnamed temporary file for a child's output.
inline int scratchFd() {
    char name[] = "/tmp/zbkit-out-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    return fd;
}

// Everything written to fd, read from its start.
inline std::string drainFd(int fd) {
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// The output of a shell command, with its exit status appended when it
// is not 0.
inline std::string captureCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) out += "\n(exit status " + std::to_string(rc) + ")";
    return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline int32_t le32(const Bytes& b, size_t off) {
    return static_cast<int32_t>(static_cast<uint32_t>(b.at(off)) | (static_cast<uint32_t>(b.at(off + 1)) << 8) |
                                (static_cast<uint32_t>(b.at(off + 2)) << 16) |
                                (static_cast<uint32_t>(b.at(off + 3)) << 24));
}

inline uint16_t le16(const Bytes& b, size_t off) {
    return static_cast<uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}

// Closes whatever a test left open and puts the library back to its start
// state: every slot free, ZbErr 0, the switches 1, no fault rules.
inline void resetLibrary() {
    zbpFaultClear();
    for (int i = 1; i < ZB_SLOTS; ++i) {
        FStruct& s = ZbFile[i];
        if (s.kind >= 1 && s.handle >= 0) ::close(s.handle);
        for (NodeRef& e : s.path) {
            zbpFree(e.buf);
            e = NodeRef{};
        }
        ZBPUTFSTRUCT(static_cast<int16_t>(i));
    }
    for (FStruct& s : ZbFile) s = FStruct{};
    ZbErr = 0;
    ZbForceMemo = 1;
    ZbForceExts = 1;
    ZbForceBufs = 1;
    zbpCountReset();
}

// A fresh directory under the system's temporary directory, made the
// current directory for the test and removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibrary();
        char tmpl[] = "/tmp/zbkit-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        resetLibrary();
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
    std::filesystem::path old_;
};

#endif
