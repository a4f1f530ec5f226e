// fuzz_table - opens a table (and its memo file) made of the input, reads
// every record into a caller's record, reads and measures every memo the
// records name, then appends one record and closes.  The input's first two
// bytes split it into the table file and the memo file.
#include <vector>

#include "fuzzutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Split parts = fuzz::split(data, size);
    fuzz::putFile("F.dbf", parts.a, parts.aSize);
    fuzz::putFile("F.dbt", parts.b, parts.bSize);

    HdlDbf h = ZBDOPEN(fuzz::at("F").c_str());
    if (h > 0) {
        const FStruct& s = ZbFile[h];
        size_t recSize = 0;
        for (int i = 0; i < s.fieldCount; ++i) recSize += static_cast<size_t>(zbMemberSize(s.fields[i]));
        std::vector<uint8_t> rec(recSize + 1);
        static char text[30001];
        PosT last = 0;
        for (PosT n = 1; n <= 4096; ++n) {
            int16_t del = ZBDREAD(h, n, rec.data());
            if (del < 0) break;
            FUZZ_CHECK(del == 0 || del == 1);
            last = n;
            size_t off = 0;
            for (int i = 0; i < s.fieldCount; ++i) {
                const TvarT& f = s.fields[i];
                if (f.ftyp == 'M') {
                    PosT block;
                    std::memcpy(&block, rec.data() + off, 4);
                    int16_t len = -1;
                    int16_t lr = ZBDMEMOLEN(h, block, &len);
                    int16_t rr = ZBDMEMOREAD(h, block, text);
                    // Reading and measuring walk the same bytes.
                    // Both count every byte before the first 0x1A; the text
                    // may hold NULs of its own (bytes 0x00 and 0x80).
                    if (lr == 0 && rr == 0) {
                        FUZZ_CHECK(len >= 0 && len <= 30000 && text[len] == '\0');
                        FUZZ_CHECK(std::strlen(text) <= static_cast<size_t>(len));
                    }
                    if (rr == 0 || ZbErr == 1803 || ZbErr == 1804) FUZZ_CHECK(std::strlen(text) <= 30000);
                }
                off += static_cast<size_t>(zbMemberSize(f));
            }
        }
        // Append: a record number from the free list or the end, a memo,
        // and the record, on whatever the header claims.
        PosT r = ZBDNEWREC(h);
        if (r > 0) {
            PosT block = 0;
            ZBDMEMOWRITE(h, &block, "fuzzed body\n\x1a");
            if (last > 0) ZBDREAD(h, last, rec.data());
            ZBDWRITE(h, r, rec.data());
        }
        ZBDCLOSE(h);
        // What the close wrote must open again the same way.
        HdlDbf again = ZBDOPEN(fuzz::at("F").c_str());
        if (again > 0) ZBDCLOSE(again);
    }
    fuzz::resetLibrary();
    return 0;
}
