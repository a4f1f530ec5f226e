// The open-file table: slot search and release.
#include "testutil.h"

namespace {

// The open-file table is global, so it is reset on both sides of a test: a slot left occupied
// would change which number the next search returns.
class Slots : public ::testing::Test {
protected:
    void SetUp() override { resetLibrary(); }
    void TearDown() override { resetLibrary(); }
};

TEST_F(Slots, LowestFreeSlotFirstAndNeverSlotZero) {
    EXPECT_EQ(ZBGETFSTRUCT(), 1);
    EXPECT_EQ(ZBGETFSTRUCT(), 1);  // finding claims nothing
    // Setting kind is all it takes to occupy a slot. With 1 and 2 taken, the search moves on to 3.
    ZbFile[1].kind = ZB_TABLE;
    ZbFile[2].kind = ZB_INDEX;
    EXPECT_EQ(ZBGETFSTRUCT(), 3);
    ZbFile[1].kind = -1;  // below 1 counts as free
    EXPECT_EQ(ZBGETFSTRUCT(), 1);
    // Slot 0 is left as it was, yet the search returns -1 once the rest are taken.
    for (int i = 1; i < ZB_SLOTS; ++i) ZbFile[i].kind = ZB_MEMO;
    EXPECT_EQ(ZBGETFSTRUCT(), -1);
    ZbFile[9].kind = ZB_FREE;
    EXPECT_EQ(ZBGETFSTRUCT(), 9);
}

TEST_F(Slots, ReleaseGivesBackBuffersOnceAndKeepsTableMarks) {
    FStruct& s = ZbFile[4];
    s.kind = ZB_TABLE;
    s.handle = 17;
    s.recLen = 10;
    // One byte more than recLen, because the record buffer is kept NUL-terminated.
    s.recBuf = static_cast<uint8_t*>(zbpAlloc(11));
    s.fields = static_cast<TvarT*>(zbpAlloc(sizeof(TvarT) * 2));
    s.dict = ZBDICINIT();
    char n[] = "A";
    ZBDICADD(s.dict, n, 'C', 1, 0, 1);
    // Nonzero values, so that surviving the release can be told from being cleared like recLen.
    s.freeHead = 7;
    s.savedCount = 9;
    s.extMark = 256;
    EXPECT_EQ(ZBPUTFSTRUCT(4), 0);
    EXPECT_EQ(s.kind, ZB_FREE);
    EXPECT_EQ(s.handle, -1);
    EXPECT_EQ(s.recBuf, nullptr);
    EXPECT_EQ(s.fields, nullptr);
    EXPECT_EQ(s.dict, nullptr);
    EXPECT_EQ(s.recLen, 0);
    EXPECT_EQ(s.freeHead, 7);
    EXPECT_EQ(s.savedCount, 9);
    EXPECT_EQ(s.extMark, 256);
    EXPECT_EQ(ZBPUTFSTRUCT(4), 0);  // nothing left to release

    // Reused for an index: releasing it again releases no dictionary.
    s.kind = ZB_INDEX;
    s.path[0].buf = static_cast<uint8_t*>(zbpAlloc(ZB_BLOCK));
    EXPECT_EQ(ZBPUTFSTRUCT(4), 0);
    EXPECT_EQ(s.path[0].buf, nullptr);
    // Numbers outside the table are accepted as nothing to release.
    EXPECT_EQ(ZBPUTFSTRUCT(-1), 0);
    EXPECT_EQ(ZBPUTFSTRUCT(99), 0);
}

}  // namespace
