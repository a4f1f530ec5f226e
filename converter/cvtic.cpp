// cvtic.cpp - CVTIC: a 16-bit number as text right-justified in w columns.
#include <cstdio>
#include <cstring>

#include "newsconv.h"

// The decimal text (a leading "-" when negative) is cut to its first w
// characters and right-justified in w columns; buffer receives the w
// characters and a NUL, so it must hold w + 1 bytes.
void CVTIC(char* buffer, int16_t number, int w) {
    if (!buffer || w < 0) return;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    size_t n = std::strlen(digits);
    size_t width = static_cast<size_t>(w);
    if (n > width) n = width;
    std::memset(buffer, ' ', width);
    std::memcpy(buffer + width - n, digits, n);
    buffer[width] = '\0';
}
