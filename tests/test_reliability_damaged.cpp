// Damaged files that the fuzzers found: each must be refused with a code,
// never followed into a crash.
#include <cstring>

#include "testutil.h"

namespace {

// An index file of key length 8 with the given root, next free block and
// node blocks (each 512 bytes, given in disk form).
Bytes indexFile(int32_t root, int32_t next, const std::vector<Bytes>& nodes) {
    Bytes f(512, 0);
    ZBLNG2IEEE(root, f.data());
    ZBLNG2IEEE(next, f.data() + 4);
    f[12] = 8;
    f[14] = 29;
    f[18] = 17;
    f[23] = 1;
    std::memcpy(f.data() + 24, "Conf_Seq", 8);
    for (const Bytes& n : nodes) f.insert(f.end(), n.begin(), n.end());
    return f;
}

// A node of key length 8 with entries (child, record, key text).
struct Entry {
    int32_t child;
    int32_t record;
    const char* key;
};
Bytes node(int32_t count, const std::vector<Entry>& entries) {
    Bytes b(512, 0);
    b[0] = static_cast<uint8_t>(count);
    size_t at = 4;
    for (const Entry& e : entries) {
        ZBLNG2IEEE(e.child, b.data() + at);
        ZBLNG2IEEE(e.record, b.data() + at + 4);
        std::memcpy(b.data() + at + 8, e.key, 8);
        at += 17;
    }
    return b;
}

class DamagedIndex : public ScratchTest {};

TEST_F(DamagedIndex, RefusedWithNodeCodeInsteadOfCrash) {
    struct Case {
        const char* what;
        Bytes file;
    };
    // A leaf whose second entry carries a child: a split would move it to
    // the front of the right half, where it would pass for an interior
    // node with child 0.
    std::vector<Entry> leaf;
    for (int i = 1; i <= 29; ++i) {
        static char keys[30][9];
        std::snprintf(keys[i], 9, "%08d", i * 2);
        leaf.push_back({i == 16 ? 1 : 0, i, keys[i]});
    }
    const Case cases[] = {
        {"leaf with a child field", indexFile(1, 2, {node(29, leaf)})},
        // Interior root whose children are the root itself.
        {"root that is its own child",
         indexFile(1, 2, {node(1, {{1, 5, "00000010"}, {1, 9, "00000020"}})})},
        // Root 1 -> 2 -> 1: a cycle below the root.
        {"cycle through two nodes",
         indexFile(1, 3, {node(1, {{2, 5, "00000010"}, {2, 9, "00000020"}}),
                          node(1, {{1, 5, "00000010"}, {1, 9, "00000020"}})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("D.ndx", c.file);
        HdlNdx h = ZBIOPEN("D");
        ASSERT_GT(h, 0);
        int16_t rc = 0;
        for (int i = 0; i < 40 && rc == 0; ++i) {
            char key[9];
            std::snprintf(key, sizeof key, "%08d", 2 * i + 1);
            rc = ZBIPUTKEY(h, key, 100 + i);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(ZbErr, 3003);
        ZBICLOSE(h);
        resetLibrary();
    }
}

}  // namespace
