// File primitives: positioned transfers, their error codes, forced
// extensions, little-endian numbers and the overlap-safe copy.
#include "testutil.h"

#include <cstring>

namespace {

class Primitives : public ScratchTest {};

TEST_F(Primitives, CreateOpenAndTransfersAtPositions) {
    // Create cuts an existing file to length 0.
    writeFile("f.bin", std::string("old contents"));
    HdlT h = ZBLCREATE("f.bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(readFile("f.bin").size(), 0u);

    char buf[8] = {};
    // A marker no call here would set: finding 77 afterwards proves that reading nothing leaves
    // the error code alone, which tells it apart from a failure.
    ZbErr = 77;
    EXPECT_EQ(ZBLREAD(h, 0, buf, 4), 0);  // empty file: 0 bytes, no failure
    EXPECT_EQ(ZbErr, 77);

    // Two writes at the current position follow the first one's bytes.
    EXPECT_EQ(ZBLWRITE(h, 0, "AB", 2), 2);
    EXPECT_EQ(ZBLWRITE(h, -1, "CD", 2), 2);
    EXPECT_EQ(ZBLWRITE(h, -1, "E", 1), 1);
    // A write beyond the end extends the file to that place.
    EXPECT_EQ(ZBLWRITE(h, 8, "Z", 1), 1);
    // Mode 2 counts from the end: five letters, three gap bytes and the Z make 9.
    EXPECT_EQ(ZBLSEEK(h, 0, 2), 9);
    // Mode 1 counts from the current position, 9 - 2 = 7.
    EXPECT_EQ(ZBLSEEK(h, -2, 1), 7);
    // Seeking alone adds no bytes: the file read back below still ends at the Z.
    EXPECT_EQ(ZBLSEEK(h, 100, 0), 100);  // beyond the end is no failure
    EXPECT_EQ(ZBLCLOSE(h), 0);
    EXPECT_EQ(readFile("f.bin"), (Bytes{'A', 'B', 'C', 'D', 'E', 0, 0, 0, 'Z'}));

    h = ZBLOPEN("f.bin");
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZBLREAD(h, 2, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "CDE");
    // The read before ended at 5, so bytes 5 to 8 are left: three zeros and the Z.
    EXPECT_EQ(ZBLREAD(h, -1, buf, 8), 4);  // short at the end of the file
    EXPECT_EQ(ZBLREAD(h, 50, buf, 8), 0);
    EXPECT_EQ(ZBLCLOSE(h), 0);
}

TEST_F(Primitives, PositionedTransferSkipsTheSeekWhenAlreadyThere) {
    HdlT h = ZBLCREATE("f.bin");
    ASSERT_GE(h, 0);
    ASSERT_EQ(ZBLWRITE(h, 0, "abcdef", 6), 6);
    // Reset after the write, which left the position at 6, so that only the reads below are
    // counted.
    zbpCountReset();
    char b[2];
    ASSERT_EQ(ZBLREAD(h, 6, b, 2), 0);   // at 6 already: tell, no seek
    ASSERT_EQ(ZBLREAD(h, -1, b, 2), 0);  // -1: not even the tell
    EXPECT_EQ(zbpCount(ZBP_SEEK), 0u);
    EXPECT_EQ(zbpCount(ZBP_TELL), 1u);
    // Position 6 is not 1, so this read has to seek.
    ASSERT_EQ(ZBLREAD(h, 1, b, 2), 2);
    EXPECT_EQ(zbpCount(ZBP_SEEK), 1u);
    ZBLCLOSE(h);
}

struct FaultCase {
    const char* what;
    int call;
    // Expected ZbErr, and also the selector of the operation in the switch, since ZBP_SEEK alone
    // stands for three different cases.
    int16_t code;
};

TEST_F(Primitives, EveryFailureSetsItsCode) {
    writeFile("f.bin", std::string("0123456789"));
    char b[4];
    const FaultCase cases[] = {
        {"create", ZBP_CREATE, 900}, {"open", ZBP_OPEN, 1200},   {"close", ZBP_CLOSE, 1201},
        {"read seek", ZBP_SEEK, 1300}, {"read", ZBP_READ, 1301}, {"write seek", ZBP_SEEK, 1302},
        {"write", ZBP_WRITE, 1303},    {"seek", ZBP_SEEK, 1304},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the fault is armed, or the open case would fail here. The fresh handle
        // stands at 0, so the transfers at 5 really seek; at 0 the seek would be skipped and its
        // fault would not fire.
        HdlT h = ZBLOPEN("f.bin");
        ASSERT_GE(h, 0);
        ZbErr = 0;
        zbpFaultSet(c.call, 1);
        int32_t r = 0;
        switch (c.code) {
            case 900: r = ZBLCREATE("g.bin"); break;
            case 1200: r = ZBLOPEN("f.bin"); break;
            // -1 keeps the cleanup below from closing this handle a second time.
            case 1201: r = ZBLCLOSE(h); h = -1; break;
            case 1300: r = ZBLREAD(h, 5, b, 2); break;
            case 1301: r = ZBLREAD(h, 0, b, 2); break;
            case 1302: r = ZBLWRITE(h, 5, b, 2); break;
            case 1303: r = ZBLWRITE(h, 0, "xy", 2); break;
            case 1304: r = ZBLSEEK(h, 3, 0); break;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(ZbErr, c.code);
        // Shows that the injected fault was reached, not that the call failed for some other
        // reason.
        EXPECT_TRUE(zbpFaultFired());
        zbpFaultClear();
        if (h >= 0) ZBLCLOSE(h);
    }
    // Without the seam: a missing file, and a name that is a directory.
    EXPECT_EQ(ZBLOPEN("missing.bin"), -1);
    EXPECT_EQ(ZbErr, 1200);
    std::filesystem::create_directory("d");
    EXPECT_EQ(ZBLCREATE("d"), -1);
    EXPECT_EQ(ZbErr, 900);
    EXPECT_EQ(ZBLCLOSE(-1), -1);
    EXPECT_EQ(ZbErr, 1201);
    HdlT h = ZBLOPEN("f.bin");
    EXPECT_EQ(ZBLSEEK(h, -5, 0), -1);  // before the start of the file
    EXPECT_EQ(ZbErr, 1304);
    // Only -1 means the current position; -7 is taken as a place to seek to and fails with the
    // read's seek code.
    EXPECT_EQ(ZBLREAD(h, -7, b, 1), -1);
    EXPECT_EQ(ZbErr, 1300);
    ZBLCLOSE(h);
}

TEST_F(Primitives, ShortWriteIsReturnedNotReported) {
    HdlT h = ZBLCREATE("f.bin");
    ZbErr = 5;
    // The first write stores 3 of its 6 bytes. ZbErr keeps its 5, so a caller notices only by
    // comparing the returned count.
    zbpFaultSet(ZBP_WRITE, 1, ZBP_SHORT, 3);
    EXPECT_EQ(ZBLWRITE(h, 0, "abcdef", 6), 3);
    EXPECT_EQ(ZbErr, 5);
    ZBLCLOSE(h);
    EXPECT_EQ(readFile("f.bin"), bytesOf("abc"));
}

TEST_F(Primitives, RenameEraseExistPassOnTheResult) {
    writeFile("a.txt", std::string("x"));
    // Checked again at the end: even the failing rename and erase below leave ZbErr as it was.
    ZbErr = 9;
    EXPECT_EQ(ZBLEXIST("a.txt"), 1);
    EXPECT_EQ(ZBLRENAME("a.txt", "b.txt"), 0);
    EXPECT_EQ(ZBLEXIST("a.txt"), 0);
    EXPECT_EQ(ZBLRENAME("a.txt", "c.txt"), -1);
    std::filesystem::create_directory("dir");
    EXPECT_EQ(ZBLEXIST("dir"), 1);
    EXPECT_EQ(ZBLERASE("b.txt"), 0);
    EXPECT_EQ(ZBLERASE("b.txt"), -1);
    EXPECT_EQ(ZbErr, 9);
}

TEST(FixName, ForcesTheExtensionAtTheFirstDot) {
    resetLibrary();
    // The cut is at the first dot of the whole string, path included: "dir.d/file" keeps only
    // "dir", and a leading ".." leaves nothing before the extension.
    struct {
        const char* name;
        const char* ext;
        const char* want;
    } cases[] = {
        {"NEWSTEXT", "dbf", "NEWSTEXT.dbf"},   {"NEWSTEXT.OLD", "ndx", "NEWSTEXT.ndx"},
        {"..\\DATA\\X", "dbt", ".dbt"},         {"dir.d/file", "dbf", "dir.dbf"},
        {"", "dbf", ".dbf"},                    {nullptr, "dbf", ".dbf"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ZBLFIXF(c.name, c.ext), c.want) << (c.name ? c.name : "null");

    // 59 characters + ".dbf" = 63 fits; one more does not, and gives the
    // empty name rather than a cut one.
    std::string fits(59, 'n'), over(60, 'n');
    EXPECT_EQ(std::string(ZBLFIXF(fits.c_str(), "dbf")), fits + ".dbf");
    EXPECT_STREQ(ZBLFIXF(over.c_str(), "dbf"), "");
    std::string huge(5000, 'h');
    EXPECT_STREQ(ZBLFIXF(huge.c_str(), "dbf"), "");

    // With forcing off, names pass unchanged, dots included, but the limit of 63 characters still
    // holds.
    ZbForceExts = 0;
    EXPECT_STREQ(ZBLFIXF("NEWSTEXT", "dbf"), "NEWSTEXT");
    EXPECT_STREQ(ZBLFIXF("A.B.C", "dbf"), "A.B.C");
    EXPECT_STREQ(ZBLFIXF(std::string(63, 'x').c_str(), "dbf"), std::string(63, 'x').c_str());
    EXPECT_STREQ(ZBLFIXF(std::string(64, 'x').c_str(), "dbf"), "");
    // The setting is global, so it is put back for later tests; a failed EXPECT does not leave the
    // test early.
    ZbForceExts = 1;
}

TEST(LittleEndian, StoresLowByteFirst) {
    unsigned char b[4];
    // 513 = 2 * 256 + 1, hence the bytes 1, 2, 0, 0.
    ZBLNG2IEEE(513, b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{1, 2, 0, 0}));
    ZBLNG2IEEE(-2, b);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    const unsigned char minus1[4] = {0xFF, 0xFF, 0xFF, 0xFF}, minInt[4] = {0, 0, 0, 0x80};
    EXPECT_EQ(ZBIEEE2LNG(minus1), -1);
    EXPECT_EQ(ZBIEEE2LNG(minInt), INT32_MIN);
    for (int32_t v : {0, 1, 255, 256, 65535, INT32_MAX, INT32_MIN, -123456789}) {
        ZBLNG2IEEE(v, b);
        EXPECT_EQ(ZBIEEE2LNG(b), v);
    }
}

TEST(MemCopy, OverlappingRangesInBothDirections) {
    char a[] = "ABCDEF";
    // The target lies above the source: copying upwards byte by byte would spread the first letter
    // and give "AAAAAA".
    ZBMEMCPY(a + 1, a, 5);
    EXPECT_STREQ(a, "AABCDE");
    char b[] = "ABCDEF";
    // The target lies below the source: here copying downwards would give "FFFFFF". The last F
    // stays because only bytes 0 to 4 are written.
    ZBMEMCPY(b, b + 1, 5);
    EXPECT_STREQ(b, "BCDEFF");
    ZBMEMCPY(b, "zz", 0);
    EXPECT_STREQ(b, "BCDEFF");
    // The largest count, overlapping by one byte.
    std::vector<unsigned char> big(65536);
    // Steps of 7 make neighbouring bytes differ, so a copy that is off by one place shows.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    // Saved first, because the copy overwrites all but the first byte of its own source.
    std::vector<unsigned char> want(big.begin(), big.begin() + 65535);
    ZBMEMCPY(big.data() + 1, big.data(), 65535);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), big.begin() + 1));
}

}  // namespace
