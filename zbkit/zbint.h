// zbint.h - zbkit's internal interface: the open-file table, the slot
// record and the operations that only the library (and its tests) call.
#ifndef ZBKIT_ZBINT_H
#define ZBKIT_ZBINT_H

#include <cstdint>

#include "zbkit.h"
#include "zbplat.h"

constexpr int ZB_SLOTS = 15;        // slot 0 is never handed out
constexpr int ZB_PATH = 32;         // node path entries per index
constexpr int ZB_BLOCK = 512;       // memo and index block size
constexpr int ZB_ENTRY_MAX = 120;   // longest index entry image (109 used)

// Slot kinds.
constexpr int16_t ZB_FREE = 0;
constexpr int16_t ZB_TABLE = 1;
constexpr int16_t ZB_MEMO = 2;
constexpr int16_t ZB_INDEX = 3;

// One entry of an index slot's node path.
struct NodeRef {
    int32_t block;     // node held, 0 = none
    uint8_t state;     // 0x1E modified, 0x01 loaded, 0x80 reset mark
    int16_t pos;       // 1-based position of the entry last descended
    uint8_t* buf;      // 512-byte in-memory image, or null
};

constexpr uint8_t ZB_NODE_MODIFIED = 0x1E;
constexpr uint8_t ZB_NODE_LOADED = 0x01;
constexpr uint8_t ZB_NODE_RESET = 0x80;
constexpr uint8_t ZB_NODE_0x40 = 0x40;

// ---- Index search and walk (zbnget.cpp) --------------------------------
// One level of an index walk: a copy of the node at that depth (in its
// in-memory form, the last child entry of an interior node counted) and the
// 1-based entry the walk stands on.  The copy is the walk's own, so the
// insertion's node path is never touched by a walk.
struct WalkRef {
    int32_t block;     // node held, 0 = none
    int16_t count;     // entries in the image (in-memory form)
    int16_t pos;       // 1-based entry the walk stands on
    uint8_t* buf;      // 512-byte image owned by the walk, or null
};

// Walk states.
constexpr uint8_t ZB_WALK_NONE = 0;   // no position since the open
constexpr uint8_t ZB_WALK_ON = 1;     // on a pair (the one returned last)
constexpr uint8_t ZB_WALK_END = 2;    // past the last pair
// ---- end of index search and walk ---------------------------------------

// One slot of the open-file table.
struct FStruct {
    // common part
    int16_t kind;
    uint8_t changed;
    char name[64];
    HdlT handle;
    // table part
    uint16_t hdrLen;
    uint16_t recLen;
    uint8_t updMonth, updDay, updYear;
    int16_t fieldCount;
    int32_t recCount;
    int32_t curRec;
    int32_t freeHead;
    int32_t savedCount;
    uint8_t* recBuf;     // recLen + 1 bytes
    TvarT* fields;       // fieldCount entries
    FieldDict* dict;
    uint8_t deleted;
    uint8_t hasMemo;
    int16_t memoSlot;
    // memo part
    int32_t memoNextOpen;
    int32_t memoNext;
    // index part
    int32_t rootOpen, root;
    int32_t nextOpen, next;
    uint8_t numeric;
    uint8_t keyLen;
    uint8_t entryLen;
    uint8_t maxKeys;
    uint8_t unique;
    char expr[129];
    NodeRef path[ZB_PATH];
    NodeRef* curNode;
    NodeRef* deepNode;
    NodeRef* lastNode;
    // ---- index search and walk (zbnget.cpp) ----
    uint32_t putCount;        // bumped by every ZBIPUTKEY on this slot
    uint32_t walkCount;       // putCount when the walk's levels were read
    uint8_t walkState;        // ZB_WALK_NONE, ZB_WALK_ON or ZB_WALK_END
    uint8_t walkFromStart;    // 1: the bound is "before every pair"
    int16_t walkDepth;        // levels in use; the leaf is walk[walkDepth - 1]
    int32_t walkRec;          // bound: the walk goes on after (walkKey, walkRec)
    uint8_t walkKey[ZB_ENTRY_MAX];
    WalkRef walk[ZB_PATH];
    // ---- end of index search and walk ----
    // last field
    int16_t extMark;
};

extern FStruct ZbFile[ZB_SLOTS];

// True when h names a slot in use by the given kind (handles outside 1..14
// never do).
inline bool zbIsKind(int h, int16_t kind) {
    return h >= 1 && h < ZB_SLOTS && ZbFile[h].kind == kind;
}

// Slot search and release.
int16_t ZBGETFSTRUCT();
int16_t ZBPUTFSTRUCT(int16_t handle);

// Field dictionary bucket of an (upper-cased) name: 0..126.
int16_t ZBDICHASH(const char* name);

// Field conversion between the record image and a caller's record.
int16_t ZBREC2BUF(int16_t handle, const void* record);
int16_t ZBBUF2REC(int16_t handle, void* record);
int16_t ZBPADCPY(void* destination, const char* source, uint16_t n);
int16_t ZBFLDCPY(void* destination, const void* source, uint16_t n);
// Size of a field's member in the caller's record; 0 for types that have none.
int zbMemberSize(const TvarT& f);

// ---- Indexes: node path cache and key insertion ----------------------
// A node image is 512 bytes: a 4-byte count, then entries of entryLen bytes
// (child block, record number, key, a zero byte).  In memory the count of
// an interior node includes its last child entry; on disk it does not.

// Byte position of block b (b x 512), or -1 when b is negative or the
// position does not fit a 32-bit signed position.
inline PosT zbBlockPos(int64_t block) {
    if (block < 0 || block > INT32_MAX / ZB_BLOCK) return -1;
    return static_cast<PosT>(block * ZB_BLOCK);
}

// The node image's entry at 1-based position i.
inline uint8_t* zbEntryAt(uint8_t* node, int i, int entryLen) { return node + 4 + (i - 1) * entryLen; }

// Loads block into the path entry curNode (nothing when it holds it
// already), writing a modified node held there back first.  0, or -1 with
// 3000 (write-back), 3001 (no memory), 3002 (read) or 3003 (the block is
// outside 1..next-1 or the node read is damaged).
int16_t ZBGETNODE(int16_t handle, int32_t block);
// Empties the whole path without writing anything.  Always 0.
int16_t ZBPUTNODE(int16_t handle);
// Empties every path entry from lastNode up to path[0], releasing their
// buffers; writes nothing.
void zbEmptyPath(FStruct& s);
// The double that a numeric key's 8 little-endian bytes hold.
double zbKeyValue(const void* key);
// Writes the node image of path entry e to its block in disk form (count
// lowered for an interior node, unused bytes zero); the image keeps its
// in-memory count.  0, or -1 (failed or short write; no code of its own
// beyond the file primitive's).
int16_t ZBWRITENODE(int16_t handle, NodeRef* e);
// Checks a node image in disk form read from the file and converts it to
// its in-memory form.  0, or -1 with 3003 when the count is above maxKeys
// (an interior node's counting its last child entry), a child block of an
// interior node lies outside 1..next-1, or a leaf entry has a nonzero child.
int16_t ZBLOADNODE(int16_t handle, uint8_t* node);
// True when the image is an interior node (first entry's child nonzero).
inline bool zbIsInterior(const uint8_t* node) {
    return node[4] != 0 || node[5] != 0 || node[6] != 0 || node[7] != 0;
}

// Key insertion, one level at a time.  The module state below carries the
// entries passed upward and is meaningful during one ZBIPUTKEY only.
extern uint8_t ZbSplitRight;
extern uint8_t ZbReplEntry[ZB_ENTRY_MAX];
extern uint8_t ZbAddEntry[ZB_ENTRY_MAX];
extern uint8_t ZbNodeImage[ZB_BLOCK];
int16_t ZBINSNODE(int16_t handle, int32_t block, PosT record, const uint8_t* key, uint8_t* replace,
                  uint8_t* add);
int16_t ZBSCANNODE(int16_t handle, uint8_t** cursor, PosT record, const uint8_t* key, int16_t n,
                   uint8_t* outcome);
int16_t ZBPUTENTRY(uint8_t* entry, int32_t child, PosT record, const uint8_t* key, int keyLen);
int16_t ZBLASTLEAF(int16_t handle, const uint8_t* entry);
// ---- end of indexes ----------------------------------------------------

// ---- Index search and walk (zbnget.cpp) ----
// Gives back the walk's node buffers and forgets its position; the slot
// release calls it, so that every way an index slot is given back (a
// failed close included) frees them.
void ZBIWALKFREE(FStruct& slot);
// ---- end of index search and walk ----

// Byte position of 32-bit-signed file arithmetic: base + (n - 1) * len, or
// -1 when the result does not fit a non-negative 32-bit position.
inline PosT zbPosOf(int64_t base, int64_t n, int64_t len) {
    int64_t p = base + (n - 1) * len;
    return (p < 0 || p > INT32_MAX) ? -1 : static_cast<PosT>(p);
}

#endif
