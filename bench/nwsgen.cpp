// nwsgen - writes N news files into a directory, the same files for the
// same seed: names CONF-SEQ.NWS over many conferences, three header lines
// (title, time, date), then 2 to 40 body lines, some longer than 78
// characters, all ended by CR LF as DOS text files are.
//
//   nwsgen DIR N [SEED]
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
};

const char* const kWords[] = {
    "the",      "council",  "budget",   "report",  "meeting", "weather", "market",  "shares",
    "school",   "road",     "police",   "said",    "new",     "plan",    "city",    "county",
    "board",    "vote",     "tax",      "year",    "week",    "today",   "local",   "news",
    "election", "sports",   "team",     "game",    "season",  "winter",  "summer",  "price",
    "oil",      "bank",     "rate",     "minister", "office", "court",   "judge",   "trial",
    "of",       "and",      "in",       "to",      "a",       "for",     "on",      "with",
    "hospital", "doctors",  "workers",  "strike",  "union",   "farm",    "harvest", "rain",
    "bridge",   "station",  "railway",  "airport", "flight",  "company", "profit",  "loss",
};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words up to about len characters (at least one word).
std::string words(Rng& r, uint32_t len) {
    std::string s;
    while (s.size() < len) {
        if (!s.empty()) s += ' ';
        s += kWords[r.below(kWordCount)];
    }
    return s;
}

std::string headline(Rng& r) {
    std::string t = words(r, r.range(12, 44));
    t[0] = static_cast<char>(t[0] - 32);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: nwsgen DIR N [SEED]\n");
        return 2;
    }
    const char* dir = argv[1];
    long n = std::strtol(argv[2], nullptr, 10);
    uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    if (n < 0 || n > 9999L * 999L) {
        std::fprintf(stderr, "nwsgen: N must be 0 to %ld\n", 9999L * 999L);
        return 2;
    }
    if (::mkdir(dir, 0777) != 0 && errno != EEXIST) {
        std::perror(dir);
        return 1;
    }
    Rng r{seed};
    // About 200 items per conference, at least 10 conferences; each
    // conference numbers its items from 1, so every name is distinct and
    // fits 8.3 (at most 4 + 1 + 3 characters before the dot).
    uint32_t confs = static_cast<uint32_t>(n / 200 < 10 ? 10 : n / 200);
    if (confs > 9999) confs = 9999;
    std::vector<uint32_t> nextSeq(confs, 1);
    std::string text;
    for (long i = 0; i < n; ++i) {
        uint32_t c;
        do c = r.below(confs); while (nextSeq[c] > 999);
        uint32_t conf = c + 1, seq = nextSeq[c]++;
        char name[4096];
        std::snprintf(name, sizeof name, "%s/%" PRIu32 "-%" PRIu32 ".NWS", dir, conf, seq);
        text.clear();
        text += headline(r) + "\r\n";
        char line[64];
        std::snprintf(line, sizeof line, "%02u:%02u", r.below(24), r.below(60));
        text += std::string(line) + "\r\n";
        std::snprintf(line, sizeof line, "%02u/%02u/%04u", r.range(1, 12), r.range(1, 28),
                      r.range(1985, 1995));
        text += std::string(line) + "\r\n";
        uint32_t lines = r.range(2, 40);
        for (uint32_t k = 0; k < lines; ++k) {
            uint32_t roll = r.below(100);
            // One line in 12 is longer than the reader's 78-character piece;
            // one in 15 is empty (a paragraph break).
            uint32_t len = roll < 8 ? r.range(79, 240) : roll < 15 ? 0 : r.range(20, 76);
            if (len) text += words(r, len);
            text += "\r\n";
        }
        std::FILE* f = std::fopen(name, "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
            std::perror(name);
            return 1;
        }
    }
    return 0;
}
