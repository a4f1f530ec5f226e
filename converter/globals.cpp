// globals.cpp - the converter's globals, shared by the entry, the conversion
// of one news file, the fatal report and the converter's unit tests.
#include "newsconv.h"

_NewsRec NewsRec;
char NewsConf[5];
char NewsSeq[5];
HdlDbf ntdf;
HdlNdx ntnf;
char Ln[80];
char temp[5];
char txtkey[11];
PosT Taken;
uint8_t KeepNdx;
int RunStatus;

// The schema of NEWSTEXT.
const TvarT TextDef[7] = {
    {"Conf_Nbr", 'C', 4, 0}, {"Seq_Nbr", 'C', 4, 0}, {"Fmt_Date", 'C', 20, 0}, {"Title", 'C', 50, 0},
    {"Time", 'C', 11, 0},    {"Include", 'L', 1, 0}, {"Text", 'M', 8, 0},
};
