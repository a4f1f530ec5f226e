// strchg.cpp - STRCHG: replace one character by another in a text.
#include <cstring>

#include "newsconv.h"

// Walks the text up to the NUL that ends it on entry and replaces every
// `from` by `to`.  The end is fixed before the walk, so replacing by NUL
// does not stop it: characters behind a replaced one are still replaced.
// Returns the count of replacements.
int16_t STRCHG(char* text, char from, char to) {
    if (!text) return 0;
    char* end = text + std::strlen(text);
    int16_t count = 0;
    for (char* p = text; p < end; ++p) {
        if (*p == from) {
            *p = to;
            if (count < INT16_MAX) ++count;
        }
    }
    return count;
}
