// zblmsc.cpp - rename, delete, existence test and forced file extensions.
#include <cstring>

#include "zbint.h"

namespace {
char fixBuf[64];
}

extern "C" int16_t ZBLRENAME(const char* oldName, const char* newName) {
    return zbpRename(oldName, newName) == 0 ? 0 : -1;
}

extern "C" int16_t ZBLERASE(const char* name) { return zbpErase(name) == 0 ? 0 : -1; }

extern "C" uint8_t ZBLEXIST(const char* name) { return zbpStat(name, nullptr) == 0 ? 1 : 0; }

// The name is never copied in part: one that does not fit the buffer with
// its dot and extension becomes the empty name, so the create or open that
// follows fails with its own code.
extern "C" const char* ZBLFIXF(const char* name, const char* extension) {
    if (name == nullptr) name = "";
    if (extension == nullptr) extension = "";
    size_t len = std::strlen(name);
    if (ZbForceExts == 0) {
        if (len >= sizeof fixBuf) len = 0;
        std::memcpy(fixBuf, name, len);
        fixBuf[len] = '\0';
        return fixBuf;
    }
    const char* dot = std::strchr(name, '.');
    size_t base = dot ? static_cast<size_t>(dot - name) : len;
    size_t ext = std::strlen(extension);
    if (base + 1 + ext >= sizeof fixBuf) {
        fixBuf[0] = '\0';
        return fixBuf;
    }
    std::memcpy(fixBuf, name, base);
    fixBuf[base] = '.';
    std::memcpy(fixBuf + base + 1, extension, ext);
    fixBuf[base + 1 + ext] = '\0';
    return fixBuf;
}
