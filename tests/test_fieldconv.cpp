// Field conversion: the bytes each field type gives in the record image,
// what comes back into the caller's record, and fields of unknown types or
// odd widths kept at their places.
#include <string>

#include "test_table_util.h"

namespace {

class FieldConv : public ScratchTest {
protected:
    // Creates and opens a table of the given fields with one record.
    HdlDbf open(const std::vector<TvarT>& defs) {
        EXPECT_EQ(ZBDCREATE("T", static_cast<int16_t>(defs.size()), defs.data()), 0);
        HdlDbf h = ZBDOPEN("T");
        EXPECT_EQ(ZBDNEWREC(h), 1);
        return h;
    }
    // The image of record 1 as the file holds it, flag byte included.
    std::string fileRecord(HdlDbf h) {
        Bytes f = readFile("T.dbf");
        auto at = static_cast<long>(ZbFile[h].hdrLen);
        return std::string(f.begin() + at, f.begin() + at + ZbFile[h].recLen);
    }
};

TEST_F(FieldConv, EachTypeIsWrittenAndReadBack) {
    struct Case { TvarT def; Bytes member; std::string stored; Bytes back; };
    auto i32 = [](int32_t v) { return RecBuilder().i32(v).b; };
    auto f64 = [](double v) { return RecBuilder().f64(v).b; };
    const Case cases[] = {
        {fieldDef("C", 'C', 5), RecBuilder().text("ABC", 5).b, "ABC  ", RecBuilder().text("ABC  ", 5).b},
        {fieldDef("C", 'C', 5), RecBuilder().text("", 5).b, "     ", RecBuilder().text("     ", 5).b},
        {fieldDef("C", 'C', 3), bytesOf("ABCDEF"), "ABC", RecBuilder().text("ABC", 3).b},  // cut to its width
        {fieldDef("D", 'D', 8), i32(2448258), "19910101", i32(2448258)},
        {fieldDef("D", 'D', 8), i32(0), "        ", i32(0)},
        {fieldDef("L", 'L', 1), Bytes{1}, "T", Bytes{1}},
        {fieldDef("L", 'L', 1), Bytes{'Y'}, "T", Bytes{1}},
        {fieldDef("L", 'L', 1), Bytes{255}, "T", Bytes{1}},
        {fieldDef("L", 'L', 1), Bytes{0}, "F", Bytes{0}},
        {fieldDef("M", 'M', 8), i32(5), "       5", i32(5)},
        {fieldDef("M", 'M', 10), i32(5), "       5  ", i32(5)},
        {fieldDef("M", 'M', 4), i32(123456), "  12", i32(12)},  // the first 4 characters of "  123456"
        {fieldDef("N", 'N', 8, 2), f64(3.14159), "    3.14", f64(3.14)},
        {fieldDef("N", 'N', 8, 2), f64(-2.5), "   -2.50", f64(-2.5)},
        {fieldDef("N", 'N', 6, 2), f64(123456.789), "123456", f64(123456)},
        {fieldDef("N", 'N', 10, 0), f64(42), "        42", f64(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.def.ftyp)) + std::to_string(c.def.flen) + " " + c.stored);
        HdlDbf h = open({c.def});
        ASSERT_EQ(ZBDWRITE(h, 1, c.member.data()), 0);
        EXPECT_EQ(fileRecord(h), " " + c.stored);
        Bytes back(c.back.size() + 8, 0xEE);
        ASSERT_EQ(ZBDREAD(h, 1, back.data()), 0);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(c.back.size())), c.back);
        EXPECT_EQ(back[c.back.size()], 0xEE);  // nothing beyond the member
        ASSERT_EQ(ZBDCLOSE(h), 0);
    }
}

TEST_F(FieldConv, ImageBytesReadIntoMembers) {
    struct Case { char type; int len; std::string image; Bytes want; };
    auto i32 = [](int32_t v) { return RecBuilder().i32(v).b; };
    auto f64 = [](double v) { return RecBuilder().f64(v).b; };
    const Case cases[] = {
        {'L', 1, "T", {1}}, {'L', 1, "Y", {1}}, {'L', 1, "F", {0}}, {'L', 1, "N", {0}},
        {'L', 1, "?", {0}}, {'L', 1, " ", {0}}, {'L', 1, "t", {0}}, {'L', 1, "y", {0}},
        {'M', 8, "        ", i32(0)}, {'M', 8, "  -12x45", i32(-12)}, {'M', 8, "abc", i32(0)},
        {'M', 20, "99999999999999999999", i32(INT32_MAX)},
        {'N', 8, "  1.5e2 ", f64(150)}, {'N', 8, "   -.25 ", f64(-0.25)}, {'N', 8, "   inf  ", f64(0)},
        {'N', 8, "        ", f64(0)}, {'D', 8, "20240305", i32(2460375)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        TableFile t;
        t.fields = {fieldDef("F", c.type, c.len)};
        t.recCount = t.savedCount = 1;
        t.records = {image(static_cast<size_t>(c.len) + 1, ' ', c.image)};
        t.write("T.dbf");
        HdlDbf h = ZBDOPEN("T");
        ASSERT_EQ(h, 1);
        Bytes back(c.want.size(), 0xEE);
        ASSERT_EQ(ZBDREAD(h, 1, back.data()), 0);
        EXPECT_EQ(back, c.want);
        ASSERT_EQ(ZBDCLOSE(h), 0);
    }
}

// The whole NEWSTEXT record: members packed without gaps, 99 bytes.
TEST_F(FieldConv, NewsRecordRoundTrip) {
    auto defs = newsFields();
    ASSERT_EQ(ZBDCREATE("NEWSTEXT", 7, defs.data()), 0);
    HdlDbf h = ZBDOPEN("NEWSTEXT");
    Bytes rec = RecBuilder()
                    .text("  12", 4).text(" 345", 4).text("Tue 05 Mar 2024", 20)
                    .text("A title", 50).text("12:34", 11).byte(0).i32(17).b;
    ASSERT_EQ(rec.size(), 99u);
    ASSERT_EQ(ZBDNEWREC(h), 1);
    ASSERT_EQ(ZBDWRITE(h, 1, rec.data()), 0);
    Bytes f = readFile("NEWSTEXT.dbf");
    std::string img(f.begin() + 257, f.end());
    std::string want = std::string(" ") + "  12" + " 345" + "Tue 05 Mar 2024     " + "A title" +
                       std::string(43, ' ') + "12:34      " + "F" + "      17";
    EXPECT_EQ(img, want);
    Bytes back(99, 0xEE);
    ASSERT_EQ(ZBDREAD(h, 1, back.data()), 0);
    Bytes again = RecBuilder()
                      .text("  12", 4).text(" 345", 4).text("Tue 05 Mar 2024     ", 20)
                      .text("A title" + std::string(43, ' '), 50).text("12:34      ", 11).byte(0).i32(17).b;
    EXPECT_EQ(back, again);
}

// Fields sit at 1 plus the widths before them whatever their type: an
// unknown type is skipped by its width and has no member; 'D' and 'L'
// fields of other widths stay within their width.
TEST_F(FieldConv, EveryFieldKeepsItsPlace) {
    HdlDbf h = open({fieldDef("A", 'C', 3), fieldDef("X", 'X', 4), fieldDef("D", 'D', 6),
                     fieldDef("L", 'L', 3), fieldDef("E", 'D', 10), fieldDef("Z", 'L', 0),
                     fieldDef("B", 'C', 2)});
    EXPECT_EQ(ZbFile[h].recLen, 1 + 3 + 4 + 6 + 3 + 10 + 0 + 2);
    std::memcpy(ZbFile[h].recBuf, " ...XXXX", 8);  // the unknown field's bytes as found
    Bytes rec = RecBuilder().text("abc", 3).i32(2448258).byte(1).i32(2448258).byte(1).text("yz", 2).b;
    ASSERT_EQ(ZBDWRITE(h, 1, rec.data()), 0);
    EXPECT_EQ(fileRecord(h), " abcXXXX199101T  19910101  yz");
    Bytes back(rec.size(), 0xEE);
    ASSERT_EQ(ZBDREAD(h, 1, back.data()), 0);
    EXPECT_EQ(std::string(back.begin(), back.begin() + 4), std::string("abc\0", 4));
    EXPECT_EQ(Bytes(back.begin() + 4 + 4, back.begin() + 4 + 4 + 1), Bytes{1});
    EXPECT_EQ(le32(back, 9), 2448258);  // width 10: the date and two blanks
    EXPECT_EQ(back[13], 0);             // width 0 holds no value
    EXPECT_EQ(std::string(back.begin() + 14, back.end()), std::string("yz\0", 3));
}

// A number whose text exceeds the work area keeps the first characters of
// its full text; nothing is written beyond the field or the buffers.
TEST_F(FieldConv, HugeNumbersAreCutToTheirWidth) {
    HdlDbf h = open({fieldDef("N", 'N', 255, 200), fieldDef("B", 'C', 1)});
    Bytes rec = RecBuilder().f64(1e300).text("b", 1).b;
    ASSERT_EQ(ZBDWRITE(h, 1, rec.data()), 0);
    char full[1024];
    std::snprintf(full, sizeof full, "%*.*f", 255, 200, 1e300);
    ASSERT_GT(std::strlen(full), 255u);
    std::string img = fileRecord(h);
    EXPECT_EQ(img.substr(1, 255), std::string(full, 255));
    EXPECT_EQ(img.substr(256), "b");
}

TEST_F(FieldConv, ForceBufsOffLeavesImageAndRecordAlone) {
    HdlDbf h = open({fieldDef("A", 'C', 3)});
    ZbForceBufs = 0;
    std::memcpy(ZbFile[h].recBuf, "*raw", 4);
    ASSERT_EQ(ZBDWRITE(h, 1, "xyz"), 0);
    EXPECT_EQ(fileRecord(h), "*raw");
    char rec[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(ZBDREAD(h, 1, rec), 1);
    EXPECT_EQ(std::string(rec, 4), "####");
}

TEST_F(FieldConv, CopyHelpers) {
    char d[8];
    std::memset(d, '#', sizeof d);
    ZBPADCPY(d, "ab", 5);
    EXPECT_EQ(std::string(d, 8), "ab   ###");  // no NUL, nothing past n
    ZBPADCPY(d, "abcdefgh", 3);
    EXPECT_EQ(std::string(d, 8), "abc  ###");
    ZBFLDCPY(d, "xyz", 2);
    EXPECT_EQ(std::string(d, 4), std::string("xy\0 ", 4));
}

}  // namespace
