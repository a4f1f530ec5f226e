// zbfind.cpp - find-first/find-next over the current directory, on
// zbpListDir and zbpStat.  Entries are the regular files whose name matches
// the pattern in any letter case and does not begin with "." (the hidden
// files of this platform); they come in ascending byte order of their
// names, so the same directory always gives the same database.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "newsconv.h"

namespace {

struct Collect {
    const char* pattern;
    FinState* st;
    uint32_t cap;
    bool failed;
};

char* copyName(const char* name) {
    size_t n = std::strlen(name);
    char* p = static_cast<char*>(zbpAlloc(n + 1));
    if (p) std::memcpy(p, name, n + 1);
    return p;
}

void freeState(FinState* st) {
    if (st->names) {
        for (uint32_t i = 0; i < st->count; ++i) zbpFree(st->names[i]);
        zbpFree(st->names);
    }
    st->names = nullptr;
    st->count = 0;
    st->next = 0;
}

void collectOne(const char* name, void* ctx) {
    Collect* c = static_cast<Collect*>(ctx);
    if (c->failed || name[0] == '.' || !ZBFMATCH(c->pattern, name)) return;
    FinState* st = c->st;
    if (st->count == c->cap) {
        if (c->cap > UINT32_MAX / 2 - 8) {
            c->failed = true;
            return;
        }
        uint32_t cap = c->cap ? c->cap * 2 : 16;
        char** grown = static_cast<char**>(zbpAlloc(sizeof(char*) * cap));
        if (!grown) {
            c->failed = true;
            return;
        }
        if (st->count) std::memcpy(grown, st->names, sizeof(char*) * st->count);
        zbpFree(st->names);
        st->names = grown;
        c->cap = cap;
    }
    char* copy = copyName(name);
    if (!copy) {
        c->failed = true;
        return;
    }
    st->names[st->count++] = copy;
}

// Fills the record from the next entry that is (still) a regular file.
int yieldNext(FinT* block) {
    FinState* st = &block->reserved;
    while (st->next < st->count) {
        const char* name = st->names[st->next++];
        ZbpStat sb{};
        errno = 0;
        if (zbpStat(name, &sb) != 0) {
            // Gone since the listing, or a link to nothing: not a file.
            if (errno == ENOENT) continue;
            st->error = errno ? errno : EIO;
            freeState(st);
            return ZBF_FAILED;
        }
        if (!sb.isRegular) continue;
        block->attrib = 0x20;
        block->wrTime = 0;
        block->wrDate = 0;
        block->size = sb.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sb.size);
        std::strncpy(block->name, name, sizeof block->name - 1);
        block->name[sizeof block->name - 1] = '\0';
        st->next--;  // ZBFINDNAME reads names[next]; the step comes at find-next
        return 0;
    }
    freeState(st);
    return ZBF_NOMORE;
}

}  // namespace

bool ZBFMATCH(const char* pattern, const char* name) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* star = nullptr;
    const unsigned char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p && (*p == '?' || lower(*p) == lower(*s))) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

int ZBFINDFIRST(const char* pattern, uint8_t attribute, FinT* block) {
    (void)attribute;  // only ordinary files are ever yielded
    std::memset(block, 0, sizeof *block);
    FinState* st = &block->reserved;
    Collect c{pattern ? pattern : "*", st, 0, false};
    errno = 0;
    if (zbpListDir(".", collectOne, &c) != 0 || c.failed) {
        st->error = errno ? errno : (c.failed ? ENOMEM : EIO);
        freeState(st);
        return ZBF_FAILED;
    }
    std::sort(st->names, st->names + st->count,
              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return yieldNext(block);
}

int ZBFINDNEXT(FinT* block) {
    FinState* st = &block->reserved;
    if (!st->names) return ZBF_NOMORE;
    st->next++;
    return yieldNext(block);
}

const char* ZBFINDNAME(const FinT* block) {
    const FinState* st = &block->reserved;
    if (st->names && st->next < st->count) return st->names[st->next];
    return block->name;
}

void ZBFINDEND(FinT* block) { freeState(&block->reserved); }
