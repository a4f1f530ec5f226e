// Key insertion: the node path, leaf inserts, splits and new roots, and the
// failures of each step.
#include "indexutil.h"

namespace {

// An insertion works on a path of node images in memory: path[0] is the root, the next entry its
// child. A node reaches the file on a split, on eviction, on a flush or on the close, so these
// tests check both the images and the file.
class IndexPut : public ScratchTest {};

// Interior block: (child, record, key8(record)) entries, last one the last
// child entry.
Bytes interiorOf(const std::vector<std::pair<int, int>>& childRecord) {
    std::vector<Entry> es;
    // Each record number also gives the key, so an entry stands for the greatest pair of its
    // child's subtree. {1, 15} says that block 1 ends with key 15, record 15.
    for (auto [child, rec] : childRecord) es.push_back({child, rec, key8(rec)});
    return nodeBlock(es, 8, true);
}

// Needs a loaded entry: a failed insertion leaves buf null.
Bytes pathImage(const NodeRef& e) { return Bytes(e.buf, e.buf + ZB_BLOCK); }

}  // namespace

TEST_F(IndexPut, FirstInsertionStaysInThePathUntilTheClose) {
    HdlNdx h = newIndex("IDX");
    zbpCountReset();
    // A nonzero start value shows that a successful call sets ZbErr back to 0 rather than leaving
    // it alone.
    ZbErr = 77;
    ASSERT_EQ(ZBIPUTKEY(h, key8(7).data(), 7), 0);
    EXPECT_EQ(ZbErr, 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    EXPECT_EQ(zbpCount(ZBP_READ), 1u);
    EXPECT_EQ(zbpCount(ZBP_ALLOC), 1u);
    const FStruct& s = ZbFile[h];
    EXPECT_EQ(s.lastNode, &s.path[0]);
    EXPECT_EQ(s.path[0].block, 1);
    EXPECT_EQ(pathImage(s.path[0]), leafOf({7}));
    // The block is still zero in the file here, although the insertion has already returned
    // success.
    EXPECT_EQ(blockOf(readFile("IDX.ndx"), 1), Bytes(512, 0));
    ASSERT_EQ(ZBICLOSE(h), 0);
    EXPECT_EQ(blockOf(readFile("IDX.ndx"), 1), leafOf({7}));
}

TEST_F(IndexPut, ThirtyAscendingKeysSplitTheRootLeaf) {
    HdlNdx h = newIndex("IDX");
    // A leaf of 8-byte keys holds 29 pairs, so these fill the root leaf exactly and the next key
    // must split it into 15 and 15.
    putKeys(h, range(1, 29));
    zbpCountReset();
    ASSERT_EQ(ZBIPUTKEY(h, key8(30).data(), 30), 0);
    // One 1024-byte write (block 2 and the new root), then block 1.
    EXPECT_EQ(zbpCount(ZBP_WRITE), 2u);
    Bytes f = readFile("IDX.ndx");
    EXPECT_EQ(f.size(), 4u * 512);
    EXPECT_EQ(blockOf(f, 1), leafOf(range(1, 15)));
    EXPECT_EQ(blockOf(f, 2), leafOf(range(16, 30)));
    EXPECT_EQ(blockOf(f, 3), interiorOf({{1, 15}, {2, 30}}));

    const FStruct& s = ZbFile[h];
    EXPECT_EQ(s.root, 3);
    EXPECT_EQ(s.next, 4);
    EXPECT_EQ(s.path[0].block, 3);
    // Positions count from 1: the root points at its second child, and key 30 is the 15th pair of
    // block 2.
    EXPECT_EQ(s.path[0].pos, 2);
    EXPECT_EQ(pathCount(s.path[0]), 2);
    EXPECT_EQ(s.path[1].block, 2);
    EXPECT_EQ(s.path[1].pos, 15);
    // Both nodes were written by the split itself, so neither carries the modified flag.
    EXPECT_EQ(s.path[0].state, ZB_NODE_LOADED);
    EXPECT_EQ(s.path[1].state, ZB_NODE_LOADED);
    EXPECT_EQ(s.lastNode, &s.path[1]);
    EXPECT_EQ(s.deepNode, &s.path[1]);

    ASSERT_EQ(ZBICLOSE(h), 0);
    f = readFile("IDX.ndx");
    // The header begins with the root's block number and then the next free block, which the split
    // moved from 1 and 2 to 3 and 4.
    EXPECT_EQ(le32(f, 0), 3);
    EXPECT_EQ(le32(f, 4), 4);
    EXPECT_EQ(blockOf(f, 3), interiorOf({{1, 15}, {2, 30}}));
}

TEST_F(IndexPut, ThirtyDescendingKeysKeepTheLeftNodeInThePath) {
    HdlNdx h = newIndex("IDX");
    for (int n = 30; n >= 2; --n) putKeys(h, {n});
    zbpCountReset();
    putKeys(h, {1});
    // Key 1 falls into the left half, which stays in the path. Only the right node and the new
    // root, written together, go to the file now; block 1 waits for the close.
    EXPECT_EQ(zbpCount(ZBP_WRITE), 1u);
    const FStruct& s = ZbFile[h];
    EXPECT_EQ(s.path[1].block, 1);
    EXPECT_NE(s.path[1].state & ZB_NODE_MODIFIED, 0);
    EXPECT_EQ(s.path[0].pos, 1);
    ASSERT_EQ(ZBICLOSE(h), 0);
    Bytes f = readFile("IDX.ndx");
    EXPECT_EQ(blockOf(f, 1), leafOf(range(1, 15)));
    EXPECT_EQ(blockOf(f, 2), leafOf(range(16, 30)));
    EXPECT_EQ(blockOf(f, 3), interiorOf({{1, 15}, {2, 30}}));
}

TEST_F(IndexPut, EvenKeysThenKey29SplitAtTheMiddle) {
    HdlNdx h = newIndex("IDX");
    std::vector<int> even;
    for (int n = 2; n <= 58; n += 2) even.push_back(n);
    putKeys(h, even);
    // Key 29 lands between 28 and 30 in a full leaf and goes to the right half, so the halves hold
    // 14 and 16 pairs, not 15 and 15.
    putKeys(h, {29});
    ASSERT_EQ(ZBICLOSE(h), 0);
    Bytes f = readFile("IDX.ndx");
    std::vector<int> left, right{29};
    for (int n = 2; n <= 28; n += 2) left.push_back(n);
    for (int n = 30; n <= 58; n += 2) right.push_back(n);
    EXPECT_EQ(blockOf(f, 1), leafOf(left));
    EXPECT_EQ(blockOf(f, 2), leafOf(right));
    EXPECT_EQ(blockOf(f, 3), interiorOf({{1, 28}, {2, 58}}));
}

TEST_F(IndexPut, SplitBelowTheRootAddsAnEntryToIt) {
    HdlNdx h = newIndex("IDX");
    // Key 30 splits the root leaf into 15 and 15, then keys 31 to 44 bring block 2 to 29 pairs.
    // The next key must split a leaf that is not the root.
    putKeys(h, range(1, 44));
    // This reference is bound to the slot of the first handle and is read again after the later
    // newIndex calls, so the checks below need the new handle to take the same slot.
    const FStruct& s = ZbFile[h];
    // Each key appended to block 2 replaced the root's last child entry.
    EXPECT_EQ(pathImage(s.path[0]), [] {
        Bytes b = interiorOf({{1, 15}, {2, 44}});
        b[0] = 2;  // in-memory count
        return b;
    }());

    // Key 45 splits block 2: the new block 4 is written first, then block 2.
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(ZBIPUTKEY(h, key8(45).data(), 45), -1);
    EXPECT_EQ(ZbErr, 2603);
    EXPECT_EQ(s.lastNode, nullptr);  // the failed insertion emptied the path
    ASSERT_EQ(ZBICLOSE(h), 0);

    h = newIndex("IDX");
    putKeys(h, range(1, 44));
    zbpFaultSet(ZBP_WRITE, 2);
    EXPECT_EQ(ZBIPUTKEY(h, key8(45).data(), 45), -1);
    EXPECT_EQ(ZbErr, 2604);
    // The right half is already in the file when the write of the left half fails, so a failed
    // insertion can leave a block behind.
    EXPECT_EQ(blockOf(readFile("IDX.ndx"), 4), leafOf(range(31, 45)));
    ASSERT_EQ(ZBICLOSE(h), 0);

    h = newIndex("IDX");
    putKeys(h, range(1, 44));
    zbpCountReset();
    putKeys(h, {45});
    EXPECT_EQ(zbpCount(ZBP_WRITE), 2u);
    EXPECT_EQ(zbpCount(ZBP_ALLOC), 1u);  // the work buffer only
    EXPECT_EQ(s.next, 5);
    EXPECT_EQ(s.path[1].block, 4);
    EXPECT_EQ(pathCount(s.path[0]), 3);
    // The new entry for block 4 is only in the root's image so far; neither of the two writes was
    // for the root.
    EXPECT_NE(s.path[0].state & ZB_NODE_MODIFIED, 0);
    // The flush writes the root with its disk count and keeps the image's.
    ASSERT_EQ(ZBIFLUSH(h), 0);
    EXPECT_EQ(le32(blockOf(readFile("IDX.ndx"), 3), 0), 2);
    EXPECT_EQ(pathCount(s.path[0]), 3);

    // Key 0 loads block 1 in place of block 4 without writing.
    zbpCountReset();
    // Record numbers below 1 are refused, so key 0 needs a record number of its own.
    ASSERT_EQ(ZBIPUTKEY(h, key8(0).data(), 100), 0);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    // The root is still held in path[0], so only the leaf has to be read.
    EXPECT_EQ(zbpCount(ZBP_READ), 1u);
    EXPECT_EQ(s.path[1].block, 1);

    ASSERT_EQ(ZBICLOSE(h), 0);
    Bytes f = readFile("IDX.ndx");
    EXPECT_EQ(le32(f, 0), 3);
    EXPECT_EQ(le32(f, 4), 5);
    // Built by hand because leafOf uses one number for both key and record, which does not fit the
    // pair of key 0 and record 100.
    std::vector<Entry> first{{0, 100, key8(0)}};
    for (int n = 1; n <= 15; ++n) first.push_back({0, n, key8(n)});
    EXPECT_EQ(blockOf(f, 1), nodeBlock(first, 8, false));
    EXPECT_EQ(blockOf(f, 2), leafOf(range(16, 30)));
    EXPECT_EQ(blockOf(f, 4), leafOf(range(31, 45)));
    // Key 0 went in at the front of block 1, so its greatest pair, and with it the root's entry,
    // is still 15.
    EXPECT_EQ(blockOf(f, 3), interiorOf({{1, 15}, {2, 30}, {4, 45}}));
}

TEST_F(IndexPut, KeyLength100SplitsFourEntriesIntoThreeAndTwo) {
    const struct {
        int key;
        int left, right;
    } cases[] = {{5, 3, 2}, {15, 3, 2}, {25, 2, 3}, {35, 2, 3}, {45, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        HdlNdx h = newIndex("IDX", 100);
        ASSERT_EQ(ZbFile[h].maxKeys, 4);
        // The first four keys fill the node and the fifth splits it. Key 5 gives 5, 10, 20 and 30,
        // 40; key 25 gives 10, 20 and 25, 30, 40.
        std::vector<int> keys{10, 20, 30, 40, c.key};
        for (int k : keys) {
            std::string key(100, ' ');
            key.replace(0, 8, key8(k));
            ASSERT_EQ(ZBIPUTKEY(h, key.data(), k), 0);
        }
        ASSERT_EQ(ZBICLOSE(h), 0);
        Bytes f = readFile("IDX.ndx");
        EXPECT_EQ(le32(f, 512), c.left);
        EXPECT_EQ(le32(f, 1024), c.right);
        // The count stored in an interior node leaves out the last child, so a root with two
        // children holds 1.
        EXPECT_EQ(le32(f, 1536), 1);
        Walk w = walkIndex(f);
        EXPECT_TRUE(w.faults.empty());
        ASSERT_EQ(w.pairs.size(), 5u);
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(w.pairs[i].second, keys[i]);
    }
}

TEST_F(IndexPut, EqualKeysAreOrderedByRecordNumberAndPairsStoredOnce) {
    HdlNdx h = newIndex("IDX");
    const std::string k = key8(42);
    // One key fills more than a leaf, so the descent through the root can only tell the two leaves
    // apart by record number.
    for (int r = 30; r >= 1; --r) ASSERT_EQ(ZBIPUTKEY(h, k.data(), r), 0);
    // The split left records 1 to 15 in one leaf and 16 to 30 in the other, so these repeats hit
    // the first and last pair of each. A repeat returns 0 but adds nothing.
    for (int r : {1, 15, 16, 30}) ASSERT_EQ(ZBIPUTKEY(h, k.data(), r), 0);
    ASSERT_EQ(ZBICLOSE(h), 0);
    Walk w = walkIndex(readFile("IDX.ndx"));
    EXPECT_TRUE(w.faults.empty());
    ASSERT_EQ(w.pairs.size(), 30u);
    for (int r = 1; r <= 30; ++r) EXPECT_EQ(w.pairs[static_cast<size_t>(r - 1)], std::make_pair(k, r));
}

TEST_F(IndexPut, RefusedCallsChangeNothing) {
    HdlNdx h = newIndex("IDX");
    putKeys(h, {1});
    // Taken with a node loaded, so the comparison at the end also shows that a refused call keeps
    // the path, unlike an insertion that fails midway.
    FStruct before = ZbFile[h];
    zbpCountReset();
    for (PosT r : {0, -1, INT32_MIN}) {
        EXPECT_EQ(ZBIPUTKEY(h, key8(2).data(), r), -1);
        EXPECT_EQ(ZbErr, 2601);
    }
    for (int bad : {-1, 0, 2, 15}) {
        EXPECT_EQ(ZBIPUTKEY(static_cast<HdlNdx>(bad), key8(2).data(), 2), -1);
        EXPECT_EQ(ZbErr, 2600);
    }
    EXPECT_EQ(zbpCount(ZBP_ANY), 0u);
    EXPECT_EQ(std::memcmp(&before, &ZbFile[h], sizeof before), 0);
}

TEST_F(IndexPut, CommonInsertionReadsWritesAndAllocatesNothing) {
    HdlNdx h = newIndex("IDX");
    putKeys(h, range(1, 200));  // a tree of two levels with several leaves
    ASSERT_EQ(ZBIPUTKEY(h, key8(5).data(), 1000), 0);  // loads block 1 (15 pairs)
    zbpCountReset();
    // Pairs that fall into the leaf that the path holds, which has room.
    for (int r = 1001; r <= 1010; ++r) ASSERT_EQ(ZBIPUTKEY(h, key8(5).data(), r), 0);
    EXPECT_EQ(zbpCount(ZBP_ANY), 0u);
    // 15 pairs from the split, record 1000, then ten more: 26 of 29, so no split. All sort before
    // key 15, so the root's entry stays as it is.
    EXPECT_EQ(pathCount(ZbFile[h].path[1]), 26);
}

TEST_F(IndexPut, EvictionWritesTheModifiedLeafThenReadsTheOther) {
    HdlNdx h = newIndex("IDX");
    // The split at key 30 leaves both nodes of the path already written, so key 31 is what makes
    // block 2 modified.
    putKeys(h, range(1, 30));
    putKeys(h, {31});  // block 2 modified in path[1]
    const FStruct& s = ZbFile[h];
    zbpCountReset();
    ASSERT_EQ(ZBIPUTKEY(h, key8(0).data(), 50), 0);  // into block 1
    EXPECT_EQ(zbpCount(ZBP_WRITE), 1u);
    EXPECT_EQ(zbpCount(ZBP_READ), 1u);
    // The leaf read in takes over the buffer of the one it replaces.
    EXPECT_EQ(zbpCount(ZBP_ALLOC), 0u);
    EXPECT_EQ(blockOf(readFile("IDX.ndx"), 2), leafOf(range(16, 31)));
    EXPECT_EQ(s.path[1].block, 1);

    // The write-back fails: 3000, and the whole path is dropped unwritten.
    putKeys(h, {32});  // block 2 again, block 1 written back
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(ZBIPUTKEY(h, key8(0).data(), 51), -1);
    EXPECT_EQ(ZbErr, 3000);
    EXPECT_EQ(s.lastNode, nullptr);
    EXPECT_EQ(s.path[0].buf, nullptr);
    EXPECT_EQ(s.path[1].buf, nullptr);
    EXPECT_EQ(s.path[0].state, ZB_NODE_RESET);
    // Reloading block 2 reads the file's older content: key 32 is lost.
    zbpFaultClear();
    putKeys(h, {33});
    // Key 31 reached the file with the first eviction; key 32 was only in the dropped image.
    std::vector<int> want = range(16, 31);
    want.push_back(33);
    EXPECT_EQ(pathImage(s.path[1]), leafOf(want));
}

TEST_F(IndexPut, FailingPlatformCallsEndTheInsertion) {
    const struct {
        const char* what;
        int call;
        // Counted from the zbpFaultSet call, so the calls made by the keys inserted before do not
        // count. The root's path buffer is the 2nd allocation because the work buffer comes first.
        uint32_t nth;
        int upTo;  // keys 1..upTo inserted before
        int key;
        int code;
    } cases[] = {
        {"first buffer", ZBP_ALLOC, 1, 0, 1, 3001},
        {"first read", ZBP_READ, 1, 0, 1, 3002},
        {"work buffer of a root split", ZBP_ALLOC, 1, 29, 30, 2602},
        {"work buffer of a leaf split", ZBP_ALLOC, 1, 44, 45, 2602},
        {"root's path buffer", ZBP_ALLOC, 2, 29, 30, 2605},
        {"right node and root", ZBP_WRITE, 1, 29, 30, 2603},
        {"left node after a root split", ZBP_WRITE, 2, 29, 30, 2604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HdlNdx h = newIndex("IDX");
        putKeys(h, range(1, c.upTo));
        zbpFaultSet(c.call, c.nth);
        EXPECT_EQ(ZBIPUTKEY(h, key8(c.key).data(), c.key), -1);
        EXPECT_EQ(ZbErr, c.code);
        // Shows that the error came from the chosen call, and that the insertion did get as far as
        // making it.
        EXPECT_TRUE(zbpFaultFired());
        zbpFaultClear();
        const FStruct& s = ZbFile[h];
        EXPECT_EQ(s.lastNode, nullptr);
        // A failure at any of these steps drops every node of the path, not only the one in hand.
        for (const NodeRef& e : s.path) {
            EXPECT_EQ(e.buf, nullptr);
            EXPECT_EQ(e.block, 0);
        }
        EXPECT_EQ(s.curNode, &s.path[0]);
        ASSERT_EQ(ZBICLOSE(h), 0);
    }
}

TEST_F(IndexPut, GreatestPairSearchReportsAFailingRead) {
    // Descending keys of length 100 always go into the leftmost leaf, so
    // the only reads after the first are those of the search for the
    // greatest pair under the right half of a split interior node.
    auto key = [](int k) {
        std::string s(100, ' ');
        s.replace(0, 8, key8(k));
        return s;
    };
    HdlNdx h = newIndex("IDX", 100);
    ASSERT_EQ(ZBIPUTKEY(h, key(400).data(), 400), 0);  // loads the root leaf
    int found = 0;
    // The first pass finds out which key causes the first read. The tree depends only on the keys
    // and their order, so the second pass can stop just before that key and make the same read
    // fail.
    for (int k = 399; k > 0 && found == 0; --k) {
        zbpCountReset();
        ASSERT_EQ(ZBIPUTKEY(h, key(k).data(), k), 0);
        if (zbpCount(ZBP_READ) > 0) found = k;
    }
    // Without such a key the second pass would have no read to fail.
    ASSERT_GT(found, 0);
    ASSERT_EQ(ZBICLOSE(h), 0);

    h = newIndex("IDX", 100);
    for (int k = 400; k > found; --k) ASSERT_EQ(ZBIPUTKEY(h, key(k).data(), k), 0);
    zbpFaultSet(ZBP_READ, 1);
    EXPECT_EQ(ZBIPUTKEY(h, key(found).data(), found), -1);
    EXPECT_EQ(ZbErr, 2606);
    EXPECT_EQ(ZbFile[h].lastNode, nullptr);
}

TEST_F(IndexPut, DamagedNodesAreRefusedBeforeUse) {
    auto entry = [](int child, int rec) { return Entry{child, rec, key8(rec)}; };
    const struct {
        const char* what;
        Bytes root;
        int32_t next;
        int code;
    } cases[] = {
        {"leaf count above maxKeys", [] {
             Bytes b = leafOf(range(1, 29));
             b[0] = 30;
             return b;
         }(), 2, 3003},
        {"interior with 29 keys and a last child",
         [&] {
             std::vector<Entry> es;
             // Every child number is valid here, so the count alone is at fault: 29 stored keys
             // plus the last child make 30 entries where 29 fit.
             for (int i = 1; i <= 29; ++i) es.push_back(entry(2, i));
             Bytes b = nodeBlock(es, 8, true);  // count 28
             b[0] = 29;
             return b;
         }(), 3, 3003},
        {"child block at next", nodeBlock({entry(2, 1), entry(3, 2)}, 8, true), 3, 3003},
        {"child block 0 after the first", nodeBlock({entry(2, 1), entry(0, 2)}, 8, true), 3, 3003},
        {"negative child block", nodeBlock({entry(2, 1), entry(-5, 2)}, 8, true), 3, 3003},
        {"a node that is its own child", nodeBlock({entry(1, 1), entry(1, 2)}, 8, true), 2, 3003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZBICREATE("BAD", 8, 'C', 0, "K"), 0);
        Bytes f = readFile("BAD.ndx");
        // Setting the low byte is enough, since each case has a next of 2 or 3.
        f[4] = static_cast<uint8_t>(c.next);
        std::copy(c.root.begin(), c.root.end(), f.begin() + 512);
        // The file gets exactly as many blocks as next announces, so a refusal does not come from
        // a file that is too short.
        f.resize(static_cast<size_t>(c.next) * 512, 0);
        writeFile("BAD.ndx", f);
        HdlNdx h = ZBIOPEN("BAD");
        ASSERT_GT(h, 0);
        // Key 1 with record 7 sorts after the entry of key 1, record 1, so the search leads to the
        // second child, the one with the bad number in the child block cases.
        EXPECT_EQ(ZBIPUTKEY(h, key8(1).data(), 7), -1);
        EXPECT_EQ(ZbErr, c.code);
        EXPECT_EQ(ZbFile[h].lastNode, nullptr);
        EXPECT_EQ(ZBICLOSE(h), 0);
        EXPECT_EQ(readFile("BAD.ndx"), f);
    }
}

TEST_F(IndexPut, SplitBeyondA32BitPositionIsRefused) {
    // Blocks from 4194304 on begin beyond what a 32-bit position holds: the
    // right node (or a new root right after it) cannot be written there.
    for (int32_t next : {4194304, 4194303}) {
        SCOPED_TRACE(next);
        ASSERT_EQ(ZBICREATE("IDX", 8, 'C', 0, "K"), 0);
        Bytes f = readFile("IDX.ndx");
        // Stored low byte first at offset 4: 4194303 becomes ff ff 3f 00.
        for (int i = 0; i < 4; ++i) f[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(next >> (8 * i));
        writeFile("IDX.ndx", f);
        HdlNdx h = ZBIOPEN("IDX");
        // A full root leaf, so the next key needs two new blocks. Block 4194304 would start at
        // 2147483648, one past the greatest signed 32-bit value. With next at 4194303 the right
        // node would still fit, but the root after it would not.
        putKeys(h, range(1, 29));
        zbpCountReset();
        EXPECT_EQ(ZBIPUTKEY(h, key8(30).data(), 30), -1);
        EXPECT_EQ(ZbErr, 2603);
        EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
        EXPECT_EQ(ZBICLOSE(h), 0);
        // The 29 keys accepted before were only in the path, which the failure dropped, so the
        // file is as it was prepared.
        EXPECT_EQ(readFile("IDX.ndx"), f);
    }
}

TEST_F(IndexPut, RootSplitBeyondThePathIsRefused) {
    // 32 levels, every node full, each interior node's children all the
    // next block: the insertion splits every level up to the root, which
    // would need a 33rd path entry.
    const std::string z(100, 'Z');
    ASSERT_EQ(ZBICREATE("DEEP", 100, 'C', 0, "K"), 0);
    Bytes f = readFile("DEEP.ndx");
    // The header block and 32 nodes, one for each level.
    f.resize(33 * 512, 0);
    f[4] = 33;  // next
    for (int b = 1; b <= 32; ++b) {
        std::vector<Entry> es;
        // Four entries fill a node at key length 100. Leaf entries have child 0.
        for (int i = 1; i <= 4; ++i) es.push_back({b < 32 ? b + 1 : 0, i, z});
        Bytes node = nodeBlock(es, 100, b < 32);
        std::copy(node.begin(), node.end(), f.begin() + b * 512);
    }
    writeFile("DEEP.ndx", f);
    HdlNdx h = ZBIOPEN("DEEP");
    ASSERT_GT(h, 0);
    // Sorts before every stored key, so the descent takes the first entry at each level and ends
    // in the full leaf of block 32.
    const std::string a(100, 'A');
    EXPECT_EQ(ZBIPUTKEY(h, a.data(), 9), -1);
    EXPECT_EQ(ZbErr, 2607);
    EXPECT_EQ(ZbFile[h].lastNode, nullptr);
    // The root number must not move when the split of the top level is refused.
    EXPECT_EQ(ZbFile[h].root, 1);
}
