// nwssqlite - what a user would write with SQLite instead of newsconv:
// decode every news file of a directory, in newsconv's order, and insert
// one row per file (the same fields, the body as text, the 7-character
// key indexed) in one transaction with a prepared statement.
//
//   nwssqlite NEWSDIR OUTFILE [--nosync]   (--nosync: PRAGMA synchronous=OFF)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "nwsdecode.h"
#include "nwslist.h"

namespace {

// Returns 1 so that main can pass it on as the exit status. The message is read before the close
// because its text belongs to the connection; with a null db the close does nothing.
int fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "nwssqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "no database");
    sqlite3_close(db);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--nosync") != 0)) {
        std::fprintf(stderr, "usage: nwssqlite NEWSDIR OUTFILE [--nosync]\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::string> names;
    if (!nwsList(dir.c_str(), &names)) {
        std::fprintf(stderr, "nwssqlite: cannot read %s\n", dir.c_str());
        return 1;
    }
    sqlite3* db = nullptr;
    // A failed open normally still yields a handle, which fail needs for the message and then
    // closes.
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) return fail(db, "open");
    // This has to run before BEGIN, since SQLite does not change the synchronous level inside a
    // transaction.
    if (argc == 4 && sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "pragma");
    const char* schema =
        "CREATE TABLE IF NOT EXISTS newstext (conf_nbr TEXT, seq_nbr TEXT, fmt_date TEXT,"
        " title TEXT, time TEXT, include INTEGER, text TEXT, conf_seq TEXT);"
        "CREATE INDEX IF NOT EXISTS newstext_conf_seq ON newstext (conf_seq);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db, "schema");
    sqlite3_stmt* ins = nullptr;
    // Seven parameters fill eight columns: include is the constant 0, so parameter 6 is text and 7
    // is conf_seq.
    if (sqlite3_prepare_v2(db, "INSERT INTO newstext VALUES (?,?,?,?,?,0,?,?)", -1, &ins, nullptr) != SQLITE_OK)
        return fail(db, "prepare");
    // One transaction spares a commit per row. Leaving before COMMIT rolls back every row of this
    // run, but the table and index stay, being created earlier.
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db, "begin");
    NewsItem item;
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        if (!nwsDecode(path.c_str(), n.c_str(), &item)) {
            std::fprintf(stderr, "nwssqlite: cannot read %s\n", path.c_str());
            sqlite3_finalize(ins);
            sqlite3_close(db);
            return 1;
        }
        // SQLITE_STATIC makes SQLite use item's own buffers without a copy, so item must stay
        // unchanged until the step is done. For 12-345.NWS the values are "  12", "345" and the
        // key "  12345".
        sqlite3_bind_text(ins, 1, item.conf, -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, item.seq, -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 3, item.date.data(), static_cast<int>(item.date.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 4, item.title.data(), static_cast<int>(item.title.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, item.time.data(), static_cast<int>(item.time.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 6, item.body.data(), static_cast<int>(item.body.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 7, item.key, -1, SQLITE_STATIC);
        if (sqlite3_step(ins) != SQLITE_DONE) {
            sqlite3_finalize(ins);
            return fail(db, "insert");
        }
        // The statement must be reset before the next file's values can be bound.
        sqlite3_reset(ins);
    }
    // An unfinalized statement would make sqlite3_close return SQLITE_BUSY.
    sqlite3_finalize(ins);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail(db, "commit");
    // Null keeps fail from closing the handle a second time; the line then ends in "no database".
    if (sqlite3_close(db) != SQLITE_OK) return fail(nullptr, "close");
    return 0;
}
