// An index written by the library, read in key order by an independent
// reader: Perl's XBase::Index (Debian package libdbd-xbase-perl), driven by
// tests/oracle/ndx_dump.pl.
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include "indexutil.h"

namespace {

class IndexOracle : public ScratchTest {};

std::string hexOf(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The reader's lines.  XBase::Index returns an interior entry once more
// when it climbs back through it below the rightmost path (it takes an
// interior entry's record number for a stored pair, as in other formats);
// here that entry is a copy of the greatest pair of the subtree just read,
// so a line equal to the one before it is that echo and is dropped.  That
// every pair is stored once is the tree walk's test (test_index_tree).
bool runOracle(const std::string& file, std::vector<std::string>* lines) {
    std::string cmd = "perl " ZBKIT_SOURCE_DIR "/tests/oracle/ndx_dump.pl " + file + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[1024];
    std::string line;
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (lines->empty() || lines->back() != line) lines->push_back(line);
            line.clear();
        }
    }
    return ::pclose(p) == 0;
}

bool oracleAvailable() { return std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") == 0; }

}  // namespace

TEST_F(IndexOracle, CharacterIndexReadsInKeyOrder) {
    ASSERT_TRUE(oracleAvailable()) << "Perl's XBase::Index is missing: apt-get install libdbd-xbase-perl (./test.sh does)";
    for (uint8_t keyLen : {8, 100}) {
        SCOPED_TRACE(static_cast<int>(keyLen));
        std::mt19937 rng(keyLen);
        ASSERT_EQ(ZBICREATE("NEWSTEXT", keyLen, 'C', 0, "Conf_Seq"), 0);
        HdlNdx h = ZBIOPEN("NEWSTEXT");
        ASSERT_GT(h, 0);
        // Keys as the news conversion builds them: conference in 4 columns
        // and sequence in 3, right-justified, then NUL padding.
        std::set<std::pair<std::string, int32_t>> want;
        std::pair<std::string, int32_t> last;
        for (int32_t rec = 1; rec <= 3000; ++rec) {
            char k[16];
            std::snprintf(k, sizeof k, "%4u%3u", static_cast<unsigned>(rng() % 40), static_cast<unsigned>(rng() % 300));
            std::pair<std::string, int32_t> p{std::string(keyLen, '\0'), rec};
            p.first.replace(0, 7, k);
            if (rec > 1 && rng() % 8 == 0) p = last;  // the same pair again
            ASSERT_EQ(ZBIPUTKEY(h, p.first.data(), p.second), 0);
            want.insert(p);
            last = p;
        }
        ASSERT_EQ(ZBICLOSE(h), 0);
        std::vector<std::string> lines;
        ASSERT_TRUE(runOracle("NEWSTEXT.ndx", &lines)) << (lines.empty() ? "" : lines.front());
        ASSERT_EQ(lines.size(), want.size());
        auto it = want.begin();
        for (size_t i = 0; i < lines.size(); ++i, ++it)
            ASSERT_EQ(lines[i], hexOf(it->first) + "\t" + std::to_string(it->second)) << i;
    }
}

TEST_F(IndexOracle, NumericIndexReadsInKeyOrder) {
    ASSERT_TRUE(oracleAvailable()) << "Perl's XBase::Index is missing: apt-get install libdbd-xbase-perl (./test.sh does)";
    std::mt19937 rng(7);
    ASSERT_EQ(ZBICREATE("AMOUNT", 8, 'N', 0, "AMOUNT"), 0);
    HdlNdx h = ZBIOPEN("AMOUNT");
    ASSERT_GT(h, 0);
    std::multiset<std::pair<double, int32_t>> want;
    for (int32_t rec = 1; rec <= 2000; ++rec) {
        double v = static_cast<double>(static_cast<int>(rng() % 20001) - 10000) / 4;
        uint8_t key[8];
        ZBDBL2KEY(v, key);
        ASSERT_EQ(ZBIPUTKEY(h, key, rec), 0);
        want.insert({v, rec});
    }
    ASSERT_EQ(ZBICLOSE(h), 0);
    std::vector<std::string> lines;
    ASSERT_TRUE(runOracle("AMOUNT.ndx", &lines)) << (lines.empty() ? "" : lines.front());
    ASSERT_EQ(lines.size(), want.size());
    auto it = want.begin();
    for (size_t i = 0; i < lines.size(); ++i, ++it) {
        std::istringstream in(lines[i]);
        double v = 0;
        int32_t r = 0;
        in >> v >> r;
        ASSERT_EQ(v, it->first) << lines[i];
        ASSERT_EQ(r, it->second) << lines[i];
    }
}
