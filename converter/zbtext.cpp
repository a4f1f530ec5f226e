// zbtext.cpp - the converter's text-mode line reader, on zbpOpenRead and
// zbpRead: carriage returns are dropped wherever they stand, the first
// byte 0x1A ends the file, and lines come in pieces of a bounded length.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "newsconv.h"

namespace {

// Makes sure the buffer holds unread bytes: false at the end of the file
// (or after its 0x1A) and after a failed read.
bool fill(TxtFile* f) {
    if (f->failed || f->end) return false;
    if (f->pos < f->len) return true;
    errno = 0;
    int32_t got = zbpRead(f->h, f->buf, sizeof f->buf);
    if (got < 0) {
        f->failed = true;
        f->error = errno;
        return false;
    }
    if (got == 0) {
        f->end = true;
        return false;
    }
    f->pos = 0;
    f->len = got;
    return true;
}

// The next byte of the text, -1 at the end of the file, -2 when a read
// failed.  Carriage returns never come out; a 0x1A ends the file for good.
int nextByte(TxtFile* f) {
    for (;;) {
        if (!fill(f)) return f->failed ? -2 : -1;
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
    bool sawLf = false;
    // Runs of ordinary bytes are copied whole; a piece is only written into
    // ln once it exists, so at the end of the file ln keeps what it held.
    while (n < max && !sawLf && fill(f)) {
        const unsigned char* run = f->buf + f->pos;
        const int span = std::min(f->len - f->pos, max - n);
        // The first LF, CR or 0x1A of the span, if any (memchr is the
        // fast way through long runs of text).
        int q = span;
        for (const unsigned char stop : {'\n', '\r', '\x1A'}) {
            const void* at = std::memchr(run, stop, static_cast<size_t>(q));
            if (at) q = static_cast<int>(static_cast<const unsigned char*>(at) - run);
        }
        std::memcpy(ln + n, run, static_cast<size_t>(q));
        n += q;
        f->pos += q;
        if (q == span) continue;
        const unsigned char c = run[q];
        f->pos++;
        if (c == '\n') {
            ln[n++] = '\n';
            sawLf = true;
        } else if (c == 0x1A) {
            f->end = true;
        }  // a carriage return is dropped
    }
    if (f->failed) return -1;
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
