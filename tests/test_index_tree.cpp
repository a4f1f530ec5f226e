// Randomized property of the key insertion: whatever the order of the
// insertions, the closed file holds every inserted pair exactly once, in
// ascending order, with all leaves at one depth and every interior key the
// greatest pair of its subtree.
#include <algorithm>
#include <random>
#include <set>

#include "indexutil.h"

namespace {

struct Config {
    const char* name;
    uint8_t keyLen;
    char type;
    int alphabet;  // distinct values per key byte (character keys)
};

double valueOf(const std::string& k) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(k[static_cast<size_t>(i)])) << (8 * i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The order of the pairs, written here from the format's rules: signed
// bytes or the double's value first, record number second.
struct PairLess {
    bool numeric;
    bool operator()(const std::pair<std::string, int32_t>& a, const std::pair<std::string, int32_t>& b) const {
        if (numeric) {
            double x = valueOf(a.first), y = valueOf(b.first);
            if (x != y) return x < y;
        } else {
            auto sa = reinterpret_cast<const signed char*>(a.first.data());
            auto sb = reinterpret_cast<const signed char*>(b.first.data());
            if (!std::equal(sa, sa + a.first.size(), sb))
                return std::lexicographical_compare(sa, sa + a.first.size(), sb, sb + b.first.size());
        }
        return a.second < b.second;
    }
};

std::string randomKey(std::mt19937& rng, const Config& c) {
    if (c.type == 'N') {
        static const double picks[] = {-1e10, -2.5, -1.0, -0.0, 0.0, 0.5, 1.0, 3.0, 1e10};
        double v = rng() % 3 == 0 ? picks[rng() % 9] : static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 8;
        std::string k(8, '\0');
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) k[static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * i));
        return k;
    }
    std::string k(c.keyLen, '\0');
    for (char& ch : k) {
        // Spread the byte values over the whole range, high bytes included.
        int v = static_cast<int>(rng() % static_cast<unsigned>(c.alphabet));
        ch = static_cast<char>(v * (256 / c.alphabet) + 0x41);
    }
    return k;
}

class IndexTree : public ScratchTest {};

}  // namespace

TEST_F(IndexTree, RandomInsertionsKeepTheTreeInOrder) {
    const Config configs[] = {
        {"character, key length 8", 8, 'C', 6},
        {"character, key length 100", 100, 'C', 3},
        {"character, key length 1", 1, 'C', 64},
        {"numeric", 8, 'N', 0},
    };
    for (const Config& c : configs) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            ASSERT_EQ(ZBICREATE("T", c.keyLen, c.type, 0, "K"), 0);
            HdlNdx h = ZBIOPEN("T");
            ASSERT_GT(h, 0);
            const int keyLen = ZbFile[h].keyLen;
            std::set<std::pair<std::string, int32_t>, PairLess> want(PairLess{c.type == 'N'});
            std::vector<std::pair<std::string, int32_t>> inserted;
            const int count = 2000 + static_cast<int>(rng() % 2000);
            for (int i = 0; i < count; ++i) {
                std::pair<std::string, int32_t> p;
                if (!inserted.empty() && rng() % 10 == 0) {
                    p = inserted[rng() % inserted.size()];  // the same pair again
                } else {
                    p = {randomKey(rng, c), static_cast<int32_t>(1 + rng() % 3000)};
                }
                ASSERT_EQ(ZBIPUTKEY(h, p.first.data(), p.second), 0) << i;
                inserted.push_back(p);
                want.insert(p);
                // Now and then the nodes go to the file and come back.
                if (rng() % 400 == 0) {
                    ASSERT_EQ(ZBIFLUSH(h), 0);
                }
                if (rng() % 700 == 0) {
                    ASSERT_EQ(ZBICLOSE(h), 0);
                    h = ZBIOPEN("T");
                    ASSERT_GT(h, 0);
                }
            }
            ASSERT_EQ(ZBICLOSE(h), 0);
            Walk w = walkIndex(readFile("T.ndx"));
            ASSERT_TRUE(w.faults.empty()) << w.faults.front();
            ASSERT_EQ(w.pairs.size(), want.size());
            auto it = want.begin();
            for (size_t i = 0; i < w.pairs.size(); ++i, ++it) {
                ASSERT_EQ(w.pairs[i].first, it->first.substr(0, static_cast<size_t>(keyLen))) << i;
                ASSERT_EQ(w.pairs[i].second, it->second) << i;
            }
            EXPECT_GT(w.leafDepth, 0);
        }
    }
}
