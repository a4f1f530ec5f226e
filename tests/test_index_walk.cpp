// Index search and ordered walk: ZBIFIRST, ZBISEEK, ZBINEXT.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

namespace {

// A pair as the index orders it: key by signed bytes, then record number.
struct PairLess {
    bool operator()(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) const {
        int c = ZBCCMP(a.first.data(), b.first.data(), static_cast<LenT>(a.first.size()));
        if (c != 1) return c == 0;
        return a.second < b.second;
    }
};
using Model = std::set<std::pair<std::string, int32_t>, PairLess>;

// The whole index through the walk.
std::vector<std::pair<std::string, int32_t>> walkAll(HdlNdx h, int keyLen) {
    std::vector<std::pair<std::string, int32_t>> out;
    std::string key(static_cast<size_t>(keyLen), '\0');
    PosT rec = 0;
    int16_t r = ZBIFIRST(h, key.data(), &rec);
    while (r == 0) {
        out.emplace_back(key, rec);
        r = ZBINEXT(h, key.data(), &rec);
    }
    EXPECT_EQ(r, 1) << "walk ended with ZbErr " << ZbErr;
    return out;
}

// First model pair at or after key (record 0 ranks before every record).
Model::const_iterator modelSeek(const Model& m, const std::string& key) { return m.lower_bound({key, 0}); }

std::string keyText(int n, int keyLen) {
    std::string k = std::to_string(n);
    k.insert(0, static_cast<size_t>(std::max(0, 8 - static_cast<int>(k.size()))), '0');
    k.resize(static_cast<size_t>(keyLen), '\0');
    return k;
}

class IndexWalk : public ScratchTest {};

}  // namespace

// For many seeds: thousands of random keys with duplicates, inserted with
// walks and seeks in between (some of them crossing insertions).  Every
// walk step agrees with a model of the inserted pairs, and the file written
// alongside the walks is byte for byte the one the insertions alone write.
TEST_F(IndexWalk, AgreesWithModelAndLeavesTheFileAsInsertionsAlone) {
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        resetLibrary();
        const int keyLen = (seed % 3 == 0) ? 100 : (seed % 3 == 1 ? 8 : 12);
        std::mt19937 rng(seed);
        // A small alphabet with bytes above 0x7F, so the signed order and
        // duplicates both matter.
        const char alphabet[] = {'A', 'B', 'C', ' ', '\0', '\xE9', '\x80', 'z'};
        std::vector<std::string> pool(400);
        for (std::string& k : pool) {
            k.assign(static_cast<size_t>(keyLen), '\0');
            for (int i = 0; i < 4; ++i) k[static_cast<size_t>(i)] = alphabet[rng() % 8];
        }
        ASSERT_EQ(ZBICREATE("WALK", static_cast<uint8_t>(keyLen), 'C', 0, "W"), 0);
        ASSERT_EQ(ZBICREATE("PLAIN", static_cast<uint8_t>(keyLen), 'C', 0, "W"), 0);
        HdlNdx w = ZBIOPEN("WALK");
        HdlNdx p = ZBIOPEN("PLAIN");
        ASSERT_GT(w, 0);
        ASSERT_GT(p, 0);

        Model model;
        bool walking = false;  // a walk is open on w across insertions
        std::pair<std::string, int32_t> last;
        std::string key(static_cast<size_t>(keyLen), '\0');
        PosT rec = 0;
        const int inserts = 2500;
        for (int i = 0; i < inserts; ++i) {
            const std::string& k = pool[rng() % pool.size()];
            auto r = static_cast<int32_t>(1 + rng() % 3000);
            ASSERT_EQ(ZBIPUTKEY(w, k.data(), r), 0) << ZbErr;
            ASSERT_EQ(ZBIPUTKEY(p, k.data(), r), 0) << ZbErr;
            model.insert({k, r});

            switch (rng() % 40) {
                case 0: {  // seek to a random key and step a little
                    const std::string& s = pool[rng() % pool.size()];
                    auto it = modelSeek(model, s);
                    int16_t got = ZBISEEK(w, s.data(), key.data(), &rec);
                    if (it == model.end()) {
                        ASSERT_EQ(got, 1);
                        walking = false;
                        break;
                    }
                    ASSERT_EQ(got, 0) << ZbErr;
                    ASSERT_EQ(std::make_pair(key, rec), *it);
                    last = *it;
                    walking = true;
                    break;
                }
                case 1:  // start from the first pair
                    ASSERT_EQ(ZBIFIRST(w, key.data(), &rec), 0) << ZbErr;
                    ASSERT_EQ(std::make_pair(key, rec), *model.begin());
                    last = *model.begin();
                    walking = true;
                    break;
                case 2:
                case 3:
                case 4: {  // go on with the open walk, possibly across insertions
                    if (!walking) break;
                    for (int step = 0; step < 5; ++step) {
                        auto it = model.upper_bound(last);
                        int16_t got = ZBINEXT(w, key.data(), &rec);
                        if (it == model.end()) {
                            ASSERT_EQ(got, 1);
                            walking = false;
                            break;
                        }
                        ASSERT_EQ(got, 0) << ZbErr;
                        ASSERT_EQ(std::make_pair(key, rec), *it);
                        last = *it;
                    }
                    break;
                }
                default:
                    break;
            }
            if (i == inserts / 2) {
                auto all = walkAll(w, keyLen);
                ASSERT_TRUE(std::equal(all.begin(), all.end(), model.begin(), model.end()));
                walking = false;  // that walk ran to the end
            }
        }
        auto all = walkAll(w, keyLen);
        ASSERT_EQ(all.size(), model.size());
        ASSERT_TRUE(std::equal(all.begin(), all.end(), model.begin(), model.end()));
        ASSERT_EQ(ZBICLOSE(w), 0);
        ASSERT_EQ(ZBICLOSE(p), 0);
        Bytes a = readFile("WALK.ndx"), b = readFile("PLAIN.ndx");
        ASSERT_GT(a.size(), 1024u);
        ASSERT_TRUE(a == b) << "the walks changed the file";
        // Reopened from the file alone, the walk gives the same pairs.
        w = ZBIOPEN("WALK");
        all = walkAll(w, keyLen);
        ASSERT_TRUE(std::equal(all.begin(), all.end(), model.begin(), model.end()));
        ASSERT_EQ(ZBICLOSE(w), 0);
    }
}

// The walk reads the nodes that the path holds modified from memory: a
// fresh index with keys not yet written gives them all without reading.
TEST_F(IndexWalk, SeesThePathBeforeTheFile) {
    ASSERT_EQ(ZBICREATE("IX", 8, 'C', 0, "K"), 0);
    HdlNdx h = ZBIOPEN("IX");
    for (int n : {5, 3, 9, 1})
        ASSERT_EQ(ZBIPUTKEY(h, keyText(n, 8).data(), n), 0);
    zbpCountReset();
    std::vector<int32_t> recs;
    for (auto& [k, r] : walkAll(h, 8)) recs.push_back(r);
    EXPECT_EQ(recs, (std::vector<int32_t>{1, 3, 5, 9}));
    EXPECT_EQ(zbpCount(ZBP_READ), 0u);
    EXPECT_EQ(zbpCount(ZBP_WRITE), 0u);
    ASSERT_EQ(ZBICLOSE(h), 0);
    EXPECT_EQ(ZbFile[h].walk[0].buf, nullptr) << "the close gives the walk's buffers back";
}

TEST_F(IndexWalk, EmptyIndexAndEndOfIndexThenInsertions) {
    ASSERT_EQ(ZBICREATE("IX", 8, 'C', 0, "K"), 0);
    HdlNdx h = ZBIOPEN("IX");
    char key[8];
    PosT rec = 0;
    EXPECT_EQ(ZBIFIRST(h, key, &rec), 1);
    EXPECT_EQ(ZBINEXT(h, key, &rec), 1);
    // After an insertion the walk goes on from where it stood: before
    // every pair.
    ASSERT_EQ(ZBIPUTKEY(h, keyText(7, 8).data(), 7), 0);
    ASSERT_EQ(ZBINEXT(h, key, &rec), 0);
    EXPECT_EQ(rec, 7);
    EXPECT_EQ(ZBINEXT(h, key, &rec), 1);
    // A seek past every key ends; a later, greater key is found next.
    EXPECT_EQ(ZBISEEK(h, keyText(8, 8).data(), key, &rec), 1);
    ASSERT_EQ(ZBIPUTKEY(h, keyText(6, 8).data(), 6), 0);
    ASSERT_EQ(ZBIPUTKEY(h, keyText(9, 8).data(), 9), 0);
    ASSERT_EQ(ZBINEXT(h, key, &rec), 0);
    EXPECT_EQ(rec, 9);
    EXPECT_EQ(std::string(key, 8), keyText(9, 8));
    // Null outputs are allowed.
    EXPECT_EQ(ZBIFIRST(h, nullptr, nullptr), 0);
    EXPECT_EQ(ZBINEXT(h, nullptr, &rec), 0);
    EXPECT_EQ(rec, 7);
    ASSERT_EQ(ZBICLOSE(h), 0);
}

// A numeric index orders by the value of the double, so a seek for -1.5
// lands on -1 and not on a key whose bytes merely sort after.
TEST_F(IndexWalk, NumericSeekUsesTheValueOrder) {
    ASSERT_EQ(ZBICREATE("NUM", 8, 'N', 0, "AMOUNT"), 0);
    HdlNdx h = ZBIOPEN("NUM");
    const int32_t values[] = {-40, 3, -1, 250, 0, -7};
    for (int i = 0; i < 6; ++i) {
        uint8_t k[8];
        ZBLNG2KEY(values[i], k);
        ASSERT_EQ(ZBIPUTKEY(h, k, i + 1), 0);
    }
    uint8_t k[8], got[8];
    ZBDBL2KEY(-1.5, k);
    PosT rec = 0;
    ASSERT_EQ(ZBISEEK(h, k, got, &rec), 0);
    int32_t v = 0;
    ZBKEY2LNG(got, &v);
    EXPECT_EQ(v, -1);
    std::vector<int32_t> order;
    for (int16_t r = ZBIFIRST(h, got, &rec); r == 0; r = ZBINEXT(h, got, &rec)) {
        ZBKEY2LNG(got, &v);
        order.push_back(v);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{-40, -7, -1, 0, 3, 250}));
    ASSERT_EQ(ZBICLOSE(h), 0);
}

TEST_F(IndexWalk, RefusesHandlesAndCallsOutOfOrder) {
    ASSERT_EQ(ZBICREATE("IX", 8, 'C', 0, "K"), 0);
    HdlNdx h = ZBIOPEN("IX");
    char key[8] = {};
    PosT rec = 0;
    struct Case {
        const char* what;
        int16_t (*call)(HdlNdx, char*, PosT*);
        HdlNdx handle;
        int16_t code;
    } cases[] = {
        {"first, handle -1", [](HdlNdx x, char* k, PosT* r) { return ZBIFIRST(x, k, r); }, -1, 2700},
        {"first, free slot", [](HdlNdx x, char* k, PosT* r) { return ZBIFIRST(x, k, r); }, 9, 2700},
        {"seek, handle 15", [](HdlNdx x, char* k, PosT* r) { return ZBISEEK(x, k, k, r); }, 15, 2701},
        {"seek, no key", [](HdlNdx x, char* k, PosT* r) { return ZBISEEK(x, nullptr, k, r); }, h, 2702},
        {"next, handle 0", [](HdlNdx x, char* k, PosT* r) { return ZBINEXT(x, k, r); }, 0, 2703},
        {"next before any position", [](HdlNdx x, char* k, PosT* r) { return ZBINEXT(x, k, r); }, h, 2704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZbErr = 0;
        EXPECT_EQ(c.call(c.handle, key, &rec), -1);
        EXPECT_EQ(ZbErr, c.code);
    }
    ASSERT_EQ(ZBICLOSE(h), 0);
}

namespace {

// 30 ascending keys: leaves 1 (pairs 1..15) and 2 (16..30) under root 3.
void writeThirty() {
    ASSERT_EQ(ZBICREATE("IX", 8, 'C', 0, "K"), 0);
    HdlNdx h = ZBIOPEN("IX");
    for (int n = 1; n <= 30; ++n) ASSERT_EQ(ZBIPUTKEY(h, keyText(n, 8).data(), n), 0);
    ASSERT_EQ(ZBICLOSE(h), 0);
}

void put32(Bytes& b, size_t at, int32_t v) { ZBLNG2IEEE(v, &b.at(at)); }

// Offset of entry i (1-based) of block b in a key-length-8 index.
size_t entryOff(int b, int i) { return static_cast<size_t>(b * 512 + 4 + (i - 1) * 17); }

}  // namespace

// Each damage is refused with its code wherever the walk meets it, and the
// walk has no position afterwards.
TEST_F(IndexWalk, RefusesDamagedNodes) {
    struct Damage {
        const char* what;
        void (*apply)(Bytes&);
        int16_t code;
    } damages[] = {
        {"leaf count above maxKeys", [](Bytes& f) { f[512] = 30; }, 2707},
        {"interior node without keys", [](Bytes& f) { f[3 * 512] = 0; }, 2707},
        {"child block past next", [](Bytes& f) { put32(f, entryOff(3, 1), 4); }, 2708},
        {"last child block 0", [](Bytes& f) { put32(f, entryOff(3, 2), 0); }, 2708},
        {"child block negative", [](Bytes& f) { put32(f, entryOff(3, 1), -2); }, 2708},
        {"a cycle deeper than 32 levels", [](Bytes& f) { put32(f, entryOff(3, 1), 3); }, 2709},
        {"node beyond the end of the file",
         [](Bytes& f) {
             put32(f, 4, 9);  // header next
             put32(f, entryOff(3, 2), 7);
         },
         2706},
        {"pairs out of order in a leaf",
         [](Bytes& f) { std::swap_ranges(&f[entryOff(1, 3)], &f[entryOff(1, 4)], &f[entryOff(1, 4)]); }, 2710},
        {"leaf keys below the pair before them",
         [](Bytes& f) { std::memcpy(&f[entryOff(2, 1) + 8], keyText(2, 8).data(), 8); }, 2710},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        resetLibrary();
        writeThirty();
        Bytes f = readFile("IX.ndx");
        ASSERT_EQ(f.size(), 4u * 512);
        d.apply(f);
        writeFile("IX.ndx", f);
        HdlNdx h = ZBIOPEN("IX");
        ASSERT_GT(h, 0) << ZbErr;
        char key[8];
        PosT rec = 0;
        int16_t r = ZBIFIRST(h, key, &rec);
        int steps = 0;
        while (r == 0 && steps++ < 100) r = ZBINEXT(h, key, &rec);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(ZbErr, d.code);
        EXPECT_EQ(ZBINEXT(h, key, &rec), -1);
        EXPECT_EQ(ZbErr, 2704);
        ASSERT_EQ(ZBICLOSE(h), 0);
    }
}

// Failures of the platform: no memory for a level's buffer, a node read
// that fails.
TEST_F(IndexWalk, ReportsMemoryAndReadFailures) {
    writeThirty();
    HdlNdx h = ZBIOPEN("IX");
    char key[8];
    PosT rec = 0;
    zbpFaultSet(ZBP_ALLOC, 1);
    EXPECT_EQ(ZBIFIRST(h, key, &rec), -1);
    EXPECT_EQ(ZbErr, 2705);
    zbpFaultSet(ZBP_READ, 2);  // the root reads, the leaf does not
    EXPECT_EQ(ZBISEEK(h, keyText(20, 8).data(), key, &rec), -1);
    EXPECT_EQ(ZbErr, 2706);
    zbpFaultClear();
    ASSERT_EQ(ZBISEEK(h, keyText(20, 8).data(), key, &rec), 0);
    EXPECT_EQ(rec, 20);
    ASSERT_EQ(ZBICLOSE(h), 0);
}
