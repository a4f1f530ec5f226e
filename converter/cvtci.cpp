// cvtci.cpp - CVTCI: decimal text to a 16-bit signed number.
#include <cstring>

#include "newsconv.h"

// Leading white space, one optional sign, then digits up to the first
// other character (or the end of the n bytes); no digits give 0.  The
// value is kept in 32 bits (a longer digit run wraps there instead of
// overflowing) and the result is its low 16 bits as a signed number:
// 40000 gives -25536, 70000 gives 4464.
int16_t CVTCIN(const char* text, size_t n) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + n;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint32_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

int16_t CVTCI(const char* text) { return text ? CVTCIN(text, std::strlen(text)) : 0; }
