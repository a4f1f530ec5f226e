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
