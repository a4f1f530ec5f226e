// zbmcrt.cpp - memo file create: the 5-byte file of an empty memo file,
// next free block 1 and the byte 0x1A.
#include "zbint.h"

extern "C" int16_t ZBMCREATE(const char* name) {
    const char* fileName = ZBLFIXF(name, "dbt");
    HdlT h = ZBLCREATE(fileName);
    if (h == -1) {
        ZbErr = 1400;
        return -1;
    }
    if (ZBLCLOSE(h) == -1) {
        ZbErr = 1401;
        return -1;
    }
    h = ZBLOPEN(fileName);
    if (h == -1) {
        ZbErr = 1402;
        return -1;
    }
    // A write that stores fewer bytes than asked fails as one that stores none.
    uint8_t next[4];
    ZBLNG2IEEE(1, next);
    if (ZBLWRITE(h, 0, next, 4) != 4) {
        ZBLCLOSE(h);
        ZbErr = 1403;
        return -1;
    }
    const uint8_t eof = 0x1A;
    if (ZBLWRITE(h, -1, &eof, 1) != 1) {
        ZBLCLOSE(h);
        ZbErr = 1404;
        return -1;
    }
    if (ZBLCLOSE(h) == -1) {
        ZbErr = 1405;
        return -1;
    }
    return 0;
}
