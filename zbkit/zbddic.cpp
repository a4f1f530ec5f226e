// zbddic.cpp - field dictionary: field names to definitions, 127 chained buckets, case-insensitive.
#include "zbint.h"

namespace {

// Marks a live dictionary: set by ZBDICINIT, tested by the other operations and cleared by
// ZBDICCLOSE before the memory is freed.
constexpr uint16_t DICT_MAGIC = 0xF012;
constexpr int NAME_MAX_LEN = 10;   // names are stored and compared by their first 10

bool valid(const FieldDict* d) { return d != nullptr && d->magic == DICT_MAGIC; }

// Changes the string in place and only touches a to z, so other bytes keep their value.
void upcase(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// Needs no NUL within the first 10 characters; names that differ only after those are the same
// name.
bool sameName(const char* a, const char* b) {
    for (int i = 0; i < NAME_MAX_LEN; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

}  // namespace

// Sum of the first 10 bytes as signed 8-bit values; the remainder is taken
// into 0..126 also for sums that bytes of 0x80 and above make negative.
int16_t ZBDICHASH(const char* name) {
    int sum = 0;
    for (int i = 0; i < NAME_MAX_LEN && name[i]; ++i) sum += static_cast<signed char>(name[i]);
    // "NAME" sums to 289, which gives bucket 35; a sum of -1 gives 126 instead of a negative
    // index.
    return static_cast<int16_t>(((sum % 127) + 127) % 127);
}

extern "C" FieldDict* ZBDICINIT(void) {
    auto* d = static_cast<FieldDict*>(zbpAlloc(sizeof(FieldDict)));
    if (!d) {
        ZbErr = 300;
        return nullptr;
    }
    d->magic = DICT_MAGIC;
    for (DictEntry*& b : d->buckets) b = nullptr;
    return d;
}

// The caller's name is turned to upper case in place, so it must be writable. A name that is not
// there gives a null pointer without setting ZbErr.
extern "C" DictEntry* ZBDICFND(FieldDict* dict, char* name) {
    if (!valid(dict)) {
        ZbErr = 306;
        return nullptr;
    }
    if (!name || !*name) {
        ZbErr = 307;
        return nullptr;
    }
    upcase(name);
    for (DictEntry* e = dict->buckets[ZBDICHASH(name)]; e; e = e->link)
        if (sameName(e->name, name)) return e;
    return nullptr;
}

extern "C" int16_t ZBDICDEL(FieldDict* dict, char* name) {
    if (!valid(dict)) {
        ZbErr = 304;
        return -1;
    }
    if (!name || !*name) {
        ZbErr = 305;
        return -1;
    }
    upcase(name);
    // Points at the link that leads to the entry, so the first entry of a bucket is unhooked like
    // the rest.
    DictEntry** link = &dict->buckets[ZBDICHASH(name)];
    while (*link) {
        DictEntry* e = *link;
        if (sameName(e->name, name)) {
            *link = e->link;
            zbpFree(e);
        } else {
            link = &e->link;
        }
    }
    return 0;
}

extern "C" char* ZBDICADD(FieldDict* dict, char* name, int16_t type, int16_t width,
                          int16_t decimals, int16_t position) {
    if (!valid(dict)) {
        ZbErr = 301;
        return nullptr;
    }
    if (!name || !*name) {
        ZbErr = 302;
        return nullptr;
    }
    upcase(name);
    int16_t bucket = ZBDICHASH(name);
    // An existing definition is removed first, so adding a name again replaces it.
    if (ZBDICFND(dict, name) && ZBDICDEL(dict, name) == -1) return nullptr;
    auto* e = static_cast<DictEntry*>(zbpAlloc(sizeof(DictEntry)));
    if (!e) {
        ZbErr = 303;
        return nullptr;
    }
    e->link = dict->buckets[bucket];
    dict->buckets[bucket] = e;
    e->type = type;
    e->width = width;
    e->decimals = decimals;
    int i = 0;
    for (; i < NAME_MAX_LEN && name[i]; ++i) e->name[i] = name[i];
    // Fills up to byte 10, so a stored name always ends in a NUL.
    for (; i < 11; ++i) e->name[i] = '\0';
    e->position = position;
    // Points into the entry itself, so it is valid only until that entry is deleted or replaced or
    // the dictionary is closed.
    return e->name;
}

extern "C" int16_t ZBDICCLOSE(FieldDict* dict) {
    if (!valid(dict)) {
        ZbErr = 308;
        return -1;
    }
    for (DictEntry*& b : dict->buckets) {
        while (b) {
            // Read before the entry is freed, since its link is gone afterwards.
            DictEntry* next = b->link;
            zbpFree(b);
            b = next;
        }
    }
    dict->magic = 0;
    zbpFree(dict);
    return 0;
}
