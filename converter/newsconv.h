// newsconv.h - the converter's own declarations: the directory search
// record and its find-first/find-next, the text-mode line reader, the text
// functions, the converter's globals and its run, conversion and fatal
// report.  The converter reaches the operating system only through
// zbkit/zbplat.h and the database only through zbkit/zbkit.h.
#ifndef NEWSCONV_NEWSCONV_H
#define NEWSCONV_NEWSCONV_H

#include <cstddef>
#include <cstdint>

#include "zbkit/zbkit.h"
#include "zbkit/zbplat.h"

// ---- Directory search --------------------------------------------------

// State of one directory search, kept in the reserved area of its record:
// the names that matched, sorted, and the position of the next one.
struct FinState {
    char** names;      // heap array of heap names, or null
    uint32_t count;
    uint32_t next;     // index of the entry to yield next
    int error;         // errno of a failed listing, 0 when none known
};

// Search record of find-first/find-next.  The callback of SEARCHENGINE
// reads name and size; name is the entry's name cut to the 12 characters
// of an 8.3 name, and ZBFINDNAME gives the whole name of any length.
struct FinT {
    FinState reserved;  // the search's own state; callbacks leave it alone
    uint8_t attrib;     // 0x20: an ordinary file
    uint16_t wrTime;    // not known on this platform: 0
    uint16_t wrDate;    // not known on this platform: 0
    int32_t size;       // the file's size in bytes, at most INT32_MAX
    char name[13];
};

// Result of find-first and find-next: 0 an entry was found, ZBF_NOMORE when
// the search has none left, ZBF_FAILED when the directory cannot be read
// (reserved.error then holds the cause).  Both give the search's memory
// back as soon as they return non-zero.
constexpr int ZBF_NOMORE = 18;
constexpr int ZBF_FAILED = 3;

// Starts a search of the current directory for the regular files (a
// symbolic link counts as what it points to) whose name matches the
// pattern in any letter case ('*' any run, '?' one character) and does not
// begin with "."; they come in ascending byte order of their names.
int ZBFINDFIRST(const char* pattern, uint8_t attribute, FinT* block);
int ZBFINDNEXT(FinT* block);
// The whole name of the entry the record holds.
const char* ZBFINDNAME(const FinT* block);
// Ends a search early, giving its memory back.
void ZBFINDEND(FinT* block);
// Case-insensitive wildcard match ('*' and '?').
bool ZBFMATCH(const char* pattern, const char* name);

// ---- Text-mode line reader ---------------------------------------------

// A file open for reading in text mode: carriage returns are dropped
// wherever they stand and the first byte 0x1A ends the file.
struct TxtFile {
    HdlT h;
    int32_t pos, len;    // unread part of buf
    bool end;            // the end of the file (or a 0x1A) was met
    bool failed;         // a read failed
    int error;           // errno of the failure, 0 when none known
    unsigned char buf[4096];
};

// 0, or -1 when the file cannot be opened (f->error holds the cause).
int ZBTOPEN(TxtFile* f, const char* name);
// Reads one line into ln: the characters up to and including the next LF,
// but at most max of them.  With whole set, the rest of a line longer than
// max is read and dropped, so that the next read starts on the next line.
// The text in ln is NUL-terminated (ln must hold max + 1 bytes).  Returns
// 1 when a line was read, 0 at the end of the file (ln unchanged), -1 when
// a read failed.
int ZBTGETS(TxtFile* f, char* ln, int max, bool whole);
// 0, or -1 when the close fails.
int ZBTCLOSE(TxtFile* f);

// ---- Text functions ----------------------------------------------------

int16_t STRCHG(char* text, char from, char to);
char* STRRJUST(char* text);
char* STRTRIM(char* text);
int16_t CVTCI(const char* text);
// CVTCI of the first n bytes of a text (a part of a name of any length).
int16_t CVTCIN(const char* text, size_t n);
void CVTIC(char* buffer, int16_t number, int w);

// ---- The converter -----------------------------------------------------

// Caller's record of the table NEWSTEXT: one member per field, packed
// without gaps (99 bytes), as the table operations convert it.
struct __attribute__((packed)) _NewsRec {
    char ConfNr[5];
    char SeqNr[5];
    char FmtDate[21];
    char Title[51];
    char Time[12];
    char Incl;
    int32_t Memo;
};
static_assert(sizeof(_NewsRec) == 99, "NewsRec must match the table's caller record");

// Everything read from one news file: the converter's globals hold the
// record, the numbers and the key; the memo text lives in a heap buffer.
struct NewsBody {
    char* text;      // the memo text, ended by 0x1A; zbpAlloc'ed
    size_t len;      // bytes in text, 0x1A included
    size_t cap;
};

extern _NewsRec NewsRec;
extern char NewsConf[5];
extern char NewsSeq[5];
extern HdlDbf ntdf;
extern HdlNdx ntnf;
extern char Ln[80];
extern char temp[5];
extern char txtkey[11];
extern PosT Taken;      // record number taken for the file under conversion, 0 when none
extern uint8_t KeepNdx; // 1: the index failed inside a key insertion; leave it alone
extern int RunStatus;   // exit status of a run that reaches its end: 0, or 1 after a skipped file

extern const TvarT TextDef[7];

// Numbers and key from a news file name.
void NEWSNUMS(const char* name);
// Reads and decodes one news file into NewsRec, NewsConf, NewsSeq, txtkey
// and body.  0, or -1 when the file cannot be opened or read (or the body
// does not fit in memory); *why then names the cause.  Nothing is written
// to the database here.
int NEWSLOAD(const char* name, NewsBody* body, const char** why);
void NEWSFREE(NewsBody* body);

void PROCFILE(const FinT* Block);
void CREATENEWSTEXT();
void SEARCHENGINE(const char* filename, uint8_t attribute, void (*procPtr)(const FinT*));
// One line on standard output and at the end of database.err (CR LF).
void NOTE(const char* line);
// The line "<message> ZBase Error <code>" through NOTE.
void REPORT(const char* f);
[[noreturn]] void DIE(const char* f);

#endif
