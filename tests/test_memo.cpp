// Memo files: the bytes of new files and appended memos (padding, end
// marks, block numbers), reading and measuring, and every failure.
#include <string>

#include "test_table_util.h"

namespace {

class Memo : public ScratchTest {
protected:
    HdlDbt fresh() {
        EXPECT_EQ(ZBMCREATE("M"), 0);
        return ZBMOPEN("M");
    }
    static std::string readMemo(HdlDbt h, PosT block, int16_t* rc = nullptr) {
        std::string buf(30001, '#');
        int16_t r = ZBMREAD(h, block, buf.data());
        if (rc) *rc = r;
        return std::string(buf.c_str());
    }
    static int16_t lengthOf(HdlDbt h, PosT block) {
        int16_t len = -7;
        EXPECT_EQ(ZBMLEN(h, block, &len), 0);
        return len;
    }
};

TEST_F(Memo, CreateWritesFiveBytes) {
    writeFile("M.dbt", Bytes(3000, 'x'));
    ASSERT_EQ(ZBMCREATE("M.OLD"), 0);  // the extension is forced
    EXPECT_EQ(readFile("M.dbt"), (Bytes{0x01, 0x00, 0x00, 0x00, 0x1A}));
}

TEST_F(Memo, CreateFailures) {
    struct Case { int call; uint32_t nth; int mode; uint32_t bytes; int16_t code; };
    const Case cases[] = {
        {ZBP_CREATE, 1, ZBP_FAIL, 0, 1400}, {ZBP_CLOSE, 1, ZBP_FAIL, 0, 1401},
        {ZBP_OPEN, 1, ZBP_FAIL, 0, 1402},   {ZBP_WRITE, 1, ZBP_FAIL, 0, 1403},
        {ZBP_WRITE, 1, ZBP_SHORT, 2, 1403}, {ZBP_WRITE, 2, ZBP_FAIL, 0, 1404},
        {ZBP_WRITE, 2, ZBP_SHORT, 0, 1404}, {ZBP_CLOSE, 2, ZBP_FAIL, 0, 1405},
    };
    for (const Case& c : cases) {
        zbpFaultClear();
        zbpFaultSet(c.call, c.nth, c.mode, c.bytes);
        zbpCountReset();
        EXPECT_EQ(ZBMCREATE("M"), -1);
        EXPECT_EQ(ZbErr, c.code);
        // every handle that was handed out is closed again
        uint32_t handed = zbpCount(ZBP_CREATE) + zbpCount(ZBP_OPEN);
        if (c.call == ZBP_CREATE || c.call == ZBP_OPEN) --handed;
        EXPECT_EQ(zbpCount(ZBP_CLOSE), handed);
    }
}

TEST_F(Memo, BodiesAreAppendedAtBlockStarts) {
    HdlDbt h = fresh();
    ASSERT_EQ(h, 1);
    PosT block = -5;
    ASSERT_EQ(ZBMWRITE(h, &block, "Line one\nLine two\n\x1A"), 0);
    EXPECT_EQ(block, 1);
    Bytes f = readFile("M.dbt");
    ASSERT_EQ(f.size(), 531u);
    EXPECT_EQ(Bytes(f.begin() + 5, f.begin() + 512), Bytes(507, 0));
    EXPECT_EQ(std::string(f.begin() + 512, f.begin() + 529), "Line one\nLine two");  // the last LF goes
    EXPECT_EQ(f[529], 0x1A);
    EXPECT_EQ(f[530], 0x1A);
    EXPECT_EQ(ZbFile[h].memoNext, 2);
    EXPECT_EQ(readMemo(h, 1), "Line one\nLine two");
    EXPECT_EQ(lengthOf(h, 1), 17);

    ASSERT_EQ(ZBMWRITE(h, &block, "AB\x1A"), 0);
    EXPECT_EQ(block, 2);
    f = readFile("M.dbt");
    EXPECT_EQ(Bytes(f.begin() + 531, f.begin() + 1024), Bytes(493, 0));
    EXPECT_EQ(std::string(f.begin() + 1024, f.end()), "A\x1A\x1A");
    ASSERT_EQ(ZBMCLOSE(h), 0);
    EXPECT_EQ(le32(readFile("M.dbt"), 0), 3);
}

TEST_F(Memo, BlockBoundaries) {
    HdlDbt h = fresh();
    PosT block = 0;
    std::string t512(512, 'a'), t511(511, 'b');
    ASSERT_EQ(ZBMWRITE(h, &block, t512.c_str()), 0);
    EXPECT_EQ(block, 1);
    EXPECT_EQ(ZbFile[h].memoNext, 3);
    Bytes f = readFile("M.dbt");
    ASSERT_EQ(f.size(), 1026u);
    EXPECT_EQ(f[1024], 0x1A);  // the end mark starts block 2

    ASSERT_EQ(ZBMWRITE(h, &block, t511.c_str()), 0);
    EXPECT_EQ(block, 3);
    EXPECT_EQ(ZbFile[h].memoNext, 4);
    f = readFile("M.dbt");
    EXPECT_EQ(f.size(), 3u * 512 + 513);
    EXPECT_EQ(f[3 * 512 + 511], 0x1A);
    EXPECT_EQ(f[4 * 512], 0x1A);
    ASSERT_EQ(ZBMWRITE(h, &block, "c\x1A\x1A"), 0);  // one character before 0x1A: an empty memo
    EXPECT_EQ(block, 4);
    EXPECT_EQ(ZbFile[h].memoNext, 5);
    f = readFile("M.dbt");
    EXPECT_EQ(f[4 * 512], 0x1A);
    EXPECT_EQ(readMemo(h, 1), t512);
    EXPECT_EQ(readMemo(h, 3), t511);
    EXPECT_EQ(readMemo(h, 4), "");
}

TEST_F(Memo, TextsStopAtThirtyThousand) {
    HdlDbt h = fresh();
    PosT block = 0;
    std::string t30000(30000, 'x'), t30001 = std::string(30000, 'y') + "z";
    ASSERT_EQ(ZBMWRITE(h, &block, t30000.c_str()), 0);
    EXPECT_EQ(readMemo(h, block), t30000);
    EXPECT_EQ(lengthOf(h, block), 30000);
    ASSERT_EQ(ZBMWRITE(h, &block, t30001.c_str()), 0);
    EXPECT_EQ(readMemo(h, block), std::string(30000, 'y'));
    EXPECT_EQ(ZbFile[h].memoNext, block + 30000 / 512 + 1);
}

TEST_F(Memo, EmptyTextsWriteNothing) {
    HdlDbt h = fresh();
    for (const char* t : {"", "\x1A", "\x1A" "abc"}) {
        PosT block = 77;
        zbpCountReset();
        EXPECT_EQ(ZBMWRITE(h, &block, t), 0);
        EXPECT_EQ(block, 77);
        EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    }
    EXPECT_EQ(ZbFile[h].memoNext, 1);
    zbpCountReset();
    ASSERT_EQ(ZBMCLOSE(h), 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);  // nothing changed: the header stays
}

TEST_F(Memo, TextEndedBy1AIsNotReadBeyondIt) {
    // The converter's bodies end with 0x1A and carry no NUL: nothing after
    // the end mark may be read (the sanitizer build checks the bounds).
    HdlDbt h = fresh();
    for (const std::string& body : {std::string("Line one\nLine two\n\x1A"), std::string(600, 'x') + "\x1A"}) {
        std::vector<char> exact(body.begin(), body.end());  // no NUL after it
        PosT block = 0;
        ASSERT_EQ(ZBMWRITE(h, &block, exact.data()), 0);
        EXPECT_EQ(readMemo(h, block), body.substr(0, body.size() - 2));
    }
}

TEST_F(Memo, ForeignBytesReadWithTheHighBitCleared) {
    Bytes f = {2, 0, 0, 0, 0x1A};
    f.resize(512, 0);
    for (uint8_t c : {0xC1, 0x42, 0xE3}) f.push_back(c);  // no end mark: the file ends
    writeFile("M.dbt", f);
    HdlDbt h = ZBMOPEN("M");
    ASSERT_EQ(h, 1);
    EXPECT_EQ(readMemo(h, 1), "ABc");
    EXPECT_EQ(lengthOf(h, 1), 3);
    EXPECT_EQ(readMemo(h, 9), "");  // beyond the end of the file
    PosT block = 0;
    ASSERT_EQ(ZBMWRITE(h, &block, "x\x9Ay\xC1z"), 0);  // 0x9A becomes an end mark
    EXPECT_EQ(block, 2);
    EXPECT_EQ(readMemo(h, 2), "x");
    zbpCountReset();
    ASSERT_EQ(ZBMCLOSE(h), 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 1u);
}

// A header behind the file (the program stopped without closing): the next
// memo starts at the block the header names.
TEST_F(Memo, StaleHeaderRestartsAtItsBlock) {
    Bytes f(2000, 'q');
    const uint8_t header[] = {2, 0, 0, 0, 0x1A};
    std::copy(std::begin(header), std::end(header), f.begin());
    writeFile("M.dbt", f);
    HdlDbt h = ZBMOPEN("M");
    PosT block = 0;
    ASSERT_EQ(ZBMWRITE(h, &block, "new"), 0);
    EXPECT_EQ(block, 2);
    Bytes after = readFile("M.dbt");
    EXPECT_EQ(std::string(after.begin() + 1024, after.begin() + 1029), "new\x1A\x1A");
    EXPECT_EQ(after.size(), 2000u);
}

TEST_F(Memo, OpenAndCloseFailures) {
    for (int i = 1; i <= 14; ++i) ASSERT_EQ(fresh(), i);
    EXPECT_EQ(ZBMOPEN("M"), -1);
    EXPECT_EQ(ZbErr, 1700);
    resetLibrary();
    EXPECT_EQ(ZBMOPEN("NONE"), -1);
    EXPECT_EQ(ZbErr, 1701);
    struct Bad { Bytes file; int read; };
    const Bad bads[] = {{{1, 0, 0}, 0}, {{0, 0, 0, 0, 0x1A}, 0}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0},
                        {{1, 0, 0, 0, 0x1A}, 1}};
    for (const Bad& b : bads) {
        writeFile("B.dbt", b.file);
        if (b.read) zbpFaultSet(ZBP_READ, 1);
        EXPECT_EQ(ZBMOPEN("B"), -1);
        EXPECT_EQ(ZbErr, 1702);
        EXPECT_EQ(ZbFile[1].kind, ZB_FREE);  // the slot is given back
        zbpFaultClear();
    }

    HdlDbt h = fresh();
    PosT block = 0;
    ASSERT_EQ(ZBMWRITE(h, &block, "abc"), 0);
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(ZBMCLOSE(h), -1);
    EXPECT_EQ(ZbErr, 1703);
    EXPECT_EQ(ZbFile[h].kind, ZB_MEMO);  // still open: the close can be tried again
    zbpFaultSet(ZBP_CLOSE, 1);
    EXPECT_EQ(ZBMCLOSE(h), -1);
    EXPECT_EQ(ZbErr, 1704);
    EXPECT_EQ(ZbFile[h].kind, ZB_FREE);
    EXPECT_EQ(le32(readFile("M.dbt"), 0), 2);  // the header was written before the close failed
    for (int16_t bad : {int16_t(-1), int16_t(0), int16_t(15), h}) {
        EXPECT_EQ(ZBMCLOSE(bad), -1);
        EXPECT_EQ(ZbErr, 1705);
    }
}

TEST_F(Memo, ReadAndLengthFailures) {
    Bytes f = {2, 0, 0, 0, 0x1A};
    f.resize(512, 0);
    f.resize(512 + 30001, 'k');  // a memo longer than any text
    writeFile("M.dbt", f);
    HdlDbt h = ZBMOPEN("M");
    writeFile("T.dbf", [] { TableFile t; t.fields = {fieldDef("A", 'C', 1)}; return t.bytes(); }());
    HdlDbf table = ZBDOPEN("T");
    int16_t rc = 0;
    std::string got = readMemo(h, 1, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ZbErr, 1804);
    EXPECT_EQ(got, std::string(30000, 'k'));
    int16_t len = 5;
    EXPECT_EQ(ZBMLEN(h, 1, &len), -1);
    EXPECT_EQ(ZbErr, 1817);
    EXPECT_EQ(len, 0);

    // kept: the characters left in the text (30001 when it is not touched)
    struct Case { int16_t handle; PosT block; int call; uint32_t nth; int16_t readCode, lenCode; size_t kept; };
    const Case cases[] = {
        {table, 1, -1, 0, 1801, 1814, 30001},    {-1, 1, -1, 0, 1801, 1814, 30001},
        {h, 1, ZBP_ALLOC, 1, 1802, 1815, 30001}, {h, 1, ZBP_READ, 1, 1803, 1816, 0},
        {h, 1, ZBP_READ, 3, 1803, 1816, 1024},   {h, -1, -1, 0, 1803, 1816, 0},
        {h, 4194304, -1, 0, 1803, 1816, 0},      // block 4194304 starts beyond 32-bit positions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readCode);
        if (c.call >= 0) zbpFaultSet(c.call, c.nth);
        got = readMemo(c.handle, c.block, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(ZbErr, c.readCode);
        EXPECT_EQ(got.size(), c.kept);  // what came before the failure stays
        zbpFaultClear();
        if (c.call >= 0) zbpFaultSet(c.call, c.nth);
        len = 5;
        EXPECT_EQ(ZBMLEN(c.handle, c.block, &len), -1);
        EXPECT_EQ(ZbErr, c.lenCode);
        EXPECT_EQ(len, c.call == ZBP_ALLOC || c.handle != h ? 5 : 0);
        zbpFaultClear();
    }
    char text[30001];
    EXPECT_EQ(ZBDMEMOREAD(h, 1, text), -1);  // a memo handle is no table
    EXPECT_EQ(ZbErr, 1800);
    EXPECT_EQ(ZBDMEMOLEN(h, 1, &len), -1);
    EXPECT_EQ(ZbErr, 1813);
    PosT block = 9;
    EXPECT_EQ(ZBDMEMOWRITE(h, &block, "x"), -1);
    EXPECT_EQ(ZbErr, 1805);
    EXPECT_EQ(block, 9);
}

// Writes of a memo: the padding (when the file ends inside the block before
// the next free one), full blocks, the rest, two end marks.  Every failure
// leaves the caller's block number as it was.
TEST_F(Memo, WriteFailures) {
    std::string t600(600, 'w');
    struct Case { bool padded; int call; uint32_t nth; int mode; int16_t code; };
    const Case cases[] = {
        {true, ZBP_SEEK, 1, ZBP_FAIL, 1806},  {false, ZBP_SEEK, 2, ZBP_FAIL, 1807},
        {true, ZBP_ALLOC, 1, ZBP_FAIL, 1809}, {true, ZBP_ALLOC, 2, ZBP_FAIL, 1810},
        {false, ZBP_ALLOC, 1, ZBP_FAIL, 1810}, {true, ZBP_WRITE, 1, ZBP_FAIL, 1820},
        {true, ZBP_WRITE, 1, ZBP_SHORT, 1820}, {true, ZBP_WRITE, 2, ZBP_FAIL, 1811},
        {true, ZBP_WRITE, 2, ZBP_SHORT, 1811}, {true, ZBP_WRITE, 3, ZBP_FAIL, 1812},
        {true, ZBP_WRITE, 3, ZBP_SHORT, 1812}, {true, ZBP_WRITE, 4, ZBP_FAIL, 1821},
        {true, ZBP_WRITE, 5, ZBP_FAIL, 1821},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Bytes f = {1, 0, 0, 0, 0x1A};
        if (!c.padded) f.resize(700, 'o');  // a header behind the file: a seek, no padding
        writeFile("M.dbt", f);
        HdlDbt h = ZBMOPEN("M");
        ASSERT_EQ(h, 1);
        PosT block = 33;
        zbpFaultSet(c.call, c.nth, c.mode, 10);
        EXPECT_EQ(ZBMWRITE(h, &block, t600.c_str()), -1);
        EXPECT_TRUE(zbpFaultFired());
        EXPECT_EQ(ZbErr, c.code);
        EXPECT_EQ(block, 33);
        EXPECT_EQ(ZbFile[h].memoNext, c.code >= 1812 && c.code <= 1821 && c.code != 1820 ? 2 : 1);
        zbpFaultClear();
        resetLibrary();
    }

    writeFile("M.dbt", Bytes{1, 0, 0, 0, 0x1A});
    HdlDbt h = ZBMOPEN("M");
    writeFile("T.dbf", [] { TableFile t; t.fields = {fieldDef("A", 'C', 1)}; return t.bytes(); }());
    HdlDbf table = ZBDOPEN("T");
    PosT block = 33;
    for (int16_t bad : {table, int16_t(-1), int16_t(0), int16_t(15)}) {
        EXPECT_EQ(ZBMWRITE(bad, &block, "x"), -1);
        EXPECT_EQ(ZbErr, 1818);
    }
    writeFile("S.dbt", Bytes{9, 0, 0, 0, 0x1A});  // next free block 9 in a 5-byte file
    HdlDbt shortFile = ZBMOPEN("S");
    EXPECT_EQ(ZBMWRITE(shortFile, &block, "x"), -1);
    EXPECT_EQ(ZbErr, 1808);
    ZbFile[h].memoNext = 4194304;  // its first byte would lie beyond a 32-bit position
    zbpCountReset();
    EXPECT_EQ(ZBMWRITE(h, &block, "x"), -1);
    EXPECT_EQ(ZbErr, 1807);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    EXPECT_EQ(block, 33);
}

}  // namespace
