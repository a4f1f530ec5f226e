// zbplat.h - the platform layer: every operating-system call of zbkit and
// of its programs goes through these functions, and nothing else touches
// the OS.  The layer also carries a test seam: a test can make the n-th
// call of a kind fail, or make a read or write transfer fewer bytes.
#ifndef ZBKIT_ZBPLAT_H
#define ZBKIT_ZBPLAT_H

#include <cstddef>
#include <cstdint>

#include "zbkit.h"

// Kinds of platform call, as the seam counts them.
enum ZbpCall : int {
    ZBP_CREATE = 0,  // create or truncate, read/write
    ZBP_OPEN,        // open existing, read/write
    ZBP_OPENREAD,    // open existing, read only
    ZBP_OPENAPPEND,  // open for appending, created when missing
    ZBP_READ,
    ZBP_WRITE,
    ZBP_SEEK,
    ZBP_TELL,
    ZBP_CLOSE,
    ZBP_RENAME,
    ZBP_ERASE,
    ZBP_STAT,
    ZBP_CLOCK,
    ZBP_ALLOC,
    ZBP_DIR,         // one directory listing
    ZBP_NCALLS,
    ZBP_ANY = ZBP_NCALLS  // matches every kind in a fault rule
};

// File access.  Each returns -1 on failure.
HdlT zbpCreate(const char* name);
HdlT zbpOpen(const char* name);
HdlT zbpOpenRead(const char* name);
HdlT zbpOpenAppend(const char* name);
int32_t zbpRead(HdlT h, void* buf, uint32_t count);
int32_t zbpWrite(HdlT h, const void* buf, uint32_t count);
int64_t zbpSeek(HdlT h, int64_t offset, int whence);  // whence 0, 1, 2
int64_t zbpTell(HdlT h);
int zbpClose(HdlT h);
int zbpRename(const char* oldName, const char* newName);
int zbpErase(const char* name);

// Attributes of a name: 0 when it exists (filling what is asked for),
// -1 otherwise.  A symbolic link reports what it points to.
struct ZbpStat {
    bool isRegular;
    bool isDir;
    int64_t size;
};
int zbpStat(const char* name, ZbpStat* st);

// Seconds since 1970-01-01 UTC; SOURCE_DATE_EPOCH, when it holds a decimal
// count of seconds, stands in for the clock.
int64_t zbpClock();

// Heap.  zbpAlloc may fail (returns null); zbpFree accepts null.
void* zbpAlloc(std::size_t size);
void zbpFree(void* p);

// Directory listing: calls fn(name, ctx) for every entry of dir except
// "." and ".."; 0, or -1 when the directory cannot be read.
int zbpListDir(const char* dir, void (*fn)(const char* name, void* ctx), void* ctx);

// Stop requests: after zbpCatchStop, SIGINT and SIGTERM no longer end the
// program; the handler only notes the signal, which zbpStopSignal returns
// (0 while none came), so that a program can stop at a point of its
// choosing.  0, or -1 when the handlers cannot be set.
int zbpCatchStop();
int zbpStopSignal();

// ---- Test seam ----------------------------------------------------------
// A rule fires on the nth matching call counted from the moment it is set
// (nth from 1).  Mode FAIL makes the call fail as the OS would; mode SHORT
// (read and write only) transfers at most maxBytes.
enum ZbpMode : int { ZBP_FAIL = 0, ZBP_SHORT = 1 };
void zbpFaultSet(int call, uint32_t nth, int mode = ZBP_FAIL, uint32_t maxBytes = 0);
void zbpFaultClear();                 // remove every rule
bool zbpFaultFired();                 // whether a rule has fired since set
uint32_t zbpCount(int call);          // calls of a kind since the last reset
void zbpCountReset();

// Reads ZBKIT_FAULT ("KIND:N" or "KIND:N:short:BYTES", KIND a name such as
// "any", "write", "read") and sets that rule; with ZBKIT_FAULT_COUNT set to
// a file name, a normal exit writes "<calls> <writes>" (counted from the
// start) into that file.  Only builds configured with ZBKIT_FAULT_ENV
// honour either; elsewhere it does nothing.
void zbpFaultFromEnv();

#endif
