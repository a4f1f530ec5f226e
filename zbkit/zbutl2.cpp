// zbutl2.cpp - little-endian 32-bit numbers in file images.
#include "zbint.h"

// Shifting puts the low byte first whatever the host's byte order, so 258 is stored as 02 01 00
// 00; bytes must have room for four.
extern "C" int16_t ZBLNG2IEEE(int32_t n, void* bytes) {
    auto* p = static_cast<unsigned char*>(bytes);
    auto u = static_cast<uint32_t>(n);
    p[0] = static_cast<unsigned char>(u & 0xFF);
    p[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((u >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>((u >> 24) & 0xFF);
    return 0;
}

extern "C" int32_t ZBIEEE2LNG(const void* bytes) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Widening before the shift keeps a top byte of 0x80 or more from overflowing a signed int.
    uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}
