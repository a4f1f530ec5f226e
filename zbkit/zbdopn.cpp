// zbdopn.cpp - table open and close: header, field descriptors, field
// dictionary and the library's header extension; the header is written
// back at close when records changed.
#include <cstring>

#include "zbint.h"

namespace {

constexpr int HDR = 32;
constexpr uint8_t TERMINATOR = 0x0D;

// Gives back everything a failed open took (memo file and its slot, the
// table file, the buffers, the dictionary and the slot) and reports code.
HdlDbf failOpen(int16_t slot, int16_t code) {
    FStruct& s = ZbFile[slot];
    if (s.hasMemo && zbIsKind(s.memoSlot, ZB_MEMO)) {
        ZBLCLOSE(ZbFile[s.memoSlot].handle);
        ZBPUTFSTRUCT(s.memoSlot);
    }
    ZBLCLOSE(s.handle);
    ZBPUTFSTRUCT(slot);
    ZbErr = code;
    return -1;
}

void put32(uint8_t* p, int32_t v) { ZBLNG2IEEE(v, p); }

}  // namespace

extern "C" HdlDbf ZBDOPEN(const char* name) {
    const int16_t slot = ZBGETFSTRUCT();
    if (slot == -1) {
        ZbErr = 700;
        return -1;
    }
    FStruct& s = ZbFile[slot];
    const char* fileName = ZBLFIXF(name, "dbf");
    s.handle = ZBLOPEN(fileName);
    if (s.handle == -1) {
        ZbErr = 701;
        return -1;
    }
    s.kind = ZB_TABLE;
    s.changed = 0;
    s.hasMemo = 0;
    s.memoSlot = 0;
    std::memcpy(s.name, fileName, sizeof s.name);

    // A file shorter than the header has no header.
    uint8_t hdr[HDR] = {};
    if (ZBLREAD(s.handle, 0, hdr, HDR) != HDR) return failOpen(slot, 702);
    if (hdr[0] != 0x83 && hdr[0] != 0x03) return failOpen(slot, 703);
    if (hdr[0] == 0x83 && ZbForceMemo == 1) {
        int16_t m = ZBMOPEN(name);
        if (m == -1) return failOpen(slot, 704);
        s.memoSlot = m;
        s.hasMemo = 1;
    }
    const uint16_t hdrLen = static_cast<uint16_t>(hdr[8] | (hdr[9] << 8));
    const uint16_t recLen = static_cast<uint16_t>(hdr[10] | (hdr[11] << 8));
    s.recBuf = static_cast<uint8_t*>(zbpAlloc(static_cast<size_t>(recLen) + 1));
    if (!s.recBuf) return failOpen(slot, 705);
    std::memset(s.recBuf, 0, static_cast<size_t>(recLen) + 1);
    const int capacity = hdrLen > HDR ? (hdrLen - HDR) / HDR : 0;
    s.fields = static_cast<TvarT*>(zbpAlloc(sizeof(TvarT) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
    if (!s.fields) return failOpen(slot, 706);
    s.dict = ZBDICINIT();
    if (!s.dict) return failOpen(slot, 707);

    s.hdrLen = hdrLen;
    s.recLen = recLen;
    s.updMonth = hdr[2];
    s.updDay = hdr[3];
    s.updYear = hdr[1];
    s.recCount = ZBIEEE2LNG(hdr + 4);
    s.curRec = 0;
    s.deleted = 0;
    s.fieldCount = 0;
    if (hdr[16] == 'Z' && hdr[17] == 'B') {
        s.freeHead = ZBIEEE2LNG(hdr + 18);
        s.savedCount = ZBIEEE2LNG(hdr + 22);
        s.extMark = static_cast<int16_t>(hdr[12] | (hdr[13] << 8));
        if (s.savedCount != s.recCount) {
            // Another program changed the record count: the list may name
            // records that are live now.
            s.savedCount = s.recCount;
            s.freeHead = 0;
        }
    } else {
        s.freeHead = -1;
        s.savedCount = -1;
        s.extMark = 255;
    }

    // Descriptors up to the terminator.  More of them than the header
    // length has room for, or the end of the file before the terminator,
    // is a damaged header.
    int32_t position = 1;
    uint8_t desc[HDR] = {};
    int32_t got = ZBLREAD(s.handle, -1, desc, HDR);
    if (got == -1) return failOpen(slot, 708);
    const int16_t err = ZbErr;
    while (got < 1 || desc[0] != TERMINATOR) {
        if (got < HDR || s.fieldCount >= capacity) return failOpen(slot, 709);
        TvarT& f = s.fields[s.fieldCount++];
        // A name without its NUL is taken as its first 10 characters.
        std::memset(f.fnam, 0, sizeof f.fnam);
        for (int k = 0; k < 10 && desc[k] != '\0'; ++k) f.fnam[k] = static_cast<char>(desc[k]);
        f.ftyp = desc[11];
        f.flen = desc[16];
        f.fdec = desc[17];
        char dictName[11];
        std::memcpy(dictName, f.fnam, sizeof dictName);
        ZBDICADD(s.dict, dictName, f.ftyp, f.flen, f.fdec,
                 static_cast<int16_t>(position < INT16_MAX ? position : INT16_MAX));
        position += f.flen;
        got = ZBLREAD(s.handle, -1, desc, HDR);
        if (got == -1) return failOpen(slot, 709);
    }
    ZbErr = err;  // an unnamed field has no dictionary entry; the open goes on

    if (s.recCount >= 1 && ZBDREAD(slot, 1, nullptr) == -1) return failOpen(slot, 710);
    return slot;
}

extern "C" int16_t ZBDCLOSE(HdlDbf h) {
    uint8_t month = 0, day = 0, year = 0;
    ZBGETDATE(&month, &day, &year);
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 711;
        return -1;
    }
    FStruct& s = ZbFile[h];
    if (s.changed) {
        // The file and the slot stay as they are after 712 and 713, so
        // that the close can be tried again.
        uint8_t hdr[HDR];
        if (ZBLREAD(s.handle, 0, hdr, HDR) != HDR) {
            ZbErr = 712;
            return -1;
        }
        put32(hdr + 4, s.recCount);
        hdr[1] = year;
        hdr[2] = month;
        hdr[3] = day;
        if (s.extMark != 255) {
            put32(hdr + 18, s.freeHead);
            put32(hdr + 22, s.savedCount);
            hdr[16] = 'Z';
            hdr[17] = 'B';
        }
        if (ZBLWRITE(s.handle, 0, hdr, HDR) != HDR) {
            ZbErr = 713;
            return -1;
        }
        s.changed = 0;
    }
    if (s.hasMemo) {
        int16_t rc = ZBMCLOSE(s.memoSlot);
        if (!zbIsKind(s.memoSlot, ZB_MEMO)) s.hasMemo = 0;  // its slot is gone either way
        if (rc == -1) {
            ZbErr = 714;
            return -1;
        }
    }
    // The handle is gone after a failed close as well: the slot is released.
    int16_t rc = ZBLCLOSE(s.handle);
    ZBPUTFSTRUCT(h);
    s.kind = ZB_FREE;
    if (rc == -1) {
        ZbErr = 715;
        return -1;
    }
    return 0;
}
