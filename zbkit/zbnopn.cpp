// zbnopn.cpp - index open, flush and close.
#include <array>
#include <cstring>

#include "zbint.h"

namespace {

// True when the header values taken into the slot describe an index that
// the insertion can work on.
bool validHeader(const FStruct& s) {
    if (s.root < 1 || s.root >= s.next) return false;
    if (s.keyLen < 1 || s.keyLen > 100) return false;
    if (s.entryLen != s.keyLen + 9) return false;
    if (s.maxKeys != 504 / s.entryLen) return false;
    // Numeric keys are compared as 8-byte doubles.
    if (s.numeric && s.keyLen != 8) return false;
    return true;
}

}  // namespace

extern "C" HdlNdx ZBIOPEN(const char* name) {
    int16_t slot = ZBGETFSTRUCT();
    if (slot < 0) {
        ZbErr = 2500;
        return -1;
    }
    const char* fixed = ZBLFIXF(name, "ndx");
    HdlT h = ZBLOPEN(fixed);
    if (h < 0) {
        ZbErr = 2501;
        return -1;
    }
    FStruct& s = ZbFile[slot];
    s.handle = h;
    s.kind = ZB_INDEX;
    s.changed = 0;

    std::array<uint8_t, ZB_BLOCK> header{};
    if (ZBLREAD(h, 0, header.data(), ZB_BLOCK) < 0) {
        ZBLCLOSE(h);
        ZBPUTFSTRUCT(slot);
        ZbErr = 2502;
        return -1;
    }
    std::memcpy(s.name, fixed, std::strlen(fixed) + 1);
    s.rootOpen = s.root = ZBIEEE2LNG(&header[0]);
    s.nextOpen = s.next = ZBIEEE2LNG(&header[4]);
    s.numeric = header[16] != 0 ? 1 : 0;
    s.keyLen = header[12];
    s.maxKeys = header[14];
    s.entryLen = header[18];
    s.unique = header[23] == 0 ? 1 : 0;
    size_t exprLen = strnlen(reinterpret_cast<const char*>(&header[24]), 128);
    std::memcpy(s.expr, &header[24], exprLen);
    s.expr[exprLen] = '\0';
    if (!validHeader(s)) {
        ZBLCLOSE(h);
        ZBPUTFSTRUCT(slot);
        ZbErr = 2510;
        return -1;
    }

    for (NodeRef& e : s.path) {
        zbpFree(e.buf);
        e = NodeRef{};
    }
    s.curNode = s.deepNode = &s.path[0];
    s.lastNode = nullptr;
    s.path[0].state = ZB_NODE_RESET;
    return slot;
}

namespace {

// Writes back every modified path entry, deepest first; -1 at the first
// write that fails, leaving that entry and those above it as they were.
int16_t flushPath(int16_t handle) {
    FStruct& s = ZbFile[handle];
    if (s.lastNode == nullptr) return 0;
    for (NodeRef* e = s.lastNode; e >= s.path; --e) {
        if ((e->state & ZB_NODE_MODIFIED) != 0 && ZBWRITENODE(handle, e) != 0) return -1;
        e->state = static_cast<uint8_t>((e->state & (ZB_NODE_RESET | ZB_NODE_0x40)) | ZB_NODE_LOADED);
    }
    return 0;
}

}  // namespace

extern "C" int16_t ZBIFLUSH(HdlNdx handle) {
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = 2508;
        return -1;
    }
    if (flushPath(handle) != 0) {
        ZbErr = 2509;
        return -1;
    }
    return 0;
}

extern "C" int16_t ZBICLOSE(HdlNdx handle) {
    if (!zbIsKind(handle, ZB_INDEX)) {
        ZbErr = 2503;
        return -1;
    }
    FStruct& s = ZbFile[handle];
    // A failed flush or header transfer (2504 to 2506) keeps the index
    // open with everything not yet written, so that the close can be
    // called again: giving up there would leave a file whose nodes and
    // header disagree.
    if (flushPath(handle) != 0) {
        ZbErr = 2504;
        return -1;
    }
    if (s.root != s.rootOpen || s.next != s.nextOpen) {
        std::array<uint8_t, ZB_BLOCK> header{};
        if (ZBLREAD(s.handle, 0, header.data(), ZB_BLOCK) < 0) {
            ZbErr = 2505;
            return -1;
        }
        ZBLNG2IEEE(s.root, &header[0]);
        ZBLNG2IEEE(s.next, &header[4]);
        // A short write (a full disk) leaves a header that is not the one
        // meant, so it fails like a write that fails outright.
        if (ZBLWRITE(s.handle, 0, header.data(), ZB_BLOCK) != ZB_BLOCK) {
            ZbErr = 2506;
            return -1;
        }
    }
    zbEmptyPath(s);
    if (ZBLCLOSE(s.handle) != 0) {
        ZBPUTFSTRUCT(handle);
        ZbErr = 2507;
        return -1;
    }
    ZBPUTFSTRUCT(handle);
    return 0;
}
