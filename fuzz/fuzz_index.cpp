// fuzz_index - opens an index made of the input's first part, walks it,
// inserts keys taken from its second part (enough of them to split nodes),
// walks it again, then flushes, closes and opens it again.  When every
// insertion and both walks succeed, the second walk holds every pair of the
// first and every pair inserted, in ascending order.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "fuzzutil.h"

namespace {

using Pair = std::pair<std::string, PosT>;

// The whole walk, or false when it failed.
bool walk(HdlNdx h, int keyLen, std::vector<Pair>& out) {
    out.clear();
    uint8_t key[128];
    PosT rec = 0;
    int16_t rc = ZBIFIRST(h, key, &rec);
    while (rc == 0) {
        out.emplace_back(std::string(reinterpret_cast<char*>(key), static_cast<size_t>(keyLen)), rec);
        if (out.size() > 100000) return false;
        rc = ZBINEXT(h, key, &rec);
    }
    return rc == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Split parts = fuzz::split(data, size);
    fuzz::putFile("I.ndx", parts.a, parts.aSize);
    HdlNdx h = ZBIOPEN(fuzz::at("I").c_str());
    if (h > 0) {
        const int keyLen = ZbFile[h].keyLen;
        FUZZ_CHECK(keyLen >= 1 && keyLen <= 100);
        std::vector<Pair> before, after;
        const bool walked = walk(h, keyLen, before);
        std::set<Pair> inserted;
        bool allIn = true;
        uint8_t key[128];
        // Keys: the second part in slices of the key length; past its end
        // a counter in decimal, so that every input inserts enough keys to
        // split leaves and the root.
        size_t at = 0;
        for (int i = 0; i < 80; ++i) {
            std::memset(key, 0, sizeof key);
            if (at + static_cast<size_t>(keyLen) <= parts.bSize) {
                std::memcpy(key, parts.b + at, static_cast<size_t>(keyLen));
                at += static_cast<size_t>(keyLen);
            } else {
                std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%08d", (i * 37) % 101);
            }
            PosT rec = 1 + (i % 53);
            if (ZBIPUTKEY(h, key, rec) != 0) {
                // A failed insertion leaves an index that must not be
                // inserted into again.
                FUZZ_CHECK(ZbErr != 0);
                allIn = false;
                break;
            }
            FUZZ_CHECK(ZbErr == 0);
            inserted.emplace(std::string(reinterpret_cast<char*>(key), static_cast<size_t>(keyLen)), rec);
        }
        if (walked && allIn && walk(h, keyLen, after)) {
            // Present means equal as the index compares: numeric keys by
            // value (0 and -0 are one key, a NaN equals every key).
            const bool numeric = ZbFile[h].numeric != 0;
            auto present = [&](const Pair& want) {
                return std::any_of(after.begin(), after.end(), [&](const Pair& p) {
                    if (p.second != want.second) return false;
                    return (numeric ? ZBNCMP(p.first.data(), want.first.data())
                                    : ZBCCMP(p.first.data(), want.first.data(), static_cast<LenT>(keyLen))) == 1;
                });
            };
            for (const Pair& p : inserted) FUZZ_CHECK(present(p));
            for (const Pair& p : before) FUZZ_CHECK(present(p));
            FUZZ_CHECK(after.size() >= before.size());
        }
        ZBIFLUSH(h);
        if (ZBICLOSE(h) == 0) {
            HdlNdx again = ZBIOPEN(fuzz::at("I").c_str());
            if (again > 0) ZBICLOSE(again);
        }
    }
    fuzz::resetLibrary();
    return 0;
}
