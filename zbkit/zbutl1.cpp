// zbutl1.cpp - date conversions (day numbers and MM/DD/YYYY texts) and numeric key conversions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zbint.h"

namespace {

char dateText[12];

// Reads one optionally signed decimal integer after optional white space,
// as "%d" does; false when no digit is there.  The value saturates at the
// 32-bit limits instead of overflowing.
bool scanInt(const char*& s, int32_t* out) {
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v <= INT32_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    s = p;
    return true;
}

void keyFromDouble(double v, void* key) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    auto* k = static_cast<unsigned char*>(key);
    for (int i = 0; i < 8; ++i) k[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}


// Room for the fixed-point text of any double with up to 16 decimals.
constexpr size_t NUM_TEXT = 400;

}  // namespace

double zbKeyValue(const void* key) {
    const auto* k = static_cast<const unsigned char*>(key);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(k[i]) << (8 * i);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Day numbers outside 03/01/0000..12/31/9999 are computed by the same steps
// in 64-bit arithmetic (so nothing overflows) and their text is cut to the
// 11 characters that the buffer holds.
extern "C" const char* ZBDATE2CHR(int32_t day) {
    if (day == 0) {
        std::memcpy(dateText, "  /  /     ", 12);
        return dateText;
    }
    int64_t j = static_cast<int64_t>(day) - 1721119;
    int64_t y = (4 * j - 1) / 146097;
    j = 4 * j - 1 - 146097 * y;
    int64_t d = j / 4;
    j = (4 * d + 3) / 1461;
    d = 4 * d + 3 - 1461 * j;
    d = (d + 4) / 4;
    int64_t m = (5 * d - 3) / 153;
    d = 5 * d - 3 - 153 * m;
    d = (d + 5) / 5;
    y = 100 * y + j;
    if (m < 10) {
        m += 3;
    } else {
        m -= 9;
        y += 1;
    }
    char full[80];
    std::snprintf(full, sizeof full, "%02lld/%02lld/%04lld", static_cast<long long>(m),
                  static_cast<long long>(d), static_cast<long long>(y));
    std::memcpy(dateText, full, 11);
    dateText[11] = '\0';
    return dateText;
}

// The arithmetic runs in 64 bits and the result is taken modulo 2^32, so
// that texts with huge numbers give a number instead of overflowing.
extern "C" int32_t ZBCHR2DATE(const char* text) {
    if (!text) return ZBCHR2DATE("");
    if (std::strncmp(text, "  /  /  ", 8) == 0 && text[8] == '\0') return 0;
    int32_t v[3] = {0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != '/') break;
            ++p;
        }
        if (!scanInt(p, &v[i])) break;
    }
    int64_t m = v[0], d = v[1], y = v[2];
    if (m > 2) {
        m -= 3;
    } else {
        m += 9;
        y -= 1;
    }
    int64_t c = y / 100;
    int64_t a = y - 100 * c;
    int64_t r = (146097 * c) / 4 + d + (1461 * a) / 4 + (153 * m + 2) / 5 + 1721119;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(r)));
}

extern "C" int16_t ZBNUM2KEY(const char* text, void* key) {
    keyFromDouble(text ? std::strtod(text, nullptr) : 0.0, key);
    return 0;
}

extern "C" int16_t ZBDBL2KEY(double value, void* key) {
    char t[NUM_TEXT];
    std::snprintf(t, sizeof t, "%lf", value);
    return ZBNUM2KEY(t, key);
}

extern "C" int16_t ZBLNG2KEY(int32_t value, void* key) {
    char t[16];
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(value));
    return ZBNUM2KEY(t, key);
}

extern "C" int16_t ZBDATE2KEY(const char* text, void* key) {
    return ZBLNG2KEY(ZBCHR2DATE(text), key);
}

extern "C" int16_t ZBKEY2NUM(const void* key, char* text, int16_t width, int16_t decimals) {
    std::sprintf(text, "%*.*lf", width, decimals, zbKeyValue(key));
    return 0;
}

extern "C" int16_t ZBKEY2DBL(const void* key, double* value) {
    char t[NUM_TEXT];
    std::snprintf(t, sizeof t, "%*.*lf", 16, 16, zbKeyValue(key));
    *value = std::strtod(t, nullptr);
    return 0;
}

extern "C" int16_t ZBKEY2LNG(const void* key, int32_t* value) {
    char t[NUM_TEXT];
    std::snprintf(t, sizeof t, "%*.*lf", 10, 0, zbKeyValue(key));
    const char* p = t;
    int32_t v = 0;
    if (!scanInt(p, &v)) v = 0;
    *value = v;
    return 0;
}

extern "C" int16_t ZBKEY2DATE(const void* key, char* text) {
    int32_t n = 0;
    ZBKEY2LNG(key, &n);
    std::memcpy(text, ZBDATE2CHR(n), 12);
    return 0;
}
