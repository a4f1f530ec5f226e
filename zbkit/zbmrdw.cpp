// zbmrdw.cpp - memo read, append and length, on a memo handle or through a
// table's handle.
#include <algorithm>
#include <cstring>

#include "zbint.h"

namespace {

constexpr int MAX_TEXT = 30000;
constexpr uint8_t END = 0x1A;

// A heap buffer that goes back on every way out.
struct HeapBuf {
    uint8_t* p;
    explicit HeapBuf(size_t n) : p(static_cast<uint8_t*>(zbpAlloc(n))) {}
    ~HeapBuf() { zbpFree(p); }
    HeapBuf(const HeapBuf&) = delete;
    HeapBuf& operator=(const HeapBuf&) = delete;
};

// Byte position block * 512 + offset, or -1 when it is negative or does
// not fit a 32-bit position.
PosT blockPos(int64_t block, int64_t offset) {
    int64_t p = block * ZB_BLOCK + offset;
    return (block < 0 || p < 0 || p > INT32_MAX) ? -1 : static_cast<PosT>(p);
}

// Walks the memo at block in reads of one block; each character (high bit
// cleared) goes to put.  0 at the end mark or the end of the file; 1 when a
// read fails; 2 when the memo has more than 30000 characters.
template <typename Put>
int walk(HdlT h, PosT block, uint8_t* buf, Put put) {
    int32_t count = 0;
    for (;;) {
        PosT pos = blockPos(block, count);
        if (pos == -1) return 1;
        int32_t n = ZBLREAD(h, pos, buf, ZB_BLOCK);
        if (n == -1) return 1;
        if (n == 0) return 0;
        for (int32_t i = 0; i < n; ++i) {
            if (buf[i] == END) return 0;
            if (count == MAX_TEXT) return 2;
            put(static_cast<uint8_t>(buf[i] & 0x7F));
            ++count;
        }
    }
}

}  // namespace

extern "C" int16_t ZBMREAD(HdlDbt h, PosT block, char* text) {
    if (!zbIsKind(h, ZB_MEMO)) {
        ZbErr = 1801;
        return -1;
    }
    HeapBuf buf(ZB_BLOCK);
    if (!buf.p) {
        ZbErr = 1802;
        return -1;
    }
    char* t = text;
    int rc = walk(ZbFile[h].handle, block, buf.p, [&](uint8_t c) { *t++ = static_cast<char>(c); });
    *t = '\0';
    if (rc == 1) {
        ZbErr = 1803;
        return -1;
    }
    if (rc == 2) {
        ZbErr = 1804;
        return -1;
    }
    return 0;
}

extern "C" int16_t ZBMLEN(HdlDbt h, PosT block, int16_t* length) {
    if (!zbIsKind(h, ZB_MEMO)) {
        ZbErr = 1814;
        return -1;
    }
    HeapBuf buf(ZB_BLOCK);
    if (!buf.p) {
        ZbErr = 1815;
        return -1;
    }
    int16_t count = 0;
    int rc = walk(ZbFile[h].handle, block, buf.p, [&](uint8_t) { ++count; });
    if (rc != 0) {
        *length = 0;
        ZbErr = rc == 1 ? 1816 : 1817;
        return -1;
    }
    *length = count;
    return 0;
}

extern "C" int16_t ZBMWRITE(HdlDbt h, PosT* block, const char* text) {
    if (!zbIsKind(h, ZB_MEMO)) {
        ZbErr = 1818;
        return -1;
    }
    FStruct& s = ZbFile[h];
    const int32_t start = s.memoNext;
    const auto* t = reinterpret_cast<const uint8_t*>(text ? text : "");
    if (t[0] == '\0' || t[0] == END) return 0;

    // The text stops before its first NUL, before the character in front of
    // a 0x1A, and after 30000 characters.
    // strcspn stops at the first NUL or 0x1A and never reads past it (the
    // converter's texts end with 0x1A and have no NUL).
    const size_t end0 = std::strcspn(reinterpret_cast<const char*>(t), "\x1A");
    const size_t stop = t[end0] == END ? end0 - 1 : end0;
    const auto len = static_cast<int32_t>(stop < MAX_TEXT ? stop : MAX_TEXT);

    PosT end = ZBLSEEK(s.handle, 0, 2);
    if (end == -1) {
        ZbErr = 1806;
        return -1;
    }
    // The memo and its end mark must lie within 32-bit positions.
    if (s.memoNext < 1 || blockPos(s.memoNext, static_cast<int64_t>(len) + 2) == -1) {
        ZbErr = 1807;
        return -1;
    }
    const int64_t before = static_cast<int64_t>(s.memoNext - 1) * ZB_BLOCK;
    const int64_t d = end - before;
    if (d > ZB_BLOCK) {
        if (ZBLSEEK(s.handle, blockPos(s.memoNext, 0), 0) == -1) {
            ZbErr = 1807;
            return -1;
        }
    } else if (d <= 0) {
        ZbErr = 1808;
        return -1;
    } else if (d < ZB_BLOCK) {
        const auto pad = static_cast<LenT>(ZB_BLOCK - d);
        HeapBuf zeros(pad);
        if (!zeros.p) {
            ZbErr = 1809;
            return -1;
        }
        std::memset(zeros.p, 0, pad);
        if (ZBLWRITE(s.handle, -1, zeros.p, pad) != pad) {
            ZbErr = 1820;
            return -1;
        }
    }

    HeapBuf buf(ZB_BLOCK);
    if (!buf.p) {
        ZbErr = 1810;
        return -1;
    }
    LenT k = 0;
    for (int32_t i = 0; i < len;) {
        // A block's worth at a time, each byte with its high bit cleared.
        const int32_t n = std::min<int32_t>(ZB_BLOCK - k, len - i);
        for (int32_t j = 0; j < n; ++j) buf.p[k + j] = static_cast<uint8_t>(t[i + j] & 0x7F);
        k = static_cast<LenT>(k + n);
        i += n;
        if (k == ZB_BLOCK) {
            if (ZBLWRITE(s.handle, -1, buf.p, ZB_BLOCK) != ZB_BLOCK) {
                ZbErr = 1811;
                return -1;
            }
            ++s.memoNext;
            k = 0;
        }
    }
    if (ZBLWRITE(s.handle, -1, buf.p, k) != k) {
        ZbErr = 1812;
        return -1;
    }
    const uint8_t mark = END;
    for (int i = 0; i < 2; ++i) {
        if (ZBLWRITE(s.handle, -1, &mark, 1) != 1) {
            ZbErr = 1821;
            return -1;
        }
    }
    ++s.memoNext;
    if (block) *block = start;
    return 0;
}

extern "C" int16_t ZBDMEMOREAD(HdlDbf h, PosT block, char* text) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 1800;
        return -1;
    }
    return ZBMREAD(ZbFile[h].hasMemo ? ZbFile[h].memoSlot : 0, block, text);
}

extern "C" int16_t ZBDMEMOWRITE(HdlDbf h, PosT* block, const char* text) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 1805;
        return -1;
    }
    if (!ZbFile[h].hasMemo) {
        ZbErr = 1819;
        return -1;
    }
    return ZBMWRITE(ZbFile[h].memoSlot, block, text);
}

extern "C" int16_t ZBDMEMOLEN(HdlDbf h, PosT block, int16_t* length) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 1813;
        return -1;
    }
    return ZBMLEN(ZbFile[h].hasMemo ? ZbFile[h].memoSlot : 0, block, length);
}
