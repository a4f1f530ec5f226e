// nwsdecode.h - decodes one news file the way newsconv does, for the
// programs that stand in for what a user would write instead of it: the
// file read as DOS text (CR dropped, 0x1A ends it), three header lines cut
// to their fields' widths, the body as pieces of at most 78 characters,
// each ended by one LF, the numbers and the 7-character key from the name.
#ifndef NEWSBENCH_NWSDECODE_H
#define NEWSBENCH_NWSDECODE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

struct NewsItem {
    char conf[5];    // right-justified in 4
    char seq[5];     // right-justified in 3
    char key[8];     // conf then seq: 7 characters
    std::string title, time, date;
    std::string body;  // the memo text: LF-ended lines, the last without its LF
};

namespace nwsdecode {

// Number of the name part [from, to) as newsconv reads it: optional sign,
// digits, low 16 bits; then its text right-justified in w characters.
inline void numberText(const char* from, const char* to, int w, char* out) {
    std::string part(from, to);
    long v = std::strtol(part.c_str(), nullptr, 10);
    auto n = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
    char t[16];
    int len = std::snprintf(t, sizeof t, "%d", n);
    if (len > w) len = w;
    std::memset(out, ' ', static_cast<size_t>(w));
    std::memcpy(out + (w - len), t, static_cast<size_t>(len));
    out[w] = '\0';
}

inline std::string headerField(const std::string& text, size_t* at, size_t width) {
    size_t end = text.find('\n', *at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(*at, end - *at);
    *at = end < text.size() ? end + 1 : end;
    if (line.size() > 78) line.resize(78);
    size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    if (line.size() > width) line.resize(width);
    return line;
}

}  // namespace nwsdecode

// Reads and decodes dir/name into *item; false when the file cannot be read.
inline bool nwsDecode(const char* path, const char* name, NewsItem* item) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buf[8192];
    bool ended = false;
    for (;;) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = buf[i];
            if (c == 0x1A) {
                ended = true;
                break;
            }
            if (c != '\r') text += c;
        }
        if (ended) break;
    }
    ::close(fd);

    size_t at = 0;
    item->title = nwsdecode::headerField(text, &at, 50);
    item->time = nwsdecode::headerField(text, &at, 11);
    item->date = nwsdecode::headerField(text, &at, 20);
    item->body.clear();
    // Pieces as a line reader of 78 characters gives them: up to and
    // including the next LF, but never more than 78 characters, so a line
    // of exactly 78 is followed by an empty piece.
    while (at < text.size()) {
        size_t start = at, count = 0;
        bool lf = false;
        while (count < 78 && at < text.size()) {
            ++count;
            if (text[at++] == '\n') {
                lf = true;
                break;
            }
        }
        std::string_view p(text.data() + start, count - (lf ? 1 : 0));
        size_t nul = p.find('\0');
        item->body.append(p.substr(0, nul == std::string_view::npos ? p.size() : nul));
        item->body += '\n';
    }

    // The memo that newsconv stores: the character before the end mark
    // (the body's last LF) is not kept, and at most 30000 characters are.
    if (!item->body.empty()) item->body.pop_back();
    if (item->body.size() > 30000) item->body.resize(30000);

    const char* dot = std::strchr(name, '.');
    if (!dot) dot = name + std::strlen(name);
    const char* dash = std::strchr(name, '-');
    if (dash && dash < dot) {
        nwsdecode::numberText(name, dash, 4, item->conf);
        const char* seqEnd = std::strchr(dash + 1, '.');
        if (!seqEnd) seqEnd = dash + 1 + std::strlen(dash + 1);
        nwsdecode::numberText(dash + 1, seqEnd, 3, item->seq);
    } else {
        nwsdecode::numberText(name, dot, 4, item->conf);
        nwsdecode::numberText(dot, dot, 3, item->seq);
    }
    std::memcpy(item->key, item->conf, 4);
    std::memcpy(item->key + 4, item->seq, 3);
    item->key[7] = '\0';
    return true;
}

#endif
