// zbutl3.cpp - slot search and release, today's date, overlap-safe copy.
#include <cstring>

#include "zbint.h"

int16_t ZBGETFSTRUCT() {
    for (int16_t i = 1; i < ZB_SLOTS; ++i)
        if (ZbFile[i].kind < 1) return i;
    return -1;
}

int16_t ZBPUTFSTRUCT(int16_t handle) {
    if (handle < 0 || handle >= ZB_SLOTS) return 0;
    FStruct& s = ZbFile[handle];
    s.kind = ZB_FREE;
    s.changed = 0;
    s.name[0] = '\0';
    s.handle = -1;
    s.hdrLen = 0;
    s.recLen = 0;
    s.updMonth = s.updDay = s.updYear = 0;
    s.fieldCount = 0;
    s.recCount = 0;
    s.curRec = 0;
    zbpFree(s.recBuf);
    s.recBuf = nullptr;
    zbpFree(s.fields);
    s.fields = nullptr;
    if (s.dict) {
        ZBDICCLOSE(s.dict);
        s.dict = nullptr;
    }
    s.deleted = 0;
    s.hasMemo = 0;
    s.memoSlot = 0;
    s.memoNextOpen = 0;
    s.memoNext = 0;
    s.rootOpen = s.root = 0;
    s.nextOpen = s.next = 0;
    s.numeric = s.keyLen = s.entryLen = s.maxKeys = s.unique = 0;
    s.expr[0] = '\0';
    // The index close has emptied the path already; a buffer still hanging
    // here would otherwise be lost with the slot.
    for (NodeRef& e : s.path) {
        if (e.buf) {
            zbpFree(e.buf);
            e.buf = nullptr;
        }
    }
    ZBIWALKFREE(s);  // the walk's own node buffers and position
    s.curNode = s.deepNode = s.lastNode = nullptr;
    return 0;
}

namespace {

// Civil date (proleptic Gregorian) of a count of days since 1970-01-01.
void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

}  // namespace

extern "C" int16_t ZBGETDATE(uint8_t* month, uint8_t* day, uint8_t* year) {
    int64_t secs = zbpClock();
    if (secs < 0) secs = 0;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(secs / 86400, &y, &m, &d);
    if (month) *month = static_cast<uint8_t>(m);
    if (day) *day = static_cast<uint8_t>(d);
    if (year) *year = static_cast<uint8_t>(static_cast<uint64_t>(y - 1900) & 0xFF);
    return 0;
}

extern "C" int16_t ZBMEMCPY(void* destination, const void* source, LenT count) {
    if (count > 0) std::memmove(destination, source, count);
    return 0;
}
