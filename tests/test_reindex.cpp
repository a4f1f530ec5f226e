// newsconv --reindex: rebuilds NEWSTEXT.ndx from the live records of
// NEWSTEXT.dbf, and leaves the old index in place when it fails.
#include <algorithm>

#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

class Reindex : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeNinetyNews();
        ASSERT_EQ(runProgram(NEWSCONV_BIN, {}).status, 0);
        made = readFile("NEWSTEXT.ndx");  // the converter's own index
    }
    Bytes made;
};

}  // namespace

// The converter inserted one key per record in record order, so a rebuild
// of a missing or damaged index gives back exactly its bytes.
TEST_F(Reindex, RebuildsAMissingOrDamagedIndexToTheConvertersBytes) {
    const Bytes table = readFile("NEWSTEXT.dbf"), memo = readFile("NEWSTEXT.dbt");
    struct Case {
        const char* what;
        void (*damage)();
    } cases[] = {
        {"index missing", [] { fs::remove("NEWSTEXT.ndx"); }},
        {"index cut to 100 bytes", [] { fs::resize_file("NEWSTEXT.ndx", 100); }},
        {"a leaf's count damaged",
         [] {
             Bytes b = readFile("NEWSTEXT.ndx");
             b[512] = 200;
             writeFile("NEWSTEXT.ndx", b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        Outcome r = runProgram(NEWSCONV_BIN, {"--reindex"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(readFile("NEWSTEXT.ndx") == made);
        EXPECT_FALSE(fs::exists("NEWSTEXT-reindex.ndx"));
        EXPECT_TRUE(readFile("NEWSTEXT.dbf") == table) << "the table is only read";
        EXPECT_TRUE(readFile("NEWSTEXT.dbt") == memo);
    }
}

// Deleted records get no key; the rebuilt index passes zbtool check.
TEST_F(Reindex, LeavesOutDeletedRecords) {
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    for (PosT n : {1, 45, 90}) ASSERT_EQ(ZBDDELETE(t, n), 0);
    ASSERT_EQ(ZBDCLOSE(t), 0);
    ASSERT_EQ(runProgram(NEWSCONV_BIN, {"--reindex"}).status, 0);
    HdlNdx x = ZBIOPEN("NEWSTEXT");
    ASSERT_GT(x, 0);
    std::vector<PosT> recs;
    PosT rec = 0;
    for (int16_t r = ZBIFIRST(x, nullptr, &rec); r == 0; r = ZBINEXT(x, nullptr, &rec)) recs.push_back(rec);
    ASSERT_EQ(ZBICLOSE(x), 0);
    ASSERT_EQ(recs.size(), 87u);
    EXPECT_EQ(recs.front(), 2);
    EXPECT_EQ(recs.back(), 89);
    EXPECT_EQ(std::count(recs.begin(), recs.end(), 45), 0);
    Outcome c = runProgram(ZBTOOL_BIN, {"check", "NEWSTEXT"});
    EXPECT_EQ(c.status, 0) << c.out;
}

// A rebuild that fails part-way (any write, the rename) reports one line,
// on standard output and in database.err, exits 1, and leaves the old
// index byte for byte, with no temporary file behind.
TEST_F(Reindex, FailureLeavesTheOldIndex) {
#ifndef ZBKIT_FAULT_ENV
    GTEST_SKIP() << "faults reach the programs only in builds configured with -DZBKIT_FAULT_ENV=ON";
#endif
    Bytes damaged = made;
    damaged[512] = 200;
    writeFile("NEWSTEXT.ndx", damaged);
    struct Case {
        const char* fault;
        const char* line;
    } cases[] = {
        {"write:1", "Conference index create failure ZBase Error"},
        {"write:5", "Adding news index ZBase Error 26"},
        {"rename:1", "Cannot replace NEWSTEXT.ndx with the rebuilt index"},
        {"alloc:3", "ZBase Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fs::remove("database.err");
        Outcome r = runProgram(NEWSCONV_BIN, {"--reindex"}, c.fault);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(linesOf(r.out).size(), 1u) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(readFile("database.err"), bytesOf(linesOf(r.out).at(0) + "\r\n"));
        EXPECT_TRUE(readFile("NEWSTEXT.ndx") == damaged);
        EXPECT_FALSE(fs::exists("NEWSTEXT-reindex.ndx"));
    }
    // Without a table there is nothing to rebuild from.
    fs::remove("NEWSTEXT.dbf");
    Outcome r = runProgram(NEWSCONV_BIN, {"--reindex"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Conference database open failure ZBase Error"), std::string::npos) << r.out;
    EXPECT_TRUE(readFile("NEWSTEXT.ndx") == damaged);
}
