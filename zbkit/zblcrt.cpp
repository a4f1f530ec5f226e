// zblcrt.cpp - file create: a new, empty file open for reading and writing.
#include "zbint.h"

extern "C" HdlT ZBLCREATE(const char* name) {
    HdlT h = zbpCreate(name);
    if (h < 0) {
        ZbErr = 900;
        return -1;
    }
    return h;
}
