// Table create: the bytes of the header, the descriptors and the terminator,
// the memo file beside a table with a memo field, and every failure.
#include <cstdlib>

#include "test_table_util.h"

namespace {

class TableCreate : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The fixed clock makes the header's date bytes predictable: the year is stored less 1900,
        // so 2024-03-05 becomes 124, 3, 5.
        setenv("SOURCE_DATE_EPOCH", "1709596800", 1);  // 2024-03-05
    }
    void TearDown() override {
        unsetenv("SOURCE_DATE_EPOCH");
        ScratchTest::TearDown();
    }
};

TEST_F(TableCreate, NewsTextIsByteExact) {
    auto defs = newsFields();
    ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    Bytes f = readFile("NEWSTEXT.dbf");
    // 32 header bytes, 7 descriptors of 32 and one terminator: 32 + 224 + 1 = 257.
    ASSERT_EQ(f.size(), 257u);  // the header alone, no records, no end mark
    Bytes hdr(f.begin(), f.begin() + 32);
    // Numbers are stored low byte first: the count at 4 is 0, the header length at 8 is 0x0101 =
    // 257, the record length at 10 is 99 and the extension word at 12 is 0x0100 = 256. The marker
    // ZB stands at 16.
    Bytes want = {0x83, 124, 3, 5, 0, 0, 0, 0, 0x01, 0x01, 99, 0, 0x00, 0x01, 0, 0,
                  'Z',  'B', 0, 0, 0, 0, 0, 0, 0,    0,    0,  0, 0,    0,    0, 0};
    EXPECT_EQ(hdr, want);
    for (size_t k = 0; k < defs.size(); ++k) {
        // Descriptors start right after the 32-byte header, so the last one (k = 6) covers 224 to
        // 255 and the terminator lands at 256.
        size_t at = 32 * (k + 1);
        Bytes d(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 32));
        // Starting from zeros makes the comparison cover the unused descriptor bytes too, which
        // must be written as zero.
        Bytes w(32, 0);
        std::memcpy(w.data(), defs[k].fnam, std::strlen(defs[k].fnam));
        w[11] = defs[k].ftyp;
        w[16] = defs[k].flen;
        EXPECT_EQ(d, w) << "descriptor " << k;
    }
    EXPECT_EQ(f[256], 0x0D);
    // A new memo file holds the next free block number, 1, in four bytes and then an end mark.
    EXPECT_EQ(readFile("NEWSTEXT.dbt"), (Bytes{0x01, 0x00, 0x00, 0x00, 0x1A}));
}

TEST_F(TableCreate, LayoutFollowsTheFields) {
    // Without a memo field the version byte is 0x03 and no memo file appears. The record is 5
    // bytes long, the field's 4 plus the deletion mark in front.
    TvarT one = fieldDef("A", 'C', 4);
    ASSERT_EQ(ZBDCREATE("ONE", 1, &one), 0);
    Bytes f = readFile("ONE.dbf");
    ASSERT_EQ(f.size(), 65u);
    EXPECT_EQ(f[0], 0x03);
    EXPECT_EQ(le16(f, 8), 65);
    EXPECT_EQ(le16(f, 10), 5);
    EXPECT_FALSE(ZBLEXIST("ONE.dbt"));

    std::vector<TvarT> many;
    // The largest accepted field count: the header takes 32 + 128 * 32 + 1 = 4129 bytes, and the
    // record's 32641 bytes still fit a signed 16-bit number.
    for (int i = 0; i < 128; ++i) many.push_back(fieldDef(std::string("F").append(std::to_string(i)).c_str(), 'C', 255));
    ASSERT_EQ(ZBDCREATE("MANY", 128, many.data()), 0);
    f = readFile("MANY.dbf");
    EXPECT_EQ(le16(f, 8), 4129);
    EXPECT_EQ(le16(f, 10), 128 * 255 + 1);
    EXPECT_EQ(f.size(), 4129u);
}

TEST_F(TableCreate, NamesKeepTenCharactersAndTheirCase) {
    TvarT defs[2] = {fieldDef("Abcdefghij", 'C', 1), fieldDef("x", 'N', 5, 2)};
    // All 11 name bytes are in use here, so create must cut the name to ten characters and write
    // the NUL itself.
    std::memcpy(defs[1].fnam, "KLMNOPQRSTU", 11);  // no NUL within its 11 bytes
    ASSERT_EQ(ZBDCREATE("T", 2, defs), 0);
    Bytes f = readFile("T.dbf");
    EXPECT_EQ(std::string(f.begin() + 32, f.begin() + 43), std::string("Abcdefghij\0", 11));
    EXPECT_EQ(std::string(f.begin() + 64, f.begin() + 75), std::string("KLMNOPQRST\0", 11));
    EXPECT_EQ(f[64 + 17], 2);
}

TEST_F(TableCreate, ReplacesAnExistingTable) {
    // The old file is longer than the new table, so a size of 65 shows that create truncates
    // instead of writing over the start.
    writeFile("T.dbf", Bytes(1000, 'x'));
    TvarT one = fieldDef("A", 'C', 4);
    ASSERT_EQ(ZBDCREATE("T", 1, &one), 0);
    EXPECT_EQ(readFile("T.dbf").size(), 65u);
}

TEST_F(TableCreate, RefusesBadCountsWithoutTouchingFiles) {
    auto defs = newsFields();
    struct Case { int16_t count; const TvarT* defs; };
    for (Case c : {Case{0, defs.data()}, Case{129, defs.data()}, Case{-1, defs.data()}, Case{7, nullptr}}) {
        ZbErr = 0;
        // With the counters at zero, a total of 0 afterwards proves that the arguments were
        // refused before the first system call.
        zbpCountReset();
        EXPECT_EQ(ZBDCREATE("NEWSTEXT", c.count, c.defs), -1);
        EXPECT_EQ(ZbErr, 100);
        EXPECT_EQ(zbpCount(ZBP_ANY), 0u);
        EXPECT_FALSE(ZBLEXIST("NEWSTEXT.dbf"));
    }
}

// For NEWSTEXT the calls are: create, close, open; writes 1 placeholder,
// 2-8 descriptors, 9 terminator; the memo file (create 2, close 2, open 2,
// writes 10 and 11, close 3); write 12 the header; close 4.
TEST_F(TableCreate, EveryFailingStepReportsItsCode) {
    struct Case { int call; uint32_t nth; int mode; uint32_t bytes; int16_t code; };
    // Codes tell the steps apart: failed writes to the table give 1303 wherever they happen, while
    // the memo file has its own codes, such as 1400 for its create and 1404 for its second write.
    // A short write counts as a failure like an outright error.
    const Case cases[] = {
        {ZBP_CREATE, 1, ZBP_FAIL, 0, 900},  {ZBP_CLOSE, 1, ZBP_FAIL, 0, 1201},
        {ZBP_OPEN, 1, ZBP_FAIL, 0, 1200},   {ZBP_WRITE, 1, ZBP_FAIL, 0, 1303},
        {ZBP_WRITE, 1, ZBP_SHORT, 31, 1303}, {ZBP_WRITE, 4, ZBP_SHORT, 0, 1303},
        {ZBP_WRITE, 9, ZBP_FAIL, 0, 1303},  {ZBP_CREATE, 2, ZBP_FAIL, 0, 1400},
        {ZBP_WRITE, 11, ZBP_FAIL, 0, 1404}, {ZBP_WRITE, 12, ZBP_FAIL, 0, 1303},
        {ZBP_WRITE, 12, ZBP_SHORT, 16, 1303}, {ZBP_SEEK, 1, ZBP_FAIL, 0, 1302},
        {ZBP_CLOSE, 4, ZBP_FAIL, 0, 1201},
    };
    auto defs = newsFields();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.call << " #" << c.nth);
        zbpFaultClear();
        zbpFaultSet(c.call, c.nth, c.mode, c.bytes);
        ZbErr = 0;
        EXPECT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), -1);
        // Makes sure that the -1 comes from the planned fault; a call number that is never reached
        // would leave the fault unfired.
        EXPECT_TRUE(zbpFaultFired());
        EXPECT_EQ(ZbErr, c.code);
    }
    zbpFaultClear();
    // The half-written files that the failed rounds may have left must not stop a later create.
    ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    EXPECT_EQ(readFile("NEWSTEXT.dbf").size(), 257u);
}

}  // namespace
