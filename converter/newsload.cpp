// newsload.cpp - reading and decoding one news file: its three header
// lines, its body as a memo text, and the numbers and key from its name.
//
// A news file is a DOS text file: line 1 the title, line 2 the time, line 3
// the date, and the rest the body.  Its name carries the conference and
// sequence numbers (12-345.NWS).  The file is read completely before the
// database is touched, so a file that cannot be read leaves no trace in it.
#include <cerrno>
#include <cstring>

#include "newsconv.h"

namespace {

constexpr int kPiece = 78;  // longest piece of a line the reader delivers

// Appends n bytes to the body, growing it as needed.  false when the heap
// has no room.
bool bodyPut(NewsBody* body, const char* bytes, size_t n) {
    if (body->cap - body->len < n) {
        size_t want = body->cap ? body->cap : 512;
        while (want - body->len < n) {
            if (want > SIZE_MAX / 2) return false;
            want *= 2;
        }
        char* grown = static_cast<char*>(zbpAlloc(want));
        if (!grown) return false;
        if (body->len) std::memcpy(grown, body->text, body->len);
        zbpFree(body->text);
        body->text = grown;
        body->cap = want;
    }
    std::memcpy(body->text + body->len, bytes, n);
    body->len += n;
    return true;
}

// One header line, read whole up to its LF and cut to the member's width;
// a missing line gives an empty member.  -1 when the read fails.
int headerLine(TxtFile* f, char* member, size_t width) {
    Ln[0] = '\0';
    int r = ZBTGETS(f, Ln, kPiece, true);
    if (r < 0) return -1;
    if (r == 0) Ln[0] = '\0';
    STRCHG(Ln, '\n', '\0');
    size_t n = strnlen(Ln, width);
    std::memcpy(member, Ln, n);
    member[n] = '\0';
    return 0;
}

const char* reasonOf(int error, const char* fallback) {
    return error ? std::strerror(error) : fallback;
}

// The number of one part of a name, [from, to).  temp holds the part's
// first characters as a scratch of the usual 8.3 size; the number is
// converted from the whole part, however long.
int16_t numberOf(const char* from, const char* to) {
    size_t n = static_cast<size_t>(to - from);
    size_t k = n < sizeof temp - 1 ? n : sizeof temp - 1;
    std::memcpy(temp, from, k);
    temp[k] = '\0';
    return CVTCIN(from, n);
}

}  // namespace

void NEWSNUMS(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (!dot) dot = name + std::strlen(name);
    const char* dash = std::strchr(name, '-');
    int16_t conf;
    int16_t seq;
    if (dash && dash < dot) {
        conf = numberOf(name, dash);
        const char* seqEnd = std::strchr(dash + 1, '.');
        if (!seqEnd) seqEnd = dash + 1 + std::strlen(dash + 1);
        seq = numberOf(dash + 1, seqEnd);
    } else {
        // No "-" before the ".": the whole part before it is the conference.
        conf = numberOf(name, dot);
        seq = 0;
    }
    CVTIC(NewsConf, conf, 4);
    std::memcpy(NewsRec.ConfNr, NewsConf, sizeof NewsRec.ConfNr);
    CVTIC(NewsSeq, seq, 3);
    std::memcpy(NewsRec.SeqNr, NewsSeq, sizeof NewsRec.SeqNr);
    // The key: conference right-justified in 4 columns, sequence in 3.
    STRTRIM(NewsConf);
    std::strcpy(txtkey, NewsConf);
    STRTRIM(NewsSeq);
    std::strcat(txtkey, NewsSeq);
}

int NEWSLOAD(const char* name, NewsBody* body, const char** why) {
    *body = NewsBody{};
    TxtFile* f = static_cast<TxtFile*>(zbpAlloc(sizeof(TxtFile)));
    if (!f) {
        *why = std::strerror(ENOMEM);
        return -1;
    }
    if (ZBTOPEN(f, name) != 0) {
        *why = reasonOf(f->error, "cannot be opened");
        zbpFree(f);
        return -1;
    }
    bool readFailed = headerLine(f, NewsRec.Title, sizeof NewsRec.Title - 1) != 0 ||
                      headerLine(f, NewsRec.Time, sizeof NewsRec.Time - 1) != 0 ||
                      headerLine(f, NewsRec.FmtDate, sizeof NewsRec.FmtDate - 1) != 0;
    bool noRoom = false;
    // The body: every piece of at most 78 characters becomes one line of
    // the memo text, ended by exactly one LF; a NUL ends a piece's text.
    while (!readFailed && !noRoom) {
        int r = ZBTGETS(f, Ln, kPiece, false);
        if (r == 0) break;
        if (r < 0) {
            readFailed = true;
            break;
        }
        STRCHG(Ln, '\n', '\0');
        size_t n = std::strlen(Ln);
        Ln[n] = '\n';
        noRoom = !bodyPut(body, Ln, n + 1);
    }
    const char endMark = 0x1A;
    if (!readFailed && !noRoom) noRoom = !bodyPut(body, &endMark, 1);
    if (readFailed) *why = reasonOf(f->error, "read failed");
    else if (noRoom) *why = std::strerror(ENOMEM);
    ZBTCLOSE(f);  // a file that was only read loses nothing when its close fails
    zbpFree(f);
    if (readFailed || noRoom) {
        NEWSFREE(body);
        return -1;
    }
    NEWSNUMS(name);
    return 0;
}

void NEWSFREE(NewsBody* body) {
    zbpFree(body->text);
    *body = NewsBody{};
}

