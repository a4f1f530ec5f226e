// zbmopn.cpp - memo file open and close in a slot of the open-file table.
#include <cstring>

#include "zbint.h"

extern "C" HdlDbt ZBMOPEN(const char* name) {
    int16_t slot = ZBGETFSTRUCT();
    if (slot == -1) {
        ZbErr = 1700;
        return -1;
    }
    FStruct& s = ZbFile[slot];
    const char* fileName = ZBLFIXF(name, "dbt");
    s.handle = ZBLOPEN(fileName);
    if (s.handle == -1) {
        ZbErr = 1701;
        return -1;
    }
    s.kind = ZB_MEMO;
    std::memcpy(s.name, fileName, sizeof s.name);
    uint8_t next[4] = {};
    // A header shorter than its 4 bytes, or a next free block below 1
    // (which would put the next memo over the header), is no memo file.
    if (ZBLREAD(s.handle, 0, next, 4) != 4 || ZBIEEE2LNG(next) < 1) {
        ZBLCLOSE(s.handle);
        ZBPUTFSTRUCT(slot);
        ZbErr = 1702;
        return -1;
    }
    s.memoNextOpen = s.memoNext = ZBIEEE2LNG(next);
    return slot;
}

extern "C" int16_t ZBMCLOSE(HdlDbt h) {
    if (!zbIsKind(h, ZB_MEMO)) {
        ZbErr = 1705;
        return -1;
    }
    FStruct& s = ZbFile[h];
    if (s.memoNext != s.memoNextOpen) {
        uint8_t next[4];
        ZBLNG2IEEE(s.memoNext, next);
        if (ZBLWRITE(s.handle, 0, next, 4) != 4) {
            ZbErr = 1703;  // file open, slot in use: the close can be tried again
            return -1;
        }
        s.memoNextOpen = s.memoNext;
    }
    // The handle is gone after a failed close as well, so the slot is
    // released either way.
    int16_t rc = ZBLCLOSE(s.handle);
    ZBPUTFSTRUCT(h);
    if (rc == -1) {
        ZbErr = 1704;
        return -1;
    }
    return 0;
}
