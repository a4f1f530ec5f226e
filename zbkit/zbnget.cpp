// zbnget.cpp - index search and ordered walk: the first pair, the first
// pair at or after a key, and the next pair in key order.
//
// A walk keeps a stack of its own node copies, one per depth, in the
// slot's walk levels.  A node that the insertion's path holds is copied
// from the path (it is newer than the file); any other node is read from
// the file.  The walk never writes and never touches the path, so the
// bytes of the file after any mix of walks and insertions are those of the
// insertions alone.  Every insertion bumps the slot's putCount; when it has
// moved since the walk read its levels, the next step descends afresh to
// the first pair after the one returned last.
#include <cstring>

#include "zbint.h"

namespace {

// Codes of this group.
constexpr int16_t ERR_FIRST_HANDLE = 2700;
constexpr int16_t ERR_SEEK_HANDLE = 2701;
constexpr int16_t ERR_SEEK_KEY = 2702;
constexpr int16_t ERR_NEXT_HANDLE = 2703;
constexpr int16_t ERR_NEXT_NOPOS = 2704;
constexpr int16_t ERR_MEMORY = 2705;
constexpr int16_t ERR_READ = 2706;
constexpr int16_t ERR_COUNT = 2707;
constexpr int16_t ERR_CHILD = 2708;
constexpr int16_t ERR_DEPTH = 2709;
constexpr int16_t ERR_ORDER = 2710;

int16_t fail(FStruct& s, int16_t code) {
    ZbErr = code;
    s.walkState = ZB_WALK_NONE;
    return -1;
}

const uint8_t* entryAt(const WalkRef& w, const FStruct& s, int pos) {
    return w.buf + 4 + (pos - 1) * s.entryLen;
}

// Order of a node entry's pair against (key, rec), as the insertion orders
// pairs: key first by the index's comparison, then record number, an entry
// with record number 0 counting as greater than every pair of its key.
// True when the entry's pair comes after (key, rec).
bool after(const FStruct& s, const uint8_t* entry, const uint8_t* key, int32_t rec) {
    int16_t c = s.numeric ? ZBNCMP(entry + 8, key) : ZBCCMP(entry + 8, key, s.keyLen);
    if (c == 2) return true;
    if (c == 0) return false;
    int32_t e = ZBIEEE2LNG(entry + 4);
    return e == 0 || e > rec;
}

// Loads block into walk level d: from the path when an entry of the path
// holds it, else from the file; converts it to the in-memory form and
// checks it before anything reads its entries.
int16_t load(FStruct& s, int d, int32_t block) {
    if (d >= ZB_PATH) return fail(s, ERR_DEPTH);
    if (block < 1 || block >= s.next) return fail(s, ERR_CHILD);
    WalkRef& w = s.walk[d];
    if (w.buf == nullptr) {
        w.buf = static_cast<uint8_t*>(zbpAlloc(ZB_BLOCK));
        if (w.buf == nullptr) return fail(s, ERR_MEMORY);
    }
    const NodeRef* held = nullptr;
    for (const NodeRef& e : s.path)
        if (e.block == block && e.buf != nullptr) {
            held = &e;
            break;
        }
    int count = 0;
    bool interior = false;
    if (held) {
        std::memcpy(w.buf, held->buf, ZB_BLOCK);
        count = w.buf[0];
        interior = ZBIEEE2LNG(w.buf + 4) != 0;
    } else {
        PosT at = zbPosOf(0, static_cast<int64_t>(block) + 1, ZB_BLOCK);
        if (at < 0 || ZBLREAD(s.handle, at, w.buf, ZB_BLOCK) != ZB_BLOCK) return fail(s, ERR_READ);
        count = w.buf[0];
        interior = ZBIEEE2LNG(w.buf + 4) != 0;
        if (interior && count != 0) ++count;  // the last child entry
    }
    // Only byte 0 of the count is meaningful; the image keeps the count in
    // its in-memory form from here on.
    if (count > s.maxKeys || 4 + count * s.entryLen > ZB_BLOCK || (interior && count < 2))
        return fail(s, ERR_COUNT);
    if (interior)
        for (int i = 1; i <= count; ++i) {
            int32_t child = ZBIEEE2LNG(entryAt(w, s, i));
            if (child < 1 || child >= s.next) return fail(s, ERR_CHILD);
        }
    w.block = block;
    w.count = static_cast<int16_t>(count);
    w.pos = 1;
    return 0;
}

bool isInterior(const WalkRef& w) { return w.count > 0 && ZBIEEE2LNG(w.buf + 4) != 0; }

// Descends from block at depth d to a leaf.  With key null every level
// takes its first entry; otherwise each level takes the first entry whose
// pair comes after (key, rec): in an interior node the entry's pair is the
// greatest of its subtree, and the last child entry takes the rest.
int16_t descend(FStruct& s, int d, int32_t block, const uint8_t* key, int32_t rec) {
    for (;;) {
        if (load(s, d, block) != 0) return -1;
        WalkRef& w = s.walk[d];
        s.walkDepth = static_cast<int16_t>(d + 1);
        bool interior = isInterior(w);
        int scan = interior ? w.count - 1 : w.count;
        int p = 1;
        if (key)
            while (p <= scan && !after(s, entryAt(w, s, p), key, rec)) ++p;
        w.pos = static_cast<int16_t>(p);
        if (!interior) return 0;
        block = ZBIEEE2LNG(entryAt(w, s, p));
        ++d;
    }
}

// Moves the walk from where its leaf position stands to the next pair that
// exists: past the end of a leaf it climbs to the next child of an
// ancestor and descends to that subtree's first leaf.  0 on a pair, 1 past
// the last pair, -1 on failure.
int16_t settle(FStruct& s) {
    int d = s.walkDepth - 1;
    while (d >= 0) {
        WalkRef& w = s.walk[d];
        if (w.pos <= w.count) {
            if (!isInterior(w)) return 0;
            if (descend(s, d + 1, ZBIEEE2LNG(entryAt(w, s, w.pos)), nullptr, 0) != 0) return -1;
            d = s.walkDepth - 1;
            continue;
        }
        if (d == 0) return 1;
        --d;
        ++s.walk[d].pos;
    }
    return 1;
}

// Hands out the pair the leaf position stands on, after checking that it
// comes after the bound, and makes it the new bound.
int16_t deliver(FStruct& s, void* key, PosT* record) {
    const WalkRef& leaf = s.walk[s.walkDepth - 1];
    const uint8_t* e = entryAt(leaf, s, leaf.pos);
    if (!s.walkFromStart && !after(s, e, s.walkKey, s.walkRec)) return fail(s, ERR_ORDER);
    std::memcpy(s.walkKey, e + 8, s.keyLen);
    s.walkRec = ZBIEEE2LNG(e + 4);
    s.walkFromStart = 0;
    s.walkState = ZB_WALK_ON;
    if (key) std::memcpy(key, e + 8, s.keyLen);
    if (record) *record = s.walkRec;
    return 0;
}

// Builds the walk from the root: to the first pair (key null) or to the
// first pair after (key, rec); then settles and delivers.
int16_t start(FStruct& s, const uint8_t* bound, int32_t rec, void* key, PosT* record) {
    s.walkCount = s.putCount;
    s.walkDepth = 0;
    if (bound) {
        if (bound != s.walkKey) std::memcpy(s.walkKey, bound, s.keyLen);
        s.walkRec = rec;
        s.walkFromStart = 0;
    } else {
        s.walkFromStart = 1;
    }
    if (descend(s, 0, s.root, bound ? s.walkKey : nullptr, rec) != 0) return -1;
    int16_t r = settle(s);
    if (r < 0) return -1;
    if (r == 1) {
        s.walkState = ZB_WALK_END;
        return 1;
    }
    return deliver(s, key, record);
}

}  // namespace

void ZBIWALKFREE(FStruct& slot) {
    for (WalkRef& w : slot.walk) {
        zbpFree(w.buf);
        w = WalkRef{};
    }
    slot.walkState = ZB_WALK_NONE;
    slot.walkFromStart = 0;
    slot.walkDepth = 0;
    slot.walkRec = 0;
    slot.putCount = slot.walkCount = 0;
}

extern "C" int16_t ZBIFIRST(HdlNdx handle, void* key, PosT* record) {
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = ERR_FIRST_HANDLE;
        return -1;
    }
    return start(ZbFile[handle], nullptr, 0, key, record);
}

extern "C" int16_t ZBISEEK(HdlNdx handle, const void* search, void* key, PosT* record) {
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = ERR_SEEK_HANDLE;
        return -1;
    }
    FStruct& s = ZbFile[handle];
    if (search == nullptr) return fail(s, ERR_SEEK_KEY);
    // Record number 0 ranks before every real record of the key, so the
    // first pair after (search, 0) is the first pair at or after search.
    return start(s, static_cast<const uint8_t*>(search), 0, key, record);
}

extern "C" int16_t ZBINEXT(HdlNdx handle, void* key, PosT* record) {
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = ERR_NEXT_HANDLE;
        return -1;
    }
    FStruct& s = ZbFile[handle];
    if (s.walkState == ZB_WALK_NONE) return fail(s, ERR_NEXT_NOPOS);
    if (s.walkCount != s.putCount) {
        // The tree changed under the walk's copies: find the place again.
        if (s.walkFromStart) return start(s, nullptr, 0, key, record);
        return start(s, s.walkKey, s.walkRec, key, record);
    }
    if (s.walkState == ZB_WALK_END) return 1;
    ++s.walk[s.walkDepth - 1].pos;
    int16_t r = settle(s);
    if (r < 0) return -1;
    if (r == 1) {
        s.walkState = ZB_WALK_END;
        return 1;
    }
    return deliver(s, key, record);
}
