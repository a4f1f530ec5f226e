// zbdcrt.cpp - table create: header, field descriptors and terminator of a
// new, empty table, and its memo file when a field is a memo field.
#include <cstring>

#include "zbint.h"

namespace {

constexpr int MAX_FIELDS = 128;
constexpr int HDR = 32;           // header and descriptor size
constexpr uint8_t TERMINATOR = 0x0D;

// Writes count bytes at position; a short write counts as a failed one.
bool writeAll(HdlT h, PosT position, const void* buf, LenT count) {
    int32_t n = ZBLWRITE(h, position, buf, count);
    if (n == count) return true;
    if (n != -1) ZbErr = 1303;
    return false;
}

// Closes the file after a failure; the failure's code stands unless the
// close fails as well.
int16_t failClosed(HdlT h) {
    ZBLCLOSE(h);
    return -1;
}

}  // namespace

extern "C" int16_t ZBDCREATE(const char* name, int16_t count, const TvarT* definitions) {
    if (count < 1 || count > MAX_FIELDS || definitions == nullptr) {
        ZbErr = 100;
        return -1;
    }
    char fileName[64];
    std::memcpy(fileName, ZBLFIXF(name, "dbf"), sizeof fileName);
    HdlT h = ZBLCREATE(fileName);
    if (h == -1) return -1;
    if (ZBLCLOSE(h) == -1) return -1;
    h = ZBLOPEN(fileName);
    if (h == -1) return -1;

    uint8_t header[HDR] = {};
    if (!writeAll(h, 0, header, HDR)) return failClosed(h);

    uint32_t hdrLen = HDR;
    uint32_t widths = 0;
    bool memo = false;
    for (int i = 0; i < count; ++i) {
        const TvarT& d = definitions[i];
        uint8_t desc[HDR] = {};
        // At most 10 characters: byte 10 of the name is always NUL.
        for (int k = 0; k < 10 && d.fnam[k] != '\0'; ++k) desc[k] = static_cast<uint8_t>(d.fnam[k]);
        desc[11] = d.ftyp;
        desc[16] = d.flen;
        desc[17] = d.fdec;
        if (!writeAll(h, -1, desc, HDR)) return failClosed(h);
        widths += d.flen;
        hdrLen += HDR;
        if (d.ftyp == 'M') memo = true;
    }
    const uint8_t term = TERMINATOR;
    if (!writeAll(h, -1, &term, 1)) return failClosed(h);
    if (memo && ZBMCREATE(name) == -1) return failClosed(h);

    hdrLen += 1;
    const uint32_t recLen = widths + 1;
    uint8_t month = 0, day = 0, year = 0;
    ZBGETDATE(&month, &day, &year);
    header[0] = memo ? 0x83 : 0x03;
    header[1] = year;
    header[2] = month;
    header[3] = day;
    // record count, free-list head and saved count stay 0
    header[8] = static_cast<uint8_t>(hdrLen & 0xFF);
    header[9] = static_cast<uint8_t>(hdrLen >> 8);
    header[10] = static_cast<uint8_t>(recLen & 0xFF);
    header[11] = static_cast<uint8_t>(recLen >> 8);
    header[12] = 0x00;  // extension word 256
    header[13] = 0x01;
    header[16] = 'Z';
    header[17] = 'B';
    if (!writeAll(h, 0, header, HDR)) return failClosed(h);
    return ZBLCLOSE(h) == -1 ? -1 : 0;
}
