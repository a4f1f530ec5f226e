// zbtext.cpp - the converter's text-mode line reader, on zbpOpenRead and
// zbpRead: carriage returns are dropped wherever they stand, the first
// byte 0x1A ends the file, and lines come in pieces of a bounded length.
#include <cerrno>
#include <cstring>

#include "newsconv.h"

namespace {

// The next byte of the text, -1 at the end of the file, -2 when a read
// failed.  Carriage returns never come out; a 0x1A ends the file for good.
int nextByte(TxtFile* f) {
    for (;;) {
        if (f->failed) return -2;
        if (f->end) return -1;
        if (f->pos >= f->len) {
            errno = 0;
            int32_t got = zbpRead(f->h, f->buf, sizeof f->buf);
            if (got < 0) {
                f->failed = true;
                f->error = errno;
                return -2;
            }
            if (got == 0) {
                f->end = true;
                return -1;
            }
            f->pos = 0;
            f->len = got;
        }
        unsigned char c = f->buf[f->pos++];
        if (c == 0x1A) {
            f->end = true;
            return -1;
        }
        if (c != '\r') return c;
    }
}

}  // namespace

int ZBTOPEN(TxtFile* f, const char* name) {
    std::memset(f, 0, sizeof *f);
    errno = 0;
    f->h = zbpOpenRead(name);
    if (f->h < 0) {
        f->error = errno;
        return -1;
    }
    return 0;
}

int ZBTGETS(TxtFile* f, char* ln, int max, bool whole) {
    int n = 0;
    int c = 0;
    bool sawLf = false;
    while (n < max) {
        c = nextByte(f);
        if (c < 0) break;
        // A piece is only written into ln once it exists: at the end of the
        // file ln keeps what it held.
        ln[n++] = static_cast<char>(c);
        if (c == '\n') {
            sawLf = true;
            break;
        }
    }
    if (c == -2) return -1;
    if (n == 0) return 0;
    ln[n] = '\0';
    if (whole && !sawLf && n == max) {
        // Drop the rest of an overlong line, up to and including its LF.
        for (;;) {
            int d = nextByte(f);
            if (d == -2) return -1;
            if (d == -1 || d == '\n') break;
        }
    }
    return 1;
}

int ZBTCLOSE(TxtFile* f) {
    if (f->h < 0) return 0;
    int r = zbpClose(f->h);
    f->h = -1;
    return r < 0 ? -1 : 0;
}
