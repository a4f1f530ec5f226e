// zbdall.cpp - the library's globals: the open-file table, the error code and the switches.
#include "zbint.h"

FStruct ZbFile[ZB_SLOTS];

extern "C" {
int16_t ZbErr = 0;
uint8_t ZbForceMemo = 1;
uint8_t ZbForceExts = 1;
uint8_t ZbForceBufs = 1;
}
