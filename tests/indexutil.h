// indexutil.h - helpers of the index tests: keys, expected node blocks, and
// a walk over an index file that checks the tree's shape.
#ifndef ZBKIT_INDEXUTIL_H
#define ZBKIT_INDEXUTIL_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

// Key of n as eight decimal digits with leading zeros.
inline std::string key8(int n) {
    char k[16];
    std::snprintf(k, sizeof k, "%08d", n);
    return std::string(k, 8);
}

struct Entry {
    int32_t child;
    int32_t record;
    std::string key;
};

// The 512 bytes of a node as the library writes it: the count (entries
// less one for an interior node), the entries with their zero byte, and
// zeros after them.
inline Bytes nodeBlock(const std::vector<Entry>& entries, int keyLen, bool interior) {
    Bytes b(ZB_BLOCK, 0);
    uint32_t count = static_cast<uint32_t>(entries.size()) - (interior ? 1 : 0);
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    size_t off = 4;
    for (const Entry& e : entries) {
        for (int i = 0; i < 4; ++i) {
            b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(e.child) >> (8 * i));
            b[off + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(e.record) >> (8 * i));
        }
        std::memcpy(&b[off + 8], e.key.data(), static_cast<size_t>(keyLen));
        off += static_cast<size_t>(keyLen) + 9;
    }
    return b;
}

// A leaf holding the pairs (key8(n), n) for the given n.
inline Bytes leafOf(const std::vector<int>& ns) {
    std::vector<Entry> es;
    for (int n : ns) es.push_back({0, n, key8(n)});
    return nodeBlock(es, 8, false);
}

inline std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

inline Bytes blockOf(const Bytes& file, int32_t block) {
    size_t at = static_cast<size_t>(block) * ZB_BLOCK;
    if (file.size() < at + ZB_BLOCK) return {};
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(at + ZB_BLOCK));
}

// Creates an index and opens it.
inline HdlNdx newIndex(const char* name, uint8_t keyLen = 8, char type = 'C') {
    if (ZBICREATE(name, keyLen, type, 0, "KEY") != 0) return -1;
    return ZBIOPEN(name);
}

inline void putKeys(HdlNdx h, const std::vector<int>& ns) {
    for (int n : ns) ASSERT_EQ(ZBIPUTKEY(h, key8(n).data(), n), 0) << n;
}

// In-memory count of the node held by a path entry.
inline int32_t pathCount(const NodeRef& e) { return e.buf ? le32(Bytes(e.buf, e.buf + 4), 0) : -1; }

// The pairs of an index file in tree order, read by walking the tree from
// its root; the walk checks the tree's shape and reports what is wrong.
struct Walk {
    std::vector<std::pair<std::string, int32_t>> pairs;
    std::vector<std::string> faults;
    int leafDepth = -1;
};

inline void walkNode(const Bytes& file, int32_t block, int depth, int keyLen, int entryLen,
                     int maxKeys, Walk& w, std::pair<std::string, int32_t>* greatest) {
    Bytes b = blockOf(file, block);
    if (b.empty() || depth > 32) {
        w.faults.push_back("block " + std::to_string(block) + " missing or too deep");
        return;
    }
    int32_t count = le32(b, 0);
    bool interior = le32(b, 4) != 0;
    int entries = interior ? count + 1 : count;
    if (count < (interior ? 1 : 0) || entries > maxKeys) {
        w.faults.push_back("block " + std::to_string(block) + " count " + std::to_string(count));
        return;
    }
    auto entryAt = [&](int i) { return static_cast<size_t>(4 + i * entryLen); };
    if (!interior) {
        if (w.leafDepth < 0) w.leafDepth = depth;
        if (w.leafDepth != depth) w.faults.push_back("leaf " + std::to_string(block) + " at another depth");
        for (int i = 0; i < count; ++i) {
            size_t at = entryAt(i);
            if (le32(b, at) != 0) w.faults.push_back("leaf entry with a child");
            w.pairs.emplace_back(std::string(reinterpret_cast<const char*>(&b[at + 8]), static_cast<size_t>(keyLen)),
                                 le32(b, at + 4));
        }
        if (count > 0 && greatest) *greatest = w.pairs.back();
        return;
    }
    for (int i = 0; i < entries; ++i) {
        size_t at = entryAt(i);
        std::pair<std::string, int32_t> g;
        size_t before = w.pairs.size();
        walkNode(file, le32(b, at), depth + 1, keyLen, entryLen, maxKeys, w, &g);
        if (w.pairs.size() == before) w.faults.push_back("empty subtree under " + std::to_string(block));
        if (i < count) {
            std::pair<std::string, int32_t> mine(
                std::string(reinterpret_cast<const char*>(&b[at + 8]), static_cast<size_t>(keyLen)), le32(b, at + 4));
            if (mine != g) w.faults.push_back("interior key of block " + std::to_string(block) + " is not its subtree's greatest pair");
        }
        if (greatest) *greatest = g;
    }
}

inline Walk walkIndex(const Bytes& file) {
    Walk w;
    if (file.size() < ZB_BLOCK) {
        w.faults.push_back("no header");
        return w;
    }
    int keyLen = file[12];
    int entryLen = file[18];
    int maxKeys = file[14];
    if (static_cast<int64_t>(file.size()) != static_cast<int64_t>(le32(file, 4)) * ZB_BLOCK)
        w.faults.push_back("file length is not next x 512");
    walkNode(file, le32(file, 0), 0, keyLen, entryLen, maxKeys, w, nullptr);
    return w;
}

#endif
