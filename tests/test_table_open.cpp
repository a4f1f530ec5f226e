// Table open and close: the slot filled from the header and descriptors,
// the header extension, the memo file opened beside the table, the header
// written back at close, and every failure giving back what it took.
#include <cstdlib>

#include "test_table_util.h"

namespace {

class TableOpen : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Gives the tables made here a known date, which the tests compare with the slot and with
        // the header after a close.
        setenv("SOURCE_DATE_EPOCH", "1709596800", 1);  // 2024-03-05
    }
    void TearDown() override {
        unsetenv("SOURCE_DATE_EPOCH");
        ScratchTest::TearDown();
    }
    // The assertion sits in a helper, so a failure returns from the helper alone and the calling
    // test runs on.
    void createNews() {
        auto defs = newsFields();
        ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    }
    // Checks the buffers and the dictionary as well as kind, since a slot marked free could still
    // hold memory. Slot 0 is skipped because it is never handed out.
    static bool allFree() {
        for (int i = 1; i < ZB_SLOTS; ++i)
            if (ZbFile[i].kind != ZB_FREE || ZbFile[i].recBuf || ZbFile[i].fields || ZbFile[i].dict) return false;
        return true;
    }
};

TEST_F(TableOpen, NewTableFillsTheSlot) {
    createNews();
    // An arbitrary value, to show that a successful open leaves ZbErr alone instead of clearing
    // it.
    ZbErr = 42;
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(h, 1);
    const FStruct& s = ZbFile[h];
    EXPECT_EQ(ZbErr, 42);
    EXPECT_EQ(s.kind, ZB_TABLE);
    EXPECT_STREQ(s.name, "NEWSTEXT.dbf");
    EXPECT_EQ(s.fieldCount, 7);
    EXPECT_EQ(s.hdrLen, 257);
    EXPECT_EQ(s.recLen, 99);
    EXPECT_EQ(s.recCount, 0);
    // An empty table has no current record; one with records starts at record 1.
    EXPECT_EQ(s.curRec, 0);
    EXPECT_EQ(s.freeHead, 0);
    EXPECT_EQ(s.savedCount, 0);
    EXPECT_EQ(s.extMark, 256);
    EXPECT_EQ(s.updYear, 124);
    EXPECT_EQ(s.updMonth, 3);
    EXPECT_EQ(s.updDay, 5);
    EXPECT_EQ(s.hasMemo, 1);
    EXPECT_EQ(s.memoSlot, 2);  // the table's slot is claimed first
    EXPECT_EQ(ZbFile[2].kind, ZB_MEMO);
    EXPECT_EQ(ZbFile[2].memoNext, 1);
    EXPECT_STREQ(s.fields[0].fnam, "Conf_Nbr");  // the case of the file
    const char* names[] = {"CONF_NBR", "SEQ_NBR", "FMT_DATE", "TITLE", "TIME", "INCLUDE", "TEXT"};
    // Offsets into the record, where byte 0 is the deletion mark. Each position adds the width of
    // the field before it: CONF_NBR takes 4 bytes from 1, so SEQ_NBR starts at 5. TEXT starts at
    // 91 and fills the record up to its 99 bytes.
    const int positions[] = {1, 5, 9, 29, 79, 90, 91};
    for (int i = 0; i < 7; ++i) {
        char n[11];
        std::strcpy(n, names[i]);
        // The dictionary is searched by the upper-case name although the field list keeps the
        // spelling Conf_Nbr from the file.
        DictEntry* e = ZBDICFND(s.dict, n);
        ASSERT_NE(e, nullptr) << names[i];
        EXPECT_EQ(e->position, positions[i]) << names[i];
    }
    // Closing the table also closes its memo file, so slot 2 must be free again as well.
    EXPECT_EQ(ZBDCLOSE(h), 0);
    EXPECT_TRUE(allFree());
}

TEST_F(TableOpen, TableWithRecordsHasRecordOneCurrent) {
    TableFile t;
    t.fields = {fieldDef("A", 'C', 3)};
    // Equal counts keep the header extension consistent. Each record image is 4 bytes, the
    // deletion mark plus a 3-byte field.
    t.recCount = t.savedCount = 2;
    t.records = {image(4, ' ', "one"), image(4, '*', "two")};
    t.write("T.dbf");
    HdlDbf h = ZBDOPEN("T");
    ASSERT_EQ(h, 1);
    EXPECT_EQ(ZbFile[h].curRec, 1);
    // The buffer includes the deletion mark, here a blank, and ends in a NUL, which allows the
    // string comparison.
    EXPECT_STREQ(reinterpret_cast<char*>(ZbFile[h].recBuf), " one");
    EXPECT_EQ(ZbFile[h].deleted, 0);
    EXPECT_EQ(ZbFile[h].hasMemo, 0);
}

TEST_F(TableOpen, OnlyTheTwoVersionsOpen) {
    // None of these is 0x03 or 0x83, the version bytes that create writes. The refusal comes after
    // the file was opened, so the slot has to be given back too.
    for (uint8_t v : {0x30, 0x00, 0x8B, 0x04, 0xF5}) {
        TableFile t;
        t.version = v;
        t.fields = {fieldDef("A", 'C', 3)};
        t.write("T.dbf");
        EXPECT_EQ(ZBDOPEN("T"), -1);
        EXPECT_EQ(ZbErr, 703);
        EXPECT_TRUE(allFree());
    }
}

TEST_F(TableOpen, MemoFileOpensOnlyWhenForceMemoIsOne) {
    createNews();
    // Any value other than 1 counts as off, so 2 must behave like 0 and not like a true flag.
    for (uint8_t force : {0, 2}) {
        ZbForceMemo = force;
        HdlDbf h = ZBDOPEN("NEWSTEXT");
        ASSERT_EQ(h, 1);
        EXPECT_EQ(ZbFile[h].hasMemo, 0);
        EXPECT_EQ(ZbFile[2].kind, ZB_FREE);
        // A marker value: a refused memo write must not change the caller's block number.
        PosT block = 77;
        EXPECT_EQ(ZBDMEMOWRITE(h, &block, "text"), -1);
        EXPECT_EQ(ZbErr, 1819);
        EXPECT_EQ(block, 77);
        char text[30001];
        EXPECT_EQ(ZBDMEMOREAD(h, 1, text), -1);
        EXPECT_EQ(ZbErr, 1801);
        EXPECT_EQ(ZBDCLOSE(h), 0);
    }
    // The refused calls must not have reached the memo file, which is still as created.
    EXPECT_EQ(readFile("NEWSTEXT.dbt"), (Bytes{1, 0, 0, 0, 0x1A}));
}

TEST_F(TableOpen, ExtensionIsReadAndReconciled) {
    struct Case { bool marker; uint16_t word; int32_t count, saved, head; int32_t wantSaved, wantHead; int16_t wantMark; };
    // The saved count guards the free list. With 7 records and a saved count of 7, head 3 is kept;
    // with a saved count of 5 the list no longer matches the table, so the head becomes 0 and the
    // saved count 7. Without the marker both read as -1. With the marker and word 255 the two
    // values are still loaded, but the mark stays 255.
    const Case cases[] = {
        {true, 256, 7, 7, 3, 7, 3, 256},    // consistent: the list stands
        {true, 256, 7, 5, 3, 7, 0, 256},    // count changed elsewhere: the list is dropped
        {false, 0, 7, 0, 0, -1, -1, 255},   // no marker: no extension
        {true, 255, 7, 7, 3, 7, 3, 255},    // marker with word 255: no extension either
    };
    for (const Case& c : cases) {
        TableFile t;
        t.fields = {fieldDef("A", 'C', 4)};
        t.marker = c.marker;
        t.extWord = c.word;
        t.recCount = c.count;
        t.savedCount = c.saved;
        t.freeHead = c.head;
        // The records must really be there, because open reads record 1 when the count is above
        // zero.
        for (int i = 0; i < c.count; ++i) t.records.push_back(image(5, ' ', "live"));
        t.write("T.dbf");
        // Dropping the list in the second case happens in memory only. It does not count as a
        // change, so the close must leave the file's bytes alone.
        Bytes before = readFile("T.dbf");
        HdlDbf h = ZBDOPEN("T");
        ASSERT_EQ(h, 1);
        EXPECT_EQ(ZbFile[h].recCount, c.count);
        EXPECT_EQ(ZbFile[h].savedCount, c.wantSaved);
        EXPECT_EQ(ZbFile[h].freeHead, c.wantHead);
        EXPECT_EQ(ZbFile[h].extMark, c.wantMark);
        ASSERT_EQ(ZBDCLOSE(h), 0);
        EXPECT_EQ(readFile("T.dbf"), before);  // unchanged table: header as it was
    }
}

TEST_F(TableOpen, CloseWritesTheHeaderOnlyAfterAChange) {
    createNews();
    // A date other than the one at create, so that the year byte shows whether close wrote the
    // header: 124 if not, 125 if so.
    setenv("SOURCE_DATE_EPOCH", "1735689600", 1);  // 2025-01-01
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(ZBDCLOSE(h), 0);
    EXPECT_EQ(readFile("NEWSTEXT.dbf")[1], 124);  // date as created

    h = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(ZBDNEWREC(h), 1);
    ASSERT_EQ(ZBDWRITE(h, 1, nullptr), 0);
    ASSERT_EQ(ZBDNEWREC(h), 2);
    ASSERT_EQ(ZBDWRITE(h, 2, nullptr), 0);
    ASSERT_EQ(ZBDCLOSE(h), 0);
    Bytes f = readFile("NEWSTEXT.dbf");
    // Two records of 99 bytes follow the header directly, with no end mark after them.
    EXPECT_EQ(f.size(), 257u + 2 * 99);
    EXPECT_EQ(f[0], 0x83);
    EXPECT_EQ(f[1], 125);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 1);
    EXPECT_EQ(le32(f, 4), 2);
    EXPECT_EQ(le16(f, 8), 257);
    EXPECT_EQ(le16(f, 10), 99);
    EXPECT_EQ(le16(f, 12), 256);
    EXPECT_EQ(f[16], 'Z');
    EXPECT_EQ(f[17], 'B');
    // Free-list head at 18 and saved count at 22. The saved count has caught up with the record
    // count at 4, so the next open finds the extension consistent.
    EXPECT_EQ(le32(f, 18), 0);
    EXPECT_EQ(le32(f, 22), 2);
}

TEST_F(TableOpen, CloseLeavesAForeignHeaderWithoutTheExtension) {
    TableFile t;
    t.fields = {fieldDef("A", 'C', 4)};
    t.marker = false;
    t.write("T.dbf");
    Bytes before = readFile("T.dbf");
    // The values run from 0xAC to 0xBF, so bytes 16 and 17 cannot form the marker ZB by accident.
    for (size_t i = 12; i < 32; ++i) before[i] = static_cast<uint8_t>(0xA0 + i);  // bytes of another program
    writeFile("T.dbf", before);
    HdlDbf h = ZBDOPEN("T");
    ASSERT_EQ(ZBDNEWREC(h), 1);
    ASSERT_EQ(ZBDWRITE(h, 1, nullptr), 0);
    ASSERT_EQ(ZBDCLOSE(h), 0);
    Bytes f = readFile("T.dbf");
    EXPECT_EQ(le32(f, 4), 1);
    // Close may update the date and count of such a header, but everything from byte 12 on must
    // come back unchanged.
    EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 32), Bytes(before.begin() + 12, before.begin() + 32));
}

TEST_F(TableOpen, CloseRefusesWhatIsNotAnOpenTable) {
    createNews();
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    HdlDbt memo = ZbFile[h].memoSlot;
    // Covers numbers below and just past the usable slots 1 to 14, and one in range whose slot
    // holds a memo file instead of a table.
    for (int16_t bad : {int16_t(-1), int16_t(0), int16_t(15), memo}) {
        ZbErr = 0;
        EXPECT_EQ(ZBDCLOSE(bad), -1);
        EXPECT_EQ(ZbErr, 711);
    }
    EXPECT_EQ(ZbFile[memo].kind, ZB_MEMO);  // still open and usable
    ASSERT_EQ(ZBDCLOSE(h), 0);
    // The first close freed the slot, so the same handle no longer names a table.
    EXPECT_EQ(ZBDCLOSE(h), -1);
    EXPECT_EQ(ZbErr, 711);
}

// Every failed open gives back the slot, the buffers, the dictionary and
// the memo file: fifteen of them in a row leave all slots free.
TEST_F(TableOpen, FailedOpensGiveBackEverything) {
    TableFile t;  // reads: 1 header, 2 memo header, 3 first descriptor, 4 terminator, 5 record 1
    // The version byte alone makes open look for a memo file; the only field is a character field.
    t.version = 0x83;
    t.fields = {fieldDef("A", 'C', 3)};
    t.recCount = t.savedCount = 1;
    t.records = {image(4, ' ', "abc")};
    t.write("T.dbf");
    writeFile("T.dbt", Bytes{1, 0, 0, 0, 0x1A});
    struct Case { int call; uint32_t nth; int mode; uint32_t bytes; int16_t code; };
    // Each step has its own code, so a maintainer who adds or moves a read or an allocation in the
    // open must renumber these cases. A short read is reported with the same code as a failed one:
    // 20 bytes of the header give 702, 2 of the record's 4 bytes give 710.
    const Case cases[] = {
        {ZBP_OPEN, 1, ZBP_FAIL, 0, 701},   {ZBP_READ, 1, ZBP_FAIL, 0, 702},
        {ZBP_READ, 1, ZBP_SHORT, 20, 702}, {ZBP_OPEN, 2, ZBP_FAIL, 0, 704},
        {ZBP_ALLOC, 1, ZBP_FAIL, 0, 705},  {ZBP_ALLOC, 2, ZBP_FAIL, 0, 706},
        {ZBP_ALLOC, 3, ZBP_FAIL, 0, 707},  {ZBP_READ, 3, ZBP_FAIL, 0, 708},
        {ZBP_READ, 4, ZBP_FAIL, 0, 709},   {ZBP_READ, 5, ZBP_FAIL, 0, 710},
        {ZBP_READ, 5, ZBP_SHORT, 2, 710},
    };
    for (const Case& c : cases) {
        // One round more than there are usable slots: losing a slot per failure would turn the
        // fifteenth error into 700.
        for (int round = 0; round < 15; ++round) {
            zbpFaultClear();
            zbpFaultSet(c.call, c.nth, c.mode, c.bytes);
            zbpCountReset();
            ASSERT_EQ(ZBDOPEN("T"), -1);
            ASSERT_EQ(ZbErr, c.code);
            // Slots and buffers are checked here; file handles are not visible to allFree, so
            // closes are counted against opens. When the second open fails, two opens are counted
            // and one close is due.
            ASSERT_TRUE(allFree()) << c.code;
            // every file opened was closed again (a failed open opened none)
            ASSERT_EQ(zbpCount(ZBP_CLOSE), zbpCount(ZBP_OPEN) - (c.call == ZBP_OPEN ? 1u : 0u)) << c.code;
        }
    }
    zbpFaultClear();
    EXPECT_EQ(ZBDOPEN("T"), 1);
}

TEST_F(TableOpen, NoSlotForTheTableOrItsMemoFile) {
    createNews();
    // Leaves slot 14 as the last free one. The table claims it first, finds none for the memo file
    // and must give 14 back; once 14 is taken as well, the table itself gets no slot and the code
    // changes from 704 to 700.
    for (int i = 1; i <= 13; ++i) ASSERT_EQ(ZBMOPEN("NEWSTEXT"), i);
    EXPECT_EQ(ZBDOPEN("NEWSTEXT"), -1);  // a slot for the table, none for its memo file
    EXPECT_EQ(ZbErr, 704);
    EXPECT_EQ(ZbFile[14].kind, ZB_FREE);
    ASSERT_EQ(ZBMOPEN("NEWSTEXT"), 14);
    EXPECT_EQ(ZBDOPEN("NEWSTEXT"), -1);
    EXPECT_EQ(ZbErr, 700);
}

TEST_F(TableOpen, DamagedDescriptorsEndTheOpen) {
    TableFile tooMany;  // header length with room for one descriptor, three follow
    tooMany.fields = {fieldDef("A", 'C', 1), fieldDef("B", 'C', 1), fieldDef("C", 'C', 1)};
    Bytes f = tooMany.bytes();
    // Low byte first, so the header length becomes 65 = 32 + 32 + 1. Where the terminator is due,
    // the second descriptor begins.
    f[8] = 65;
    f[9] = 0;
    writeFile("T.dbf", f);
    EXPECT_EQ(ZBDOPEN("T"), -1);
    EXPECT_EQ(ZbErr, 709);

    Bytes cut(f.begin(), f.begin() + 32 + 32 + 10);  // the file ends inside descriptor 2
    writeFile("T.dbf", cut);
    EXPECT_EQ(ZBDOPEN("T"), -1);
    EXPECT_EQ(ZbErr, 709);
    cut.resize(64);  // ends right after descriptor 1
    writeFile("T.dbf", cut);
    EXPECT_EQ(ZBDOPEN("T"), -1);
    EXPECT_EQ(ZbErr, 709);
    // A file that simply ends after the header gives 709, whereas a read error on the first
    // descriptor gives 708.
    cut.resize(32);  // no descriptor at all
    writeFile("T.dbf", cut);
    EXPECT_EQ(ZBDOPEN("T"), -1);
    EXPECT_EQ(ZbErr, 709);
    EXPECT_TRUE(allFree());
}

TEST_F(TableOpen, NameWithoutItsNulKeepsTenCharacters) {
    TableFile t;
    t.fields = {fieldDef("X", 'C', 2), fieldDef("Y", 'N', 3)};
    Bytes f = t.bytes();
    // Fills the whole name of the first descriptor, right up to the type byte that follows it at
    // offset 11.
    std::memcpy(&f[32], "abcdefghijk", 11);  // 11 bytes, no NUL
    writeFile("T.dbf", f);
    HdlDbf h = ZBDOPEN("T");
    ASSERT_EQ(h, 1);
    EXPECT_STREQ(ZbFile[h].fields[0].fnam, "abcdefghij");
    // Cutting the name must not spill into the type byte next to it.
    EXPECT_EQ(ZbFile[h].fields[0].ftyp, 'C');
    // The dictionary holds the shortened name in upper case; a lookup with the eleventh character
    // would be a different name.
    char n[] = "ABCDEFGHIJ";
    DictEntry* e = ZBDICFND(ZbFile[h].dict, n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->position, 1);
    char y[] = "Y";
    ASSERT_NE(ZBDICFND(ZbFile[h].dict, y), nullptr);
    // The deletion mark takes byte 0 and the first field bytes 1 and 2, so the second field starts
    // at 3.
    EXPECT_EQ(ZBDICFND(ZbFile[h].dict, y)->position, 3);
}

// Close after a change: reads 1 header back; writes 1 header (the memo
// file's header write comes after it when a memo was written).
TEST_F(TableOpen, CloseFailuresKeepWhatCanBeRetried) {
    createNews();
    struct Case { int call; uint32_t nth; int mode; uint32_t bytes; int16_t code; bool released; };
    // The order matters: the table's header is written before the memo file is closed, and the
    // table's own file is closed last. Up to code 714 the slot stays open for another try; at 715
    // everything has been released and there is nothing left to retry.
    const Case cases[] = {
        {ZBP_READ, 1, ZBP_FAIL, 0, 712, false},  {ZBP_READ, 1, ZBP_SHORT, 8, 712, false},
        {ZBP_WRITE, 1, ZBP_FAIL, 0, 713, false}, {ZBP_WRITE, 1, ZBP_SHORT, 31, 713, false},
        {ZBP_WRITE, 2, ZBP_FAIL, 0, 714, false}, {ZBP_CLOSE, 1, ZBP_FAIL, 0, 714, false},
        {ZBP_CLOSE, 2, ZBP_FAIL, 0, 715, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        HdlDbf h = ZBDOPEN("NEWSTEXT");
        ASSERT_EQ(h, 1);
        PosT block = 0;
        // Gives the close a memo header to write, without which there would be no second write to
        // fail.
        ASSERT_EQ(ZBDMEMOWRITE(h, &block, "memo"), 0);
        ASSERT_EQ(ZBDNEWREC(h), ZbFile[h].recCount);
        ASSERT_EQ(ZBDWRITE(h, ZbFile[h].recCount, nullptr), 0);
        // Taken before the close, which clears the slot. It grows from round to round because the
        // rounds share one table.
        int32_t count = ZbFile[h].recCount;
        // Set only after the preparations, so that the call numbers count from the start of the
        // close.
        zbpFaultSet(c.call, c.nth, c.mode, c.bytes);
        EXPECT_EQ(ZBDCLOSE(h), -1);
        EXPECT_EQ(ZbErr, c.code);
        zbpFaultClear();
        if (c.released) {
            EXPECT_TRUE(allFree());
        } else {
            ASSERT_EQ(ZbFile[h].kind, ZB_TABLE);
            EXPECT_EQ(ZBDCLOSE(h), 0);  // the retry completes the close
            EXPECT_TRUE(allFree());
        }
        // Holds for the 715 case too, as the header was already written when closing the file
        // failed.
        EXPECT_EQ(le32(readFile("NEWSTEXT.dbf"), 4), count);
    }
}

}  // namespace
