// strtrim.cpp - STRTRIM: cut blanks and control characters from a text's end.
#include <cstring>

#include "newsconv.h"

// Codes 128 to 255 are ordinary characters here.
char* STRTRIM(char* text) {
    if (!text) return text;
    size_t n = std::strlen(text);
    while (n > 0 && static_cast<unsigned char>(text[n - 1]) < 33) --n;
    text[n] = '\0';
    return text;
}
