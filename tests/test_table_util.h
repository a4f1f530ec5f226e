// test_table_util.h - helpers shared by the table, field conversion and memo
// tests: the NEWSTEXT field definitions, a builder for callers' records and
// a writer of hand-made table files.
#ifndef ZBKIT_TEST_TABLE_UTIL_H
#define ZBKIT_TEST_TABLE_UTIL_H

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

inline TvarT fieldDef(const char* name, char type, int len, int dec = 0) {
    TvarT f{};
    for (size_t i = 0; i < sizeof f.fnam && name[i]; ++i) f.fnam[i] = name[i];
    f.ftyp = static_cast<unsigned char>(type);
    f.flen = static_cast<unsigned char>(len);
    f.fdec = static_cast<unsigned char>(dec);
    return f;
}

// The converter's seven fields.
inline std::vector<TvarT> newsFields() {
    return {fieldDef("Conf_Nbr", 'C', 4), fieldDef("Seq_Nbr", 'C', 4), fieldDef("Fmt_Date", 'C', 20),
            fieldDef("Title", 'C', 50),   fieldDef("Time", 'C', 11),   fieldDef("Include", 'L', 1),
            fieldDef("Text", 'M', 8)};
}

// A caller's record built member by member, packed without gaps.
struct RecBuilder {
    Bytes b;
    RecBuilder& text(const std::string& s, int flen) {
        Bytes m(static_cast<size_t>(flen) + 1, 0);
        std::memcpy(m.data(), s.data(), std::min(s.size(), static_cast<size_t>(flen)));
        b.insert(b.end(), m.begin(), m.end());
        return *this;
    }
    RecBuilder& i32(int32_t v) { return raw(&v, 4); }
    RecBuilder& f64(double v) { return raw(&v, 8); }
    RecBuilder& byte(uint8_t v) { return raw(&v, 1); }
    RecBuilder& raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

// A table file made by hand: header fields as given, one descriptor per
// field, the terminator, then the records.
struct TableFile {
    uint8_t version = 0x03;
    int32_t recCount = 0;
    bool marker = true;
    uint16_t extWord = 256;
    int32_t freeHead = 0;
    int32_t savedCount = 0;
    int hdrLenOverride = -1;
    int recLenOverride = -1;
    std::vector<TvarT> fields;
    std::vector<Bytes> records;

    uint16_t hdrLen() const {
        return static_cast<uint16_t>(hdrLenOverride >= 0 ? hdrLenOverride : 32 * (fields.size() + 1) + 1);
    }
    uint16_t recLen() const {
        if (recLenOverride >= 0) return static_cast<uint16_t>(recLenOverride);
        int n = 1;
        for (const TvarT& f : fields) n += f.flen;
        return static_cast<uint16_t>(n);
    }
    Bytes bytes() const {
        Bytes out(32, 0);
        out[0] = version;
        out[1] = 91;
        out[2] = 1;
        out[3] = 2;
        ZBLNG2IEEE(recCount, &out[4]);
        out[8] = static_cast<uint8_t>(hdrLen() & 0xFF);
        out[9] = static_cast<uint8_t>(hdrLen() >> 8);
        out[10] = static_cast<uint8_t>(recLen() & 0xFF);
        out[11] = static_cast<uint8_t>(recLen() >> 8);
        if (marker) {
            out[12] = static_cast<uint8_t>(extWord & 0xFF);
            out[13] = static_cast<uint8_t>(extWord >> 8);
            out[16] = 'Z';
            out[17] = 'B';
            ZBLNG2IEEE(freeHead, &out[18]);
            ZBLNG2IEEE(savedCount, &out[22]);
        }
        for (const TvarT& f : fields) {
            Bytes d(32, 0);
            std::memcpy(d.data(), f.fnam, strnlen(f.fnam, 11));
            d[11] = f.ftyp;
            d[16] = f.flen;
            d[17] = f.fdec;
            out.insert(out.end(), d.begin(), d.end());
        }
        out.push_back(0x0D);
        out.resize(hdrLen(), 0);
        for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
        return out;
    }
    void write(const std::string& path) const { writeFile(path, bytes()); }
};

// A record image of the given length: flag, then text, then blanks.
inline Bytes image(size_t len, char flag, const std::string& rest = "") {
    Bytes r(len, ' ');
    r[0] = static_cast<uint8_t>(flag);
    for (size_t i = 0; i < rest.size() && i + 1 < len; ++i) r[i + 1] = static_cast<uint8_t>(rest[i]);
    return r;
}

// A free record: '*' and the link to the next one.
inline Bytes freeRecord(size_t len, int32_t next) {
    Bytes r = image(len, '*');
    ZBLNG2IEEE(next, &r[1]);
    return r;
}

#endif
