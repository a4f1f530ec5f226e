// zblopn.cpp - file open and close by handle.
#include "zbint.h"

extern "C" HdlT ZBLOPEN(const char* name) {
    HdlT h = zbpOpen(name);
    if (h < 0) {
        ZbErr = 1200;
        return -1;
    }
    return h;
}

extern "C" int16_t ZBLCLOSE(HdlT handle) {
    if (zbpClose(handle) != 0) {
        ZbErr = 1201;
        return -1;
    }
    return 0;
}
