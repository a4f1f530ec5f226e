// reindex.h - the index key of a NEWSTEXT record, and the rebuild of
// NEWSTEXT.ndx from NEWSTEXT.dbf (newsconv --reindex).  zbtool uses the
// key too, so that it finds and checks keys exactly as the converter
// makes them.
#ifndef NEWSCONV_REINDEX_H
#define NEWSCONV_REINDEX_H

#include <cstdint>

// The key of a record from its Conf_Nbr and Seq_Nbr texts, made the way the
// conversion makes it from a file name: each text read as a number
// (CVTCI), written right-justified in 4 and 3 columns (CVTIC), trimmed
// (STRTRIM) and joined.  key receives 11 bytes: the 7 characters, then
// NULs; the index stores its first 8.
void NEWSKEY(const char* conf, const char* seq, char key[11]);

// True when the table file name (forced extension "dbf") has the schema of
// NEWSTEXT: the seven fields Conf_Nbr C 4, Seq_Nbr C 4, Fmt_Date C 20,
// Title C 50, Time C 11, Include L 1, Text M 8 (names in any letter case).
// Read from the file's descriptors, so that a caller's record of the news
// layout is only ever used on a table of that layout.
bool NEWSSCHEMA(const char* name);

// newsconv --reindex: rebuilds NEWSTEXT.ndx from NEWSTEXT.dbf in the
// current directory.  A new index (key length 8, character keys,
// expression "Conf_Seq") gets one key per live record, in record order; it
// is written under the name "NEWSTEXT-reindex.ndx" and renamed over
// NEWSTEXT.ndx only when complete and closed, so a failure leaves the old
// index as it was.  A failure prints one line (on standard output and at
// the end of database.err, like the converter's fatal line).  Returns the
// exit status: 0, or 1 after a failure.
int REINDEX();

#endif
