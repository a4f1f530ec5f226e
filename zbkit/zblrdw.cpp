// zblrdw.cpp - positioned read and write, and seek: one call positions and transfers.
#include "zbint.h"

namespace {

// Moves the handle to position unless it stands there already; -1 when
// the seek fails.  Position -1 means "where the handle is".
int positionAt(HdlT handle, PosT position) {
    if (position == -1) return 0;
    int64_t cur = zbpTell(handle);
    if (cur == position) return 0;
    return ZBLSEEK(handle, position, 0) == -1 ? -1 : 0;
}

}  // namespace

extern "C" PosT ZBLSEEK(HdlT handle, PosT position, int16_t origin) {
    int64_t p = zbpSeek(handle, position, origin);
    if (p < 0 || p > INT32_MAX) {
        ZbErr = 1304;
        return -1;
    }
    return static_cast<PosT>(p);
}

extern "C" int32_t ZBLREAD(HdlT handle, PosT position, void* buffer, LenT count) {
    if (positionAt(handle, position) != 0) {
        ZbErr = 1300;
        return -1;
    }
    int32_t n = zbpRead(handle, buffer, count);
    if (n < 0) {
        ZbErr = 1301;
        return -1;
    }
    return n;
}

extern "C" int32_t ZBLWRITE(HdlT handle, PosT position, const void* buffer, LenT count) {
    if (positionAt(handle, position) != 0) {
        ZbErr = 1302;
        return -1;
    }
    int32_t n = zbpWrite(handle, buffer, count);
    if (n < 0) {
        ZbErr = 1303;
        return -1;
    }
    return n;
}
