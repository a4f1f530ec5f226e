// The converter's text functions: STRCHG, STRRJUST, STRTRIM, CVTCI, CVTIC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/newsconv.h"

// The texts are changed in place, so they are arrays. Those with a NUL inside are compared as four
// bytes, because a string comparison would stop at it.
TEST(ConverterText, StrchgReplacesUpToTheOriginalEndAndCounts) {
    char two[] = "a\nb\n";
    EXPECT_EQ(STRCHG(two, '\n', '\0'), 2);  // the first NUL put in does not stop the walk
    EXPECT_EQ(std::string(two, 4), std::string("a\0b\0", 4));

    char none[] = "abc";
    EXPECT_EQ(STRCHG(none, 'x', 'y'), 0);
    EXPECT_STREQ(none, "abc");

    char tail[] = "ab\0a";  // the walk ends at the first NUL
    EXPECT_EQ(STRCHG(tail, 'a', 'z'), 1);
    EXPECT_EQ(std::string(tail, 4), std::string("zb\0a", 4));
}

// Blanks are moved, not added: the length stays the same, so "12  " becomes "  12". A trailing tab
// arrives at the front as a blank.
TEST(ConverterText, StrrjustMovesTrailingBlanksToTheFront) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"12  ", "  12"}, {"a\t", " a"}, {"abc", "abc"}, {"    ", "    "}, {"", ""}, {" x ", "  x"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::strcpy(buf, c.in);
        EXPECT_EQ(STRRJUST(buf), buf);
        EXPECT_STREQ(buf, c.out) << "input [" << c.in << "]";
    }
}

// 0xC8 must stay: as a signed char it is negative, and a signed comparison with the blank would
// cut it like a control character.
TEST(ConverterText, StrtrimCutsBlanksAndControlsOnlyAtTheEnd) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ab \t\n", "ab"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}, {"x\xC8", "x\xC8"}, {"x\x1F", "x"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::strcpy(buf, c.in);
        EXPECT_EQ(STRTRIM(buf), buf);
        EXPECT_STREQ(buf, c.out) << "input [" << c.in << "]";
    }
}

// Values beyond 16 bits wrap: 40000 gives 40000 - 65536 = -25536, and 70000 gives 4464.
// 99999999999 gives -6145, the low 16 bits of the full number, so the value is not held at the
// 32-bit limit on the way.
TEST(ConverterText, CvtciTakesTheLow16BitsOfA32BitValue) {
    struct Case {
        const char* in;
        int16_t out;
    } cases[] = {
        {"345", 345},      {"  -7", -7},         {"+12x", 12},         {"", 0},
        {"abc", 0},        {"-", 0},             {"2-3", 2},           {"40000", -25536},
        {"70000", 4464},   {"-40000", 25536},    {"\t\n 9", 9},        {"99999999999", -6145},
    };
    for (const Case& c : cases) EXPECT_EQ(CVTCI(c.in), c.out) << "input [" << c.in << "]";
    // The bounded form reads no further than its count.
    EXPECT_EQ(CVTCIN("-5", 0), 0);
    EXPECT_EQ(CVTCIN("123", 2), 12);
}

TEST(ConverterText, CvticRightJustifiesAndCutsToTheWidth) {
    struct Case {
        int16_t n;
        int w;
        const char* out;
    } cases[] = {
        {12, 4, "  12"},    {0, 4, "   0"},     {-7, 4, "  -7"},  {12345, 4, "1234"}, {-25536, 4, "-255"},
        {345, 3, "345"},    {5, 3, "  5"},      {1234, 3, "123"}, {-32768, 6, "-32768"}, {7, 0, ""},
    };
    for (const Case& c : cases) {
        // Just large enough: width 6 takes six characters and a NUL, and the last byte is the
        // guard checked below.
        char buf[8];
        std::memset(buf, 'x', sizeof buf);
        CVTIC(buf, c.n, c.w);
        EXPECT_STREQ(buf, c.out) << c.n << " in " << c.w;
        EXPECT_EQ(buf[c.w + 1], 'x') << "wrote past w + 1 bytes";
    }
}
