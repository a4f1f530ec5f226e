// Record access: read, write, new record numbers from the free list or the
// end, record delete, and refused positions and short transfers.
#include "test_table_util.h"

namespace {

// Drives the record calls against small tables, most of them built byte by byte so that counts,
// flags and links are known beforehand. A test checks the return value together with ZbErr, the
// handle's state in ZbFile and often the bytes read back from disk. On a table with the extension,
// deleted records form a chain that starts at freeHead, and ZBDNEWREC takes from that chain before
// it appends. Faults set through zbpFaultSet make a chosen transfer fail, and they must be cleared
// before the next normal call.
class Records : public ScratchTest {
protected:
    // A table of one field C 4 (record length 5) with n live records
    // "r001".. and the given free list; returns its handle.
    HdlDbf openTable(int n, int32_t head = 0, bool marker = true,
                     const std::vector<std::pair<int, int32_t>>& free = {}) {
        TableFile t;
        t.fields = {fieldDef("A", 'C', 4)};
        t.marker = marker;
        t.recCount = t.savedCount = n;
        t.freeHead = head;
        for (int i = 1; i <= n; ++i) {
            char txt[16];
            std::snprintf(txt, sizeof txt, "r%03d", i);
            t.records.push_back(image(5, ' ', txt));
        }
        // This runs after the live records are filled in, because it replaces some of them by
        // number.
        for (auto [r, next] : free) t.records[static_cast<size_t>(r - 1)] = freeRecord(5, next);
        t.write("T.dbf");
        return ZBDOPEN("T");
    }
    // Works only for files laid out by openTable, and f must reach the end of record n. Record 7
    // starts at 65 + 6 * 5 = 95.
    static Bytes record(const Bytes& f, int n) {
        size_t at = 65 + static_cast<size_t>(n - 1) * 5;  // header length 65, record length 5
        return Bytes(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 5));
    }
};

TEST_F(Records, NewTableGetsItsFirstRecordAtTheHeaderLength) {
    auto defs = newsFields();
    ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    EXPECT_EQ(ZBDREAD(h, 1, nullptr), -1);
    EXPECT_EQ(ZbErr, 801);
    // With a null pointer the handle's own recBuf is what gets written or filled. The number is
    // refused here because ZBDNEWREC has not handed it out yet.
    EXPECT_EQ(ZBDWRITE(h, 1, nullptr), -1);
    EXPECT_EQ(ZbErr, 805);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(ZBDNEWREC(h), n);
        // All 99 bytes are filled, the deletion flag included, so the first byte of each record on
        // disk shows where it starts.
        std::memset(ZbFile[h].recBuf, '0' + n, 99);
        ASSERT_EQ(ZBDWRITE(h, n, nullptr), 0);
    }
    Bytes f = readFile("NEWSTEXT.dbf");
    ASSERT_EQ(f.size(), 257u + 3 * 99);
    // Record 1 covers bytes 257 to 355, record 2 covers 356 to 454, and record 3 starts at 455.
    EXPECT_EQ(f[257], '1');
    EXPECT_EQ(f[355], '1');
    EXPECT_EQ(f[356], '2');
    EXPECT_EQ(f[455], '3');  // record 3
    ASSERT_EQ(ZBDREAD(h, 2, nullptr), 0);
    EXPECT_EQ(ZbFile[h].curRec, 2);
    EXPECT_EQ(ZbFile[h].recBuf[98], '2');
    // The byte after the 99-byte image stays zero.
    EXPECT_EQ(ZbFile[h].recBuf[99], 0);
}

TEST_F(Records, NumbersOutsideTheTableAreRefused) {
    HdlDbf ext = openTable(3);
    // The valid numbers are 1 to 3, so 0 and 4 test both edges, and the 32-bit extremes test that
    // the range check itself does not overflow.
    for (PosT n : {0, -1, 4, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ZBDREAD(ext, n, nullptr), -1);
        EXPECT_EQ(ZbErr, 801);
        EXPECT_EQ(ZBDWRITE(ext, n, nullptr), -1);
        EXPECT_EQ(ZbErr, 805);
        EXPECT_EQ(ZBDDELETE(ext, n), -1);
        EXPECT_EQ(ZbErr, 809);
    }
    // A refused number leaves the current record where it was and does not mark the table as
    // changed.
    EXPECT_EQ(ZbFile[ext].curRec, 1);
    EXPECT_EQ(ZbFile[ext].changed, 0);
    ASSERT_EQ(ZBDCLOSE(ext), 0);
    // Without the extension a refused write reports 804 instead of 805.
    HdlDbf plain = openTable(3, 0, false);
    EXPECT_EQ(ZBDWRITE(plain, 4, nullptr), -1);
    EXPECT_EQ(ZbErr, 804);
    EXPECT_EQ(ZBDWRITE(plain, 0, nullptr), -1);
    EXPECT_EQ(ZbErr, 804);
}

TEST_F(Records, HandlesThatAreNotTablesAreRefused) {
    HdlDbf h = openTable(1);
    writeFile("M.dbt", Bytes{1, 0, 0, 0, 0x1A});
    HdlDbt memo = ZBMOPEN("M");
    // The memo handle is open but belongs to a memo file, so being open is not enough. Each of the
    // four calls reports its own code.
    for (int16_t bad : {int16_t(-1), int16_t(0), int16_t(15), int16_t(9), memo}) {
        EXPECT_EQ(ZBDREAD(bad, 1, nullptr), -1);
        EXPECT_EQ(ZbErr, 800);
        EXPECT_EQ(ZBDWRITE(bad, 1, nullptr), -1);
        EXPECT_EQ(ZbErr, 803);
        EXPECT_EQ(ZBDNEWREC(bad), -1);
        EXPECT_EQ(ZbErr, 807);
        EXPECT_EQ(ZBDDELETE(bad, 1), -1);
        EXPECT_EQ(ZbErr, 808);
    }
    EXPECT_EQ(ZbFile[h].recCount, 1);
}

TEST_F(Records, FreeListIsTakenFromItsHead) {
    // The chain is 7, then 3, then the end.
    HdlDbf h = openTable(8, 7, true, {{7, 3}, {3, 0}});
    EXPECT_EQ(ZBDNEWREC(h), 7);
    EXPECT_EQ(ZbFile[h].freeHead, 3);
    EXPECT_EQ(ZbFile[h].recCount, 8);
    EXPECT_EQ(ZbFile[h].savedCount, 8);
    // Taking a record rewrites its flag and link on disk at once: the '*' becomes a blank and the
    // link 3 becomes 0, before the caller has written any data.
    EXPECT_EQ(record(readFile("T.dbf"), 7), (Bytes{' ', 0, 0, 0, 0}));
    EXPECT_EQ(ZBDNEWREC(h), 3);
    EXPECT_EQ(ZbFile[h].freeHead, 0);
    // The chain is used up, so the number comes from the end and both counts rise together.
    EXPECT_EQ(ZBDNEWREC(h), 9);
    EXPECT_EQ(ZbFile[h].recCount, 9);
    EXPECT_EQ(ZbFile[h].savedCount, 9);
    EXPECT_EQ(ZBDNEWREC(h), 10);  // two numbers without a write: both count
    ASSERT_EQ(ZBDCLOSE(h), 0);
    Bytes f = readFile("T.dbf");
    // The header keeps the record count at offset 4, the free-list head at 18 and the saved count
    // at 22.
    EXPECT_EQ(le32(f, 4), 10);
    EXPECT_EQ(le32(f, 18), 0);
    EXPECT_EQ(le32(f, 22), 10);
}

// A head or a link that names no record, or a record that is not deleted,
// is not followed: the list is dropped and live records stay live.
TEST_F(Records, BrokenFreeListsAreDropped) {
    // The table has five records, so 6 in want means that the list was dropped and the number was
    // appended. In the cycle 2, 4, 2 both records are handed out once. The link back to 2 then
    // names a record that is live again, and 6 follows.
    struct Case { int32_t head; std::vector<std::pair<int, int32_t>> free; std::vector<PosT> want; };
    const Case cases[] = {
        {99, {}, {6, 7}},                    // head beyond the last record
        {-4, {}, {6, 7}},                    // negative head
        {2, {}, {6, 7}},                     // head names a live record
        {2, {{2, 42}}, {2, 6}},              // link beyond the last record
        {2, {{2, -1}}, {2, 6}},
        {2, {{2, 2}}, {2, 6}},               // a record that links to itself
        {2, {{2, 4}, {4, 2}}, {2, 4, 6}},    // a cycle of two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        HdlDbf h = openTable(5, c.head, true, c.free);
        // Each round closes its table, so the first handle is free again.
        ASSERT_EQ(h, 1);
        for (PosT w : c.want) {
            EXPECT_EQ(ZBDNEWREC(h), w);
            ZBDWRITE(h, w, nullptr);
        }
        EXPECT_EQ(ZbFile[h].freeHead, 0);
        ASSERT_EQ(ZBDCLOSE(h), 0);
    }
}

TEST_F(Records, TableWithoutTheExtensionAlwaysAppends) {
    HdlDbf h = openTable(3, 0, false);
    ASSERT_EQ(ZBDDELETE(h, 2), 0);
    EXPECT_EQ(record(readFile("T.dbf"), 2), bytesOf("*r002"));  // only the flag changes
    // In a table without the extension, -1 stands for "no free list" and, below, for "no saved
    // count", while 0 would mean an empty list.
    EXPECT_EQ(ZbFile[h].freeHead, -1);
    EXPECT_EQ(ZBDNEWREC(h), 4);
    EXPECT_EQ(ZBDNEWREC(h), 5);
    EXPECT_EQ(ZbFile[h].savedCount, -1);
}

TEST_F(Records, DeleteBuildsTheFreeListThatNewRecordsReuse) {
    HdlDbf h = openTable(6);
    ASSERT_EQ(ZBDDELETE(h, 2), 0);
    ASSERT_EQ(ZBDDELETE(h, 5), 0);
    // If the head were linked in again, record 5 would point to itself and the chain to record 2
    // would be lost.
    ASSERT_EQ(ZBDDELETE(h, 5), 0);  // deleting the head again changes nothing
    Bytes f = readFile("T.dbf");
    EXPECT_EQ(record(f, 2), (Bytes{'*', 0, 0, 0, 0}));
    // Record 5 was deleted last, so it is the head and its link, low byte first, names record 2.
    EXPECT_EQ(record(f, 5), (Bytes{'*', 2, 0, 0, 0}));
    EXPECT_EQ(ZbFile[h].freeHead, 5);
    ASSERT_EQ(ZBDCLOSE(h), 0);
    f = readFile("T.dbf");
    EXPECT_EQ(le32(f, 18), 5);
    EXPECT_EQ(le32(f, 22), 6);

    h = ZBDOPEN("T");
    // A deleted record can still be read, and the return value 1 reports its state.
    EXPECT_EQ(ZBDREAD(h, 5, nullptr), 1);
    EXPECT_EQ(ZBDNEWREC(h), 5);
    EXPECT_EQ(ZBDNEWREC(h), 2);
    EXPECT_EQ(ZBDNEWREC(h), 7);
}

TEST_F(Records, DeleteOfANumberNeverWrittenCompletesTheRecord) {
    HdlDbf h = openTable(2);
    ASSERT_EQ(ZBDNEWREC(h), 3);
    // The delete has to leave all five bytes of record 3 on disk, giving 65 + 15 = 80 bytes. A
    // shorter file would make the later read of record 3 fail as a short transfer.
    ASSERT_EQ(ZBDDELETE(h, 3), 0);  // the converter gives back a number it could not fill
    Bytes f = readFile("T.dbf");
    ASSERT_EQ(f.size(), 65u + 3 * 5);
    EXPECT_EQ(record(f, 3), (Bytes{'*', 0, 0, 0, 0}));
    ASSERT_EQ(ZBDCLOSE(h), 0);
    h = ZBDOPEN("T");
    EXPECT_EQ(ZBDREAD(h, 3, nullptr), 1);
    EXPECT_EQ(ZBDNEWREC(h), 3);
}

TEST_F(Records, RecordsTooShortForALinkAreOnlyMarked) {
    TableFile t;
    t.fields = {fieldDef("A", 'C', 2)};  // record length 3
    t.recCount = t.savedCount = 3;
    t.records = {image(3, ' ', "aa"), image(3, ' ', "bb"), image(3, ' ', "cc")};
    t.write("T.dbf");
    HdlDbf h = ZBDOPEN("T");
    // A link needs four bytes after the flag, but this record has two. Writing five bytes at
    // record 2 would run over the first two bytes of record 3.
    ASSERT_EQ(ZBDDELETE(h, 2), 0);
    Bytes f = readFile("T.dbf");
    EXPECT_EQ(Bytes(f.begin() + 65, f.end()), bytesOf(" aa*bb cc"));  // record 3 untouched
    EXPECT_EQ(ZbFile[h].freeHead, 0);
    EXPECT_EQ(ZBDNEWREC(h), 4);
}

TEST_F(Records, DeletionFlagComesBackFromTheImage) {
    TableFile t;
    t.fields = {fieldDef("A", 'C', 2)};
    t.recCount = t.savedCount = 3;
    t.records = {image(3, '*', "aa"), image(3, ' ', "bb"), image(3, 'X', "cc")};
    t.write("T.dbf");
    HdlDbf h = ZBDOPEN("T");
    char rec[3];
    struct Case { PosT n; bool withRecord; uint8_t bufs; int16_t want; };
    // Record 3 has the flag 'X', which is neither blank nor '*'. It counts as deleted only when
    // the caller's record is really filled. With a null pointer, or with ZbForceBufs at 0, only
    // '*' does.
    const Case cases[] = {
        {1, false, 1, 1}, {1, true, 1, 1}, {2, false, 1, 0}, {2, true, 1, 0},
        {3, false, 1, 0}, {3, true, 1, 1}, {3, true, 0, 0},
    };
    for (const Case& c : cases) {
        ZbForceBufs = c.bufs;
        std::memset(rec, '#', sizeof rec);
        EXPECT_EQ(ZBDREAD(h, c.n, c.withRecord ? rec : nullptr), c.want) << c.n << c.withRecord;
        if (!c.withRecord || !c.bufs) {
            EXPECT_EQ(std::string(rec, 3), "###");  // caller's memory untouched
        }
    }
    // ZbForceBufs is global, so it is set back before the calls below.
    ZbForceBufs = 1;
    // This leaves a '*' in recBuf. Writing a caller's record must put a blank there, or the new
    // record would be stored as deleted.
    ASSERT_EQ(ZBDREAD(h, 1, rec), 1);
    PosT n = ZBDNEWREC(h);
    ASSERT_EQ(ZBDWRITE(h, n, "zz"), 0);
    EXPECT_EQ(ZBDREAD(h, n, nullptr), 0);
    EXPECT_EQ(ZbFile[h].recBuf[0], ' ');
}

TEST_F(Records, ShortAndFailedTransfersAreRefused) {
    HdlDbf h = openTable(3);
    Bytes f = readFile("T.dbf");
    // The file shrinks from 80 to 78 bytes, so three of the five bytes of record 3 remain. The
    // number itself is valid, hence 802 and not 801.
    f.resize(f.size() - 2);  // the file ends inside record 3
    writeFile("T.dbf", f);
    EXPECT_EQ(ZBDREAD(h, 3, nullptr), -1);
    EXPECT_EQ(ZbErr, 802);
    EXPECT_EQ(ZbFile[h].curRec, 3);
    struct Case { int call; int mode; uint32_t bytes; bool write; int16_t code; };
    const Case cases[] = {
        {ZBP_READ, ZBP_FAIL, 0, false, 802}, {ZBP_SEEK, ZBP_FAIL, 0, false, 802},
        {ZBP_WRITE, ZBP_FAIL, 0, true, 806}, {ZBP_WRITE, ZBP_SHORT, 4, true, 806},
        {ZBP_SEEK, ZBP_FAIL, 0, true, 806},
    };
    for (const Case& c : cases) {
        // Record 1 can then be reached only by a seek, which gives the seek faults a call to hit.
        ASSERT_EQ(ZBDREAD(h, 2, nullptr), 0);  // the file stands after record 2 now
        zbpFaultSet(c.call, 1, c.mode, c.bytes);
        ZbErr = 0;
        EXPECT_EQ(c.write ? ZBDWRITE(h, 1, nullptr) : ZBDREAD(h, 1, nullptr), -1);
        // Shows that the refusal came from the fault and not from some earlier check.
        EXPECT_TRUE(zbpFaultFired());
        EXPECT_EQ(ZbErr, c.code);
        // The current record moves even though the transfer failed.
        EXPECT_EQ(ZbFile[h].curRec, 1);
        zbpFaultClear();
    }
    EXPECT_EQ(ZbFile[h].changed, 1);
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(ZBDDELETE(h, 1), -1);
    EXPECT_EQ(ZbErr, 810);
}

// Taking the head of the free list reads and writes 5 bytes; when either
// fails the number is not handed out and nothing changes.
TEST_F(Records, FailedFreeListStepChangesNothing) {
    struct Case { int call; int mode; uint32_t bytes; int16_t code; };
    const Case cases[] = {
        {ZBP_READ, ZBP_FAIL, 0, 1301}, {ZBP_READ, ZBP_SHORT, 4, 1301}, {ZBP_SEEK, ZBP_FAIL, 0, 1300},
        {ZBP_WRITE, ZBP_FAIL, 0, 1303}, {ZBP_WRITE, ZBP_SHORT, 0, 1303},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The table is built anew each round with the chain 3, 1, so one fault cannot colour the
        // next case.
        HdlDbf h = openTable(4, 3, true, {{3, 1}, {1, 0}});
        zbpFaultSet(c.call, 1, c.mode, c.bytes);
        EXPECT_EQ(ZBDNEWREC(h), -1);
        EXPECT_EQ(ZbErr, c.code);
        EXPECT_EQ(ZbFile[h].freeHead, 3);
        EXPECT_EQ(ZbFile[h].recCount, 4);
        EXPECT_EQ(ZbFile[h].savedCount, 4);
        zbpFaultClear();
        // The same call succeeds once the fault is gone, so a caller may simply try again.
        EXPECT_EQ(ZBDNEWREC(h), 3);  // the list is still whole
        ASSERT_EQ(ZBDCLOSE(h), 0);
    }
}

// Record length 60000: record 35792 starts at 2147460065, record 35793
// would start beyond a 32-bit position and is refused without a transfer.
TEST_F(Records, PositionsBeyondThirtyTwoBitsNeverWrap) {
    TableFile t;
    t.fields = {fieldDef("A", 'C', 4)};
    t.recLenOverride = 60000;
    t.recCount = t.savedCount = 35793;
    // Only one record is really in the file, while the header claims 35793. The high numbers
    // therefore pass the range check and reach the position check.
    t.records = {Bytes(60000, ' ')};
    t.write("T.dbf");
    HdlDbf h = ZBDOPEN("T");
    ASSERT_EQ(h, 1);
    // Counting restarts after the open, so the sum of zero below covers just the four refused
    // calls.
    zbpCountReset();
    EXPECT_EQ(ZBDREAD(h, 35793, nullptr), -1);
    EXPECT_EQ(ZbErr, 802);
    EXPECT_EQ(ZBDWRITE(h, 35793, nullptr), -1);
    EXPECT_EQ(ZbErr, 806);
    EXPECT_EQ(ZBDDELETE(h, 35793), -1);
    EXPECT_EQ(ZbErr, 810);
    // This would be record 35794. The count must not rise when its position cannot be reached.
    EXPECT_EQ(ZBDNEWREC(h), -1);
    EXPECT_EQ(ZbErr, 806);
    EXPECT_EQ(ZbFile[h].recCount, 35793);
    EXPECT_EQ(zbpCount(ZBP_READ) + zbpCount(ZBP_WRITE) + zbpCount(ZBP_SEEK), 0u);
    EXPECT_EQ(ZBDREAD(h, 35792, nullptr), -1);  // fits, but the file ends before it
    EXPECT_EQ(zbpCount(ZBP_READ), 1u);
}

}  // namespace
