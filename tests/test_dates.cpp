// Calendar dates: day numbers and MM/DD/YYYY texts both ways.
#include "testutil.h"

#include <cstring>

namespace {

// Day numbers are Julian day numbers, with 2440588 for 01/01/1970. 1900 is no leap year, so
// 02/28/1900 and 03/01/1900 are neighbours, while 2000 has its 02/29.
TEST(Dates, DayNumberToTextAndBack) {
    const struct {
        int32_t day;
        const char* text;
    } cases[] = {
        {2448258, "01/01/1991"}, {2451604, "02/29/2000"}, {2451605, "03/01/2000"},
        {2415079, "02/28/1900"}, {2415080, "03/01/1900"}, {5373484, "12/31/9999"},
        {1721120, "03/01/0000"}, {2440588, "01/01/1970"}, {2448259, "01/02/1991"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ZBDATE2CHR(c.day), c.text) << c.day;
        EXPECT_EQ(ZBCHR2DATE(c.text), c.day) << c.text;
    }
    // Every day of the calendar range round-trips.
    for (int32_t n = 1721120; n <= 5373484; n += 1) {
        char t[12];
        std::memcpy(t, ZBDATE2CHR(n), 12);
        ASSERT_EQ(std::strlen(t), 10u) << n;
        ASSERT_EQ(ZBCHR2DATE(t), n) << t;
    }
}

// Days and months past the end roll over: 02/30/2000 is 03/01/2000, and month 13 of 1991 is
// 01/01/1992. A missing year counts as 0, so "12/31" falls in year 0, and "91" is the year 91, not
// 1991.
TEST(Dates, TextsThatAreNotPlainDates) {
    const struct {
        const char* text;
        int32_t day;
    } cases[] = {
        {"1/2/1991", 2448259},  {" 1/ 2/1991", 2448259}, {"  /  /  ", 0},
        {"", 1721029},          {"letters", 1721029},    {"  /  /     ", 1721029},
        {"12/31", 1721425},     {"02/30/2000", 2451605}, {"13/01/1991", 2448623},
        {"01/01/91", 1754298},  {"1 /2/1991", 1721060},
    };
    for (const auto& c : cases) EXPECT_EQ(ZBCHR2DATE(c.text), c.day) << '"' << c.text << '"';
    EXPECT_STREQ(ZBDATE2CHR(2448623), "01/01/1992");
}

TEST(Dates, BlankAndOutOfRange) {
    // Day 0 gives a blank date with four blanks for the year. That text reads back as 1721029; the
    // blank text that reads as 0 has two.
    EXPECT_STREQ(ZBDATE2CHR(0), "  /  /     ");
    // The text is the same as for 1721120, so this day cannot round-trip.
    EXPECT_STREQ(ZBDATE2CHR(1721119), "03/01/0000");
    // Outside the range: never more than 11 characters, no overflow.
    for (int32_t n : {INT32_MAX, INT32_MIN, -1, 1, 99999999, 1721000}) {
        const char* t = ZBDATE2CHR(n);
        EXPECT_LE(std::strlen(t), 11u) << n;
    }
    EXPECT_STREQ(ZBDATE2CHR(99999999), "08/06/26907");  // year 269075, cut
    // Huge numbers in a text do not overflow either.
    EXPECT_EQ(ZBCHR2DATE("99999999999/99999999999/99999999999"),
              ZBCHR2DATE("2147483647/2147483647/2147483647"));
}

}  // namespace
