// zbtool info, dump and find on a database of known shape, and every
// command on missing and damaged files, which must never crash it.
#include <random>

#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

class ZbtoolLook : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        writeNinetyNews();
        Outcome r = runProgram(NEWSCONV_BIN, {});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static Outcome tool(const std::vector<std::string>& args) { return runProgram(ZBTOOL_BIN, args); }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Splits CSV text into records of fields (quotes doubled inside quoted
// fields, line feeds allowed there).
std::vector<std::vector<std::string>> parseCsv(const std::string& s) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, inQuotes = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') field += s[i++];
            else if (c == '"') inQuotes = false;
            else field += c;
        } else if (c == '"') {
            inQuotes = quoted = true;
        } else if (c == ',' || c == '\n') {
            rows.back().push_back(field);
            field.clear();
            quoted = false;
            if (c == '\n') rows.emplace_back();
        } else {
            field += c;
        }
    }
    if (!rows.back().empty() || !field.empty() || quoted) rows.back().push_back(field);
    else rows.pop_back();
    return rows;
}

}  // namespace

TEST_F(ZbtoolLook, InfoGivesTheFactsOfAllThreeFiles) {
    Bytes dbt = readFile("NEWSTEXT.dbt");
    Outcome r = tool({"info", "NEWSTEXT"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& o = r.out;
    for (const std::string& part :
         {std::string("version        0x83"), std::string("last update    03/07/1992"),
          std::string("records        90"), std::string("header length  257"), std::string("record length  99"),
          std::string("free list      0 records"), std::string("    1  Conf_Nbr    C character      4    0"),
          std::string("    6  Include     L logical        1    0"),
          std::string("next free block  " + std::to_string(le32(dbt, 0))), std::string("key length   8"),
          std::string("expression   Conf_Seq"), std::string("root         3"), std::string("blocks       8"),
          std::string("depth        2"), std::string("keys         90")})
        EXPECT_TRUE(has(o, part)) << "missing: " << part << "\n" << o;
    // The free list counts what is on it.
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(ZBDDELETE(t, 4), 0);
    ASSERT_EQ(ZBDDELETE(t, 8), 0);
    ASSERT_EQ(ZBDCLOSE(t), 0);
    EXPECT_TRUE(has(tool({"info", "NEWSTEXT.dbf"}).out, "free list      2 records"));
}

TEST_F(ZbtoolLook, DumpShowsEveryRecordAndMemo) {
    Outcome plain = tool({"dump", "NEWSTEXT"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto lines = linesOf(plain.out);
    ASSERT_EQ(lines.size(), 91u);
    EXPECT_EQ(lines[0], "Rec Del  Conf_Nbr  Seq_Nbr  Fmt_Date    Title       Time   Include  Text");
    EXPECT_EQ(lines[1], "  1        10        1      05/12/1992  Title 10-1  10:15  F        Body of 10-1");
    // Item 12-3 is record 21; its memo shows by its first line.
    EXPECT_EQ(lines[21], " 21        12        3      05/12/1992  Title 12-3  10:15  F        He said \"yes, now\"");

    Outcome csv = tool({"dump", "NEWSTEXT", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    auto rows = parseCsv(csv.out);
    ASSERT_EQ(rows.size(), 91u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Rec", "Deleted", "Conf_Nbr", "Seq_Nbr", "Fmt_Date", "Title", "Time",
                                                 "Include", "Text"}));
    EXPECT_EQ(rows[21], (std::vector<std::string>{"21", "", "  12", "  3", "05/12/1992", "Title 12-3", "10:15", "F",
                                                  "He said \"yes, now\"\nand left"}));
    EXPECT_EQ(rows[90][0], "90");
    EXPECT_EQ(rows[90][8], "Body of 19-9\nsecond line");

    // A deleted record carries its mark.
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(ZBDDELETE(t, 2), 0);
    ASSERT_EQ(ZBDCLOSE(t), 0);
    EXPECT_EQ(parseCsv(tool({"dump", "NEWSTEXT", "--csv"}).out)[2][1], "*");
    EXPECT_EQ(linesOf(tool({"dump", "NEWSTEXT"}).out)[2].substr(0, 8), "  2  *  ");
}

TEST_F(ZbtoolLook, FindGoesThroughTheIndex) {
    Outcome r = tool({"find", "NEWSTEXT", "12-3"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1].substr(0, 3), " 21");
    // The key is made the converter's way: "012-0003" names the same item.
    EXPECT_EQ(tool({"find", "NEWSTEXT", "012-0003"}).out, r.out);
    // Not there: exit 1 with one line on standard error.
    Outcome none = tool({"find", "NEWSTEXT", "12-10"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(linesOf(none.err).size(), 1u);
    // Found through the index: a key that names record 5 finds record 5,
    // whatever the record's own fields say; two keys give two records.
    HdlNdx x = ZBIOPEN("NEWSTEXT");
    ASSERT_EQ(ZBIPUTKEY(x, "  77 77", 5), 0);
    ASSERT_EQ(ZBIPUTKEY(x, "  12  3", 40), 0);
    ASSERT_EQ(ZBICLOSE(x), 0);
    lines = linesOf(tool({"find", "NEWSTEXT", "77-77"}).out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 16), "  5        10   ");
    lines = linesOf(tool({"find", "NEWSTEXT", "12-3"}).out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 3), " 21");
    EXPECT_EQ(lines[2].substr(0, 3), " 40");
    // Without its index find cannot work.
    fs::remove("NEWSTEXT.ndx");
    Outcome missing = tool({"find", "NEWSTEXT", "12-3"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(linesOf(missing.err).size(), 1u);
}

TEST_F(ZbtoolLook, BadArgumentsGiveUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"info"}, {"dump", "NEWSTEXT", "--tsv"}, {"find", "NEWSTEXT"}, {"frobnicate", "NEWSTEXT"}}) {
        Outcome r = tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(has(r.err, "usage: zbtool")) << r.err;
    }
    Outcome r = tool({"info", "../x.y/NEWSTEXT"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(linesOf(r.err).size(), 1u);
}

// Missing, empty, cut and scrambled files: every command ends with 0, 1
// or 2 and never by a signal (the sanitizer build aborts on any read
// outside a buffer).
TEST_F(ZbtoolLook, NeverCrashesOnDamagedFiles) {
    const Bytes dbf = readFile("NEWSTEXT.dbf"), dbt = readFile("NEWSTEXT.dbt"), ndx = readFile("NEWSTEXT.ndx");
    std::mt19937 rng(7);
    auto runAll = [&](const std::string& what) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"info", "NEWSTEXT"}, {"dump", "NEWSTEXT"}, {"dump", "NEWSTEXT", "--csv"},
                 {"find", "NEWSTEXT", "12-3"}, {"check", "NEWSTEXT"}}) {
            Outcome r = tool(args);
            EXPECT_GE(r.status, 0) << what << " " << args[0];
            EXPECT_LE(r.status, 2) << what << " " << args[0] << "\n" << r.err;
        }
    };
    for (int round = 0; round < 30; ++round) {
        Bytes a = dbf, b = dbt, c = ndx;
        switch (round % 5) {
            case 0:  // cut each file at a random length
                a.resize(rng() % a.size());
                b.resize(rng() % b.size());
                c.resize(rng() % c.size());
                break;
            case 1:  // flip bytes in the headers and nodes
                for (int i = 0; i < 20; ++i) a[rng() % 300] = static_cast<uint8_t>(rng());
                for (int i = 0; i < 20; ++i) c[rng() % c.size()] = static_cast<uint8_t>(rng());
                break;
            case 2:  // random bytes everywhere
                for (auto& x : a) x = static_cast<uint8_t>(rng());
                for (auto& x : c) x = static_cast<uint8_t>(rng());
                break;
            case 3:  // memo numbers and memo bytes scrambled
                for (int n = 0; n < 90; ++n)
                    for (int i = 0; i < 8; ++i) a[257 + n * 99 + 91 + static_cast<size_t>(i)] = "0123456789- \xff"[rng() % 13];
                for (auto& x : b) x = (rng() % 4) ? x : static_cast<uint8_t>(rng());
                break;
            default:  // empty files
                a.clear();
                b.clear();
                c.clear();
                break;
        }
        writeFile("NEWSTEXT.dbf", a);
        writeFile("NEWSTEXT.dbt", b);
        writeFile("NEWSTEXT.ndx", c);
        runAll("round " + std::to_string(round));
    }
    fs::remove("NEWSTEXT.dbt");
    fs::remove("NEWSTEXT.ndx");
    writeFile("NEWSTEXT.dbf", dbf);
    runAll("memo and index missing");
    fs::remove("NEWSTEXT.dbf");
    fs::create_directory("NEWSTEXT.dbf");
    runAll("a directory in place of the table");
}
