// fuzz_news - decodes a news file: the input's first byte and the bytes
// after it make the file's name (conference and item numbers), the rest is
// its content.  Whatever the bytes, the decoding yields header members
// within their widths, a 7-character key, and a memo text of pieces of at
// most 78 characters, each ended by one LF, with the end mark 0x1A last.
#include "fuzzutil.h"
#include "newsconv.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char chars[] = "0123456789-.+ x";
    size_t n = data[0] % 13;
    if (n > size - 1) n = size - 1;
    std::string name;
    for (size_t i = 0; i < n; ++i) name += chars[data[1 + i] % (sizeof chars - 1)];
    name += ".nws";
    const uint8_t* content = data + 1 + n;
    const size_t contentSize = size - 1 - n;
    fuzz::putFile(name.c_str(), content, contentSize);

    // The name is read as the directory search gives it: without a path.
    FUZZ_CHECK(chdir(fuzz::scratch().c_str()) == 0);
    NewsBody body{};
    const char* why = nullptr;
    int rc = NEWSLOAD(name.c_str(), &body, &why);
    FUZZ_CHECK(chdir("/") == 0);
    FUZZ_CHECK(rc == 0 || rc == -1);
    if (rc == 0) {
        FUZZ_CHECK(body.len >= 1 && body.text[body.len - 1] == 0x1A);
        size_t piece = 0;
        for (size_t i = 0; i + 1 < body.len; ++i) {
            const char c = body.text[i];
            FUZZ_CHECK(c != 0x1A && c != '\r' && c != '\0');
            if (c == '\n') {
                piece = 0;
            } else {
                FUZZ_CHECK(++piece <= 78);
            }
        }
        FUZZ_CHECK(body.len == 1 || body.text[body.len - 2] == '\n');
        FUZZ_CHECK(std::strlen(NewsRec.Title) <= 50);
        FUZZ_CHECK(std::strlen(NewsRec.Time) <= 11);
        FUZZ_CHECK(std::strlen(NewsRec.FmtDate) <= 20);
        FUZZ_CHECK(std::strlen(NewsRec.ConfNr) == 4 && std::strlen(NewsRec.SeqNr) == 3);
        FUZZ_CHECK(std::strlen(txtkey) == 7);
        // The body holds no more than the file gives it: every byte of the
        // content, plus one LF per piece at most, plus the end mark.
        FUZZ_CHECK(body.len <= 2 * contentSize + 2);
    } else {
        FUZZ_CHECK(why != nullptr && body.text == nullptr);
    }
    NEWSFREE(&body);
    fuzz::resetLibrary();
    return 0;
}
