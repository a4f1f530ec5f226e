// zbtool check: a sound database, and one damaged in each way the check
// looks for, each damage made by a small fixture on a copy of a database
// of known shape (toolrun.h).
#include <algorithm>
#include <cstring>

#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

// Damages copies of a sound database one way at a time and checks what the tool's check command
// reports. The database is built once per suite by the converter program, and its three files are
// copied into the scratch directory for each test and again for each damage. Most damages patch
// bytes at offsets computed from the fixed record and index layout, while others go through the
// library or change the files directly. Exit status 0 means sound, 1 means problems listed on
// standard output, and 2 means the table could not be opened.
constexpr int Hdr = 257, Rec = 99;  // NEWSTEXT's header and record lengths

// Holds an absolute path, because the tests copy from it while another directory is current.
std::string cleanDir;  // the database built once, copied for each case

Outcome check() { return runProgram(ZBTOOL_BIN, {"check", "NEWSTEXT"}); }

// The value is stored low byte first. All four bytes from the offset on must lie inside the
// buffer, and at() checks the first of them.
void put32(Bytes& b, size_t at, int32_t v) { ZBLNG2IEEE(v, &b.at(at)); }

// Applies fn to the bytes of one file.
template <typename F>
void patch(const char* file, F fn) {
    // The whole file is read and written back, so fn may also change its size.
    Bytes b = readFile(file);
    fn(b);
    writeFile(file, b);
}

// Offset of entry i (1-based) of index block b (key length 8).
size_t ent(int b, int i) { return static_cast<size_t>(b * 512 + 4 + (i - 1) * 17); }

// Gives the offset of the deletion flag, with the first field one byte later. Record 9 starts at
// 257 + 8 * 99 = 1049.
size_t recAt(int n) { return static_cast<size_t>(Hdr + (n - 1) * Rec); }

// Deletes records through the library (they go on the free list).
void deleteRecords(std::initializer_list<PosT> recs) {
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    ASSERT_GT(t, 0);
    // The number deleted last becomes the head of the list. A failed assertion leaves only this
    // helper, and the caller carries on.
    for (PosT r : recs) ASSERT_EQ(ZBDDELETE(t, r), 0);
    ASSERT_EQ(ZBDCLOSE(t), 0);
}

class ZbtoolCheck : public ScratchTest {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/zbtool-clean-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        cleanDir = tmpl;
        fs::path old = fs::current_path();
        // The converter works on the files of the current directory, so the directory is changed
        // for this one run.
        fs::current_path(cleanDir);
        writeNinetyNews();
        Outcome r = runProgram(NEWSCONV_BIN, {});
        // The old directory is restored before the assertion, which may leave the function early.
        fs::current_path(old);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static void TearDownTestSuite() {
        // With an error code given, remove_all reports a failure there instead of throwing during
        // teardown.
        std::error_code ec;
        fs::remove_all(cleanDir, ec);
    }
    void SetUp() override {
        // The base class goes first, because the copies use relative names and land in whatever
        // directory is then current.
        ScratchTest::SetUp();
        for (const char* f : {"NEWSTEXT.dbf", "NEWSTEXT.dbt", "NEWSTEXT.ndx"})
            fs::copy_file(fs::path(cleanDir) / f, f);
    }
};

}  // namespace

TEST_F(ZbtoolCheck, SoundDatabasePasses) {
    Outcome r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "NEWSTEXT: no problems found\n");
    EXPECT_EQ(r.err, "");
    // Deleted records on the free list, with an index rebuilt to match,
    // are sound too.
    deleteRecords({5, 9});
    // Deleting records leaves their keys in the index, and a key that names a record on the free
    // list is itself a problem.
    ASSERT_EQ(runProgram(NEWSCONV_BIN, {"--reindex"}).status, 0);
    r = check();
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ZbtoolCheck, CannotOpenGivesTwo) {
    fs::remove("NEWSTEXT.dbf");
    Outcome r = check();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(linesOf(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("NEWSTEXT.dbf"), std::string::npos);
}

// Each damage gives exit 1 and the line that names it; where the damage
// touches one thing only, that line is the only one.
TEST_F(ZbtoolCheck, FindsEachDamage) {
    // apply is a plain function pointer, so the lambdas cannot capture anything and work through
    // globals and files in the current directory.
    struct Damage {
        const char* what;
        void (*apply)();
        const char* line;  // a part of the line that names it
        size_t lines;      // lines expected, 0 = at least one
    } damages[] = {
        // Table header against the file.
        {"file cut inside the last record",
         [] { fs::resize_file("NEWSTEXT.dbf", recAt(90) + 50); }, "it ends inside record 90", 1},
        {"bytes after the last record",
         [] { fs::resize_file("NEWSTEXT.dbf", recAt(91) + 10); }, "10 bytes after the last", 1},
        {"header shorter than 32 bytes", [] { fs::resize_file("NEWSTEXT.dbf", 20); },
         "shorter than the 32-byte header", 0},
        {"saved record count differs",
         [] { patch("NEWSTEXT.dbf", [](Bytes& b) { put32(b, 22, 89); }); },
         "differs from the saved record count 89", 1},
        // Descriptors.
        {"unknown field type", [] { patch("NEWSTEXT.dbf", [](Bytes& b) { b[32 * 3 + 11] = 'X'; }); },
         "field 3 (Fmt_Date): unknown field type X", 1},
        {"field name without its NUL",
         [] { patch("NEWSTEXT.dbf", [](Bytes& b) { std::memset(&b[32 * 5], 'A', 11); }); },
         "not ended by a NUL", 0},
        {"record length against the widths",
         [] { patch("NEWSTEXT.dbf", [](Bytes& b) { b[32 * 4 + 16] = 51; }); },
         "is not 1 + the field widths (100)", 1},
        {"no terminator", [] { patch("NEWSTEXT.dbf", [](Bytes& b) { b[256] = ' '; }); }, "no terminator", 0},
        // Free list (records 9 then 5 after deleteRecords; the index is rebuilt).
        {"free-list link out of range",
         [] {
             deleteRecords({5, 9});
             // Without the rebuild, the keys of records 5 and 9 would be reported too, and the
             // single line expected here would not be alone.
             runProgram(NEWSCONV_BIN, {"--reindex"});
             // The list runs 9, then 5, then 0. The link sits right after the flag byte of record
             // 5, so the final 0 becomes 500.
             patch("NEWSTEXT.dbf", [](Bytes& b) { put32(b, recAt(5) + 1, 500); });
         },
         "the link in record 5 names record 500, outside 1..90", 1},
        {"free-list cycle",
         [] {
             deleteRecords({5, 9});
             runProgram(NEWSCONV_BIN, {"--reindex"});
             // The last link now leads back to the head, so a walk that waits for 0 would not end.
             patch("NEWSTEXT.dbf", [](Bytes& b) { put32(b, recAt(5) + 1, 9); });
         },
         "leads back to record 9 (a cycle)", 1},
        {"free-list record not deleted",
         [] {
             deleteRecords({5, 9});
             runProgram(NEWSCONV_BIN, {"--reindex"});
             // The header still names record 9 as the head, but its flag now says that it is live.
             patch("NEWSTEXT.dbf", [](Bytes& b) { b[recAt(9)] = ' '; });
         },
         "record 9 is on the list but not marked deleted", 0},
        // Memo blocks named by records.
        {"memo block outside the memo file",
         [] { patch("NEWSTEXT.dbf", [](Bytes& b) { std::memcpy(&b[recAt(3) + 91], "    9999", 8); }); },
         "record 3 field Text names memo block 9999, outside", 0},
        {"last memo without its end mark",
         [] { patch("NEWSTEXT.dbt", [](Bytes& b) { b[b.size() - 1] = b[b.size() - 2] = 'x'; }); },
         "has no end mark before the end of the file", 1},
        {"memo with a single end byte",
         [] {
             patch("NEWSTEXT.dbt", [](Bytes& b) {
                 // The search starts at block 1, after the file's first 512 bytes. A memo ends
                 // with two 0x1A bytes, and replacing the second leaves a single one.
                 auto it = std::find(b.begin() + 512, b.end(), 0x1A);
                 *(it + 1) = 'x';
             });
         },
         "record 1 field Text: the memo at block 1 ends with a single 0x1A", 1},
        // Index structure.
        {"leaf count above maxKeys", [] { patch("NEWSTEXT.ndx", [](Bytes& b) { b[512] = 30; }); },
         "block 1: leaf holds 30 keys, more than 29", 0},
        {"interior count", [] { patch("NEWSTEXT.ndx", [](Bytes& b) { b[3 * 512] = 29; }); },
         "block 3: interior node holds 29 keys, outside 1..28", 0},
        {"child block out of range", [] { patch("NEWSTEXT.ndx", [](Bytes& b) { put32(b, ent(3, 2), 8); }); },
         "block 3: entry 2 names child block 8, outside 1..7", 0},
        {"interior key not the greatest pair",
         [] { patch("NEWSTEXT.ndx", [](Bytes& b) { put32(b, ent(3, 1) + 4, 14); }); },
         "entry 1 carries (\"  11  6\\x00\", 14), not the greatest pair of block 1", 1},
        {"pairs out of order",
         [] {
             // The two 17-byte entries change places whole, so each key keeps its record number
             // and only the order is wrong.
             patch("NEWSTEXT.ndx", [](Bytes& b) { std::swap_ranges(&b[ent(1, 1)], &b[ent(1, 2)], &b[ent(1, 2)]); });
         },
         "block 1: pair (\"  10  1\\x00\", 1) does not come after (\"  10  2\\x00\", 2)", 1},
        {"leaves at different depths",
         [] {
             patch("NEWSTEXT.ndx", [](Bytes& b) {
                 // Block 8: an interior node over leaves 1 and 2; the root
                 // names it in place of its first two children.
                 b.resize(9 * 512, 0);
                 // An interior node with a count of n has n + 1 children, so a count of 1 covers
                 // the two leaves copied below.
                 b[8 * 512] = 1;
                 std::memcpy(&b[ent(8, 1)], &b[ent(3, 1)], 17);
                 std::memcpy(&b[ent(8, 2)], &b[ent(3, 2)], 17);
                 // The two entries had to be copied out before this shift overwrites the first.
                 // Source and target overlap, hence memmove. Entries 2 to 6 become 1 to 5.
                 std::memmove(&b[ent(3, 1)], &b[ent(3, 2)], 5 * 17);
                 // The entry now in first place already carries the greatest pair of leaf 2, which
                 // is also the greatest of block 8, so only its child number changes.
                 put32(b, ent(3, 1), 8);
                 // The root had six children and now has five, so its count drops from 5 to 4.
                 b[3 * 512] = 4;
                 // The header's block count must match the longer file, or that would be reported
                 // as a second problem.
                 put32(b, 4, 9);
             });
         },
         "leaves lie at different depths: 2, 3", 1},
        {"header next against the file's blocks",
         [] { patch("NEWSTEXT.ndx", [](Bytes& b) { b.resize(b.size() + 512, 0); }); },
         "the header counts 8 blocks, but the file holds 9 blocks", 1},
        {"index missing", [] { fs::remove("NEWSTEXT.ndx"); }, "the index is missing", 1},
        // NEWSTEXT keys.
        {"a second key for a record",
         [] {
             // Record 2 keeps its own key, so this one is its second.
             HdlNdx x = ZBIOPEN("NEWSTEXT");
             ZBIPUTKEY(x, "  99  9", 2);
             ZBICLOSE(x);
         },
         "record 2 (key \"  10  2\") has 2 keys", 2},
        {"a key that the fields do not make",
         [] { patch("NEWSTEXT.dbf", [](Bytes& b) { std::memcpy(&b[recAt(10) + 5], "  7 ", 4); }); },
         "record 10 (key \"  11  7\") has the key \"  11  1\", not the one its Conf_Nbr and Seq_Nbr make", 1},
        {"a live record without a key",
         [] {
             HdlDbf t = ZBDOPEN("NEWSTEXT");
             // This is the caller's layout, where each text has a NUL after it. Conf_Nbr takes
             // five bytes, so Seq_Nbr starts at 5. The remaining bytes are zero, which leaves the
             // memo block number at 0.
             char rec[99] = "  50";
             std::memcpy(rec + 5, "  1", 4);
             PosT n = ZBDNEWREC(t);
             // The record is written without adding a key, which is the damage wanted. The copy
             // has no free records, so its number is 91.
             ZBDWRITE(t, n, rec);
             ZBDCLOSE(t);
         },
         "record 91 (key \"  50  1\") has no key", 1},
        {"a key naming a record on the free list", [] { deleteRecords({7}); },
         "key \"  10  7\" names record 7, which is on the free list", 1},
        {"a key naming a record the table does not have",
         [] {
             HdlNdx x = ZBIOPEN("NEWSTEXT");
             // The table ends at record 90, so 500 lies far outside it.
             ZBIPUTKEY(x, "  99  9", 500);
             ZBICLOSE(x);
         },
         "key \"  99  9\" names record 500, which the table does not have", 1},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        resetLibrary();
        for (const char* f : {"NEWSTEXT.dbf", "NEWSTEXT.dbt", "NEWSTEXT.ndx"}) {
            // copy_file refuses to overwrite, so the old file goes first. Removing one that an
            // earlier damage already deleted is not an error.
            fs::remove(f);
            fs::copy_file(fs::path(cleanDir) / f, f);
        }
        d.apply();
        Outcome r = check();
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(d.line), std::string::npos) << r.out;
        // A zero marks damage that can set off further lines, whose number is left open.
        if (d.lines) {
            EXPECT_EQ(linesOf(r.out).size(), d.lines) << r.out;
        }
        // Problems found belong on standard output, so even a badly damaged file must leave
        // standard error empty.
        EXPECT_EQ(r.err, "");
    }
}
