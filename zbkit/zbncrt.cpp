// zbncrt.cpp - index create: a header block and an empty root leaf.
#include <array>
#include <cstring>

#include "zbint.h"

namespace {

// Writes all of count bytes at position; a short write counts as failed.
bool writeAll(HdlT h, PosT position, const void* buf, LenT count) {
    return ZBLWRITE(h, position, buf, count) == count;
}

}  // namespace

// Arguments are checked before the file is created, so a rejected key length, type, expression or
// unique flag leaves the disk untouched; a failure after the create leaves a partial file behind.
extern "C" int16_t ZBICREATE(const char* name, uint8_t keyLen, char keyType, uint8_t unique,
                             const char* expr) {
    if (expr == nullptr) expr = "";
    if (keyLen < 1 || keyLen > 100) {
        ZbErr = 1900;
        return -1;
    }
    bool numeric;
    switch (keyType) {
    case 'C':
    case 'c':
        numeric = false;
        break;
    case 'N':
    case 'n':
    case 'D':
    case 'd':
        numeric = true;
        // Numeric and date keys take 8 bytes whatever length was passed, though that length must
        // still have passed the 1 to 100 check.
        keyLen = 8;
        break;
    default:
        ZbErr = 1903;
        return -1;
    }
    size_t exprLen = strnlen(expr, 129);
    if (exprLen > 128) {
        ZbErr = 1904;
        return -1;
    }
    if (unique > 1) {
        ZbErr = 1905;
        return -1;
    }

    const char* fixed = ZBLFIXF(name, "ndx");
    char fileName[64];
    // ZBLFIXF returns its one shared buffer, which its next call overwrites, so the name is kept
    // here for the reopen.
    std::memcpy(fileName, fixed, std::strlen(fixed) + 1);

    HdlT h = ZBLCREATE(fileName);
    if (h < 0) {
        ZbErr = 1901;
        return -1;
    }
    if (ZBLCLOSE(h) != 0) {
        ZbErr = 1902;
        return -1;
    }

    std::array<uint8_t, ZB_BLOCK> header{};
    const int entryLen = keyLen + 9;
    // The root is block 1, written below, and 2 is the next free block.
    ZBLNG2IEEE(1, &header[0]);
    ZBLNG2IEEE(2, &header[4]);
    header[12] = keyLen;
    // Entries per node: an 8-byte key gives 504 / 17 = 29, a 100-byte key 504 / 109 = 4.
    header[14] = static_cast<uint8_t>(504 / entryLen);
    header[16] = numeric ? 1 : 0;
    header[18] = static_cast<uint8_t>(entryLen);
    header[23] = unique ? 0 : 1;
    std::memcpy(&header[24], expr, exprLen);

    h = ZBLOPEN(fileName);
    if (h < 0) {
        ZbErr = 1906;
        return -1;
    }
    if (!writeAll(h, 0, header.data(), ZB_BLOCK)) {
        ZBLCLOSE(h);
        ZbErr = 1907;
        return -1;
    }
    // All zeros reads as a leaf with no entries: count 0 and no child.
    const std::array<uint8_t, ZB_BLOCK> root{};
    if (!writeAll(h, ZB_BLOCK, root.data(), ZB_BLOCK)) {
        ZBLCLOSE(h);
        ZbErr = 1908;
        return -1;
    }
    if (ZBLCLOSE(h) != 0) {
        ZbErr = 1909;
        return -1;
    }
    return 0;
}
