// The converter's platform pieces: the text-mode line reader and the
// directory search (find-first/find-next).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/newsconv.h"
#include "testutil.h"

namespace {

// Every line the reader gives, in pieces of max characters.
std::vector<std::string> readAll(const std::string& content, int max, bool whole) {
    writeFile("t.txt", content);
    TxtFile f;
    EXPECT_EQ(ZBTOPEN(&f, "t.txt"), 0);
    std::vector<std::string> lines;
    char ln[100];
    int r;
    while ((r = ZBTGETS(&f, ln, max, whole)) == 1) lines.emplace_back(ln);
    // The loop also ends on -1, so this tells the end of the file from a failed read.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ZBTCLOSE(&f), 0);
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

class ConverterReader : public ScratchTest {};

// A CR is dropped wherever it stands, so "b\rc" reads as "bc". 0x1A ends the text at once: "two"
// comes without an LF and "three" is never given. An empty file gives no line, while a bare LF
// gives the line "\n".
TEST_F(ConverterReader, TextModeDropsCarriageReturnsAndStopsAt1A) {
    EXPECT_EQ(readAll("a\r\nb\rc\n", 78, false), (Lines{"a\n", "bc\n"}));
    EXPECT_EQ(readAll("one\ntwo\x1Athree\n", 78, false), (Lines{"one\n", "two"}));
    EXPECT_EQ(readAll("last", 78, false), (Lines{"last"}));
    EXPECT_EQ(readAll("", 78, false), (Lines{}));
    EXPECT_EQ(readAll("\n\n", 78, false), (Lines{"\n", "\n"}));
}

// The LF counts towards the limit: "abc\n" with a limit of 3 gives "abc" and then a piece holding
// just "\n". With whole set, the rest of a cut line is read and dropped together with its LF, so
// the next call starts at the next line.
TEST_F(ConverterReader, PiecesAreCutAtTheLimitUnlessWholeLinesAreAsked) {
    EXPECT_EQ(readAll("abcdefg\nxy\n", 3, false), (Lines{"abc", "def", "g\n", "xy\n"}));
    EXPECT_EQ(readAll("abc\n", 3, false), (Lines{"abc", "\n"}));
    EXPECT_EQ(readAll("abcdefg\nxy\n", 3, true), (Lines{"abc", "xy\n"}));
    EXPECT_EQ(readAll("abcdefg", 3, true), (Lines{"abc"}));
    // A buffer of 4096 bytes is refilled across the read.
    std::string big(5000, 'q');
    Lines got = readAll(big + "\n", 78, false);
    // 5000 is 64 times 78 plus 8: 64 full pieces and a last one of 8 characters with the LF.
    ASSERT_EQ(got.size(), 5000u / 78 + 1);
    EXPECT_EQ(got.back(), std::string(5000 % 78, 'q') + "\n");
}

TEST_F(ConverterReader, EndOfFileLeavesTheLineAloneAndFailuresAreReported) {
    writeFile("t.txt", std::string("x\n"));
    TxtFile f;
    ASSERT_EQ(ZBTOPEN(&f, "t.txt"), 0);
    char ln[80] = "keep";
    ASSERT_EQ(ZBTGETS(&f, ln, 78, false), 1);
    EXPECT_STREQ(ln, "x\n");
    std::strcpy(ln, "keep");
    EXPECT_EQ(ZBTGETS(&f, ln, 78, false), 0);
    EXPECT_STREQ(ln, "keep");
    ZBTCLOSE(&f);

    EXPECT_EQ(ZBTOPEN(&f, "missing.txt"), -1);
    EXPECT_EQ(f.error, ENOENT);

    ASSERT_EQ(ZBTOPEN(&f, "t.txt"), 0);
    zbpFaultSet(ZBP_READ, 1);
    EXPECT_EQ(ZBTGETS(&f, ln, 78, false), -1);
    EXPECT_EQ(ZBTGETS(&f, ln, 78, false), -1);  // and stays failed
    ZBTCLOSE(&f);
}

// An asterisk may span dots, as in "x.y.nws", and a question mark stands for exactly one
// character. The dot of the pattern must be in the name, so "nws" does not match.
TEST(ConverterMatch, WildcardsMatchInAnyLetterCase) {
    EXPECT_TRUE(ZBFMATCH("*.nws", "12-345.NWS"));
    EXPECT_TRUE(ZBFMATCH("*.nws", "a.Nws"));
    EXPECT_TRUE(ZBFMATCH("*.nws", "x.y.nws"));
    EXPECT_FALSE(ZBFMATCH("*.nws", "a.nwsx"));
    EXPECT_FALSE(ZBFMATCH("*.nws", "a.nw"));
    EXPECT_FALSE(ZBFMATCH("*.nws", "nws"));
    EXPECT_TRUE(ZBFMATCH("?-?.nws", "1-2.NWS"));
    EXPECT_FALSE(ZBFMATCH("?-?.nws", "12-2.NWS"));
}

class ConverterFind : public ScratchTest {};

// A name that fits the pattern is still passed over when it is hidden, a directory, a link to a
// directory or a link to nothing. A link to a file counts, with the size of its target: "l.nws"
// gives the 5 bytes of target.dat.
TEST_F(ConverterFind, YieldsMatchingRegularFilesInByteOrder) {
    namespace fs = std::filesystem;
    writeFile("b-2.nws", std::string("bb"));
    writeFile("A-1.NWS", std::string("a"));
    writeFile("c.Nws", std::string(""));
    writeFile(".hidden.nws", std::string("h"));
    writeFile("notes.txt", std::string("t"));
    writeFile("target.dat", std::string("12345"));
    writeFile("1234567890123-1.nws", std::string("long"));
    fs::create_directory("d.nws");
    fs::create_symlink("target.dat", "l.nws");
    fs::create_symlink("nothing-there", "x.nws");
    fs::create_symlink("d.nws", "e.nws");

    struct Seen {
        std::string name, full;
        int32_t size;
    };
    std::vector<Seen> seen;
    FinT blk;
    int r = ZBFINDFIRST("*.nws", 0x20, &blk);
    while (r == 0) {
        // blk.name keeps 12 characters of the longest name, while ZBFINDNAME gives it in full.
        // Both are copied, since the next call reuses the block.
        seen.push_back({blk.name, ZBFINDNAME(&blk), blk.size});
        r = ZBFINDNEXT(&blk);
    }
    EXPECT_EQ(r, ZBF_NOMORE);
    ASSERT_EQ(seen.size(), 5u);
    const Seen want[] = {{"123456789012", "1234567890123-1.nws", 4},
                         {"A-1.NWS", "A-1.NWS", 1},
                         {"b-2.nws", "b-2.nws", 2},
                         {"c.Nws", "c.Nws", 0},
                         {"l.nws", "l.nws", 5}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].name, want[i].name) << i;
        EXPECT_EQ(seen[i].full, want[i].full) << i;
        EXPECT_EQ(seen[i].size, want[i].size) << i;
    }
    EXPECT_EQ(ZBFINDNEXT(&blk), ZBF_NOMORE);  // stays at the end
}

TEST_F(ConverterFind, EmptyDirectoryAndFailuresAreTold) {
    FinT blk;
    EXPECT_EQ(ZBFINDFIRST("*.nws", 0x20, &blk), ZBF_NOMORE);

    writeFile("1-1.nws", std::string("x"));
    writeFile("1-2.nws", std::string("x"));
    // A directory that cannot be read must not look like an empty one, so the result is ZBF_FAILED
    // and the cause is left in reserved.error.
    zbpFaultSet(ZBP_DIR, 1);
    EXPECT_EQ(ZBFINDFIRST("*.nws", 0x20, &blk), ZBF_FAILED);
    EXPECT_NE(blk.reserved.error, 0);

    zbpFaultSet(ZBP_ALLOC, 1);
    EXPECT_EQ(ZBFINDFIRST("*.nws", 0x20, &blk), ZBF_FAILED);

    // A look-up that fails for another reason than absence ends the search
    // with a failure, not with a silent skip of that file.
    ASSERT_EQ(ZBFINDFIRST("*.nws", 0x20, &blk), 0);
    // Set after the first file is found, so the fault hits the look-up of "1-2.nws".
    zbpFaultSet(ZBP_STAT, 1);
    EXPECT_EQ(ZBFINDNEXT(&blk), ZBF_FAILED);
    EXPECT_EQ(blk.reserved.names, nullptr);  // its memory was given back
}
