/* zbkit.h - public interface of the zbkit file library: dBASE-style tables
 * (.dbf), memo files (.dbt) and B-tree indexes (.ndx).
 *
 * Every operation returns 0, a handle, a count, a record number or a
 * reference on success and -1 (or null) on failure; a failure stores its
 * code in ZbErr first.  Codes come in blocks of a hundred, one block per
 * group of operations (see README.md).  The library runs on one thread and
 * keeps every open file in one of 14 slots; handles are slot numbers 1..14.
 */
#ifndef ZBKIT_H
#define ZBKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ------------------------------------------------------------- */

typedef int16_t HdlDbf;   /* table handle, 1..14; -1 reports failure      */
typedef int16_t HdlDbt;   /* memo file handle, 1..14; -1 reports failure  */
typedef int16_t HdlNdx;   /* index handle, 1..14; -1 reports failure      */
typedef int HdlT;         /* operating-system file descriptor; -1 = none  */
typedef int32_t PosT;     /* byte position, record or block number        */
typedef uint16_t LenT;    /* byte count                                   */

/* One field definition: the argument of ZBDCREATE and the element of an
 * open table's field array. */
typedef struct TvarT {
    char fnam[11];        /* name, at most 10 characters and a NUL        */
    unsigned char ftyp;   /* 'C', 'D', 'L', 'M' or 'N'                    */
    unsigned char flen;   /* width in the record image                    */
    unsigned char fdec;   /* decimals                                     */
} TvarT;

/* Field dictionary: 127 buckets of chained entries, names upper case. */
typedef struct DictEntry {
    struct DictEntry* link;   /* next entry of the same chain             */
    int16_t type;             /* field type character                     */
    int16_t width;
    int16_t decimals;
    char name[11];            /* upper case, at most 10 characters        */
    int16_t position;         /* position in the record image, 1 = first  */
} DictEntry;

typedef struct FieldDict {
    uint16_t magic;           /* 0xF012 while valid                       */
    DictEntry* buckets[127];
} FieldDict;

/* ---- Globals ----------------------------------------------------------- */

extern int16_t ZbErr;         /* code of the last failure, 0 at start      */
extern uint8_t ZbForceMemo;   /* 1: a table open opens its memo file too   */
extern uint8_t ZbForceExts;   /* nonzero: force dbf/dbt/ndx extensions     */
extern uint8_t ZbForceBufs;   /* nonzero: records convert field by field   */

/* ---- File primitives (codes 900, 1200-1201, 1300-1304) ----------------- */

/* Create (or cut to length 0) a file for reading and writing.
 * Returns the handle; -1 with 900. */
HdlT ZBLCREATE(const char* name);
/* Open an existing file for reading and writing.  Returns the handle;
 * -1 with 1200. */
HdlT ZBLOPEN(const char* name);
/* Close a handle.  0; -1 with 1201. */
int16_t ZBLCLOSE(HdlT handle);
/* Read count bytes at position (-1: the current position).  Returns the
 * number read (short at the end of the file); -1 with 1300 (the seek
 * failed) or 1301 (the read failed). */
int32_t ZBLREAD(HdlT handle, PosT position, void* buffer, LenT count);
/* Write count bytes at position (-1: the current position).  Returns the
 * number written; -1 with 1302 (seek) or 1303 (write). */
int32_t ZBLWRITE(HdlT handle, PosT position, const void* buffer, LenT count);
/* Move the position (origin 0 start, 1 current, 2 end).  Returns the new
 * position from the start; -1 with 1304 (also when it is beyond what a
 * 32-bit position holds). */
PosT ZBLSEEK(HdlT handle, PosT position, int16_t origin);
/* Rename a file; the operating system's result, 0 or -1.  No code set. */
int16_t ZBLRENAME(const char* oldName, const char* newName);
/* Delete a file; 0 or -1.  No code set. */
int16_t ZBLERASE(const char* name);
/* 1 when a file or directory of that name exists, else 0.  No code set. */
uint8_t ZBLEXIST(const char* name);
/* The name with the extension forced on it (when ZbForceExts is nonzero),
 * in a static 64-byte buffer valid until the next call.  A name that does
 * not fit gives the empty name, which no file can have. */
const char* ZBLFIXF(const char* name, const char* extension);
/* Store n in four bytes, low byte first.  Returns 0. */
int16_t ZBLNG2IEEE(int32_t n, void* bytes);
/* Load the 32-bit signed number held in four bytes, low byte first. */
int32_t ZBIEEE2LNG(const void* bytes);
/* Copy count bytes; overlapping ranges are copied correctly.  Returns 0. */
int16_t ZBMEMCPY(void* destination, const void* source, LenT count);

/* ---- Field dictionary (codes 300-308) ---------------------------------- */

/* New empty dictionary; null with 300. */
FieldDict* ZBDICINIT(void);
/* Add (or replace) a name; upper-cases the caller's name in place.
 * Returns the stored name; null with 301 (no dictionary), 302 (empty name)
 * or 303 (no memory). */
char* ZBDICADD(FieldDict* dict, char* name, int16_t type, int16_t width,
               int16_t decimals, int16_t position);
/* Remove a name (absent is no failure); 0, or -1 with 304 or 305. */
int16_t ZBDICDEL(FieldDict* dict, char* name);
/* Find a name; null when absent (ZbErr unchanged) or with 306 or 307. */
DictEntry* ZBDICFND(FieldDict* dict, char* name);
/* Release the dictionary and its entries; 0, or -1 with 308. */
int16_t ZBDICCLOSE(FieldDict* dict);

/* ---- Tables (codes 100, 700-715, 800-810) ------------------------------ */

/* Create a table file (and its memo file when a field has type 'M'),
 * replacing files of those names; leaves them closed.  0; -1 with 100
 * (fewer than 1 or more than 128 fields, or no definitions) or the code of
 * the file operation that failed. */
int16_t ZBDCREATE(const char* name, int16_t count, const TvarT* definitions);
/* Open a table (and its memo file).  Returns the handle; -1 with 700 to
 * 710; a failed open gives back everything it took. */
HdlDbf ZBDOPEN(const char* name);
/* Write the header back when records changed, close the memo file and the
 * table.  0; -1 with 711 to 715.  After 712 or 713 (header not read back
 * or not written) and 714 (memo file not closed) the table stays open and
 * the close can be called again; after 715 the slot is released. */
int16_t ZBDCLOSE(HdlDbf handle);
/* Read record n; converts it into *record when record is not null.
 * Returns the deletion flag 0 or 1; -1 with 800 (not a table), 801 (no
 * such record) or 802 (the read failed or the file ends inside it). */
int16_t ZBDREAD(HdlDbf handle, PosT n, void* record);
/* Write record n, converted from *record when record is not null.
 * 0; -1 with 803 (not a table), 804/805 (no such record, without/with the
 * header extension) or 806 (the write failed or was short). */
int16_t ZBDWRITE(HdlDbf handle, PosT n, const void* record);
/* The number for a new record: the head of the free list or the number
 * after the last record.  -1 with 807 (not a table), 806 (the next record
 * would start beyond a 32-bit position) or the file primitive's code when
 * taking the head of the free list fails (1300/1301 read, 1302/1303 write,
 * a short transfer counting as failed); nothing changes then.  A broken
 * free list (a number outside the table, a record not marked deleted) is
 * dropped and the number comes from the end. */
PosT ZBDNEWREC(HdlDbf handle);
/* Mark record n deleted and, with the header extension, put it at the head
 * of the free list.  0; -1 with 808 (not a table), 809 (no such record)
 * or 810 (the write failed). */
int16_t ZBDDELETE(HdlDbf handle, PosT n);

/* ---- Memo files (codes 1400-1405, 1700-1705, 1800-1821) ---------------- */

/* Create an empty memo file (the 5 bytes 01 00 00 00 1A).  0; -1 with
 * 1400 to 1405. */
int16_t ZBMCREATE(const char* name);
/* Open a memo file in a slot.  Returns the handle; -1 with 1700 to 1702. */
HdlDbt ZBMOPEN(const char* name);
/* Write the next free block back when it changed and close.  0; -1 with
 * 1703 (file open, slot in use), 1704 (slot released all the same) or 1705
 * (not a memo handle). */
int16_t ZBMCLOSE(HdlDbt handle);
/* Read the memo at block into text (30001 bytes: text and NUL).  0; -1
 * with 1801 to 1804 (1803 also for a block whose position is negative or
 * beyond 32 bits). */
int16_t ZBMREAD(HdlDbt handle, PosT block, char* text);
/* Append text (ended by NUL or 0x1A) as a new memo; *block receives its
 * starting block.  0; -1 with 1806 to 1812 (1807 also when the memo would
 * reach beyond a 32-bit position), 1818 (not a memo handle), 1820 (the
 * padding write failed) or 1821 (the end mark write failed); *block is
 * untouched on failure. */
int16_t ZBMWRITE(HdlDbt handle, PosT* block, const char* text);
/* Measure the memo at block.  0; -1 with 1814 to 1817. */
int16_t ZBMLEN(HdlDbt handle, PosT block, int16_t* length);
/* The same three on a table's handle: -1 with 1800, 1805 or 1813 when the
 * handle is not a table; ZBDMEMOWRITE -1 with 1819 when the table's memo
 * file is not open. */
int16_t ZBDMEMOREAD(HdlDbf handle, PosT block, char* text);
int16_t ZBDMEMOWRITE(HdlDbf handle, PosT* block, const char* text);
int16_t ZBDMEMOLEN(HdlDbf handle, PosT block, int16_t* length);

/* ---- Indexes (codes 1900-1909, 2500-2510, 2600-2607, 3000-3003) -------- */

/* Create an empty index (key type C/c character, N/n/D/d numeric with key
 * length 8), replacing a file of that name.  0; -1 with 1900 to 1909. */
int16_t ZBICREATE(const char* name, uint8_t keyLen, char keyType,
                  uint8_t unique, const char* expr);
/* Open an index.  Returns the handle; -1 with 2500 to 2502 or 2510 (the
 * header describes no valid index). */
HdlNdx ZBIOPEN(const char* name);
/* Write every modified node of the path.  0; -1 with 2508 or 2509. */
int16_t ZBIFLUSH(HdlNdx handle);
/* Flush, write the header back when it changed, close.  0; -1 with 2503
 * to 2507 (after 2504 to 2506 the index stays open, nothing lost, and the
 * close can be called again; after 2507 the slot is released). */
int16_t ZBICLOSE(HdlNdx handle);
/* Insert the pair (key, record).  Sets ZbErr to 0 first.  0; -1 with 2600
 * to 2607 or 3000 to 3003. */
int16_t ZBIPUTKEY(HdlNdx handle, const void* key, PosT record);

/* ---- Index search and walk (codes 2700-2710) --------------------------- */

/* Read an open index in key order.  Each operation gives one pair: the key
 * (keyLen bytes copied to key, no NUL added) and the record number (to
 * *record); either may be null when it is not wanted.  Results: 0 with a
 * pair, 1 when there are no more pairs, -1 on failure.  The walk sees the
 * newest state of the index (nodes that the insertion holds modified are
 * read from memory, not from the file) and never writes; after an insertion
 * on the same handle, the next ZBINEXT goes on after the pair it returned
 * last.  Nodes are checked before they are used: 2706 a node cannot be read
 * whole, 2707 a key count above the node's room (or an interior node
 * without keys), 2708 a child block outside 1..next-1, 2709 a tree deeper
 * than 32 levels, 2710 pairs out of ascending order; 2705 no memory for a
 * walk buffer.  After a failure the walk has no position. */

/* The first pair of the index.  -1 with 2700 (not an open index) or 2705
 * to 2710. */
int16_t ZBIFIRST(HdlNdx handle, void* key, PosT* record);
/* The first pair whose key is at or after search (keyLen bytes, compared
 * as the index compares: ZBCCMP or ZBNCMP).  -1 with 2701 (not an open
 * index), 2702 (no search key) or 2705 to 2710. */
int16_t ZBISEEK(HdlNdx handle, const void* search, void* key, PosT* record);
/* The pair after the one returned last by ZBIFIRST, ZBISEEK or ZBINEXT.
 * -1 with 2703 (not an open index), 2704 (no position: no ZBIFIRST or
 * ZBISEEK since the open, or the last walk call failed) or 2705 to 2710. */
int16_t ZBINEXT(HdlNdx handle, void* key, PosT* record);

/* ---- Key comparison and numeric keys ----------------------------------- */

/* Compare two keys: 0 when a sorts before b, 1 equal, 2 after.  Character
 * keys compare as signed bytes over len bytes. */
int16_t ZBCCMP(const void* a, const void* b, LenT len);
/* As ZBCCMP, but a NUL in a ends the comparison as equal (prefix search). */
int16_t ZBDELCCMP(const void* a, const void* b, LenT len);
/* Compare two numeric keys (8-byte little-endian doubles). */
int16_t ZBNCMP(const void* a, const void* b);
/* Numeric key from a number text, a double (rounded to six decimals), a
 * 32-bit integer or a date text MM/DD/YYYY.  Each returns 0. */
int16_t ZBNUM2KEY(const char* text, void* key);
int16_t ZBDBL2KEY(double value, void* key);
int16_t ZBLNG2KEY(int32_t value, void* key);
int16_t ZBDATE2KEY(const char* text, void* key);
/* A numeric key back as "%*.*lf" text (the caller's text must have room),
 * as a double (16 decimals), as a 32-bit integer (rounded) or as a date
 * text (at least 12 bytes).  Each returns 0. */
int16_t ZBKEY2NUM(const void* key, char* text, int16_t width, int16_t decimals);
int16_t ZBKEY2DBL(const void* key, double* value);
int16_t ZBKEY2LNG(const void* key, int32_t* value);
int16_t ZBKEY2DATE(const void* key, char* text);

/* ---- Calendar dates ---------------------------------------------------- */

/* Day number as MM/DD/YYYY in a static 12-byte buffer; 0 gives
 * "  /  /     ".  Outside 03/01/0000..12/31/9999 the text is cut to 11
 * characters. */
const char* ZBDATE2CHR(int32_t day);
/* Text MM/DD/YYYY as a day number; "  /  /  " gives 0. */
int32_t ZBCHR2DATE(const char* text);
/* Today's date in UTC (or the time in SOURCE_DATE_EPOCH): month 1..12,
 * day 1..31, years since 1900 (low eight bits).  Returns 0. */
int16_t ZBGETDATE(uint8_t* month, uint8_t* day, uint8_t* year);

#ifdef __cplusplus
}
#endif

#endif /* ZBKIT_H */
