// main.cpp - newsconv: converts every news file (*.nws) of the current
// directory into the database NEWSTEXT (table, memo file and index),
// creating the database when its table does not exist yet.
//
// Holds the entry, the database bootstrap CREATENEWSTEXT and the directory
// scan SEARCHENGINE; the converter's globals are in globals.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "newsconv.h"
#include "reindex.h"

#ifndef NEWSCONV_VERSION
#define NEWSCONV_VERSION "0.0.0"
#endif

namespace {

// A database whose creation failed is taken away again before the fatal
// report: a half-made table would stop every later run (an existing table
// is never replaced).  Erasing the table file is enough, since without it
// the next run creates all three files anew; the table was made by this
// run, which only creates when NEWSTEXT.dbf is missing.
[[noreturn]] void UNCREATE(const char* f) {
    const int16_t code = ZbErr;
    if (ntdf > 0) ZBDCLOSE(ntdf);
    ntdf = -1;
    ZBLERASE(ZBLFIXF("NEWSTEXT", "dbf"));
    ZbErr = code;
    DIE(f);
}

}  // namespace

void CREATENEWSTEXT() {
    if (ZBDCREATE("NEWSTEXT", 7, TextDef) == -1) UNCREATE("Text database create failure");
    if (ZBICREATE("NEWSTEXT", 8, 'C', 0, "Conf_Seq") == -1) UNCREATE("Conference index create failure");
    ntdf = ZBDOPEN("NEWSTEXT");
    if (ntdf == -1) UNCREATE("Conference database open failure");
    ntnf = ZBIOPEN("NEWSTEXT");
    if (ntnf == -1) UNCREATE("Conference index open failure");
}

void SEARCHENGINE(const char* filename, uint8_t attribute, void (*procPtr)(const FinT*)) {
    FinT procBlock;
    int result = ZBFINDFIRST(filename, attribute, &procBlock);
    uint8_t done = static_cast<uint8_t>(result & 0xFF);
    while (done == 0) {
        // A stop request ends the scan between two files: the file in
        // progress is always converted completely.
        if (zbpStopSignal() != 0) {
            ZBFINDEND(&procBlock);
            return;
        }
        procPtr(&procBlock);
        result = ZBFINDNEXT(&procBlock);
        done = static_cast<uint8_t>(result & 0xFF);
    }
    if (result == ZBF_FAILED) {
        // The rest of the directory cannot be searched: say so, and let the
        // run end with status 1 after closing what it converted.
        char line[160];
        int e = procBlock.reserved.error;
        std::snprintf(line, sizeof line, "Cannot read news directory: %s",
                      e ? std::strerror(e) : "search failed");
        NOTE(line);
        RunStatus = 1;
    }
}

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: newsconv [--help | --version]\n", out);
}

// True only when the table file is known to be absent: a failed look-up
// for any other reason is not taken as absence, since the creation path
// would replace the user's table with an empty one.
bool tableMissing() {
    const char* name = ZBLFIXF("NEWSTEXT", "dbf");
    ZbpStat st{};
    errno = 0;
    if (zbpStat(name, &st) == 0) return false;
    return errno == ENOENT;
}

}  // namespace

int main(int argc, char** argv) {
    zbpFaultFromEnv();
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            usage(stdout);
            std::fputs("\nConverts every news file (*.nws) of the current directory into the\n"
                       "database NEWSTEXT (NEWSTEXT.dbf, NEWSTEXT.dbt, NEWSTEXT.ndx), creating\n"
                       "it when NEWSTEXT.dbf does not exist.  A complete run prints nothing and\n"
                       "exits 0; a fatal error prints one line, appends it to database.err and\n"
                       "exits 1; a news file that cannot be read is reported the same way and\n"
                       "skipped, and the run then exits 1.\n"
                       "\n--reindex rebuilds NEWSTEXT.ndx from NEWSTEXT.dbf (one key per live\n"
                       "record); the old index stays in place unless the rebuild completes.\n",
                       stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--reindex") == 0) return REINDEX();
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::puts("newsconv " NEWSCONV_VERSION);
            return 0;
        }
        usage(stderr);
        return 2;
    }

    // SIGINT and SIGTERM stop the run after the news file in progress;
    // the database is then closed as after a complete run.
    zbpCatchStop();
    ntdf = ZBDOPEN("NEWSTEXT");
    if (ntdf == -1) {
        if (!tableMissing()) DIE("Conference database open failure");
        CREATENEWSTEXT();
    } else {
        // Not tested: with no usable index the first key insertion fails
        // and ends the run.
        ntnf = ZBIOPEN("NEWSTEXT");
    }
    SEARCHENGINE("*.nws", 0x20, PROCFILE);
    // A failed close is no complete run: it is reported and the exit status
    // is 1.  When the table header could not be written (712, 713) the
    // records of this run are not counted in it, so the index is not
    // flushed either: its keys must not name records the table does not
    // hold.
    bool closeIndex = true;
    // A close that fails to read or write the table header, or to close the
    // memo file (712 to 714), keeps the table open: it is tried once more,
    // since a header that stays behind would hide this run's records and
    // let the next run's memos overwrite this run's.
    int16_t closed = ZBDCLOSE(ntdf);
    if (closed == -1 && ZbErr >= 712 && ZbErr <= 714) closed = ZBDCLOSE(ntdf);
    if (closed == -1) {
        closeIndex = ZbErr != 712 && ZbErr != 713;
        REPORT("Conference database close failure");
        RunStatus = 1;
    }
    // An index that never opened (ntnf -1) has nothing to close; the first
    // news file has already stopped such a run.
    // The index, likewise, stays open after a failed node or header
    // transfer (2504 to 2506) and is closed once more; a close that fails
    // again leaves a part-written index, which only a rebuild mends.
    int16_t indexClosed = 0;
    if (closeIndex && ntnf > 0) {
        indexClosed = ZBICLOSE(ntnf);
        if (indexClosed == -1 && ZbErr >= 2504 && ZbErr <= 2506) indexClosed = ZBICLOSE(ntnf);
    }
    if (indexClosed == -1) {
        REPORT("Conference index close failure");
        RunStatus = 1;
    }
    if (int sig = zbpStopSignal(); sig != 0) {
        std::puts("Conversion interrupted");
        return 128 + sig;
    }
    return RunStatus;
}
