// The platform layer keeps each handle's position itself and transfers
// with pread/pwrite.  These tests hold it to what the OS's own position
// would give: the same bytes at the same places, the same results of seek
// and tell, failures that leave the position alone, fresh positions for
// reused descriptors, and handles that cannot be positioned.
#include "testutil.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class PlatformPositions : public ScratchTest {};

TEST_F(PlatformPositions, TransfersSeeksAndTellsAgreeWithTheFile) {
    HdlT h = zbpCreate("f");
    ASSERT_GE(h, 0);
    EXPECT_EQ(zbpTell(h), 0);
    EXPECT_EQ(zbpWrite(h, "abcdef", 6), 6);
    EXPECT_EQ(zbpTell(h), 6);
    EXPECT_EQ(zbpSeek(h, -4, 1), 2);  // from the current position
    EXPECT_EQ(zbpWrite(h, "XY", 2), 2);
    EXPECT_EQ(zbpTell(h), 4);
    EXPECT_EQ(zbpSeek(h, 3, 2), 9);  // from the end: asks the file's length
    EXPECT_EQ(zbpWrite(h, "Z", 1), 1);  // leaves a hole of zeros
    EXPECT_EQ(zbpSeek(h, 0, 2), 10);

    // A seek before the start fails and leaves the handle where it was, as
    // does one whose sum does not fit.
    EXPECT_EQ(zbpSeek(h, 1, 0), 1);
    EXPECT_EQ(zbpSeek(h, -2, 1), -1);
    EXPECT_EQ(zbpSeek(h, -2, 0), -1);
    EXPECT_EQ(zbpSeek(h, -11, 2), -1);
    EXPECT_EQ(zbpSeek(h, INT64_MAX, 1), -1);
    EXPECT_EQ(zbpTell(h), 1);
    EXPECT_EQ(zbpSeek(h, 0, 7), -1);  // no such origin

    // Reads move the position by what they transferred: a short one by its
    // count, one at the end by nothing.
    char b[16] = {};
    EXPECT_EQ(zbpRead(h, b, 3), 3);
    EXPECT_EQ(std::string(b, 3), "bXY");
    zbpFaultSet(ZBP_READ, 1, ZBP_SHORT, 2);
    EXPECT_EQ(zbpRead(h, b, 5), 2);
    EXPECT_EQ(std::string(b, 2), "ef");
    EXPECT_EQ(zbpTell(h), 6);
    EXPECT_EQ(zbpRead(h, b, 16), 4);
    EXPECT_EQ(zbpRead(h, b, 16), 0);
    EXPECT_EQ(zbpTell(h), 10);

    // A failed transfer moves nothing; a short write moves by its count.
    ASSERT_EQ(zbpSeek(h, 0, 0), 0);
    zbpFaultSet(ZBP_WRITE, 1);
    EXPECT_EQ(zbpWrite(h, "!!", 2), -1);
    EXPECT_EQ(zbpTell(h), 0);
    zbpFaultSet(ZBP_WRITE, 1, ZBP_SHORT, 1);
    EXPECT_EQ(zbpWrite(h, "12", 2), 1);
    EXPECT_EQ(zbpTell(h), 1);
    EXPECT_EQ(zbpClose(h), 0);
    EXPECT_EQ(readFile("f"), (Bytes{'1', 'b', 'X', 'Y', 'e', 'f', 0, 0, 0, 'Z'}));
}

TEST_F(PlatformPositions, PositionedPrimitivesPlaceBytesAsBefore) {
    // The library's own pattern: a positioned write, runs at the current
    // position (-1), a jump back, and reads at positions and at -1.
    HdlT h = ZBLCREATE("g");
    ASSERT_GE(h, 0);
    EXPECT_EQ(ZBLWRITE(h, 0, "HEAD", 4), 4);
    EXPECT_EQ(ZBLWRITE(h, -1, "aa", 2), 2);
    EXPECT_EQ(ZBLWRITE(h, -1, "bb", 2), 2);
    EXPECT_EQ(ZBLWRITE(h, 16, "T", 1), 1);
    EXPECT_EQ(ZBLWRITE(h, 1, "e", 1), 1);
    EXPECT_EQ(ZBLWRITE(h, -1, "A", 1), 1);
    char b[8] = {};
    EXPECT_EQ(ZBLREAD(h, 4, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "aabb");
    EXPECT_EQ(ZBLREAD(h, -1, b, 8), 8);
    EXPECT_EQ(Bytes(b, b + 8), Bytes(8, 0));
    EXPECT_EQ(ZBLREAD(h, -1, b, 8), 1);
    EXPECT_EQ(ZBLSEEK(h, 0, 1), 17);
    EXPECT_EQ(ZBLCLOSE(h), 0);
    Bytes want = bytesOf("HeADaabb");
    want.resize(16, 0);
    want.push_back('T');
    EXPECT_EQ(readFile("g"), want);
}

TEST_F(PlatformPositions, AReusedDescriptorStartsAtTheStartOfItsFile) {
    writeFile("one", std::string("1111111111"));
    writeFile("two", std::string("ABCDEFGHIJ"));
    HdlT a = zbpOpenRead("one");
    ASSERT_GE(a, 0);
    char b[4] = {};
    ASSERT_EQ(zbpRead(a, b, 4), 4);
    ASSERT_EQ(zbpClose(a), 0);
    // The OS hands out the lowest free descriptor: the same number again.
    HdlT c = zbpOpen("two");
    ASSERT_EQ(c, a);
    EXPECT_EQ(zbpTell(c), 0);
    EXPECT_EQ(zbpRead(c, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "ABCD");
    // The same after a close that the seam made fail (the descriptor is
    // gone either way).
    zbpFaultSet(ZBP_CLOSE, 1);
    EXPECT_EQ(zbpClose(c), -1);
    HdlT d = zbpCreate("three");
    ASSERT_EQ(d, a);
    EXPECT_EQ(zbpTell(d), 0);
    EXPECT_EQ(zbpWrite(d, "xyz", 3), 3);
    zbpClose(d);
    EXPECT_EQ(readFile("three"), bytesOf("xyz"));
}

TEST_F(PlatformPositions, AppendingHandleWritesAtTheEndWhateverTheSeek) {
    writeFile("log", std::string("first\n"));
    HdlT h = zbpOpenAppend("log");
    ASSERT_GE(h, 0);
    EXPECT_EQ(zbpSeek(h, 0, 0), 0);
    EXPECT_EQ(zbpWrite(h, "second\n", 7), 7);
    EXPECT_EQ(zbpTell(h), 13);
    zbpClose(h);
    EXPECT_EQ(readFile("log"), bytesOf("first\nsecond\n"));
}

TEST_F(PlatformPositions, AHandleThatCannotBePositionedStillTransfers) {
    // A FIFO opened for reading and writing: pread and pwrite refuse it, the
    // layer falls back to plain read and write, and a tell then fails as
    // the OS's own does for a pipe.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    HdlT r = zbpOpen("pipe");
    HdlT w = zbpOpen("pipe");
    ASSERT_GE(r, 0);
    ASSERT_GE(w, 0);
    // ASSERT: a read of the empty pipe would wait for ever.
    ASSERT_EQ(zbpWrite(w, "hello", 5), 5);
    ASSERT_EQ(zbpWrite(w, "!", 1), 1);
    char b[8] = {};
    EXPECT_EQ(zbpRead(r, b, 8), 6);  // the first transfer on r
    EXPECT_EQ(std::string(b, 6), "hello!");
    EXPECT_EQ(zbpTell(r), -1);
    EXPECT_EQ(zbpTell(w), -1);
    EXPECT_EQ(zbpSeek(r, 0, 0), -1);
    EXPECT_EQ(zbpClose(w), 0);
    EXPECT_EQ(zbpClose(r), 0);
}

TEST_F(PlatformPositions, TransfersOnAClosedHandleFail) {
    HdlT h = zbpCreate("f");
    ASSERT_GE(h, 0);
    ASSERT_EQ(zbpClose(h), 0);
    char b[2];
    EXPECT_EQ(zbpWrite(h, "x", 1), -1);
    EXPECT_EQ(zbpRead(h, b, 1), -1);
    EXPECT_EQ(zbpTell(h), -1);
    EXPECT_EQ(zbpSeek(h, 0, 0), -1);
    EXPECT_EQ(zbpWrite(-1, "x", 1), -1);
    EXPECT_EQ(zbpWrite(1 << 20, "x", 1), -1);  // beyond the position table
}

}  // namespace
