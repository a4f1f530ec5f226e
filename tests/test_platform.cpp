// The platform layer's test seam and clock.
#include "testutil.h"

#include <cstdlib>

namespace {

class Platform : public ScratchTest {};

TEST_F(Platform, FaultRuleFiresOnTheNthCallOnly) {
    writeFile("f", std::string("abcdef"));
    HdlT h = zbpOpen("f");
    ASSERT_GE(h, 0);
    char b[6];
    // Counting starts when the rule is set, so the three reads that follow are calls 1, 2 and 3.
    zbpFaultSet(ZBP_READ, 3);
    EXPECT_EQ(zbpRead(h, b, 1), 1);
    EXPECT_EQ(zbpRead(h, b, 1), 1);
    EXPECT_FALSE(zbpFaultFired());
    EXPECT_EQ(zbpRead(h, b, 1), -1);
    EXPECT_TRUE(zbpFaultFired());
    EXPECT_EQ(zbpRead(h, b, 1), 1);  // a rule fires once
    // An "any" rule counts calls of every kind.
    zbpFaultSet(ZBP_ANY, 2);
    // The tell is call 1 and the seek call 2; the open and reads made before the rule was set do
    // not count towards it.
    EXPECT_GE(zbpTell(h), 0);
    EXPECT_EQ(zbpSeek(h, 0, 0), -1);
    EXPECT_EQ(zbpClose(h), 0);
}

TEST_F(Platform, ShortRuleLimitsOneTransferAndCountsOnlyTransfers) {
    HdlT h = zbpCreate("f");
    zbpFaultSet(ZBP_ANY, 2, ZBP_SHORT, 2);
    EXPECT_GE(zbpTell(h), 0);  // not a transfer: not counted by a short rule
    EXPECT_EQ(zbpWrite(h, "abcd", 4), 4);
    // Only "ef" is stored and the position moves by 2, so the next write follows it directly: 4 +
    // 2 + 4 = 10 bytes.
    EXPECT_EQ(zbpWrite(h, "efgh", 4), 2);
    EXPECT_EQ(zbpWrite(h, "ijkl", 4), 4);
    zbpClose(h);
    EXPECT_EQ(readFile("f"), bytesOf("abcdefijkl"));
}

TEST_F(Platform, CountsCallsByKind) {
    zbpCountReset();
    HdlT h = zbpCreate("f");
    zbpWrite(h, "x", 1);
    zbpWrite(h, "y", 1);
    zbpClose(h);
    void* p = zbpAlloc(10);
    zbpFree(p);
    EXPECT_EQ(zbpCount(ZBP_CREATE), 1u);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 2u);
    EXPECT_EQ(zbpCount(ZBP_CLOSE), 1u);
    EXPECT_EQ(zbpCount(ZBP_ALLOC), 1u);
    // One create, two writes, one close and one allocation make 5; zbpFree adds nothing.
    EXPECT_EQ(zbpCount(ZBP_ANY), 5u);
    zbpFaultSet(ZBP_ALLOC, 1);
    EXPECT_EQ(zbpAlloc(10), nullptr);
}

TEST_F(Platform, ClockHonoursSourceDateEpoch) {
    setenv("SOURCE_DATE_EPOCH", "1710460800", 1);  // 2024-03-15 00:00 UTC
    EXPECT_EQ(zbpClock(), 1710460800);
    uint8_t m = 0, d = 0, y = 0;
    EXPECT_EQ(ZBGETDATE(&m, &d, &y), 0);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 15);
    // The year byte counts from 1900, so 2024 gives 124.
    EXPECT_EQ(y, 124);
    setenv("SOURCE_DATE_EPOCH", "946684799", 1);  // 1999-12-31 23:59:59
    ZBGETDATE(&m, &d, &y);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(y, 99);
    setenv("SOURCE_DATE_EPOCH", "4102444800", 1);  // 2100-01-01: year byte 200
    ZBGETDATE(&m, &d, &y);
    // 2100 - 1900 = 200 exceeds 127, so the byte must be unsigned.
    EXPECT_EQ(y, 200);
    setenv("SOURCE_DATE_EPOCH", "not a number", 1);  // ignored: the real clock
    int64_t now = zbpClock();
    // A failed parse taken as time 0 would not pass this bound.
    EXPECT_GT(now, 1700000000);
    // The variable belongs to the whole process and would otherwise stay set for later tests.
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_NEAR(static_cast<double>(zbpClock()), static_cast<double>(now), 5.0);
}

}  // namespace
