// Index create, open, flush and close.
#include <fcntl.h>

#include "indexutil.h"

namespace {

// The tests create indexes by short names such as "IDX" and check the bytes of "IDX.ndx". Several
// expect exact slot numbers, the first being 1, so they count on starting with no slot in use.
class IndexFile : public ScratchTest {};

// Asks for the descriptor flags, which fails on a closed descriptor and changes nothing.
bool fdOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Builds a header block by hand: root at 0 and next at 4 as little-endian 32-bit values, key
// length at 12, keys per node at 14, key type at 16 and entry length at 18. The rest stays zero,
// so byte 23 and the expression at 24 are left to the caller.
Bytes headerOf(int32_t root, int32_t next, int keyLen, int maxKeys, int entryLen, int keyType = 0) {
    Bytes h(ZB_BLOCK, 0);
    for (int i = 0; i < 4; ++i) {
        h[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(root) >> (8 * i));
        h[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(next) >> (8 * i));
    }
    h[12] = static_cast<uint8_t>(keyLen);
    h[14] = static_cast<uint8_t>(maxKeys);
    h[16] = static_cast<uint8_t>(keyType);
    h[18] = static_cast<uint8_t>(entryLen);
    return h;
}

}  // namespace

// An entry takes the key length plus 9 bytes, and the expected keys per node equal 508 divided by
// that, rounded down: key length 12 gives 21 and 24. Types N and D, in either letter case, get key
// length 8 whatever was passed.
TEST_F(IndexFile, CreateWritesHeaderAndEmptyRoot) {
    const std::string e128(128, 'x');
    const struct {
        uint8_t keyLen;
        char type;
        uint8_t unique;
        std::string expr;
        int wantKeyLen, wantMax, wantType, wantEntry, wantByte23;
    } cases[] = {
        {8, 'C', 0, "Conf_Seq", 8, 29, 0, 17, 1},
        {50, 'N', 0, "AMOUNT", 8, 29, 1, 17, 1},
        {1, 'd', 1, "", 8, 29, 1, 17, 0},
        {12, 'c', 1, "NAME", 12, 24, 0, 21, 0},
        {1, 'C', 0, e128, 1, 50, 0, 10, 1},
        {100, 'C', 0, "X", 100, 4, 0, 109, 1},
        {20, 'n', 0, "X", 8, 29, 1, 17, 1},
        {20, 'D', 0, "X", 8, 29, 1, 17, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.keyLen));
        // The extension passed in is replaced: the file is IDX.ndx.
        ASSERT_EQ(ZBICREATE("IDX.OLD", c.keyLen, c.type, c.unique, c.expr.c_str()), 0);
        Bytes f = readFile("IDX.ndx");
        Bytes want = headerOf(1, 2, c.wantKeyLen, c.wantMax, c.wantEntry, c.wantType);
        // Byte 23 is the reverse of the argument: 1 when unique is 0, and 0 when it is 1.
        want[23] = static_cast<uint8_t>(c.wantByte23);
        std::memcpy(&want[24], c.expr.data(), c.expr.size());
        want.resize(1024, 0);
        EXPECT_EQ(f, want);
    }
    EXPECT_EQ(ZbErr, 0);
}

// Rows with two bad arguments fix the order of the checks: key length before type, and type before
// unique. Key length 0 is refused for type N too, although 8 would be stored.
TEST_F(IndexFile, CreateRefusesArgumentsBeforeTouchingTheFile) {
    const std::string e129(129, 'x');
    const struct {
        uint8_t keyLen;
        char type;
        uint8_t unique;
        const char* expr;
        int code;
    } cases[] = {
        {0, 'C', 0, "K", 1900}, {101, 'C', 0, "K", 1900}, {0, 'N', 0, "K", 1900},
        {8, 'X', 0, "K", 1903}, {8, '\0', 0, "K", 1903}, {101, 'X', 2, "K", 1900},
        {8, 'C', 0, e129.c_str(), 1904}, {8, 'C', 2, "K", 1905}, {8, 'X', 2, "K", 1903},
    };
    writeFile("IDX.ndx", std::string("keep me"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ZbErr = 0;
        EXPECT_EQ(ZBICREATE("IDX", c.keyLen, c.type, c.unique, c.expr), -1);
        EXPECT_EQ(ZbErr, c.code);
        EXPECT_EQ(readFile("IDX.ndx"), bytesOf("keep me"));
    }
}

TEST_F(IndexFile, CreateReplacesAnExistingIndex) {
    HdlNdx h = newIndex("IDX");
    ASSERT_GT(h, 0);
    // Forty keys exceed the 29 of one node, so the file grows past its first two blocks.
    putKeys(h, range(1, 40));
    ASSERT_EQ(ZBICLOSE(h), 0);
    ASSERT_GT(readFile("IDX.ndx").size(), 1024u);
    ASSERT_EQ(ZBICREATE("IDX", 8, 'C', 0, "KEY"), 0);
    Bytes f = readFile("IDX.ndx");
    ASSERT_EQ(f.size(), 1024u);
    EXPECT_EQ(blockOf(f, 1), Bytes(512, 0));
}

// The rows follow the order of the calls: the file is created and closed, opened again, the header
// and the empty root are written, and it is closed. A short write counts as a failure, even at 511
// of 512 bytes.
TEST_F(IndexFile, CreateReportsEachFailingFileCall) {
    const struct {
        int call;
        uint32_t nth;
        int mode;
        uint32_t bytes;
        int code;
    } cases[] = {
        {ZBP_CREATE, 1, ZBP_FAIL, 0, 1901}, {ZBP_CLOSE, 1, ZBP_FAIL, 0, 1902},
        {ZBP_OPEN, 1, ZBP_FAIL, 0, 1906},   {ZBP_WRITE, 1, ZBP_FAIL, 0, 1907},
        {ZBP_WRITE, 1, ZBP_SHORT, 100, 1907}, {ZBP_WRITE, 2, ZBP_FAIL, 0, 1908},
        {ZBP_WRITE, 2, ZBP_SHORT, 511, 1908}, {ZBP_CLOSE, 2, ZBP_FAIL, 0, 1909},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        zbpFaultSet(c.call, c.nth, c.mode, c.bytes);
        EXPECT_EQ(ZBICREATE("IDX", 8, 'C', 0, "K"), -1);
        EXPECT_EQ(ZbErr, c.code);
        EXPECT_TRUE(zbpFaultFired());
        zbpFaultClear();
    }
}

TEST_F(IndexFile, OpenTakesTheHeaderIntoTheSlot) {
    ASSERT_EQ(ZBICREATE("IDX", 8, 'C', 0, "Conf_Seq"), 0);
    ASSERT_EQ(ZBICREATE("NUM", 8, 'N', 1, std::string(128, 'e').c_str()), 0);
    zbpCountReset();
    HdlNdx h = ZBIOPEN("IDX.TXT");
    HdlNdx n = ZBIOPEN("NUM");
    ASSERT_EQ(h, 1);
    ASSERT_EQ(n, 2);
    const FStruct& s = ZbFile[h];
    EXPECT_EQ(s.kind, ZB_INDEX);
    EXPECT_STREQ(s.name, "IDX.ndx");
    EXPECT_EQ(s.root, 1);
    EXPECT_EQ(s.rootOpen, 1);
    EXPECT_EQ(s.next, 2);
    EXPECT_EQ(s.nextOpen, 2);
    EXPECT_EQ(s.keyLen, 8);
    EXPECT_EQ(s.entryLen, 17);
    EXPECT_EQ(s.maxKeys, 29);
    EXPECT_EQ(s.numeric, 0);
    EXPECT_EQ(s.unique, 0);
    EXPECT_STREQ(s.expr, "Conf_Seq");
    // No node is loaded yet: the path starts at its first entry, with block 0 and the reset state.
    EXPECT_EQ(s.curNode, &s.path[0]);
    EXPECT_EQ(s.deepNode, &s.path[0]);
    EXPECT_EQ(s.lastNode, nullptr);
    EXPECT_EQ(s.path[0].block, 0);
    EXPECT_EQ(s.path[0].state, ZB_NODE_RESET);
    EXPECT_EQ(ZbFile[n].numeric, 1);
    EXPECT_EQ(ZbFile[n].unique, 1);
    EXPECT_EQ(std::string(ZbFile[n].expr), std::string(128, 'e'));

    // Nothing changed: flush and close write nothing.
    EXPECT_EQ(ZBIFLUSH(h), 0);
    EXPECT_EQ(ZBICLOSE(h), 0);
    EXPECT_EQ(ZBICLOSE(n), 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    EXPECT_EQ(ZbFile[h].kind, ZB_FREE);
    EXPECT_EQ(ZBIOPEN("IDX"), 1);
}

TEST_F(IndexFile, OpenAcceptsAShortHeader) {
    // A header cut short reads as zeros beyond the end of the file.
    Bytes h = headerOf(1, 2, 8, 29, 17);
    h.resize(20);
    writeFile("IDX.ndx", h);
    HdlNdx x = ZBIOPEN("IDX");
    ASSERT_GT(x, 0);
    // The cut leaves out byte 23, and a zero there means unique.
    EXPECT_EQ(ZbFile[x].unique, 1);
    EXPECT_STREQ(ZbFile[x].expr, "");
}

TEST_F(IndexFile, OpenFailuresGiveTheSlotBack) {
    ASSERT_EQ(ZBICREATE("IDX", 8, 'C', 0, "K"), 0);
    EXPECT_EQ(ZBIOPEN("MISSING"), -1);
    EXPECT_EQ(ZbErr, 2501);
    zbpFaultSet(ZBP_READ, 1);
    EXPECT_EQ(ZBIOPEN("IDX"), -1);
    EXPECT_EQ(ZbErr, 2502);
    EXPECT_EQ(ZbFile[1].kind, ZB_FREE);
    // The failed open must give slot 1 back. Asking for a free slot does not take it, as the opens
    // below start at 1 again.
    EXPECT_EQ(ZBGETFSTRUCT(), 1);
    // Every slot in use.
    for (int i = 1; i <= 14; ++i) ASSERT_EQ(ZBIOPEN("IDX"), i);
    EXPECT_EQ(ZBIOPEN("IDX"), -1);
    EXPECT_EQ(ZbErr, 2500);
}

// The root must be at least 1 and below next, and the key length from 1 to 100. Entry length and
// keys per node must be exactly the computed values: for key length 8 that is 17 and 29, so 28 and
// 30 are both refused. An empty file reads as zeros and is refused too.
TEST_F(IndexFile, OpenRefusesHeadersThatDescribeNoIndex) {
    const struct {
        const char* what;
        Bytes header;
    } cases[] = {
        {"root 0", headerOf(0, 2, 8, 29, 17)},
        {"root negative", headerOf(-1, 2, 8, 29, 17)},
        {"root not below next", headerOf(2, 2, 8, 29, 17)},
        {"key length 0", headerOf(1, 2, 0, 56, 9)},
        {"key length 101", headerOf(1, 2, 101, 4, 110)},
        {"entry length", headerOf(1, 2, 8, 29, 18)},
        {"max keys above a node", headerOf(1, 2, 8, 30, 17)},
        {"max keys below", headerOf(1, 2, 8, 28, 17)},
        {"numeric with key length 10", headerOf(1, 2, 10, 26, 19, 1)},
        {"empty file", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("BAD.ndx", c.header);
        // The counters run on over the rows, so the differences show that each refused file is
        // opened once and closed once.
        int opensBefore = static_cast<int>(zbpCount(ZBP_OPEN)), closesBefore = static_cast<int>(zbpCount(ZBP_CLOSE));
        EXPECT_EQ(ZBIOPEN("BAD"), -1);
        EXPECT_EQ(ZbErr, 2510);
        EXPECT_EQ(ZbFile[1].kind, ZB_FREE);
        EXPECT_EQ(static_cast<int>(zbpCount(ZBP_OPEN)) - opensBefore, 1);
        EXPECT_EQ(static_cast<int>(zbpCount(ZBP_CLOSE)) - closesBefore, 1);
    }
}

TEST_F(IndexFile, FlushAndCloseRefuseOtherHandles) {
    ASSERT_EQ(ZBICREATE("IDX", 8, 'C', 0, "K"), 0);
    // A slot of another kind, standing in for an open table.
    writeFile("T.dbf", std::string("table"));
    FStruct& t = ZbFile[3];
    t.kind = ZB_TABLE;
    // A real descriptor, so that the check below can tell whether a refused close touched it.
    t.handle = ZBLOPEN("T.dbf");
    ASSERT_GE(t.handle, 0);
    FStruct before = t;
    zbpCountReset();
    for (int h : {-1, 0, 2, 3, 15, 300}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(ZBIFLUSH(static_cast<HdlNdx>(h)), -1);
        EXPECT_EQ(ZbErr, 2508);
        EXPECT_EQ(ZBICLOSE(static_cast<HdlNdx>(h)), -1);
        EXPECT_EQ(ZbErr, 2503);
    }
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
    EXPECT_TRUE(fdOpen(t.handle));
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
}

TEST_F(IndexFile, CloseWritesModifiedNodesAndTheHeaderOnlyWhenItChanged) {
    HdlNdx h = newIndex("IDX");
    putKeys(h, {5, 3, 9});
    zbpCountReset();
    ASSERT_EQ(ZBICLOSE(h), 0);
    // Three keys fit in the root, so root and next stay 1 and 2 and the header needs no write.
    EXPECT_EQ(zbpCount(ZBP_WRITE), 1u);  // block 1 only
    Bytes f = readFile("IDX.ndx");
    EXPECT_EQ(blockOf(f, 1), leafOf({3, 5, 9}));
    EXPECT_EQ(le32(f, 0), 1);
    EXPECT_EQ(le32(f, 4), 2);

    h = ZBIOPEN("IDX");
    // These 31 keys make 34 in all, over the 29 of one node. The split takes blocks 2 and 3, with
    // block 3 as the new root, so the header must become root 3 and next 4.
    putKeys(h, range(10, 40));
    Bytes headerBefore = blockOf(readFile("IDX.ndx"), 0);
    ASSERT_EQ(ZBICLOSE(h), 0);
    f = readFile("IDX.ndx");
    Bytes header = blockOf(f, 0);
    EXPECT_EQ(le32(header, 0), 3);
    EXPECT_EQ(le32(header, 4), 4);
    EXPECT_TRUE(std::equal(header.begin() + 8, header.end(), headerBefore.begin() + 8));
}

TEST_F(IndexFile, FlushWritesDeepestFirstAndKeepsWhatItCouldNotWrite) {
    HdlNdx h = newIndex("IDX");
    putKeys(h, range(1, 29));
    // Key 30 splits the root and writes both halves; key 31 then appends to
    // block 2 and replaces the root's last child entry, so path[1] and
    // path[0] are both modified.
    putKeys(h, {30, 31});
    FStruct& s = ZbFile[h];
    ASSERT_EQ(s.path[1].block, 2);
    ASSERT_NE(s.path[0].state & ZB_NODE_MODIFIED, 0);
    ASSERT_NE(s.path[1].state & ZB_NODE_MODIFIED, 0);

    // The leaf is written first. When that fails the flush stops, and both nodes stay modified for
    // the next try.
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(ZBIFLUSH(h), -1);
    EXPECT_EQ(ZbErr, 2509);
    EXPECT_NE(s.path[1].state & ZB_NODE_MODIFIED, 0);
    EXPECT_NE(s.path[0].state & ZB_NODE_MODIFIED, 0);

    // Now the leaf is written and the root fails, so only the root stays modified and the last
    // flush needs a single write.
    zbpFaultSet(ZBP_WRITE, 2);
    EXPECT_EQ(ZBIFLUSH(h), -1);
    EXPECT_EQ(s.path[1].state, ZB_NODE_LOADED);  // the leaf was written
    EXPECT_NE(s.path[0].state & ZB_NODE_MODIFIED, 0);
    EXPECT_EQ(blockOf(readFile("IDX.ndx"), 2), leafOf(range(16, 31)));

    zbpFaultClear();
    zbpCountReset();
    EXPECT_EQ(ZBIFLUSH(h), 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 1u);
    EXPECT_EQ(s.path[0].state, ZB_NODE_LOADED);
    // The flush leaves the header to the close.
    EXPECT_EQ(le32(readFile("IDX.ndx"), 0), 1);
}

TEST_F(IndexFile, FailedCloseKeepsTheIndexForASecondTry) {
    // The file a clean close gives.
    HdlNdx h = newIndex("REF");
    putKeys(h, range(1, 31));
    ASSERT_EQ(ZBICLOSE(h), 0);
    const Bytes clean = readFile("REF.ndx");
    const struct {
        int call;
        uint32_t nth;
        int mode;
        int code;
    } cases[] = {
        {ZBP_WRITE, 1, ZBP_FAIL, 2504},  // flush of the modified nodes
        {ZBP_WRITE, 2, ZBP_SHORT, 2504},
        {ZBP_READ, 1, ZBP_FAIL, 2505},   // header read
        {ZBP_WRITE, 3, ZBP_FAIL, 2506},  // header write
        {ZBP_WRITE, 3, ZBP_SHORT, 2506},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        h = newIndex("IDX");
        ASSERT_EQ(h, 1);
        putKeys(h, range(1, 31));  // a root split: two modified nodes, a new header
        // A close writes the leaf, writes the root, reads the header and writes it back, so the
        // third write is the header. The 8 is the byte count for the short writes.
        zbpFaultSet(c.call, c.nth, c.mode, 8);
        EXPECT_EQ(ZBICLOSE(h), -1);
        EXPECT_EQ(ZbErr, c.code);
        zbpFaultClear();
        // The slot must still be an index with its unwritten nodes, or the second close could not
        // finish the file.
        EXPECT_EQ(ZbFile[h].kind, ZB_INDEX);
        EXPECT_EQ(ZBICLOSE(h), 0);
        EXPECT_EQ(ZbFile[h].kind, ZB_FREE);
        for (const NodeRef& e : ZbFile[h].path) EXPECT_EQ(e.buf, nullptr);
        EXPECT_EQ(readFile("IDX.ndx"), clean);
    }
}

// By the time the file is closed, nodes and header are written, and the descriptor is gone even
// though the call failed. Nothing is left to try again, so the slot is freed, unlike after the
// earlier failures.
TEST_F(IndexFile, FailedFileCloseReleasesTheSlot) {
    HdlNdx h = newIndex("IDX");
    putKeys(h, range(1, 31));
    // Taken before the close, since the slot is free afterwards.
    HdlT fd = ZbFile[h].handle;
    zbpFaultSet(ZBP_CLOSE, 1);
    EXPECT_EQ(ZBICLOSE(h), -1);
    EXPECT_EQ(ZbErr, 2507);
    EXPECT_EQ(ZbFile[h].kind, ZB_FREE);
    for (const NodeRef& e : ZbFile[h].path) EXPECT_EQ(e.buf, nullptr);
    EXPECT_FALSE(fdOpen(fd));
}
