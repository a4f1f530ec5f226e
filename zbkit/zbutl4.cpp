// zbutl4.cpp - key comparisons, and the node path of an open index: node
// fetch, path reset and the write-back of one path entry.
#include <cstring>

#include "zbint.h"

extern "C" int16_t ZBCCMP(const void* a, const void* b, LenT len) {
    const auto* x = static_cast<const signed char*>(a);
    const auto* y = static_cast<const signed char*>(b);
    for (LenT i = 0; i < len; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? 0 : 2;
    }
    return 1;
}

extern "C" int16_t ZBDELCCMP(const void* a, const void* b, LenT len) {
    const auto* x = static_cast<const signed char*>(a);
    const auto* y = static_cast<const signed char*>(b);
    for (LenT i = 0; i < len; ++i) {
        if (x[i] == 0) return 1;
        if (x[i] != y[i]) return x[i] < y[i] ? 0 : 2;
    }
    return 1;
}

namespace {

int32_t countOf(const uint8_t* node) { return ZBIEEE2LNG(node); }

// Bytes of the image that belong to the node: the count, the entries and,
// in a leaf, the four bytes after the last entry.
int usedBytes(const uint8_t* node, int32_t count, int entryLen) {
    int used = 4 + count * entryLen + (zbIsInterior(node) ? 0 : 4);
    return used > ZB_BLOCK ? ZB_BLOCK : used;
}

}  // namespace

extern "C" int16_t ZBNCMP(const void* a, const void* b) {
    double x = zbKeyValue(a);
    double y = zbKeyValue(b);
    // Greater first, then equal: an operand that is not a number compares
    // as equal to everything, as the index files have always held it.
    if (x > y) return 2;
    if (x < y) return 0;
    return 1;
}

int16_t ZBLOADNODE(int16_t handle, uint8_t* node) {
    const FStruct& s = ZbFile[handle];
    // The count is one byte on disk (counts never exceed 50).
    int32_t count = node[0];
    bool interior = count != 0 && zbIsInterior(node);
    if (interior) ++count;
    if (count > s.maxKeys) {
        ZbErr = 3003;
        return -1;
    }
    // Every child of an interior node names a block of the file; every
    // child of a leaf is 0, since a nonzero one would make the half of the
    // leaf that a split moves look like an interior node.
    for (int i = 1; i <= count; ++i) {
        int32_t child = ZBIEEE2LNG(zbEntryAt(node, i, s.entryLen));
        if (interior ? (child < 1 || child >= s.next) : child != 0) {
            ZbErr = 3003;
            return -1;
        }
    }
    ZBLNG2IEEE(count, node);
    return 0;
}

int16_t ZBWRITENODE(int16_t handle, NodeRef* e) {
    const FStruct& s = ZbFile[handle];
    uint8_t* node = e->buf;
    int32_t count = countOf(node);
    // Unused bytes are written as zeros so that the same insertions always
    // give the same file; nothing reads them.
    int used = usedBytes(node, count, s.entryLen);
    std::memset(node + used, 0, static_cast<size_t>(ZB_BLOCK - used));
    bool interior = count > 0 && zbIsInterior(node);
    if (interior) ZBLNG2IEEE(count - 1, node);
    PosT at = zbBlockPos(e->block);
    int32_t n = at < 0 ? -1 : ZBLWRITE(s.handle, at, node, ZB_BLOCK);
    if (interior) ZBLNG2IEEE(count, node);
    return n == ZB_BLOCK ? 0 : -1;
}

int16_t ZBGETNODE(int16_t handle, int32_t block) {
    FStruct& s = ZbFile[handle];
    NodeRef* c = s.curNode;
    // The range comes first: an empty path entry holds block 0, which must
    // never count as held.
    if (block < 1 || block >= s.next) {
        ZbErr = 3003;
        return -1;
    }
    if (c->block == block) return 0;
    if ((c->state & ZB_NODE_MODIFIED) != 0 && ZBWRITENODE(handle, c) != 0) {
        ZbErr = 3000;
        return -1;
    }
    if (c->buf == nullptr) {
        c->buf = static_cast<uint8_t*>(zbpAlloc(ZB_BLOCK));
        if (c->buf == nullptr) {
            ZbErr = 3001;
            return -1;
        }
        // The path reset and the close release the buffers from lastNode
        // up, so an entry with a buffer never lies below it, even when the
        // load that follows fails.
        if (s.lastNode == nullptr || s.lastNode < c) s.lastNode = c;
    }
    PosT at = zbBlockPos(block);
    int32_t n = at < 0 ? -1 : ZBLREAD(s.handle, at, c->buf, ZB_BLOCK);
    if (n < 0) {
        ZbErr = 3002;
        return -1;
    }
    // A block that the file does not hold in full reads as zeros beyond
    // its end, never as what the buffer held before.
    std::memset(c->buf + n, 0, static_cast<size_t>(ZB_BLOCK - n));
    if (ZBLOADNODE(handle, c->buf) != 0) return -1;
    c->block = block;
    c->pos = 1;
    c->state = ZB_NODE_LOADED;
    if (s.lastNode == nullptr || s.lastNode < c) s.lastNode = c;
    return 0;
}

void zbEmptyPath(FStruct& s) {
    if (s.lastNode == nullptr) return;
    for (NodeRef* e = s.lastNode; e >= s.path; --e) {
        e->block = 0;
        e->pos = 0;
        zbpFree(e->buf);
        e->buf = nullptr;
        e->state = 0;
    }
    s.lastNode = nullptr;
}

int16_t ZBPUTNODE(int16_t handle) {
    FStruct& s = ZbFile[handle];
    zbEmptyPath(s);
    s.curNode = &s.path[0];
    s.path[0].state |= ZB_NODE_RESET;
    return 0;
}
