// strrjust.cpp - STRRJUST: move a text's trailing blanks to its front.
#include <cstring>

#include "newsconv.h"

// The characters below code 33 at the end of the text move to its front as
// blanks; the text keeps its length.  A text of nothing but such
// characters, or with none at its end, is left as it is.
char* STRRJUST(char* text) {
    if (!text) return text;
    size_t n = std::strlen(text);
    size_t k = 0;
    while (k < n && static_cast<unsigned char>(text[n - 1 - k]) < 33) ++k;
    if (k == 0 || k == n) return text;
    std::memmove(text + k, text, n - k);
    std::memset(text, ' ', k);
    return text;
}
