// fuzz_memo - opens a memo file made of the input, reads and measures the
// memo at every block the file has (and a few outside it), then appends a
// memo, which must read back as written before and after a close.
#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::putFile("M.dbt", data, size);
    static char text[30001];
    HdlDbt h = ZBMOPEN(fuzz::at("M").c_str());
    if (h > 0) {
        const PosT blocks = static_cast<PosT>(size / 512) + 1;
        const PosT extra[] = {-1, -2147483647 - 1, 2147483647, 4194303, 4194304, ZbFile[h].memoNext};
        auto probe = [&](PosT b) {
            int16_t len = -1;
            int16_t lr = ZBMLEN(h, b, &len);
            int16_t rr = ZBMREAD(h, b, text);
            // Both count every byte before the first 0x1A; the text may
            // hold NULs of its own (bytes 0x00 and 0x80).
            if (lr == 0 && rr == 0) {
                FUZZ_CHECK(text[len] == '\0');
                FUZZ_CHECK(std::strlen(text) <= static_cast<size_t>(len));
            }
            if (lr == 0) FUZZ_CHECK(len >= 0 && len <= 30000);
            FUZZ_CHECK(std::strlen(text) <= 30000);
        };
        for (PosT b = 0; b <= blocks; ++b) probe(b);
        for (PosT b : extra) probe(b);

        PosT block = -7;
        if (ZBMWRITE(h, &block, "first line\nsecond line\n\x1a") == 0) {
            // The line feed before the end mark is not stored.
            FUZZ_CHECK(block >= 1);
            FUZZ_CHECK(ZBMREAD(h, block, text) == 0);
            FUZZ_CHECK(std::strcmp(text, "first line\nsecond line") == 0);
            if (ZBMCLOSE(h) == 0) {
                h = ZBMOPEN(fuzz::at("M").c_str());
                FUZZ_CHECK(h > 0);
                FUZZ_CHECK(ZBMREAD(h, block, text) == 0);
                FUZZ_CHECK(std::strcmp(text, "first line\nsecond line") == 0);
                ZBMCLOSE(h);
            }
        } else {
            FUZZ_CHECK(block == -7);
            ZBMCLOSE(h);
        }
    }
    fuzz::resetLibrary();
    return 0;
}
