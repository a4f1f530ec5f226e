// Field dictionary: case-insensitive lookup, buckets, replacement, codes.
#include "testutil.h"

#include <cstring>

namespace {

// Each test gets a fresh dictionary in d. TearDown closes it and expects success, so a test that
// closes d itself must set it to null.
class Dict : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibrary();
        d = ZBDICINIT();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        if (d) {
            EXPECT_EQ(ZBDICCLOSE(d), 0);
        }
        resetLibrary();
    }
    FieldDict* d = nullptr;
};

// The name is turned to upper case in the caller's own buffer, so the names passed must be
// writable: arrays, not literals. The returned pointer is the dictionary's own copy, the same one
// the entry holds.
TEST_F(Dict, FindsWithoutRegardToCaseAndUpcasesTheCallersName) {
    char name[] = "Conf_Nbr";
    char* stored = ZBDICADD(d, name, 'C', 4, 0, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(name, "CONF_NBR");
    EXPECT_STREQ(stored, "CONF_NBR");
    char look[] = "conf_nbr";
    DictEntry* e = ZBDICFND(d, look);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "CONF_NBR");
    EXPECT_EQ(e->type, 'C');
    EXPECT_EQ(e->width, 4);
    EXPECT_EQ(e->position, 1);
    EXPECT_EQ(e->name, stored);
}

// The expected buckets match the sum of the character codes modulo 127: "AB" is 65 + 66 = 131,
// which gives 4.
TEST_F(Dict, BucketsOfTheNewsTableNames) {
    const struct {
        const char* name;
        int bucket;
    } cases[] = {{"CONF_NBR", 107}, {"SEQ_NBR", 46}, {"FMT_DATE", 104}, {"TITLE", 5},
                 {"TIME", 49},      {"INCLUDE", 8},  {"TEXT", 71},      {"AB", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZBDICHASH(c.name), c.bucket) << c.name;
        char n[16];
        std::strcpy(n, c.name);
        ASSERT_NE(ZBDICADD(d, n, 'C', 1, 0, 1), nullptr);
        EXPECT_NE(d->buckets[c.bucket], nullptr);
    }
}

// "AB" and "BA" have the same sum, so both land in bucket 4.
TEST_F(Dict, SameBucketChainsNewestFirstAndReplaceKeepsOneEntry) {
    char ab[] = "AB", ba[] = "BA";
    ZBDICADD(d, ab, 'C', 1, 0, 1);
    ZBDICADD(d, ba, 'N', 2, 0, 2);
    ASSERT_NE(d->buckets[4], nullptr);
    EXPECT_STREQ(d->buckets[4]->name, "BA");
    EXPECT_STREQ(d->buckets[4]->link->name, "AB");
    char f1[] = "ab", f2[] = "ba";
    EXPECT_EQ(ZBDICFND(d, f1)->type, 'C');
    EXPECT_EQ(ZBDICFND(d, f2)->type, 'N');

    char again[] = "Ab";
    ZBDICADD(d, again, 'D', 8, 3, 9);
    // Adding "Ab" must replace the entry for "AB", not hide it behind a second one, or deleting
    // the name would bring the old entry back.
    int count = 0;
    for (DictEntry* e = d->buckets[4]; e; e = e->link) count++;
    EXPECT_EQ(count, 2);
    DictEntry* e = ZBDICFND(d, f1);
    EXPECT_EQ(e->type, 'D');
    EXPECT_EQ(e->decimals, 3);
    EXPECT_EQ(e->position, 9);

    EXPECT_EQ(ZBDICDEL(d, f1), 0);
    // A marker value: an absent name gives null from the look-up and 0 from the delete, and
    // neither touches ZbErr.
    ZbErr = 42;
    EXPECT_EQ(ZBDICFND(d, f1), nullptr);
    EXPECT_EQ(ZBDICDEL(d, f1), 0);  // absent: no failure
    EXPECT_EQ(ZbErr, 42);
    EXPECT_NE(ZBDICFND(d, f2), nullptr);
}

TEST_F(Dict, LongNamesAndHighBytes) {
    // Stored and compared by the first 10 characters.
    char longName[] = "ABCDEFGHIJKLMNOP";
    char* stored = ZBDICADD(d, longName, 'C', 1, 0, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "ABCDEFGHIJ");
    char other[] = "abcdefghijXYZ";
    EXPECT_NE(ZBDICFND(d, other), nullptr);

    // Bytes of 0x80 and above make the sum negative; the name still lands
    // in a bucket and is found again.
    char high[] = "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9";
    // 0xE9 is -23 as a signed char, so ten of them add up to -230, and % 127 leaves -103. Used as
    // it is, that would index before the array.
    int16_t b = ZBDICHASH(high);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, 127);
    ASSERT_NE(ZBDICADD(d, high, 'C', 1, 0, 5), nullptr);
    char high2[] = "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9";
    DictEntry* e = ZBDICFND(d, high2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->position, 5);
    EXPECT_EQ(d->buckets[b], e);
}

// The code tells both the function and the cause. For a bad dictionary and for a missing name,
// ZBDICADD sets 301 and 302, ZBDICDEL 304 and 305, ZBDICFND 306 and 307.
TEST_F(Dict, ErrorCodes) {
    char name[] = "X", empty[] = "";
    FieldDict dead{};
    // With 0 as its magic, the struct is refused in the same way as a null pointer.
    dead.magic = 0;
    EXPECT_EQ(ZBDICADD(nullptr, name, 'C', 1, 0, 1), nullptr);
    EXPECT_EQ(ZbErr, 301);
    EXPECT_EQ(ZBDICADD(&dead, name, 'C', 1, 0, 1), nullptr);
    EXPECT_EQ(ZbErr, 301);
    EXPECT_EQ(ZBDICADD(d, empty, 'C', 1, 0, 1), nullptr);
    EXPECT_EQ(ZbErr, 302);
    EXPECT_EQ(ZBDICADD(d, nullptr, 'C', 1, 0, 1), nullptr);
    EXPECT_EQ(ZbErr, 302);
    EXPECT_EQ(ZBDICDEL(nullptr, name), -1);
    EXPECT_EQ(ZbErr, 304);
    EXPECT_EQ(ZBDICDEL(d, empty), -1);
    EXPECT_EQ(ZbErr, 305);
    EXPECT_EQ(ZBDICFND(&dead, name), nullptr);
    EXPECT_EQ(ZbErr, 306);
    EXPECT_EQ(ZBDICFND(d, empty), nullptr);
    EXPECT_EQ(ZbErr, 307);
    EXPECT_EQ(ZBDICCLOSE(nullptr), -1);
    EXPECT_EQ(ZbErr, 308);

    // No memory: for the dictionary, and for an entry that replaces an
    // existing one (which is then gone).
    zbpFaultSet(ZBP_ALLOC, 1);
    EXPECT_EQ(ZBDICINIT(), nullptr);
    EXPECT_EQ(ZbErr, 300);
    // "X" must exist first, so that the failing add meets an entry to replace. Afterwards neither
    // the old nor the new one is found.
    ZBDICADD(d, name, 'C', 1, 0, 1);
    zbpFaultSet(ZBP_ALLOC, 1);
    char name2[] = "x";
    EXPECT_EQ(ZBDICADD(d, name2, 'N', 1, 0, 1), nullptr);
    EXPECT_EQ(ZbErr, 303);
    EXPECT_EQ(ZBDICFND(d, name2), nullptr);
}

TEST_F(Dict, CloseReleasesEveryEntry) {
    // Entries in many buckets; the sanitizer build checks that nothing leaks.
    for (int i = 0; i < 300; ++i) {
        char n[11];
        std::snprintf(n, sizeof n, "F%d", i);
        ASSERT_NE(ZBDICADD(d, n, 'C', 1, 0, static_cast<int16_t>(i)), nullptr);
    }
    int buckets = 0;
    for (DictEntry* b : d->buckets) buckets += b != nullptr;
    EXPECT_GT(buckets, 40);
    EXPECT_EQ(ZBDICCLOSE(d), 0);
    // Keeps TearDown from closing the freed dictionary again.
    d = nullptr;
}

}  // namespace
