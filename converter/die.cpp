// die.cpp - DIE, the converter's fatal error report, and NOTE, the report
// of a news file that is skipped.  Both put their line on standard output
// first and then at the end of the error log "database.err", a DOS text
// file whose lines end in CR LF.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "newsconv.h"

namespace {

// Appends the line and CR LF to database.err.  A log that cannot be opened
// or written is passed over: the console has the line already.
void appendLog(const char* text, size_t n) {
    HdlT h = zbpOpenAppend("database.err");
    if (h < 0) return;
    bool ok = true;
    while (ok && n > 0) {
        int32_t put = zbpWrite(h, text, n > 65536 ? 65536u : static_cast<uint32_t>(n));
        if (put <= 0) ok = false;
        else {
            text += put;
            n -= static_cast<size_t>(put);
        }
    }
    if (ok) {
        const char crlf[] = "\r\n";
        size_t left = 2;
        while (left > 0) {
            int32_t put = zbpWrite(h, crlf + (2 - left), static_cast<uint32_t>(left));
            if (put <= 0) break;
            left -= static_cast<size_t>(put);
        }
    }
    zbpClose(h);
}

}  // namespace

void NOTE(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    appendLog(line, std::strlen(line));
}

void REPORT(const char* f) {
    char Emsg[100];
    std::snprintf(Emsg, sizeof Emsg, "%s ZBase Error %d", f, static_cast<int>(ZbErr));
    NOTE(Emsg);
}

// Reports "<message> ZBase Error <code>", then leaves the database holding
// every news file converted before the failing one and nothing visible of
// that one: the record number taken for it goes back to the free list, the
// table and its memo file are closed, and the index is flushed and closed -
// except after a failed key insertion into an open index, whose node path
// the insertion has already emptied: that index is left as it is.  When
// the record number cannot be given back, nothing is closed.  Exit status 1.
void DIE(const char* f) {
    REPORT(f);

    if (ntdf > 0) {
        if (Taken > 0 && ZBDDELETE(ntdf, Taken) == -1) std::exit(1);
        Taken = 0;
        ZBDCLOSE(ntdf);
    }
    if (ntnf > 0 && !KeepNdx) ZBICLOSE(ntnf);  // the close flushes the node path first
    std::exit(1);
}
