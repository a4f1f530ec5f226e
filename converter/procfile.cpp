// procfile.cpp - PROCFILE: one news file becomes one memo text, one record
// and one index key of NEWSTEXT, in this order, so that no key ever names
// a record that is not on disk.
#include <cstring>

#include "newsconv.h"

void PROCFILE(const FinT* Block) {
    const char* name = ZBFINDNAME(Block);
    NewsBody body{};
    const char* why = "";
    if (NEWSLOAD(name, &body, &why) != 0) {
        // Skipped: the run goes on with the next file, and ends with status 1.
        static const char prefix[] = "Cannot read news file ";
        size_t n = sizeof prefix - 1 + std::strlen(name) + 2 + std::strlen(why) + 1;
        char* line = static_cast<char*>(zbpAlloc(n));
        if (line) {
            std::memcpy(line, prefix, sizeof prefix - 1);
            std::strcpy(line + sizeof prefix - 1, name);
            std::strcat(line, ": ");
            std::strcat(line, why);
            NOTE(line);
            zbpFree(line);
        } else {
            NOTE("Cannot read news file (name too long to report): out of memory");
        }
        RunStatus = 1;
        return;
    }

    PosT rec = ZBDNEWREC(ntdf);
    if (rec == -1) {
        NEWSFREE(&body);
        DIE("Error writing news file");
    }
    Taken = rec;
    // A file without a body line stores block 0: the memo write leaves the
    // number alone for an empty text, so it must not keep the last file's.
    PosT block = 0;
    if (ZBDMEMOWRITE(ntdf, &block, body.text) == -1) {
        NEWSFREE(&body);
        DIE("Error writing News memo");
    }
    NEWSFREE(&body);
    NewsRec.Memo = block;
    // The record before the key: no key ever names a record not on disk.
    if (ZBDWRITE(ntdf, rec, &NewsRec) == -1) DIE("Error writing news file");
    if (ZBIPUTKEY(ntnf, txtkey, rec) == -1) {
        KeepNdx = ntnf > 0 ? 1 : 0;
        DIE("Adding news index");
    }
    Taken = 0;
}
