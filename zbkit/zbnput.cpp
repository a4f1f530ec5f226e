// zbnput.cpp - key insertion: descent through the node path, insertion into
// a leaf, splits of full nodes on the way back up, and new roots.
#include <cstring>

#include "zbint.h"

uint8_t ZbSplitRight = 0;
uint8_t ZbReplEntry[ZB_ENTRY_MAX];
uint8_t ZbAddEntry[ZB_ENTRY_MAX];
uint8_t ZbNodeImage[ZB_BLOCK];

namespace {

constexpr uint8_t OUT_PAST_END = 0;  // every scanned entry is less
constexpr uint8_t OUT_EQUAL = 1;     // the pair is there already
constexpr uint8_t OUT_BEFORE = 2;    // the pair goes before the cursor

int32_t childOf(const uint8_t* entry) { return ZBIEEE2LNG(entry); }

// The node image's work buffer of a split, given back on every way out.
struct WorkBuffer {
    uint8_t* p = nullptr;
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer() { zbpFree(p); }
};

// Lowers the count of an interior node image to its disk form and zeroes
// the bytes after the node; in place.
void toDiskForm(uint8_t* node, int entryLen) {
    int32_t count = ZBIEEE2LNG(node);
    bool interior = count > 0 && zbIsInterior(node);
    int used = 4 + count * entryLen + (interior ? 0 : 4);
    if (used < ZB_BLOCK) std::memset(node + used, 0, static_cast<size_t>(ZB_BLOCK - used));
    if (interior) ZBLNG2IEEE(count - 1, node);
}

// Moves the entries from position p to count, with the four bytes after
// entry count, one entry to the right, and stores (child, record, key) at
// position p with a zero pad byte.
void insertAt(uint8_t* node, int p, int count, int entryLen, int keyLen, int32_t child, PosT record,
              const uint8_t* key) {
    uint8_t* at = zbEntryAt(node, p, entryLen);
    ZBMEMCPY(at + entryLen, at, static_cast<LenT>((count - p + 1) * entryLen + 4));
    std::memset(at + 8 + keyLen, 0, static_cast<size_t>(entryLen - 8 - keyLen));
    ZBPUTENTRY(at, child, record, key, keyLen);
}

// Split of the full node b held in path entry c, with the entry to add at
// position p (cursor there); see ZBINSNODE.
int16_t splitNode(int16_t handle, NodeRef* c, int32_t b, int n, int p, uint8_t t, bool interior,
                  int32_t child, PosT record, const uint8_t* key, uint8_t* replace, uint8_t* add) {
    FStruct& s = ZbFile[handle];
    const int eL = s.entryLen;
    const int kL = s.keyLen;
    uint8_t* node = c->buf;
    const bool isRoot = b == s.root;

    // A root split moves the whole path one entry deeper.
    if (isRoot && s.lastNode != nullptr && s.lastNode >= &s.path[ZB_PATH - 1]) {
        ZbErr = 2607;
        return -1;
    }
    const int size = isRoot ? 2 * ZB_BLOCK : ZB_BLOCK;
    WorkBuffer work;
    work.p = static_cast<uint8_t*>(zbpAlloc(static_cast<size_t>(size)));
    if (work.p == nullptr) {
        ZbErr = 2602;
        return -1;
    }
    std::memset(work.p, 0, static_cast<size_t>(size));
    uint8_t* right = work.p;

    int h = n / 2;
    if (p > h + 1 && n % 2 == 1) ++h;
    std::memcpy(right + 4, zbEntryAt(node, h + 1, eL), static_cast<size_t>((n - h) * eL + 4));
    ZBLNG2IEEE(h, node);
    ZBLNG2IEEE(n - h, right);

    int leftCount = h;
    int rightCount = n - h;
    if (p <= h) {
        ZbSplitRight = 0;
        ++leftCount;
        ZBLNG2IEEE(leftCount, node);
        insertAt(node, p, h, eL, kL, child, record, key);
    } else {
        ZbSplitRight = 1;
        p -= h;
        ++rightCount;
        ZBLNG2IEEE(rightCount, right);
        insertAt(right, p, n - h, eL, kL, child, record, key);
    }

    const uint8_t* lastL = zbEntryAt(node, leftCount, eL);
    const uint8_t* lastR = zbEntryAt(right, rightCount, eL);
    if (isRoot) {
        uint8_t* root = work.p + ZB_BLOCK;
        ZBLNG2IEEE(1, root);
        std::memcpy(zbEntryAt(root, 1, eL), lastL, static_cast<size_t>(eL));
        ZBLNG2IEEE(b, zbEntryAt(root, 1, eL));
        std::memcpy(zbEntryAt(root, 2, eL), lastR, static_cast<size_t>(eL));
        ZBLNG2IEEE(s.next, zbEntryAt(root, 2, eL));
        *replace = 0;
        *add = 0;
    } else {
        *replace = 1;
        *add = 1;
        std::memcpy(ZbReplEntry, lastL, static_cast<size_t>(eL));
        ZBLNG2IEEE(b, ZbReplEntry);
        if (!interior) {
            std::memcpy(ZbAddEntry, lastR, static_cast<size_t>(eL));
        } else if (ZBLASTLEAF(handle, lastR) != 0) {
            return -1;
        }
        ZBLNG2IEEE(s.next, ZbAddEntry);
    }

    // The right node (and after a root split the new root right after it)
    // goes to the file at once, from the work buffer in disk form.
    toDiskForm(right, eL);
    PosT at = zbBlockPos(s.next);
    if (at < 0 || zbBlockPos(static_cast<int64_t>(s.next) + (isRoot ? 1 : 0)) < 0 ||
        ZBLWRITE(s.handle, at, work.p, static_cast<LenT>(size)) != size) {
        ZbErr = 2603;
        return -1;
    }
    if (interior) ZBLNG2IEEE(rightCount, right);

    if (ZbSplitRight) {
        // The path follows the new entry into the right node; the left
        // node leaves the path and goes to the file.
        if (ZBWRITENODE(handle, c) != 0) {
            ZbErr = 2604;
            return -1;
        }
        c->block = s.next;
        c->pos = static_cast<int16_t>(t ? p : p - 1);
        std::memcpy(node, right, ZB_BLOCK);
        c->state = ZB_NODE_LOADED;
    } else {
        c->state |= ZB_NODE_MODIFIED;
    }

    if (isRoot) {
        NodeRef* last = s.lastNode != nullptr ? s.lastNode : c;
        zbpFree(last[1].buf);  // entries below lastNode hold nothing
        for (NodeRef* e = last; e >= s.path; --e) e[1] = e[0];
        s.lastNode = last + 1;
        s.path[0] = NodeRef{};
        ++s.next;
        s.root = s.next;
        s.curNode = &s.path[0];
        s.path[0].block = s.root;
        s.path[0].pos = static_cast<int16_t>(ZbSplitRight ? 2 : 1);
        if (s.deepNode < &s.path[ZB_PATH - 1]) ++s.deepNode;
        s.path[0].buf = static_cast<uint8_t*>(zbpAlloc(ZB_BLOCK));
        if (s.path[0].buf == nullptr) {
            ZbErr = 2605;
            return -1;
        }
        std::memcpy(s.path[0].buf, work.p + ZB_BLOCK, ZB_BLOCK);
        ZBLNG2IEEE(2, s.path[0].buf);
        s.path[0].state = ZB_NODE_LOADED;
    }
    ++s.next;
    return 0;
}

}  // namespace

int16_t ZBSCANNODE(int16_t handle, uint8_t** cursor, PosT record, const uint8_t* key, int16_t n,
                   uint8_t* outcome) {
    const FStruct& s = ZbFile[handle];
    for (int16_t i = 1; i <= n; ++i) {
        const uint8_t* k = *cursor + 8;
        int16_t cmp = s.numeric ? ZBNCMP(k, key) : ZBCCMP(k, key, s.keyLen);
        if (cmp == 2) {
            *outcome = OUT_BEFORE;
            return i;
        }
        if (cmp == 1) {
            PosT e = ZBIEEE2LNG(*cursor + 4);
            if (e > record || e == 0) {
                *outcome = OUT_BEFORE;
                return i;
            }
            if (e == record) {
                *outcome = OUT_EQUAL;
                return i;
            }
        }
        *cursor += s.entryLen;
    }
    *outcome = OUT_PAST_END;
    return static_cast<int16_t>(n + 1);
}

int16_t ZBPUTENTRY(uint8_t* entry, int32_t child, PosT record, const uint8_t* key, int keyLen) {
    ZBLNG2IEEE(child, entry);
    ZBLNG2IEEE(record, entry + 4);
    std::memmove(entry + 8, key, static_cast<size_t>(keyLen));
    return 0;
}

int16_t ZBLASTLEAF(int16_t handle, const uint8_t* entry) {
    FStruct& s = ZbFile[handle];
    const int32_t b = childOf(entry);
    if (s.curNode >= &s.path[ZB_PATH - 1]) {
        ZbErr = 2607;
        return -1;
    }
    NodeRef* deeper = s.curNode + 1;
    const uint8_t* node;
    if (deeper->block == b) {
        node = deeper->buf;
    } else {
        if (b < 1 || b >= s.next) {
            ZbErr = 3003;
            return -1;
        }
        PosT at = zbBlockPos(b);
        int32_t n = at < 0 ? -1 : ZBLREAD(s.handle, at, ZbNodeImage, ZB_BLOCK);
        if (n < 0) {
            ZbErr = 2606;
            return -1;
        }
        std::memset(ZbNodeImage + n, 0, static_cast<size_t>(ZB_BLOCK - n));
        if (ZBLOADNODE(handle, ZbNodeImage) != 0) return -1;
        node = ZbNodeImage;
    }
    const int32_t count = ZBIEEE2LNG(node);
    if (count < 1) {
        // Only the root may be empty, and it is nobody's child.
        ZbErr = 3003;
        return -1;
    }
    const uint8_t* last = node + 4 + (count - 1) * s.entryLen;
    s.curNode = deeper;
    int16_t rc = 0;
    if (childOf(last) == 0) {
        std::memcpy(ZbAddEntry, last, s.entryLen);
    } else {
        rc = ZBLASTLEAF(handle, last);
    }
    s.curNode = deeper - 1;
    return rc;
}

int16_t ZBINSNODE(int16_t handle, int32_t block, PosT record, const uint8_t* key, uint8_t* replace,
                  uint8_t* add) {
    FStruct& s = ZbFile[handle];
    NodeRef* c = s.curNode;
    const int eL = s.entryLen;

    // Locate.
    if (ZBGETNODE(handle, block) != 0) return -1;
    uint8_t* node = c->buf;
    const int n = ZBIEEE2LNG(node);
    const bool interior = n != 0 && zbIsInterior(node);
    uint8_t t = 1;
    uint8_t* cursor = node + 4;
    uint8_t o = 0;
    int p = ZBSCANNODE(handle, &cursor, record, key, static_cast<int16_t>(interior ? n - 1 : n), &o);
    c->pos = static_cast<int16_t>(p);
    if (o == OUT_EQUAL && !interior) return 0;

    int32_t child = 0;
    if (interior) {
        // Descend.
        if (c >= &s.path[ZB_PATH - 1]) {
            ZbErr = 2607;
            return -1;
        }
        // A child that is already on the way down (the root included) makes
        // the tree a cycle: only a damaged file has one, and descending into
        // it would hold one block twice in the path.
        const int32_t down = childOf(cursor);
        for (const NodeRef* e = s.path; e <= c; ++e) {
            if (e->block == down) {
                ZbErr = 3003;
                return -1;
            }
        }
        uint8_t subReplace = 0;
        uint8_t subAdd = 0;
        s.curNode = c + 1;
        int16_t rc = ZBINSNODE(handle, down, record, key, &subReplace, &subAdd);
        s.curNode = c;
        if (rc != 0) return -1;
        if (!subReplace) return 0;
        t = ZbSplitRight;
        if (o == OUT_PAST_END) o = OUT_BEFORE;
        std::memcpy(cursor, ZbReplEntry, static_cast<size_t>(eL));
        if (!subAdd) {
            c->state |= ZB_NODE_MODIFIED;
            return 0;
        }
        child = childOf(ZbAddEntry);
        record = ZBIEEE2LNG(ZbAddEntry + 4);
        key = ZbAddEntry + 8;
        cursor += eL;
        ++p;
        if (p > n) o = OUT_PAST_END;
    }

    // Insert.
    if (c > s.deepNode) s.deepNode = c;
    if (n < s.maxKeys) {
        if (o != OUT_PAST_END) ZBMEMCPY(cursor + eL, cursor, static_cast<LenT>((n - p + 1) * eL + 4));
        std::memset(cursor + 8 + s.keyLen, 0, static_cast<size_t>(eL - 8 - s.keyLen));
        ZBPUTENTRY(cursor, child, record, key, s.keyLen);
        if (o == OUT_PAST_END) {
            *replace = 1;
            std::memcpy(ZbReplEntry, cursor, static_cast<size_t>(eL));
            ZBLNG2IEEE(block, ZbReplEntry);
            std::memset(cursor + eL, 0, 4);
        } else {
            *replace = 0;
        }
        ZBLNG2IEEE(n + 1, node);
        if (t) c->pos = static_cast<int16_t>(p);
        c->state |= ZB_NODE_MODIFIED;
        return 0;
    }
    return splitNode(handle, c, block, n, p, t, interior, child, record, key, replace, add);
}

extern "C" int16_t ZBIPUTKEY(HdlNdx handle, const void* key, PosT record) {
    ZbErr = 0;
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = 2600;
        return -1;
    }
    if (record <= 0) {
        ZbErr = 2601;
        return -1;
    }
    FStruct& s = ZbFile[handle];
    ++s.putCount;  // an index walk on this slot finds its place again
    s.curNode = s.deepNode = &s.path[0];
    s.path[0].state &= static_cast<uint8_t>(~(ZB_NODE_RESET | ZB_NODE_0x40));
    ZbSplitRight = 0;
    uint8_t flags = 0;
    if (ZBINSNODE(handle, s.root, record, static_cast<const uint8_t*>(key), &flags, &flags) != 0) {
        ZBPUTNODE(handle);
        return -1;
    }
    return 0;
}
