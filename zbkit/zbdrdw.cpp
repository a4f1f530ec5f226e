// zbdrdw.cpp - record access (read, write, new record number, delete) and
// the conversion between a record image and a caller's record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zbint.h"

namespace {

constexpr uint8_t FLAG_LIVE = ' ';
constexpr uint8_t FLAG_DELETED = '*';
constexpr int WORK = 256;      // work text of one field: 255 characters and a NUL
constexpr int LINK_BYTES = 5;  // deletion flag and the 4-byte free-list link

// Highest record number that may be read or written: the saved count for a
// table with the header extension, the record count otherwise.
int32_t highest(const FStruct& s) { return s.extMark == 255 ? s.recCount : s.savedCount; }

// Byte position of record n, or -1 when it does not fit a 32-bit position.
PosT recordPos(const FStruct& s, int64_t n) { return zbPosOf(s.hdrLen, n, s.recLen); }

// A free list can only live in records long enough to hold the link.
bool canLink(const FStruct& s) { return s.extMark != 255 && s.recLen >= LINK_BYTES; }

// Decimal integer: white space, an optional sign, digits; saturates at the
// limits of a 32-bit number; no digits give 0.
int32_t parseLong(const char* t) {
    while (*t == ' ' || (*t >= '\t' && *t <= '\r')) ++t;
    bool neg = false;
    if (*t == '+' || *t == '-') neg = *t++ == '-';
    int64_t v = 0;
    for (; *t >= '0' && *t <= '9'; ++t) {
        v = v * 10 + (*t - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// Decimal floating-point number: white space, an optional sign, digits with
// an optional point, an optional exponent; anything else gives 0.
double parseDouble(const char* t) {
    while (*t == ' ' || (*t >= '\t' && *t <= '\r')) ++t;
    char num[WORK];
    int k = 0;
    auto take = [&](char c) { num[k++] = c; };
    if (*t == '+' || *t == '-') take(*t++);
    int digits = 0;
    while (*t >= '0' && *t <= '9') take(*t++), ++digits;
    if (*t == '.') {
        take(*t++);
        while (*t >= '0' && *t <= '9') take(*t++), ++digits;
    }
    if (digits == 0) return 0.0;
    if (*t == 'e' || *t == 'E') {
        const char* e = t + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            take(*t++);
            if (*t == '+' || *t == '-') take(*t++);
            while (*t >= '0' && *t <= '9') take(*t++);
        }
    }
    num[k] = '\0';
    return std::strtod(num, nullptr);
}

}  // namespace

int zbMemberSize(const TvarT& f) {
    switch (f.ftyp) {
        case 'C': return f.flen + 1;
        case 'D': return 4;
        case 'L': return 1;
        case 'M': return 4;
        case 'N': return 8;
        default: return 0;
    }
}

int16_t ZBPADCPY(void* destination, const char* source, uint16_t n) {
    auto* d = static_cast<char*>(destination);
    std::memset(d, ' ', n);
    for (uint16_t i = 0; i < n && source[i] != '\0'; ++i) d[i] = source[i];
    return 0;
}

int16_t ZBFLDCPY(void* destination, const void* source, uint16_t n) {
    ZBMEMCPY(destination, source, n);
    static_cast<char*>(destination)[n] = '\0';
    return 0;
}

// Every field sits at 1 plus the widths before it and is converted within
// its own width; bytes of a field that lie beyond the record length (only a
// damaged header describes such fields) are not stored.
int16_t ZBREC2BUF(int16_t handle, const void* record) {
    if (ZbForceBufs == 0) return 0;
    FStruct& s = ZbFile[handle];
    const auto* q = static_cast<const uint8_t*>(record);
    if (s.recLen > 0) s.recBuf[0] = s.deleted == 1 ? FLAG_DELETED : FLAG_LIVE;
    int32_t p = 1;
    for (int i = 0; i < s.fieldCount; ++i) {
        const TvarT& f = s.fields[i];
        const uint16_t w = f.flen;
        char fld[WORK];
        char work[WORK];
        std::memset(fld, ' ', sizeof fld);
        bool known = true;
        switch (f.ftyp) {
            case 'C':
                ZBPADCPY(fld, reinterpret_cast<const char*>(q), w);
                break;
            case 'D': {
                int32_t day;
                std::memcpy(&day, q, 4);
                char date[12];
                std::memset(date, ' ', sizeof date);
                const char* t = ZBDATE2CHR(day);
                for (int k = 0; k < 11 && t[k] != '\0'; ++k) date[k] = t[k];
                const char ymd[9] = {date[6], date[7], date[8], date[9], date[0],
                                     date[1], date[3], date[4], '\0'};
                ZBPADCPY(fld, ymd, w);
                break;
            }
            case 'L':
                if (w > 0) fld[0] = *q != 0 ? 'T' : 'F';
                break;
            case 'M': {
                int32_t block;
                std::memcpy(&block, q, 4);
                std::snprintf(work, sizeof work, "%8ld", static_cast<long>(block));
                ZBPADCPY(fld, work, w);
                break;
            }
            case 'N': {
                double v;
                std::memcpy(&v, q, 8);
                // A text longer than the work area keeps its first 255
                // characters, and the field at most its first 255.
                std::snprintf(work, sizeof work, "%*.*lf", static_cast<int>(w), static_cast<int>(f.fdec), v);
                ZBPADCPY(fld, work, w);
                break;
            }
            default:
                known = false;  // skipped by its width, no member
                break;
        }
        if (known && p < s.recLen) {
            int32_t room = s.recLen - p;
            std::memcpy(s.recBuf + p, fld, static_cast<size_t>(w < room ? w : room));
        }
        p += w;
        q += zbMemberSize(f);
    }
    return 0;
}

int16_t ZBBUF2REC(int16_t handle, void* record) {
    if (ZbForceBufs == 0) return 0;
    FStruct& s = ZbFile[handle];
    auto* q = static_cast<uint8_t*>(record);
    s.deleted = (s.recLen > 0 && s.recBuf[0] == FLAG_LIVE) ? 0 : 1;
    int32_t p = 1;
    for (int i = 0; i < s.fieldCount; ++i) {
        const TvarT& f = s.fields[i];
        const uint16_t w = f.flen;
        // The field's bytes; bytes beyond the record length read as blanks.
        char fld[WORK];
        std::memset(fld, ' ', sizeof fld);
        if (p < s.recLen) {
            int32_t room = s.recLen - p;
            std::memcpy(fld, s.recBuf + p, static_cast<size_t>(w < room ? w : room));
        }
        char work[WORK];
        switch (f.ftyp) {
            case 'C':
                ZBFLDCPY(q, fld, w);
                break;
            case 'D': {
                int32_t day = 0;
                if (std::memcmp(fld, "        ", 8) != 0) {
                    const char mdy[11] = {fld[4], fld[5], '/', fld[6], fld[7], '/',
                                          fld[0], fld[1], fld[2], fld[3], '\0'};
                    day = ZBCHR2DATE(mdy);
                }
                std::memcpy(q, &day, 4);
                break;
            }
            case 'L':
                *q = (w > 0 && (fld[0] == 'T' || fld[0] == 'Y')) ? 1 : 0;
                break;
            case 'M': {
                ZBFLDCPY(work, fld, w);
                int32_t block = parseLong(work);
                std::memcpy(q, &block, 4);
                break;
            }
            case 'N': {
                ZBFLDCPY(work, fld, w);
                double v = parseDouble(work);
                std::memcpy(q, &v, 8);
                break;
            }
            default:
                break;
        }
        p += w;
        q += zbMemberSize(f);
    }
    return 0;
}

extern "C" int16_t ZBDREAD(HdlDbf h, PosT n, void* record) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 800;
        return -1;
    }
    FStruct& s = ZbFile[h];
    if (n < 1 || n > highest(s)) {
        ZbErr = 801;
        return -1;
    }
    s.curRec = n;
    PosT pos = recordPos(s, n);
    // A record that the file ends inside is no record.
    if (pos == -1 || ZBLREAD(s.handle, pos, s.recBuf, s.recLen) != s.recLen) {
        ZbErr = 802;
        return -1;
    }
    s.recBuf[s.recLen] = '\0';
    s.deleted = (s.recLen > 0 && s.recBuf[0] == FLAG_DELETED) ? 1 : 0;
    if (record) ZBBUF2REC(h, record);
    return s.deleted;
}

extern "C" int16_t ZBDWRITE(HdlDbf h, PosT n, const void* record) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 803;
        return -1;
    }
    FStruct& s = ZbFile[h];
    if (n < 1 || n > highest(s)) {
        ZbErr = s.extMark == 255 ? 804 : 805;
        return -1;
    }
    s.changed = 1;
    s.curRec = n;
    if (record) ZBREC2BUF(h, record);
    PosT pos = recordPos(s, n);
    if (pos == -1 || ZBLWRITE(s.handle, pos, s.recBuf, s.recLen) != s.recLen) {
        ZbErr = 806;
        return -1;
    }
    return 0;
}

extern "C" PosT ZBDNEWREC(HdlDbf h) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 807;
        return -1;
    }
    FStruct& s = ZbFile[h];
    const bool ext = s.extMark != 255;

    // Head of the free list.  A head that names no record, or a record that
    // is not marked deleted (a list that runs into a record handed out
    // before), is not followed: the list is dropped, so that a live record
    // is never handed out twice.
    if (ext && s.freeHead != 0) {
        const int32_t r = s.freeHead;
        PosT pos = recordPos(s, r);
        if (!canLink(s) || r < 1 || r > highest(s) || pos == -1) {
            s.freeHead = 0;
        } else {
            uint8_t work[LINK_BYTES] = {};
            int32_t got = ZBLREAD(s.handle, pos, work, LINK_BYTES);
            if (got == -1) return -1;  // 1300 or 1301 stands
            if (got != LINK_BYTES) {
                ZbErr = 1301;
                return -1;
            }
            if (work[0] != FLAG_DELETED) {
                s.freeHead = 0;
            } else {
                static constexpr uint8_t live[LINK_BYTES] = {FLAG_LIVE, 0, 0, 0, 0};
                int32_t put = ZBLWRITE(s.handle, pos, live, LINK_BYTES);
                if (put == -1) return -1;  // 1302 or 1303 stands
                if (put != LINK_BYTES) {
                    ZbErr = 1303;
                    return -1;
                }
                int32_t next = ZBIEEE2LNG(work + 1);
                s.freeHead = (next >= 1 && next <= highest(s)) ? next : 0;
                s.changed = 1;
                s.deleted = 0;
                return r;
            }
        }
    }

    // The number after the last record.  A number whose record would lie
    // beyond a 32-bit position is refused as the write of it would be.
    const int64_t next = static_cast<int64_t>(s.recCount) + 1;
    if (next < 1 || next > INT32_MAX || recordPos(s, next) == -1) {
        ZbErr = 806;
        return -1;
    }
    s.changed = 1;
    s.deleted = 0;
    s.recCount = static_cast<int32_t>(next);
    if (!ext) return s.recCount;
    s.savedCount = s.recCount;  // the open made the two equal
    return s.savedCount;
}

// Marks record n deleted and, where the table keeps a free list, puts it at
// the head of the list.  A record that the file does not hold completely
// yet (a number handed out and never written) is written whole, blanks
// after its flag and link, so that the file never ends inside a record.
extern "C" int16_t ZBDDELETE(HdlDbf h, PosT n) {
    if (!zbIsKind(h, ZB_TABLE)) {
        ZbErr = 808;
        return -1;
    }
    FStruct& s = ZbFile[h];
    if (n < 1 || n > highest(s)) {
        ZbErr = 809;
        return -1;
    }
    PosT pos = recordPos(s, n);
    if (pos == -1 || s.recLen == 0) {
        ZbErr = 810;
        return -1;
    }
    const bool link = canLink(s);
    if (link && s.freeHead == n) return 0;  // already the head of the list
    uint8_t head[LINK_BYTES] = {FLAG_DELETED, 0, 0, 0, 0};
    if (link) ZBLNG2IEEE(s.freeHead, head + 1);
    const uint16_t headLen = link ? LINK_BYTES : 1;

    PosT end = ZBLSEEK(s.handle, 0, 2);
    if (end == -1) {
        ZbErr = 810;
        return -1;
    }
    int32_t ok;
    if (static_cast<int64_t>(end) < static_cast<int64_t>(pos) + s.recLen) {
        auto* whole = static_cast<uint8_t*>(zbpAlloc(s.recLen));
        if (!whole) {
            ZbErr = 810;
            return -1;
        }
        std::memset(whole, ' ', s.recLen);
        std::memcpy(whole, head, headLen);
        ok = ZBLWRITE(s.handle, pos, whole, s.recLen) == s.recLen;
        zbpFree(whole);
    } else {
        ok = ZBLWRITE(s.handle, pos, head, headLen) == headLen;
    }
    if (!ok) {
        ZbErr = 810;
        return -1;
    }
    if (link) s.freeHead = n;
    s.changed = 1;
    if (s.curRec == n) {
        // Keep the image of the current record in step with the file.
        std::memcpy(s.recBuf, head, headLen);
        s.deleted = 1;
    }
    return 0;
}
