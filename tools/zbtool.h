// zbtool.h - zbtool's view of the three files of a database, read from
// their bytes through the platform layer (lengths, headers, descriptors,
// index nodes: what the library's operations do not hand out), and the
// commands.
#ifndef ZBTOOL_ZBTOOL_H
#define ZBTOOL_ZBTOOL_H

#include <cstdint>
#include <string>
#include <vector>

#include "zbkit/zbkit.h"
#include "zbkit/zbplat.h"

// A file opened read-only for looking at; closed by its destructor.
struct RawFile {
    HdlT h = -1;
    int64_t len = -1;
    int error = 0;  // errno of a failed open
    bool open(const std::string& name);
    // Bytes at pos, at most n; fewer at the end of the file; -1 on failure.
    int32_t readAt(int64_t pos, void* buf, uint32_t n) const;
    ~RawFile();
};

struct FieldInfo {
    std::string name;
    char type = 0;
    int width = 0;
    int dec = 0;
    int imageOff = 0;   // place in the record image, from the descriptors
    int recordOff = 0;  // place in the caller's record, as the library packs it
};

struct TableInfo {
    std::string file;       // the .dbf name
    bool headerRead = false;  // the file holds the 32-byte header
    int64_t fileLen = 0;
    uint8_t version = 0, year = 0, month = 0, day = 0;
    int32_t recCount = 0;
    uint16_t hdrLen = 0, recLen = 0;
    bool extension = false;
    int32_t freeHead = 0, savedCount = 0;
    std::vector<FieldInfo> fields;  // the descriptors up to the terminator
    bool terminated = false;        // a 0x0D ended the descriptors
    int callerLen = 0;              // bytes of the caller's record
};

// Reads header and descriptors.  false when the file cannot be opened
// (error holds errno).
bool readTable(const std::string& file, TableInfo& t, int& error);

struct IndexInfo {
    std::string file;
    bool headerRead = false;
    int64_t fileLen = 0;
    int32_t root = 0, next = 0;
    int keyLen = 0, maxKeys = 0, entryLen = 0;
    bool numeric = false, unique = false;
    std::string expr;
    bool headerSound = false;  // values an insertion could work with
};
bool readIndexHeader(const std::string& file, IndexInfo& x, int& error);

// One pair of an index.
struct Pair {
    std::string key;
    int32_t rec;
};

// The tree read from the file from root: its pairs in walk order, the
// depth of its leaves, and one line per problem found in its structure.
struct TreeScan {
    std::vector<Pair> pairs;
    int depth = 0;
    std::vector<std::string> problems;
};
void scanTree(const IndexInfo& x, TreeScan& out);

// Compares two keys as the index does: 0 before, 1 equal, 2 after.
int16_t keyCompare(const IndexInfo& x, const std::string& a, const std::string& b);

// A printable form of a key: characters below 32 and above 126 as \xNN.
std::string showKey(const std::string& key);

int cmdInfo(const std::string& base);
int cmdDump(const std::string& base, bool csv);
int cmdFind(const std::string& base, const std::string& confSeq);
int cmdCheck(const std::string& base);

// One line on standard error: "zbtool: " and the text.
void complain(const std::string& text);

#endif
