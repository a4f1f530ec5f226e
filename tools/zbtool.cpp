// zbtool.cpp - looks inside a database: info, dump, find and check.
//
//   zbtool info NAME            header facts of NAME.dbf, .dbt and .ndx
//   zbtool dump NAME [--csv]    every record, with its memo texts
//   zbtool find NAME CONF-SEQ   the records whose NEWSTEXT key matches
//   zbtool check NAME           one line per problem; exit 0 sound,
//                               1 problems, 2 cannot open
//
// Records, memos and index pairs come through the library's operations;
// header values, lengths and raw nodes are read through the platform
// layer (zbtfile.cpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reindex.h"
#include "zbtool.h"

#ifndef ZBTOOL_VERSION
// Stands in when the build defines no version of its own; --version prints it.
#define ZBTOOL_VERSION "0.0.0"
#endif

// Messages go to standard error, so the rows of a dump or a CSV on standard output stay free of
// them.
void complain(const std::string& text) { std::fprintf(stderr, "zbtool: %s\n", text.c_str()); }

namespace {

// The caller picks the stream: --help sends this to standard output and exits 0, a wrong command
// line sends it to standard error and exits 2.
void usage(std::FILE* out) {
    std::fputs("usage: zbtool info NAME\n"
               "       zbtool dump NAME [--csv]\n"
               "       zbtool find NAME CONF-SEQ\n"
               "       zbtool check NAME\n"
               "NAME is a database's base name (NEWSTEXT, demo/NEWSTEXT or NEWSTEXT.dbf).\n",
               out);
}

// An error value of 0 means a failure without an errno, for which strerror would give a misleading
// text.
std::string reason(int e) { return e ? std::strerror(e) : "cannot be read"; }

// What the user typed, as the library's base name: "./" parts dropped and
// the extension of the last part taken off.  The library forces file
// extensions after the first "." of a name, so a directory part with a "."
// in it cannot be named; false then.
bool baseName(std::string arg, std::string& base) {
    while (arg.rfind("./", 0) == 0) arg.erase(0, 2);
    // Erasing two characters at "/./" leaves one slash. "./demo/./NEWSTEXT.dbf" becomes
    // "demo/NEWSTEXT.dbf" here and "demo/NEWSTEXT" once the extension is cut.
    for (size_t p; (p = arg.find("/./")) != std::string::npos;) arg.erase(p, 2);
    size_t slash = arg.rfind('/');
    // The search starts after the last slash, so only a "." in the last part counts as an
    // extension. For "../X" nothing is cut here, and the test for a remaining "." below refuses
    // the name.
    size_t dot = arg.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot != std::string::npos) arg.erase(dot);
    if (arg.empty() || arg.back() == '/') return false;
    if (arg.find('.') != std::string::npos) return false;
    base = arg;
    return true;
}

std::string fixed(const std::string& base, const char* ext) { return ZBLFIXF(base.c_str(), ext); }

std::string dateText(const TableInfo& t) {
    char s[32];
    // The header keeps the year as an offset from 1900: month 3, day 7, year 124 gives
    // "03/07/2024".
    std::snprintf(s, sizeof s, "%02u/%02u/%04u", t.month, t.day, 1900u + t.year);
    return s;
}

const char* typeName(char c) {
    switch (c) {
        case 'C': return "character";
        case 'D': return "date";
        case 'L': return "logical";
        case 'M': return "memo";
        case 'N': return "numeric";
        default: return "unknown";
    }
}

// Length of the free list, following the links in the records; -1 when a
// link leaves the table or the list runs in a cycle.
int32_t freeListLength(const TableInfo& t) {
    // A table without the header extension has no list head to follow, and a head of 0 is an empty
    // list; neither needs the file opened.
    if (!t.extension || t.freeHead == 0) return 0;
    RawFile f;
    if (!f.open(t.file)) return -1;
    int32_t n = 0;
    int32_t r = t.freeHead;
    while (r != 0) {
        // The count bounds the walk: a sound list visits a record once at most, so n never passes
        // recCount. With 3 records a cycle is caught when n reaches 4.
        if (r < 1 || r > t.recCount || n > t.recCount) return -1;
        uint8_t b[5];
        // Records are numbered from 1, so record 3 with hdrLen 65 and recLen 21 starts at 65 + 2 *
        // 21 = 107. The product is taken in 64 bits so that a large table cannot overflow it. The
        // link is the four bytes after the record's first byte.
        if (f.readAt(t.hdrLen + static_cast<int64_t>(r - 1) * t.recLen, b, 5) != 5) return -1;
        ++n;
        r = ZBIEEE2LNG(b + 1);
    }
    return n;
}

}  // namespace

// Only a table that cannot be opened or has no full header gives 2. Trouble with the memo file or
// the index is printed among the facts and the result is still 0.
int cmdInfo(const std::string& base) {
    TableInfo t;
    int err = 0;
    if (!readTable(fixed(base, "dbf"), t, err)) {
        complain("cannot open " + t.file + ": " + reason(err));
        return 2;
    }
    if (!t.headerRead) {
        complain(t.file + " is shorter than a table header (" + std::to_string(t.fileLen) + " bytes)");
        return 2;
    }
    std::printf("Table %s\n", t.file.c_str());
    std::printf("  version        0x%02X%s\n", t.version,
                t.version == 0x83 ? " (with memo file)" : t.version == 0x03 ? "" : " (unknown)");
    std::printf("  last update    %s\n", dateText(t).c_str());
    std::printf("  records        %ld\n", static_cast<long>(t.recCount));
    std::printf("  header length  %u\n", t.hdrLen);
    std::printf("  record length  %u\n", t.recLen);
    std::printf("  file length    %lld\n", static_cast<long long>(t.fileLen));
    if (t.extension) {
        int32_t fl = freeListLength(t);
        if (fl < 0) std::printf("  free list      broken (see zbtool check)\n");
        else std::printf("  free list      %ld record%s\n", static_cast<long>(fl), fl == 1 ? "" : "s");
    } else {
        std::printf("  free list      none (no header extension)\n");
    }
    std::printf("Fields\n");
    std::printf("  %3s  %-10s  %-11s  %5s  %3s\n", "#", "name", "type", "width", "dec");
    int k = 0;
    for (const FieldInfo& f : t.fields)
        std::printf("  %3d  %-10s  %c %-9s  %5d  %3d\n", ++k, showKey(f.name).c_str(), f.type ? f.type : '?',
                    typeName(f.type), f.width, f.dec);

    RawFile memo;
    std::string memoName = fixed(base, "dbt");
    // The memo file is looked for whatever the version byte says; its absence is reported only
    // when version 0x83 promises one.
    if (memo.open(memoName)) {
        uint8_t b[4];
        std::printf("Memo file %s\n", memoName.c_str());
        if (memo.readAt(0, b, 4) == 4) std::printf("  next free block  %ld\n", static_cast<long>(ZBIEEE2LNG(b)));
        else std::printf("  next free block  unreadable (the file is shorter than its header)\n");
        std::printf("  file length      %lld\n", static_cast<long long>(memo.len));
    } else if (t.version == 0x83) {
        std::printf("Memo file %s: missing (%s)\n", memoName.c_str(), reason(memo.error).c_str());
    }

    IndexInfo x;
    std::string ndx = fixed(base, "ndx");
    if (!readIndexHeader(ndx, x, err)) {
        // An index that does not exist is passed over in silence, since a table may have none;
        // other open errors are printed.
        if (err != ENOENT) std::printf("Index %s: cannot be opened (%s)\n", ndx.c_str(), reason(err).c_str());
        return 0;
    }
    std::printf("Index %s\n", ndx.c_str());
    if (!x.headerRead) {
        std::printf("  damaged: shorter than its header (see zbtool check)\n");
        return 0;
    }
    std::printf("  key length   %d\n", x.keyLen);
    std::printf("  key type     %s\n", x.numeric ? "numeric" : "character");
    std::printf("  expression   %s\n", showKey(x.expr).c_str());
    std::printf("  unique       %s\n", x.unique ? "yes" : "no");
    std::printf("  root         %ld\n", static_cast<long>(x.root));
    std::printf("  blocks       %ld\n", static_cast<long>(x.next));
    // The tree is walked only from a header found sound, because scanTree takes its root and key
    // sizes from these values.
    if (!x.headerSound) {
        std::printf("  damaged: the header describes no valid index (see zbtool check)\n");
        return 0;
    }
    TreeScan tree;
    scanTree(x, tree);
    std::printf("  depth        %d\n", tree.depth);
    std::printf("  keys         %zu\n", tree.pairs.size());
    if (!tree.problems.empty()) std::printf("  damaged: %zu problem(s) (see zbtool check)\n", tree.problems.size());
    return 0;
}

namespace {

// One record as text, field by field, from the caller's record that the
// library filled.  Memo fields give the memo's text.
struct Row {
    PosT rec;
    bool deleted;
    // One value per entry of TableInfo::fields, in the same order. printRows uses one index for
    // both, so a read must add exactly one value for each field.
    std::vector<std::string> values;
};

// Serves both blank-padded field values and finished output lines; a string of nothing but blanks
// and NULs becomes empty.
std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The open table of a dump or a find.
struct Dumper {
    TableInfo t;
    // Stays -1 until ZBDOPEN succeeds, which tells the destructor that there is nothing to close.
    HdlDbf h = -1;
    std::vector<uint8_t> record;
    std::vector<char> memo;

    // The table is read twice over: readTable supplies the descriptors that read() decodes with,
    // and ZBDOPEN gives the handle that fetches the records. Both must succeed before read() is
    // called.
    bool open(const std::string& base) {
        int err = 0;
        if (!readTable(fixed(base, "dbf"), t, err)) {
            complain("cannot open " + t.file + ": " + reason(err));
            return false;
        }
        h = ZBDOPEN(base.c_str());
        if (h == -1) {
            complain("cannot open table " + t.file + ": ZBase Error " + std::to_string(ZbErr) +
                     " (zbtool check tells more)");
            return false;
        }
        // Room for the largest caller's record any table can have (128
        // fields of at most 256 bytes), whatever the descriptors say.
        record.assign(std::max<size_t>(static_cast<size_t>(t.callerLen) + 8, 128 * 256 + 8), 0);
        // One buffer serves all memo reads; read() copies each text into its row before the next
        // memo overwrites it.
        memo.assign(30001, 0);
        return true;
    }
    ~Dumper() {
        if (h > 0) ZBDCLOSE(h);
    }
    // 1 with a row, 0 past the last record, -1 on failure.
    int read(PosT n, Row& row) {
        // Cleared each time so that no bytes of the previous record can show up in this one.
        std::fill(record.begin(), record.end(), 0);
        int16_t d = ZBDREAD(h, n, record.data());
        if (d == -1) {
            // Code 801 is taken as the normal end of the table, so it gives 0 without a message;
            // other codes are reported.
            if (ZbErr == 801) return 0;
            complain("cannot read record " + std::to_string(n) + " of " + t.file + ": ZBase Error " +
                     std::to_string(ZbErr));
            return -1;
        }
        row.rec = n;
        row.deleted = d == 1;
        row.values.clear();
        for (const FieldInfo& f : t.fields) {
            // recordOff, not imageOff: the library hands out converted values, with dates and memo
            // blocks as 4-byte integers and numbers as 8-byte doubles.
            const uint8_t* q = record.data() + f.recordOff;
            int32_t i32 = 0;
            char buf[64];
            switch (f.type) {
                case 'C':
                    // strnlen stops at the field's width, so a value that fills the field without
                    // a NUL does not run on into the next one.
                    row.values.push_back(trimRight(std::string(reinterpret_cast<const char*>(q),
                                                               strnlen(reinterpret_cast<const char*>(q),
                                                                       static_cast<size_t>(f.width)))));
                    break;
                case 'D':
                    // Copied with memcpy because fields are packed and q need not be aligned for
                    // an int32_t.
                    std::memcpy(&i32, q, 4);
                    row.values.push_back(i32 == 0 ? std::string() : std::string(ZBDATE2CHR(i32)));
                    break;
                case 'L': row.values.push_back(*q ? "T" : "F"); break;
                case 'N': {
                    double v = 0;
                    std::memcpy(&v, q, 8);
                    // Prints with the field's own decimals, so 3.5 with dec 2 gives "3.50".
                    // Decimals are capped at 15, and snprintf cuts whatever would not fit in buf.
                    std::snprintf(buf, sizeof buf, "%.*f", f.dec > 15 ? 15 : f.dec, v);
                    row.values.push_back(buf);
                    break;
                }
                case 'M': {
                    std::memcpy(&i32, q, 4);
                    // A block number of 0 or below means that the record has no memo, which shows
                    // as an empty value.
                    if (i32 <= 0) {
                        row.values.emplace_back();
                    } else if (ZBDMEMOREAD(h, i32, memo.data()) == -1) {
                        // An unreadable memo does not fail the record: the message takes the place
                        // of the text, and the other fields are still shown.
                        row.values.push_back("<memo at block " + std::to_string(i32) +
                                             " unreadable: ZBase Error " + std::to_string(ZbErr) + ">");
                    } else {
                        row.values.emplace_back(memo.data());
                    }
                    break;
                }
                // An unknown type still adds an empty value, which keeps the later values lined up
                // with their fields.
                default: row.values.emplace_back(); break;
            }
        }
        return 1;
    }
};

// Plain text: control characters shown as '.', memo texts by their first
// line.
std::string plain(const std::string& s, bool memoField) {
    std::string out;
    for (char c : s) {
        if (memoField && c == '\n') break;
        // The cast matters where char is signed: bytes from 128 up would be negative, count as
        // below 32 and turn into dots. Each character gives exactly one, so a text that is not a
        // memo keeps its length.
        out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '.' : c;
    }
    return out;
}

std::string csvQuote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // A quote inside the value is doubled, so say "hi" comes out as "say ""hi""". Line breaks
        // stay as they are inside the quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void printRows(const TableInfo& t, const std::vector<Row>& rows, bool csv) {
    // CSV keeps memo texts whole and needs no column widths, so it skips plain() and the
    // 60-character cut used for the table below.
    if (csv) {
        std::string line = "Rec,Deleted";
        for (const FieldInfo& f : t.fields) line += "," + csvQuote(f.name);
        std::printf("%s\n", line.c_str());
        for (const Row& r : rows) {
            line = std::to_string(r.rec) + "," + (r.deleted ? "\"*\"" : "\"\"");
            for (const std::string& v : r.values) line += "," + csvQuote(v);
            std::printf("%s\n", line.c_str());
        }
        return;
    }
    // Columns as wide as their widest value or name; memo first lines are
    // cut to 60 characters so that a row stays readable.
    std::vector<size_t> width;
    // Starts at the length of "Rec", so the subtraction in the heading cannot go below zero. With
    // record 12345 it grows to 5 and the heading gets two blanks in front.
    size_t recWidth = 3;
    for (const Row& r : rows) recWidth = std::max(recWidth, std::to_string(r.rec).size());
    for (const FieldInfo& f : t.fields) width.push_back(f.name.size());
    std::vector<std::vector<std::string>> cells;
    for (const Row& r : rows) {
        std::vector<std::string> c;
        for (size_t i = 0; i < r.values.size(); ++i) {
            bool m = t.fields[i].type == 'M';
            std::string v = plain(r.values[i], m);
            if (m && v.size() > 60) v = v.substr(0, 57) + "...";
            // Measured after plain() and the cut, on the text that is really printed; the padding
            // below relies on no cell being wider than its column.
            width[i] = std::max(width[i], v.size());
            c.push_back(v);
        }
        cells.push_back(c);
    }
    std::string line = std::string(recWidth - 3, ' ') + "Rec Del";
    for (size_t i = 0; i < t.fields.size(); ++i) {
        std::string n = plain(t.fields[i].name, false);
        line += "  " + n + std::string(width[i] - n.size(), ' ');
    }
    std::printf("%s\n", trimRight(line).c_str());
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string rec = std::to_string(rows[k].rec);
        // The four characters after the number take the place of " Del" in the heading, so the
        // columns that follow line up.
        line = std::string(recWidth - rec.size(), ' ') + rec + (rows[k].deleted ? "  * " : "    ");
        for (size_t i = 0; i < cells[k].size(); ++i) {
            const std::string& v = cells[k][i];
            // Numbers are padded on the left so that their last digits line up; other types are
            // padded on the right.
            bool right = t.fields[i].type == 'N';
            std::string pad(width[i] - v.size(), ' ');
            line += "  " + (right ? pad + v : v + pad);
        }
        std::printf("%s\n", trimRight(line).c_str());
    }
}

}  // namespace

// Rows are collected before printing because the column widths depend on all of them, so the whole
// table is held in memory. After a read failure the rows read so far are still printed, and the
// result is 1.
int cmdDump(const std::string& base, bool csv) {
    Dumper d;
    if (!d.open(base)) return 2;
    std::vector<Row> rows;
    // Record numbers start at 1, and the loop ends only when read() reports the end or a failure.
    // Deleted records are listed too, with their mark.
    for (PosT n = 1;; ++n) {
        Row r;
        int got = d.read(n, r);
        if (got < 0) {
            printRows(d.t, rows, csv);
            return 1;
        }
        if (got == 0) break;
        rows.push_back(std::move(r));
    }
    printRows(d.t, rows, csv);
    return 0;
}

// Builds the key, checks the index header, then walks the equal keys and fetches each record
// through the Dumper. Returns 0 with rows, 1 when no key matches and 2 when something could not be
// opened or read.
int cmdFind(const std::string& base, const std::string& confSeq) {
    // The number parts as the converter cuts them from a file name: the
    // conference before the first "-", the sequence after it (0 without).
    size_t dash = confSeq.find('-');
    // Without a dash, substr with npos takes the whole text. "3-17" gives "3" and "17"; "2-5-1"
    // gives "2" and "5-1", as only the first dash divides.
    std::string conf = confSeq.substr(0, dash);
    std::string seq = dash == std::string::npos ? std::string() : confSeq.substr(dash + 1);
    char key[11];
    NEWSKEY(conf.c_str(), seq.c_str(), key);

    IndexInfo x;
    int err = 0;
    std::string ndx = fixed(base, "ndx");
    if (!readIndexHeader(ndx, x, err)) {
        complain("cannot open " + ndx + ": " + reason(err));
        return 2;
    }
    // Checked before the index is opened for searching, because the buffer that receives its keys
    // below has room for exactly 8 bytes.
    if (!x.headerRead || x.numeric || x.keyLen != 8) {
        complain(ndx + " is not a NEWSTEXT index (character keys of length 8)");
        return 2;
    }
    Dumper d;
    if (!d.open(base)) return 2;
    // From here on the function must reach ZBICLOSE, so later errors set status instead of
    // returning. The table needs no such care, since the Dumper closes it.
    HdlNdx ix = ZBIOPEN(base.c_str());
    if (ix == -1) {
        complain("cannot open index " + ndx + ": ZBase Error " + std::to_string(ZbErr));
        return 2;
    }
    std::vector<Row> rows;
    char got[8];
    PosT rec = 0;
    int16_t r = ZBISEEK(ix, key, got, &rec);
    int status = 0;
    // Equal keys stand next to each other in the index, so the walk collects duplicates and stops
    // at the first different key. A nonzero result also ends it; only -1 is then treated as an
    // error.
    while (r == 0 && ZBCCMP(got, key, 8) == 1) {
        Row row;
        int read = d.read(rec, row);
        // A bad record does not end the walk: status remembers it, and the other matches are still
        // printed. Only the 0 case needs a message here, since read() has already reported a
        // failure.
        if (read <= 0) {
            if (read == 0) complain("index key names record " + std::to_string(rec) + ", which " + d.t.file +
                                    " does not have");
            status = 2;
        } else {
            rows.push_back(std::move(row));
        }
        r = ZBINEXT(ix, got, &rec);
    }
    if (r == -1) {
        complain("cannot read index " + ndx + ": ZBase Error " + std::to_string(ZbErr));
        status = 2;
    }
    ZBICLOSE(ix);
    if (!rows.empty()) printRows(d.t, rows, false);
    // "Not found" is said only after a search without errors; otherwise an empty result proves
    // nothing about the key.
    if (status == 0 && rows.empty()) {
        complain("no record of " + d.t.file + " has the key of " + confSeq + " (\"" + showKey(key) + "\")");
        return 1;
    }
    return status;
}

int main(int argc, char** argv) {
    zbpFaultFromEnv();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        usage(stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("zbtool %s\n", ZBTOOL_VERSION);
        return 0;
    }
    // Tested first so that args[0] and args[1] are read only when they exist.
    bool ok = args.size() >= 2;
    const std::string cmd = ok ? args[0] : "";
    if (ok) {
        // A third argument is accepted only if it is --csv, which is why the call below can derive
        // the csv flag from the argument count alone.
        if (cmd == "dump") ok = args.size() == 2 || (args.size() == 3 && args[2] == "--csv");
        else if (cmd == "find") ok = args.size() == 3;
        else if (cmd == "info" || cmd == "check") ok = args.size() == 2;
        else ok = false;
    }
    if (!ok) {
        usage(stderr);
        return 2;
    }
    std::string base;
    if (!baseName(args[1], base)) {
        complain("cannot use the name " + args[1] +
                 ": give the database's base name, without a \".\" in its directory part");
        return 2;
    }
    if (cmd == "info") return cmdInfo(base);
    if (cmd == "dump") return cmdDump(base, args.size() == 3);
    if (cmd == "find") return cmdFind(base, args[2]);
    // No test is needed here: the checks above let only the four commands through, and three have
    // been handled.
    return cmdCheck(base);
}
