// fuzz_index - opens an index made of the input's first part and inserts
// keys taken from its second part (enough of them to split nodes), then
// flushes, closes and opens it again.
#include "fuzzutil.h"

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
                break;
            }
            FUZZ_CHECK(ZbErr == 0);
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
