// zbtfile.cpp - zbtool's reading of table headers, index headers and
// index trees straight from the files, for what the library's operations
// do not hand out (lengths, header values, the nodes of a damaged tree).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "zbtool.h"

// Reads table headers, index headers and index trees as plain bytes, checking ranges before it
// relies on them, so that damaged files can still be described. readTable and readIndexHeader open
// a RawFile for the length of the call and return false only when that fails; a file too short for
// its header gives true with headerRead left false, so callers must test that flag. scanTree opens
// the index again by the name in IndexInfo and walks it from the root. It takes the lengths and
// limits from the header as they are, so headerSound must be true before it is called.
bool RawFile::open(const std::string& name) {
    errno = 0;
    h = zbpOpenRead(name.c_str());
    if (h < 0) {
        error = errno;
        return false;
    }
    ZbpStat st{};
    // Opening is not enough: only a regular file is accepted, and a directory is reported as
    // EISDIR.
    if (zbpStat(name.c_str(), &st) != 0 || !st.isRegular) {
        error = st.isDir ? EISDIR : errno;
        zbpClose(h);
        // Marks the object as closed, so that readAt refuses to work and the destructor does not
        // close the handle a second time.
        h = -1;
        return false;
    }
    len = st.size;
    return true;
}

// Returns the number of bytes read, which is below n when the file ends first, or -1 on an error.
// Callers that need a full block compare the result with n.
int32_t RawFile::readAt(int64_t pos, void* buf, uint32_t n) const {
    if (h < 0 || pos < 0) return -1;
    // Seeks on every call, so calls may come in any order and do not depend on where the last one
    // stopped.
    if (zbpSeek(h, pos, 0) != pos) return -1;
    uint32_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    // A read may deliver less than was asked for, so it is repeated until n bytes are there; only
    // 0 means the end of the file.
    while (done < n) {
        int32_t got = zbpRead(h, p + done, n - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

RawFile::~RawFile() {
    if (h >= 0) zbpClose(h);
}

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool readTable(const std::string& file, TableInfo& t, int& error) {
    t = TableInfo{};
    t.file = file;
    RawFile f;
    if (!f.open(file)) {
        error = f.error;
        return false;
    }
    t.fileLen = f.len;
    uint8_t hdr[32];
    if (f.readAt(0, hdr, 32) != 32) return true;
    t.headerRead = true;
    t.version = hdr[0];
    t.year = hdr[1];
    t.month = hdr[2];
    t.day = hdr[3];
    t.recCount = ZBIEEE2LNG(hdr + 4);
    t.hdrLen = le16(hdr + 8);
    t.recLen = le16(hdr + 10);
    // freeHead and savedCount are filled below whether or not this holds, so users of them must
    // test extension first.
    t.extension = hdr[16] == 'Z' && hdr[17] == 'B' && le16(hdr + 12) != 255;
    t.freeHead = ZBIEEE2LNG(hdr + 18);
    t.savedCount = ZBIEEE2LNG(hdr + 22);
    // Descriptors until the terminator, the end of the file, or 128 fields.
    int imageOff = 1, recordOff = 0;
    for (int k = 0; k <= 128; ++k) {
        uint8_t d[32];
        int32_t got = f.readAt(32 * (k + 1), d, 32);
        // One byte is enough here, because the terminator may be the last byte of the file and the
        // read then returns fewer than 32.
        if (got >= 1 && d[0] == 0x0D) {
            t.terminated = true;
            break;
        }
        // The pass with k = 128 only looks for the terminator after a full set of 128 fields; a
        // further descriptor is not stored.
        if (got != 32 || k == 128) break;
        FieldInfo fi;
        fi.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        fi.type = static_cast<char>(d[11]);
        fi.width = d[16];
        fi.dec = d[17];
        fi.imageOff = imageOff;
        fi.recordOff = recordOff;
        imageOff += fi.width;
        switch (fi.type) {
            case 'C': recordOff += fi.width + 1; break;
            case 'D': case 'M': recordOff += 4; break;
            case 'L': recordOff += 1; break;
            case 'N': recordOff += 8; break;
            default: break;  // the library's conversion does not move past it
        }
        t.fields.push_back(fi);
    }
    t.callerLen = recordOff;
    return true;
}

bool readIndexHeader(const std::string& file, IndexInfo& x, int& error) {
    x = IndexInfo{};
    x.file = file;
    RawFile f;
    if (!f.open(file)) {
        error = f.error;
        return false;
    }
    x.fileLen = f.len;
    uint8_t h[512];
    if (f.readAt(0, h, 512) != 512) return true;
    x.headerRead = true;
    x.root = ZBIEEE2LNG(h);
    x.next = ZBIEEE2LNG(h + 4);
    x.keyLen = h[12];
    x.maxKeys = h[14];
    x.numeric = h[16] != 0;
    x.entryLen = h[18];
    x.unique = h[23] == 0;
    x.expr.assign(reinterpret_cast<const char*>(h + 24), strnlen(reinterpret_cast<const char*>(h + 24), 129));
    // These relations keep scanTree inside its 512-byte buffer. A key length of 8 needs entries of
    // 17 bytes and 504 / 17 = 29 keys, and 4 + 29 * 17 = 497 fits. The entry length is compared
    // first, so the division cannot be by 0.
    x.headerSound = x.keyLen >= 1 && x.keyLen <= 100 && x.entryLen == x.keyLen + 9 &&
                    x.maxKeys == 504 / x.entryLen && x.root >= 1 && x.root < x.next &&
                    (!x.numeric || x.keyLen == 8);
    return true;
}

// As used in this code, 0 means that a sorts before b and 1 that they are equal. Both strings must
// hold the full key length.
int16_t keyCompare(const IndexInfo& x, const std::string& a, const std::string& b) {
    if (x.numeric) return ZBNCMP(a.data(), b.data());
    return ZBCCMP(a.data(), b.data(), static_cast<LenT>(x.keyLen));
}

// Writes the backslash itself as \x5C too, so the output is unambiguous, and control characters
// cannot break a report line: a tab shows as \x09.
std::string showKey(const std::string& key) {
    std::string out;
    for (unsigned char c : key) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

namespace {

constexpr int MaxDepth = 32;
constexpr size_t MaxProblems = 200;

// State shared by the whole recursive walk. x and out are references and must outlive it; prev
// runs on from leaf to leaf, so the order is also checked across block boundaries.
struct Scan {
    const IndexInfo& x;
    RawFile f;
    TreeScan& out;
    std::set<int32_t> seen;
    std::set<int> leafDepths;
    bool havePrev = false;
    Pair prev;

    void problem(const std::string& s) {
        // After 200 entries a single closing line is added. The size is then 201, neither
        // condition holds, and later problems are dropped.
        if (out.problems.size() < MaxProblems) out.problems.push_back(s);
        else if (out.problems.size() == MaxProblems) out.problems.push_back("more problems not listed");
    }
    std::string pairText(const Pair& p) const {
        return "(\"" + showKey(p.key) + "\", " + std::to_string(p.rec) + ")";
    }
    // Pair order of the index: key, then record number.
    bool ascending(const Pair& a, const Pair& b) const {
        int16_t c = keyCompare(x, a.key, b.key);
        return c == 0 || (c == 1 && a.rec < b.rec);
    }
    // Visits block at depth d; *last receives the greatest pair of its
    // subtree (false when it has none).  Returns false when the node could
    // not be used.
    bool visit(int32_t block, int d, Pair* last, bool* hasLast) {
        *hasLast = false;
        std::string where = "block " + std::to_string(block);
        if (d >= MaxDepth) {
            problem(where + ": the tree is deeper than 32 levels");
            return false;
        }
        // Each block is read at most once, so the walk ends even when child numbers form a cycle.
        if (!seen.insert(block).second) {
            problem(where + ": reached a second time (a cycle, or two parents)");
            return false;
        }
        uint8_t n[512];
        int32_t got = f.readAt(static_cast<int64_t>(block) * 512, n, 512);
        if (got != 512) {
            problem(where + ": lies beyond the end of the file");
            return false;
        }
        // These four bytes are the child number of the first entry; it is 0 in a leaf.
        bool interior = ZBIEEE2LNG(n + 4) != 0;
        int count = n[0];
        if (!interior) {
            // Must come before the loop, since the count byte can be as high as 255 and the
            // entries would then run past the buffer.
            if (count > x.maxKeys) {
                problem(where + ": leaf holds " + std::to_string(count) + " keys, more than " +
                        std::to_string(x.maxKeys));
                return false;
            }
            leafDepths.insert(d);
            for (int i = 1; i <= count; ++i) {
                // An entry holds the child number, the record number at 4 and the key at 8. With
                // entries of 17 bytes the second one starts at 4 + 17 = 21.
                const uint8_t* e = n + 4 + (i - 1) * x.entryLen;
                Pair p{std::string(reinterpret_cast<const char*>(e + 8), static_cast<size_t>(x.keyLen)),
                       ZBIEEE2LNG(e + 4)};
                if (havePrev && !ascending(prev, p))
                    problem(where + ": pair " + pairText(p) + " does not come after " + pairText(prev));
                prev = p;
                havePrev = true;
                out.pairs.push_back(p);
                *last = p;
                *hasLast = true;
            }
            return true;
        }
        // An interior node has one more child than keys, so its keys stop one short of maxKeys and
        // the extra entry still fits.
        if (count < 1 || count > x.maxKeys - 1) {
            problem(where + ": interior node holds " + std::to_string(count) + " keys, outside 1.." +
                    std::to_string(x.maxKeys - 1));
            return false;
        }
        if (d + 1 > out.depth) out.depth = d + 1;
        for (int i = 1; i <= count + 1; ++i) {
            const uint8_t* e = n + 4 + (i - 1) * x.entryLen;
            int32_t child = ZBIEEE2LNG(e);
            if (child < 1 || child >= x.next) {
                problem(where + ": entry " + std::to_string(i) + " names child block " + std::to_string(child) +
                        ", outside 1.." + std::to_string(x.next - 1));
                // Goes on with the next child, so one bad number does not hide the rest of the
                // tree.
                continue;
            }
            Pair sub;
            bool subHas = false;
            if (!visit(child, d + 1, &sub, &subHas)) continue;
            if (i <= count) {
                Pair mine{std::string(reinterpret_cast<const char*>(e + 8), static_cast<size_t>(x.keyLen)),
                          ZBIEEE2LNG(e + 4)};
                // A key in an interior node must repeat the greatest pair of the child beside it,
                // record number included. The last entry has only a child and is not compared.
                if (!subHas || keyCompare(x, mine.key, sub.key) != 1 || mine.rec != sub.rec)
                    problem(where + ": entry " + std::to_string(i) + " carries " + pairText(mine) +
                            ", not the greatest pair of block " + std::to_string(child) +
                            (subHas ? " " + pairText(sub) : std::string(" (none)")));
            }
            // Overwritten by each later child that has pairs, so the caller gets the pair from the
            // rightmost one.
            if (subHas) {
                *last = sub;
                *hasLast = true;
            }
        }
        return true;
    }
};

}  // namespace

void scanTree(const IndexInfo& x, TreeScan& out) {
    out = TreeScan{};
    // The values follow the order in which Scan declares its fields; a field added there in the
    // middle must be added here too.
    Scan s{x, RawFile{}, out, {}, {}, false, {}};
    if (!s.f.open(x.file)) {
        out.problems.push_back("cannot be read");
        return;
    }
    Pair last;
    bool has = false;
    s.visit(x.root, 0, &last, &has);
    if (s.leafDepths.size() > 1) {
        std::string depths;
        for (int d : s.leafDepths) depths += (depths.empty() ? "" : ", ") + std::to_string(d + 1);
        out.problems.push_back("leaves lie at different depths: " + depths);
    }
    // Levels are counted from 1 down to the deepest leaf. When no leaf was reached, the depth that
    // visit noted from interior nodes stays.
    out.depth = s.leafDepths.empty() ? out.depth : *s.leafDepths.rbegin() + 1;
}
