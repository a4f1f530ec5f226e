// Key comparisons and the numeric key conversions.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "testutil.h"

namespace {

struct Key8 {
    uint8_t b[8];
};

// Bytes are taken from the bit pattern by shifts, so the key is little-endian on any host: 1.0 is
// 0x3FF0000000000000 and gives b[6] = 0xF0, b[7] = 0x3F.
Key8 keyOf(double v) {
    Key8 k{};
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) k.b[i] = static_cast<uint8_t>(bits >> (8 * i));
    return k;
}

// Rebuilds the double bit for bit, so the tests can compare values exactly without going through
// the library's own conversions.
double valueOf(const Key8& k) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(k.b[i]) << (8 * i);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct CmpCase {
    const char* name;
    std::string a, b;
    LenT len;
    // Expected results: 0 when a sorts before b, 1 when they match, 2 when a sorts after b.
    int ccmp, delccmp;
};

}  // namespace

TEST(KeyCompare, CharacterKeys) {
    using std::string;
    // Bytes compare as signed, so 0xE9 (-23) sorts before 'A' (65). The two functions differ where
    // a NUL in a is reached before any difference: ZBDELCCMP then reports a match, so "AB" plus
    // NUL matches "ABC". A NUL only in b does not end the comparison.
    const CmpCase cases[] = {
        {"length 0", "A", "B", 0, 1, 1},
        {"high byte sorts first", "\xE9", "A", 1, 0, 0},
        {"high byte after", "A", "\xE9", 1, 2, 2},
        {"last byte decides", string("1234567\x01", 8), string("1234567\x02", 8), 8, 0, 0},
        {"NUL inside both keys", string("AB\0CDEF1", 8), string("AB\0CDEF2", 8), 8, 0, 1},
        {"NUL only in a", string("AB\0", 3), "ABC", 3, 0, 1},
        {"prefix AB matches ABC", string("AB\0\0\0\0\0\0", 8), string("ABC\0\0\0\0\0", 8), 8, 0, 1},
        {"empty prefix", string("\0\0", 2), "ZZ", 2, 0, 1},
        {"A against NUL", string("A\0", 2), string("\0A", 2), 2, 2, 2},
        {"equal", "00000042", "00000042", 8, 1, 1},
        {"first difference only", "B0000000", "A9999999", 8, 2, 2},
        {"0x80 below 0x7F", "\x80", "\x7F", 1, 0, 0},
        {"0xFF below 0x00", "\xFF", string("\0", 1), 1, 0, 0},
    };
    for (const CmpCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZBCCMP(c.a.data(), c.b.data(), c.len), c.ccmp);
        EXPECT_EQ(ZBDELCCMP(c.a.data(), c.b.data(), c.len), c.delccmp);
    }
}

TEST(KeyCompare, NumericKeys) {
    // A NaN is neither less nor greater than 1.0, and the expected answer is then 1, the same as
    // for equal keys.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double a, b;
        int want;
    } cases[] = {
        {-1.0, 0.5, 0}, {0.5, -1.0, 2}, {2.0, 2.0, 1}, {0.0, -0.0, 1},
        {1e300, -1e300, 2}, {-2.0, -1.0, 0}, {nan, 1.0, 1}, {1.0, nan, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        Key8 a = keyOf(c.a), b = keyOf(c.b);
        EXPECT_EQ(ZBNCMP(a.b, b.b), c.want);
    }
    // Keys are read byte by byte, so they may lie at any address.
    uint8_t buf[17] = {};
    // Two 8-byte keys at the odd offsets 1 and 9 fill the 17 bytes exactly.
    Key8 k = keyOf(3.5);
    std::memcpy(buf + 1, k.b, 8);
    std::memcpy(buf + 9, k.b, 8);
    EXPECT_EQ(ZBNCMP(buf + 1, buf + 9), 1);
}

TEST(NumericKeys, ToKey) {
    Key8 k{};
    // Leading blanks are skipped and parsing stops at the first character that cannot continue the
    // number, leaving -12.5e1.
    ZBNUM2KEY("  -12.5e1xyz", k.b);
    EXPECT_EQ(valueOf(k), -125.0);
    ZBNUM2KEY("abc", k.b);
    EXPECT_EQ(valueOf(k), 0.0);
    // The value is rounded to six decimals on its way into the key.
    ZBDBL2KEY(1.23456789, k.b);
    EXPECT_EQ(valueOf(k), 1.234568);
    ZBDBL2KEY(-1e300, k.b);
    EXPECT_EQ(valueOf(k), -1e300);
    ZBLNG2KEY(-5, k.b);
    EXPECT_EQ(valueOf(k), -5.0);
    ZBLNG2KEY(INT32_MIN, k.b);
    EXPECT_EQ(valueOf(k), static_cast<double>(INT32_MIN));
    // A date is stored as its Julian day number; a blank date becomes 0.
    ZBDATE2KEY("01/01/1970", k.b);
    EXPECT_EQ(valueOf(k), 2440588.0);
    ZBDATE2KEY("  /  /  ", k.b);
    EXPECT_EQ(valueOf(k), 0.0);
    // Little-endian byte order in the key.
    ZBLNG2KEY(1, k.b);
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(k.b, one, 8), 0);
}

TEST(NumericKeys, FromKey) {
    char text[400];
    Key8 k = keyOf(3.14159);
    ZBKEY2NUM(k.b, text, 8, 2);
    EXPECT_STREQ(text, "    3.14");

    int32_t n = 0;
    const struct {
        double v;
        // Fractions round to the nearest integer, so -2.7 gives -3 rather than -2.
        int32_t want;
    } longs[] = {{2.7, 3}, {-2.7, -3}, {0.0, 0}, {2147483647.0, INT32_MAX}, {-2147483648.0, INT32_MIN}};
    for (const auto& c : longs) {
        k = keyOf(c.v);
        ZBKEY2LNG(k.b, &n);
        EXPECT_EQ(n, c.want) << c.v;
    }
    // The largest doubles still fit the conversion's own text.
    k = keyOf(std::numeric_limits<double>::max());
    ZBKEY2LNG(k.b, &n);
    EXPECT_EQ(n, INT32_MAX);
    k = keyOf(-std::numeric_limits<double>::max());
    double d = 0;
    ZBKEY2DBL(k.b, &d);
    EXPECT_EQ(d, -std::numeric_limits<double>::max());

    k = keyOf(1e-20);
    // Starts nonzero so that the 0.0 expected below must come from the call.
    d = 1;
    ZBKEY2DBL(k.b, &d);
    EXPECT_EQ(d, 0.0);
    k = keyOf(0.1);
    ZBKEY2DBL(k.b, &d);
    EXPECT_EQ(d, 0.1);

    // The blank date checked at the end has 11 characters, one more than a real date, so with its
    // NUL it needs all 12 bytes.
    char date[12];
    Key8 dk{};
    ZBDATE2KEY("01/01/1970", dk.b);
    ZBKEY2DATE(dk.b, date);
    EXPECT_STREQ(date, "01/01/1970");
    k = keyOf(0.0);
    ZBKEY2DATE(k.b, date);
    EXPECT_STREQ(date, "  /  /     ");
}
