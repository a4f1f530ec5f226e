// zbtcheck.cpp - zbtool check: verifies a database from its bytes and
// prints one line per problem.  Exit 0 sound, 1 problems found, 2 the
// table cannot be opened.
//
// Table: the header against the file's length, the record count against
// the header extension's saved count, the descriptors, the free list.
// Memo file: every memo that a live record names lies in the file and
// ends with its end mark.  Index: the tree's structure (scanTree) and the
// header's block count against the file.  NEWSTEXT: every live record has
// exactly one key, made the converter's way from Conf_Nbr and Seq_Nbr, and
// no key names a record on the free list.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reindex.h"
#include "zbtool.h"

namespace {

// Collects the problems in the order the checks find them. Nothing is printed until cmdCheck has
// run every stage, and an empty list is what makes it return 0.
struct Report {
    std::vector<std::string> lines;
    void add(const std::string& file, const std::string& text) { lines.push_back(file + ": " + text); }
};

std::string num(int64_t n) { return std::to_string(n); }

// The decimal number at the start of a field's text (blanks skipped, an
// optional sign); 0 without digits.  Saturates instead of overflowing.
int64_t fieldNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    // The sign is consumed whether it is plus or minus, and the digits must follow it directly:
    // "-12x" gives -12, while "- 5" gives 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    // The limit is tested before the multiplication, so v is below 2^40 when it is multiplied by
    // 10 and the result stays far inside 64 bits. Further digits are still stepped over but no
    // longer change v.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < INT64_C(1) << 40) v = v * 10 + (s[i] - '0');
    return neg ? -v : v;
}

// Works on the values readTable stored and reads no file itself. A mismatch is added to the report
// and the checks go on, so one damaged header can give several lines.
void checkDescriptors(const TableInfo& t, Report& r) {
    const std::string& f = t.file;
    if (t.version != 0x03 && t.version != 0x83)
        r.add(f, "version byte 0x" + [&] {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", t.version);
            return std::string(b);
        }() + " is neither 0x03 nor 0x83");
    if (!t.terminated) r.add(f, "the field descriptors have no terminator byte 0x0D");
    int n = static_cast<int>(t.fields.size());
    if (n < 1) r.add(f, "the table has no fields");
    // 32 bytes of header, 32 for each field and 1 for the terminator: three fields need 32 * 4 + 1
    // = 129.
    if (t.hdrLen != 32 * (n + 1) + 1)
        r.add(f, "header length " + num(t.hdrLen) + " does not match " + num(n) + " field descriptors (" +
                     num(32 * (n + 1) + 1) + ")");
    // Starts at 1 for the deletion flag in front of the fields: fields of widths 10 and 5 make a
    // record of 16 bytes.
    int sum = 1;
    bool memoField = false;
    std::set<std::string> names;
    for (int k = 0; k < n; ++k) {
        const FieldInfo& d = t.fields[static_cast<size_t>(k)];
        std::string which = "field " + num(k + 1) + " (" + showKey(d.name) + ")";
        sum += d.width;
        if (d.name.empty()) r.add(f, "field " + num(k + 1) + " has no name");
        // readTable takes at most 11 bytes for a name and stops at a NUL, so a length of 11 means
        // that no NUL was found.
        if (d.name.size() > 10) r.add(f, which + ": the name is not ended by a NUL within 10 characters");
        std::string upper;
        // Folds ASCII letters to upper case, so "Title" and "TITLE" count as the same name. This
        // matches fieldIndex, which also ignores case and would find only the first of the two.
        for (char c : d.name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (!d.name.empty() && !names.insert(upper).second) r.add(f, which + ": a second field of that name");
        switch (d.type) {
            case 'C': case 'N': break;
            case 'M': memoField = true; break;
            case 'D':
                if (d.width != 8) r.add(f, which + ": a date field must be 8 wide, not " + num(d.width));
                break;
            case 'L':
                if (d.width != 1) r.add(f, which + ": a logical field must be 1 wide, not " + num(d.width));
                break;
            default: r.add(f, which + ": unknown field type " + showKey(std::string(1, d.type)));
        }
    }
    if (t.recLen != sum)
        r.add(f, "record length " + num(t.recLen) + " is not 1 + the field widths (" + num(sum) + ")");
    if (memoField && t.version == 0x03) r.add(f, "version 0x03 but the table has a memo field");
    if (!memoField && t.version == 0x83) r.add(f, "version 0x83 but the table has no memo field");
}

void checkLength(const TableInfo& t, Report& r) {
    const std::string& f = t.file;
    if (t.recCount < 0) {
        r.add(f, "record count " + num(t.recCount) + " is negative");
        // A negative count would make the expected length below meaningless, so the comparison is
        // left out.
        return;
    }
    // The saved count has a meaning only with the header extension; readTable fills savedCount
    // from the same bytes in either case.
    if (t.extension && t.savedCount != t.recCount)
        r.add(f, "record count " + num(t.recCount) + " differs from the saved record count " + num(t.savedCount) +
                     " of the header extension (an open drops the free list)");
    // Guards the division by the record length below. A length of 0 has already been reported by
    // checkDescriptors, whose sum is at least 1.
    if (t.recLen == 0) return;
    // Computed in 64 bits, because record count times record length can exceed 32 bits. With a
    // header of 129 bytes and 10 records of 16, the file must be 289 bytes long.
    int64_t want = static_cast<int64_t>(t.hdrLen) + static_cast<int64_t>(t.recCount) * t.recLen;
    if (t.fileLen < want) {
        // Whole records that are present: a file of 200 bytes with that header of 129 and records
        // of 16 gives 71 / 16 = 4, so the file ends inside record 5.
        int64_t whole = t.fileLen <= t.hdrLen ? 0 : (t.fileLen - t.hdrLen) / t.recLen;
        r.add(f, "the file is " + num(t.fileLen) + " bytes, but the header's " + num(t.recCount) +
                     " records need " + num(want) + "; it ends inside record " + num(whole + 1));
    } else if (t.fileLen > want) {
        r.add(f, "the file holds " + num(t.fileLen - want) + " bytes after the last of the header's " +
                     num(t.recCount) + " records");
    }
}

// Records on the free list (empty when it is broken past its first links:
// the links up to the break count).
std::set<int32_t> checkFreeList(const TableInfo& t, const RawFile& file, Report& r) {
    // Serves both as the result and as the memory of visited records that detects a cycle.
    std::set<int32_t> on;
    if (!t.extension) return on;
    const std::string& f = t.file;
    int32_t prev = 0;
    for (int32_t rec = t.freeHead; rec != 0;) {
        std::string from = prev ? "the link in record " + num(prev) : "the free-list head";
        if (rec < 1 || rec > t.recCount) {
            r.add(f, "free list: " + from + " names record " + num(rec) + ", outside 1.." + num(t.recCount));
            break;
        }
        // Because each accepted record is new and lies in 1..recCount, the walk ends after at most
        // recCount steps, whatever the links hold.
        if (!on.insert(rec).second) {
            r.add(f, "free list: " + from + " leads back to record " + num(rec) + " (a cycle)");
            break;
        }
        // The deletion flag and, right after it, the 4-byte number of the next free record.
        uint8_t b[5];
        if (file.readAt(t.hdrLen + static_cast<int64_t>(rec - 1) * t.recLen, b, 5) != 5) {
            r.add(f, "free list: record " + num(rec) + " lies beyond the end of the file");
            break;
        }
        // Reported without ending the walk: the link is followed all the same, so later breaks in
        // the list are found too.
        if (b[0] != '*') r.add(f, "free list: record " + num(rec) + " is on the list but not marked deleted");
        prev = rec;
        rec = ZBIEEE2LNG(b + 1);
    }
    return on;
}

// The memo file while it is being checked. The record loop in cmdCheck looks at memos only while
// present is true, and next is set by checkMemoHeader before any memo is checked.
struct Memo {
    std::string file;
    RawFile raw;
    bool present = false;
    int32_t next = 0;
};

void checkMemoHeader(Memo& m, Report& r) {
    uint8_t b[4];
    if (m.raw.readAt(0, b, 4) != 4) {
        r.add(m.file, "shorter than its 4-byte header");
        // Turns off the memo checks for all records, since without the header there is no next
        // free block to compare with.
        m.present = false;
        return;
    }
    m.next = ZBIEEE2LNG(b);
    // The block before the next free one must at least begin inside the file; it need not be
    // complete. A next free block of 5 therefore needs more than 4 * 512 = 2048 bytes.
    if (m.next < 1) r.add(m.file, "next free block " + num(m.next) + " is below 1");
    else if (static_cast<int64_t>(m.next - 1) * 512 >= m.raw.len)
        r.add(m.file, "next free block " + num(m.next) + " lies beyond the end of the file (" + num(m.raw.len) +
                          " bytes)");
}

// The memo of a record's field at block: in the file, before the next free
// block, ended by 0x1A 0x1A (the second byte may be the start of the next
// block, which the next memo overwrites).
void checkMemo(const Memo& m, int32_t block, const std::string& where, Report& r) {
    // Rounds up, so a last, partly filled block counts: 1100 bytes give 1611 / 512 = 3 blocks,
    // numbered 0 to 2. Block 0 holds the header, which is why a memo must start at 1 or later.
    int64_t blocks = (m.raw.len + 511) / 512;
    if (block < 1 || block >= blocks) {
        r.add(m.file, where + " names memo block " + num(block) + ", outside the file's blocks 1.." + num(blocks - 1));
        return;
    }
    // The memo is still read after this report, so a missing end mark there gets a line of its
    // own.
    if (block >= m.next)
        r.add(m.file, where + " names memo block " + num(block) + ", at or after the next free block " + num(m.next));
    int64_t start = static_cast<int64_t>(block) * 512;
    // Room for 30000 characters of text and the two bytes of the end mark.
    std::vector<uint8_t> buf(30002);
    int32_t got = m.raw.readAt(start, buf.data(), static_cast<uint32_t>(buf.size()));
    if (got < 0) {
        r.add(m.file, where + ": the memo at block " + num(block) + " cannot be read");
        return;
    }
    for (int32_t i = 0; i < got && i <= 30000; ++i) {
        if (buf[static_cast<size_t>(i)] != 0x1A) continue;
        // True when the second mark byte would be the first byte of the following block. The memo
        // at block 2 starts at 1024; a mark at i = 511 lies at 1535, and the next byte, 1536,
        // opens block 3, so one 0x1A is enough there.
        bool secondAtBoundary = (start + i + 1) % 512 == 0;
        if (!secondAtBoundary && (i + 1 >= got || buf[static_cast<size_t>(i) + 1] != 0x1A))
            r.add(m.file, where + ": the memo at block " + num(block) + " ends with a single 0x1A");
        // The first 0x1A decides, whether it was a good end or a reported one; bytes behind it are
        // not looked at.
        return;
    }
    r.add(m.file, where + ": the memo at block " + num(block) + " has no end mark" +
                      (got <= 30000 ? " before the end of the file" : " within 30000 characters"));
}

// Both the name, without regard to case, and the type must match. Gives the position of the first
// such field, or -1.
int fieldIndex(const TableInfo& t, const char* name, char type) {
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (strcasecmp(t.fields[i].name.c_str(), name) == 0 && t.fields[i].type == type) return static_cast<int>(i);
    return -1;
}

// The field's raw bytes with their padding, or an empty string when the field reaches past the
// record. That happens when the header's record length is smaller than the descriptors' widths add
// up to.
std::string fieldText(const std::vector<uint8_t>& rec, const FieldInfo& f) {
    if (f.imageOff + f.width > static_cast<int>(rec.size())) return {};
    return std::string(reinterpret_cast<const char*>(rec.data()) + f.imageOff, static_cast<size_t>(f.width));
}

}  // namespace

// Runs in stages that depend on each other: the table header, then the records with their memos,
// then the index, and last the index keys against the records. A stage is skipped when an earlier
// one showed that its input cannot be used, so the flags set on the way must be tested before the
// values they cover.
int cmdCheck(const std::string& base) {
    TableInfo t;
    int err = 0;
    if (!readTable(ZBLFIXF(base.c_str(), "dbf"), t, err)) {
        complain("cannot open " + t.file + ": " + (err ? std::strerror(err) : "cannot be read"));
        return 2;
    }
    Report r;
    RawFile table;
    // Opened again because readTable closes its own handle on return; the free-list walk and the
    // record loop need the bytes.
    if (!table.open(t.file)) {
        complain("cannot open " + t.file + ": " + std::strerror(table.error));
        return 2;
    }
    bool tableUsable = t.headerRead;
    std::set<int32_t> freeList;
    if (!t.headerRead) {
        r.add(t.file, "the file is " + num(t.fileLen) + " bytes, shorter than the 32-byte header");
    } else {
        checkDescriptors(t, r);
        checkLength(t, r);
        freeList = checkFreeList(t, table, r);
        // The record loop divides by the record length and uses the count as its bound, so both
        // must be usable.
        tableUsable = t.recLen > 0 && t.recCount >= 0;
    }

    // Live records and their memos.
    Memo memo;
    memo.file = ZBLFIXF(base.c_str(), "dbt");
    bool hasMemoField = false;
    for (const FieldInfo& f : t.fields) hasMemoField |= f.type == 'M';
    // Either sign is enough to look for the memo file: an M field or version 0x83. When the two
    // disagree, checkDescriptors has already said so.
    if (tableUsable && (hasMemoField || t.version == 0x83)) {
        memo.present = memo.raw.open(memo.file);
        if (!memo.present) r.add(memo.file, std::string("the memo file is missing (") + std::strerror(memo.raw.error) + ")");
        else checkMemoHeader(memo, r);
    }
    int confField = fieldIndex(t, "Conf_Nbr", 'C');
    int seqField = fieldIndex(t, "Seq_Nbr", 'C');
    // Having both fields with type C is what marks the table as NEWSTEXT. For other tables the
    // index is checked only as a tree, and a missing one is no problem.
    bool news = confField >= 0 && seqField >= 0;
    std::map<int32_t, std::string> liveKeys;  // record -> its key, the converter's way
    std::set<int32_t> deletedRecs;
    int32_t records = 0;
    if (tableUsable) {
        // Limits the loop to whole records in the file, since the header's count may be too high:
        // a count of 10 with only 4 whole records present gives 4 passes.
        int64_t fit = t.fileLen <= t.hdrLen ? 0 : (t.fileLen - t.hdrLen) / t.recLen;
        records = static_cast<int32_t>(std::min<int64_t>(t.recCount, fit));
        std::vector<uint8_t> rec(t.recLen);
        for (int32_t n = 1; n <= records; ++n) {
            if (table.readAt(t.hdrLen + static_cast<int64_t>(n - 1) * t.recLen, rec.data(), t.recLen) != t.recLen) break;
            // Anything but a blank in the flag byte counts as deleted. Such records get no memo
            // check and are expected to have no key.
            if (rec[0] != ' ') {
                deletedRecs.insert(n);
                continue;
            }
            for (const FieldInfo& f : t.fields) {
                if (f.type != 'M' || !memo.present) continue;
                int64_t block = fieldNumber(fieldText(rec, f));
                // A blank field also comes out as 0 and means that the record has no memo.
                if (block == 0) continue;
                // Clamped before the narrowing cast. Otherwise a number such as 4294967297 would
                // wrap to block 1 and could pass for a valid one.
                checkMemo(memo, static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(block, INT32_MAX), INT32_MIN)),
                          "record " + num(n) + " field " + f.name, r);
            }
            if (news) {
                char key[11];
                std::string conf = fieldText(rec, t.fields[static_cast<size_t>(confField)]);
                std::string seq = fieldText(rec, t.fields[static_cast<size_t>(seqField)]);
                NEWSKEY(conf.c_str(), seq.c_str(), key);
                // Keeps all 8 key bytes, the key length required of the index below. Messages show
                // only the first 7, but the comparison uses all 8.
                liveKeys[n] = std::string(key, 8);
            }
        }
    }

    // The index beside the table.
    IndexInfo x;
    std::string ndx = ZBLFIXF(base.c_str(), "ndx");
    bool haveIndex = readIndexHeader(ndx, x, err);
    TreeScan tree;
    bool treeRead = false;
    if (!haveIndex) {
        if (news) r.add(ndx, std::string("the index is missing (") + std::strerror(err) + ")");
    } else if (!x.headerRead) {
        r.add(ndx, "the file is " + num(x.fileLen) + " bytes, shorter than its 512-byte header");
    } else if (!x.headerSound) {
        r.add(ndx, "the header describes no valid index (root " + num(x.root) + ", next " + num(x.next) +
                       ", key length " + num(x.keyLen) + ", entry length " + num(x.entryLen) + ", keys per node " +
                       num(x.maxKeys) + ")");
    } else {
        // The next block number is also the count of blocks, header included: a value of 8
        // requires exactly 4096 bytes. A length that is no multiple of 512 is reported in bytes,
        // because rounding to blocks would hide the difference.
        if (x.fileLen != static_cast<int64_t>(x.next) * 512)
            r.add(ndx, "the header counts " + num(x.next) + " blocks, but the file holds " +
                           (x.fileLen % 512 ? num(x.fileLen) + " bytes" : num(x.fileLen / 512) + " blocks"));
        scanTree(x, tree);
        for (const std::string& p : tree.problems) r.add(ndx, p);
        treeRead = true;
    }

    if (news && treeRead && tableUsable) {
        if (x.numeric || x.keyLen != 8) {
            r.add(ndx, "not a NEWSTEXT index: key length " + num(x.keyLen) + (x.numeric ? ", numeric keys" : ""));
        } else {
            // Holds only keys whose record is not known to be free or deleted, so a key already
            // reported here is not counted again below. The free list is tested before the
            // deletion flag because a record is normally in both sets and should give one line.
            std::map<int32_t, std::vector<std::string>> keysOf;
            for (const Pair& p : tree.pairs) {
                std::string k = "key \"" + showKey(p.key.substr(0, 7)) + "\"";
                if (p.rec < 1 || p.rec > t.recCount)
                    r.add(ndx, k + " names record " + num(p.rec) + ", which the table does not have");
                else if (freeList.count(p.rec))
                    r.add(ndx, k + " names record " + num(p.rec) + ", which is on the free list");
                else if (deletedRecs.count(p.rec))
                    r.add(ndx, k + " names record " + num(p.rec) + ", which is deleted");
                else
                    keysOf[p.rec].push_back(p.key);
            }
            // Goes the other way, from live records to keys, in ascending record order. A record
            // can give several lines: one for having more than one key and one for each key that
            // differs from the expected one.
            for (const auto& [n, want] : liveKeys) {
                auto it = keysOf.find(n);
                std::string which = "record " + num(n) + " (key \"" + showKey(want.substr(0, 7)) + "\")";
                if (it == keysOf.end()) {
                    r.add(ndx, which + " has no key");
                    continue;
                }
                if (it->second.size() > 1) r.add(ndx, which + " has " + num(static_cast<int64_t>(it->second.size())) + " keys");
                for (const std::string& k : it->second)
                    if (k != want)
                        r.add(ndx, which + " has the key \"" + showKey(k.substr(0, 7)) +
                                       "\", not the one its Conf_Nbr and Seq_Nbr make");
            }
        }
    }

    for (const std::string& line : r.lines) std::printf("%s\n", line.c_str());
    if (r.lines.empty()) {
        std::printf("%s: no problems found\n", base.c_str());
        return 0;
    }
    return 1;
}
