// reindex.cpp - newsconv --reindex, and the check of the table's schema
// that comes before it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "newsconv.h"
#include "reindex.h"

bool NEWSSCHEMA(const char* name) {
    const char* file = ZBLFIXF(name, "dbf");
    HdlT h = zbpOpenRead(file);
    if (h < 0) return false;
    // Header, seven descriptors and the terminator.
    unsigned char hdr[32 * 8 + 1];
    int32_t got = zbpRead(h, hdr, sizeof hdr);
    zbpClose(h);
    if (got != static_cast<int32_t>(sizeof hdr)) return false;
    if ((hdr[8] | (hdr[9] << 8)) != static_cast<int>(sizeof hdr)) return false;
    if (hdr[sizeof hdr - 1] != 0x0D) return false;
    for (int i = 0; i < 7; ++i) {
        const unsigned char* d = hdr + 32 * (i + 1);
        char fname[11];
        std::memcpy(fname, d, 10);
        fname[10] = '\0';
        if (strcasecmp(fname, TextDef[i].fnam) != 0) return false;
        if (d[11] != TextDef[i].ftyp || d[16] != TextDef[i].flen) return false;
    }
    return true;
}

namespace {

const char* const TempBase = "NEWSTEXT-reindex";

// Reports a failure of the rebuild (the message, and the library's code
// when withCode is set) as the converter reports its fatal errors, closes
// what is open and takes the new index away.
int failed(const char* message, HdlDbf table, HdlNdx index, bool withCode = true) {
    char line[160];
    if (withCode)
        std::snprintf(line, sizeof line, "%s ZBase Error %d", message, static_cast<int>(ZbErr));
    else
        std::snprintf(line, sizeof line, "%s", message);
    NOTE(line);
    if (index > 0) ZBICLOSE(index);
    if (table > 0) ZBDCLOSE(table);
    char temp[64];
    std::snprintf(temp, sizeof temp, "%s", ZBLFIXF(TempBase, "ndx"));
    ZBLERASE(temp);
    return 1;
}

}  // namespace

int REINDEX() {
    HdlDbf table = ZBDOPEN("NEWSTEXT");
    if (table == -1) return failed("Conference database open failure", -1, -1);
    if (!NEWSSCHEMA("NEWSTEXT"))
        return failed("Cannot reindex: NEWSTEXT.dbf does not have the fields of the news table", table, -1, false);
    if (ZBICREATE(TempBase, 8, 'C', 0, "Conf_Seq") == -1)
        return failed("Conference index create failure", table, -1);
    HdlNdx index = ZBIOPEN(TempBase);
    if (index == -1) return failed("Conference index open failure", table, -1);

    _NewsRec rec;
    for (PosT n = 1;; ++n) {
        int16_t deleted = ZBDREAD(table, n, &rec);
        if (deleted == -1) {
            if (ZbErr == 801) break;  // past the last record
            return failed("Error reading news file", table, index);
        }
        if (deleted) continue;  // deleted records, those on the free list among them, get no key
        char key[11];
        NEWSKEY(rec.ConfNr, rec.SeqNr, key);
        if (ZBIPUTKEY(index, key, n) == -1) return failed("Adding news index", table, index);
    }
    if (ZBICLOSE(index) == -1) return failed("Conference index close failure", table, -1);
    ZBDCLOSE(table);

    char temp[64];
    std::snprintf(temp, sizeof temp, "%s", ZBLFIXF(TempBase, "ndx"));
    char final[64];
    std::snprintf(final, sizeof final, "%s", ZBLFIXF("NEWSTEXT", "ndx"));
    if (ZBLRENAME(temp, final) != 0) {
        char line[200];
        std::snprintf(line, sizeof line, "Cannot replace %s with the rebuilt index: %s", final,
                      errno ? std::strerror(errno) : "rename failed");
        NOTE(line);
        ZBLERASE(temp);
        return 1;
    }
    return 0;
}
