// An independent reader (python3-dbfread) reads back tables and memo files
// written by the library: field values, memo texts, deleted records.
#include <cstdio>
#include <string>

#include "test_table_util.h"

namespace {

// Writes tables through the library in the scratch directory, closes them, and compares the text
// an outside reader prints with lines worked out by hand. Closing comes first because the reader
// is a separate process that sees only the files. The expected texts therefore fix the file format
// itself, not just what the library can read back.
std::string python() { return ZBLEXIST("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Output of the reader for a table in the current directory.
std::string dump(const std::string& table) {
    // The reader's error output is folded into the result, so a failure to run shows up in the
    // comparison.
    std::string cmd = python() + " " ZBKIT_SOURCE_DIR "/tests/oracle/dbfread_dump.py " + table + " 2>&1";
    return captureCommand(cmd);
}

// Fails with the reader's own message when python3-dbfread is missing
// (./test.sh installs it).
class Oracle : public ScratchTest {};

TEST_F(Oracle, NewsTextWithMemosAndReusedRecords) {
    auto defs = newsFields();
    ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    ASSERT_EQ(h, 1);
    std::string longBody;
    for (int i = 0; longBody.size() < 1500; ++i) longBody += "line " + std::to_string(i) + " of a long body\n";
    // 511 characters leave one byte of a 512-byte memo block free, and this body carries no 0x1A
    // of its own.
    const std::string b511(511, 'q');
    struct Item { const char* conf; const char* seq; const char* title; uint8_t incl; std::string body; };
    const Item items[] = {
        {"  12", " 345", "First title", 0, "Line one\nLine two\n\x1A"},
        {"   1", "   2", "Long one", 0, longBody + "\x1A"},
        {"9999", " 999", "Exactly 511", 1, b511},
        {"   7", "   7", "Reused", 0, "In record two\n\x1A"},
        {"   8", "   8", "Given back", 0, "never named\n\x1A"},
    };
    auto put = [&](const Item& it) {
        PosT n = ZBDNEWREC(h);
        PosT block = 0;
        // The memo goes first because it sets block, and the builder below copies that value into
        // the record's last member.
        EXPECT_EQ(ZBDMEMOWRITE(h, &block, it.body.c_str()), 0);
        Bytes rec = RecBuilder().text(it.conf, 4).text(it.seq, 4).text("03/05/2024", 20).text(it.title, 50)
                        .text("12:34", 11).byte(it.incl).i32(block).b;
        EXPECT_EQ(ZBDWRITE(h, n, rec.data()), 0);
        return n;
    };
    ASSERT_EQ(put(items[0]), 1);
    ASSERT_EQ(put(items[1]), 2);
    ASSERT_EQ(put(items[2]), 3);
    ASSERT_EQ(ZBDDELETE(h, 2), 0);
    ASSERT_EQ(put(items[3]), 2);  // the deleted record is reused
    ASSERT_EQ(put(items[4]), 4);
    ASSERT_EQ(ZBDDELETE(h, 4), 0);
    ASSERT_EQ(ZBDCLOSE(h), 0);

    // Only line feeds are escaped, which is enough for the texts used here.
    auto j = [](const std::string& s) {
        std::string o = "\"";
        for (char c : s) o += c == '\n' ? std::string("\\n") : std::string(1, c);
        return o + "\"";
    };
    auto live = [&](const Item& it, const std::string& memo) {
        return "live [" + j(it.conf) + ", " + j(it.seq) + ", \"03/05/2024\", " + j(it.title) +
               ", \"12:34\", " + (it.incl ? "true" : "false") + ", " + j(memo) + "]\n";
    };
    // 131 is 0x83, the version byte of a table with a memo field. The count of 4 includes the
    // deleted record. Records come in number order, so items[3], which took over record 2, stands
    // before items[2].
    std::string want =
        "[131, 4, [\"Conf_Nbr\", \"Seq_Nbr\", \"Fmt_Date\", \"Title\", \"Time\", \"Include\", \"Text\"]]\n" +
        live(items[0], "Line one\nLine two") + live(items[3], "In record two") + live(items[2], b511) +
        // the free-list link (0) stands in the first field of a given-back record
        "deleted [\"\", \"   8\", \"03/05/2024\", \"Given back\", \"12:34\", false, \"never named\"]\n";
    // the reader drops the trailing blanks of 'C' fields
    EXPECT_EQ(dump("NEWSTEXT.dbf"), want);
}

TEST_F(Oracle, DatesLogicalsAndNumbers) {
    const TvarT defs[] = {fieldDef("Name", 'C', 10), fieldDef("Born", 'D', 8), fieldDef("Ok", 'L', 1),
                          fieldDef("Amount", 'N', 8, 2), fieldDef("Count", 'N', 5)};
    ASSERT_EQ(ZBDCREATE("MIXED", 5, defs), 0);
    HdlDbf h = ZBDOPEN("MIXED");
    // A date travels as a day number: 2448258 is 1991-01-01, and the 0 in the next record reads
    // back as null. With two decimals 3.14159 is stored as 3.14.
    Bytes a = RecBuilder().text("Ann", 10).i32(2448258).byte(1).f64(3.14159).f64(42).b;
    Bytes b = RecBuilder().text("Bob", 10).i32(0).byte(0).f64(-2.5).f64(-7).b;
    ASSERT_EQ(ZBDWRITE(h, ZBDNEWREC(h), a.data()), 0);
    ASSERT_EQ(ZBDWRITE(h, ZBDNEWREC(h), b.data()), 0);
    ASSERT_EQ(ZBDCLOSE(h), 0);
    EXPECT_EQ(dump("MIXED.dbf"),
              "[3, 2, [\"Name\", \"Born\", \"Ok\", \"Amount\", \"Count\"]]\n"
              "live [\"Ann\", \"1991-01-01\", true, 3.14, 42]\n"
              "live [\"Bob\", null, false, -2.5, -7]\n");
}

}  // namespace
