// Decoding one news file: header lines into the record, the body into the
// memo text, the numbers and the key from the name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "converter/newsconv.h"
#include "testutil.h"

// The converter's globals, as the program defines them beside its entry.
_NewsRec NewsRec;
char NewsConf[5];
char NewsSeq[5];
HdlDbf ntdf;
HdlNdx ntnf;
char Ln[80];
char temp[5];
char txtkey[11];
PosT Taken;
uint8_t KeepNdx;
int RunStatus;

namespace {

struct Loaded {
    int result;
    std::string body;  // the memo text with its end mark
    std::string why;
};

// Writes content to a file, decodes it with NEWSLOAD and frees the body, after a failure too. The
// header members and the key are not returned: they land in the globals NewsRec and txtkey, which
// the tests read afterwards.
Loaded load(const std::string& name, const std::string& content) {
    writeFile(name, content);
    NewsBody b{};
    const char* why = "";
    Loaded l;
    l.result = NEWSLOAD(name.c_str(), &b, &why);
    // b.text may be null after a failure, so it is copied only on result 0, and by its length, not
    // up to a NUL.
    if (l.result == 0) l.body.assign(b.text, b.len);
    l.why = why;
    NEWSFREE(&b);
    return l;
}

}  // namespace

class ConverterDecode : public ScratchTest {};

TEST_F(ConverterDecode, FiveLineFileGivesRecordMemoTextAndKey) {
    for (const char* content : {"Budget\n10:15\n05/12/1992\nFirst line\nSecond line\n",
                                "Budget\r\n10:15\r\n05/12/1992\r\nFirst line\r\nSecond line\r\n"}) {
        // The second round must not pass on values the first one left in the global record.
        std::memset(&NewsRec, 0, sizeof NewsRec);
        Loaded l = load("12-345.NWS", content);
        ASSERT_EQ(l.result, 0);
        EXPECT_STREQ(NewsRec.ConfNr, "  12");
        EXPECT_STREQ(NewsRec.SeqNr, "345");
        EXPECT_STREQ(NewsRec.Title, "Budget");
        EXPECT_STREQ(NewsRec.Time, "10:15");
        EXPECT_STREQ(NewsRec.FmtDate, "05/12/1992");
        EXPECT_EQ(l.body, "First line\nSecond line\n\x1A");
        // Eight bytes are compared so that the NUL after the seven key characters is checked too.
        EXPECT_EQ(std::string(txtkey, 8), std::string("  12345\0", 8));
        EXPECT_EQ(NewsRec.Incl, 0);
    }
}

// Body lines are cut into pieces of at most 78 characters, each ended with LF: 200 characters give
// 78, 78 and 44. A line of exactly 78 fills its piece, so its LF becomes a piece of its own and an
// empty memo line follows.
TEST_F(ConverterDecode, BodyLinesBecomeMemoLines) {
    const std::string head = "T\n1\nD\n";
    // The literal in the 0x1A row is split because "\x1Ac" would be read as one longer hex escape.
    struct Case {
        const char* what;
        std::string body;
        std::string memo;
    } cases[] = {
        {"200 characters", std::string(200, 'x') + "\n",
         std::string(78, 'x') + "\n" + std::string(78, 'x') + "\n" + std::string(44, 'x') + "\n\x1A"},
        {"empty line", "a\n\nb\n", "a\n\nb\n\x1A"},
        {"0x1A ends the body", "a\nb\x1A" "c\nd\n", "a\nb\n\x1A"},
        {"NUL ends its piece", std::string("ab\0cd\nef\n", 9), "ab\nef\n\x1A"},
        {"last line without LF", "a\nb", "a\nb\n\x1A"},
        {"a line of exactly 78", std::string(78, 'y') + "\nz\n", std::string(78, 'y') + "\n\nz\n\x1A"},
        {"no body line", "", "\x1A"},
    };
    for (const Case& c : cases) {
        Loaded l = load("1-1.nws", head + c.body);
        ASSERT_EQ(l.result, 0) << c.what;
        EXPECT_EQ(l.body, c.memo) << c.what;
    }
}

TEST_F(ConverterDecode, ShortFilesGiveEmptyMembersNeverTheFileBefore) {
    // Fills the three header members first, so that a member the next file has no line for would
    // still show this text if it were not emptied.
    ASSERT_EQ(load("1-1.nws", "Title one\nTime one\nDate one\nBody\n").result, 0);
    struct Case {
        std::string content, title, time, date;
    } cases[] = {
        {"", "", "", ""},
        {"Only title\n", "Only title", "", ""},
        {"T2\nTm2", "T2", "Tm2", ""},
    };
    for (const Case& c : cases) {
        Loaded l = load("1-2.nws", c.content);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(std::string(NewsRec.Title), c.title);
        EXPECT_EQ(std::string(NewsRec.Time), c.time);
        EXPECT_EQ(std::string(NewsRec.FmtDate), c.date);
        EXPECT_EQ(l.body, "\x1A");
    }
}

// The title keeps 50 characters, the time 11 and the date 20. The other 70 characters of the title
// line must be skipped up to its LF, or they would be taken as the time.
TEST_F(ConverterDecode, OverlongHeaderLinesAreCutAndTheirRestDropped) {
    std::string title(120, 'T');
    std::string time = "10:15:00 o'clock and more";
    std::string date(30, 'D');
    Loaded l = load("1-1.nws", title + "\r\n" + time + "\n" + date + "\nbody\n");
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(std::string(NewsRec.Title), std::string(50, 'T'));
    EXPECT_EQ(std::string(NewsRec.Time), time.substr(0, 11));
    EXPECT_EQ(std::string(NewsRec.FmtDate), std::string(20, 'D'));
    EXPECT_EQ(l.body, "body\n\x1A");
}

// The first hyphen separates the two numbers, so "-5" means 0 and 5, not minus five. 40000 wraps
// to -25536 in 16 bits and is cut to four characters, "-255"; 1234567 wraps to -10617 and gives
// "-106". A hyphen after the first dot does not count, as "a.b-3.nws" shows.
TEST_F(ConverterDecode, NumbersFromTheName) {
    struct Case {
        const char* name;
        const char* conf;
        const char* seq;
    } cases[] = {
        {"12-345.NWS", "  12", "345"}, {"7-5.NWS", "   7", "  5"},   {"-5.NWS", "   0", "  5"},
        {"5-.NWS", "   5", "  0"},     {"12345-1.NWS", "1234", "  1"}, {"40000-1.NWS", "-255", "  1"},
        {"1-2-3.NWS", "   1", "  2"},  {"NEWS.NWS", "   0", "  0"}, {"12.NWS", "  12", "  0"},
        {"1234567-.NWS", "-106", "  0"}, {"a.b-3.nws", "   0", "  0"}, {"000000000000000009-0012.nws", "   9", " 12"},
    };
    for (const Case& c : cases) {
        NEWSNUMS(c.name);
        EXPECT_STREQ(NewsRec.ConfNr, c.conf) << c.name;
        EXPECT_STREQ(NewsRec.SeqNr, c.seq) << c.name;
        EXPECT_EQ(std::string(txtkey), std::string(c.conf) + c.seq) << c.name;
    }
}

// The file has 303006 bytes but the memo text has 306001, because cutting each line in two adds an
// LF. A buffer sized by the file length alone would be too small.
TEST_F(ConverterDecode, LargeBodiesFitWhateverTheFileSize) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += std::string(100, static_cast<char>('a' + i % 26)) + "\n";
    Loaded l = load("1-1.nws", "T\n1\nD\n" + body);
    ASSERT_EQ(l.result, 0);
    // Every 100-character line is a piece of 78 and one of 22, each with LF.
    EXPECT_EQ(l.body.size(), 3000u * 102 + 1);
    EXPECT_EQ(l.body.substr(0, 102), std::string(78, 'a') + "\n" + std::string(22, 'a') + "\n");
    EXPECT_EQ(l.body.back(), '\x1A');
}

TEST_F(ConverterDecode, UnreadableFilesAreRefusedWithTheirCause) {
    NewsBody b{};
    const char* why = "";
    EXPECT_EQ(NEWSLOAD("missing.nws", &b, &why), -1);
    EXPECT_STREQ(why, std::strerror(ENOENT));
    EXPECT_EQ(b.text, nullptr);

    writeFile("1-1.nws", std::string("T\n1\nD\nbody\n"));
    zbpFaultSet(ZBP_READ, 1);
    EXPECT_EQ(NEWSLOAD("1-1.nws", &b, &why), -1);
    EXPECT_STREQ(why, "read failed");
    EXPECT_EQ(b.text, nullptr);

    zbpFaultClear();
    zbpFaultSet(ZBP_ALLOC, 2);  // the body buffer
    EXPECT_EQ(NEWSLOAD("1-1.nws", &b, &why), -1);
    EXPECT_STREQ(why, std::strerror(ENOMEM));
    EXPECT_EQ(b.text, nullptr);
}
