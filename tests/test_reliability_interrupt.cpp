// Interrupted runs: SIGINT or SIGTERM during a run over 3000 news files
// stops it after the file in progress; the database is closed, the run
// says "Conversion interrupted" and exits with 128 + the signal's number,
// and zbtool check finds the database sound, holding complete items of the
// first files of the scan.
#include <csignal>
#include <thread>

#include "reliability_util.h"

#if defined(NEWSCONV_BIN) && defined(ZBTOOL_BIN)

namespace {

using namespace rel;

constexpr int kFiles = 3000;

std::string bodyOf(int s) {
    std::string b;
    for (int i = 0; i < 80; ++i) b += std::string(60, static_cast<char>('a' + (s + i) % 26)) + "\n";
    return b;
}

class InterruptedRun : public ScratchTest {};

TEST_F(InterruptedRun, StopsAfterTheFileInProgressAndLeavesASoundDatabase) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        const fs::path dir = fs::current_path() / std::to_string(sig);
        fs::create_directory(dir);
        std::vector<std::string> names;
        for (int s = 1; s <= kFiles; ++s) {
            names.push_back(newsName(9, s));
            spit(dir / names.back(), "Title " + std::to_string(s) + "\n10:00\n01/01/1993\n" + bodyOf(s));
        }
        std::sort(names.begin(), names.end());  // the scan's order

        int outFd = scratchFd(), errFd = scratchFd();
        pid_t pid = start(NEWSCONV_BIN, {}, dir, {}, outFd, errFd);
        // Signal once the run is well under way (its memo file past 1 MB).
        std::error_code ec;
        for (int i = 0; i < 20000; ++i) {
            auto size = fs::file_size(dir / "NEWSTEXT.dbt", ec);
            if (!ec && size > (1u << 20)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_EQ(kill(pid, sig), 0);
        Outcome r = finish(pid, outFd, errFd);
        EXPECT_EQ(r.status, 128 + sig) << r.out << r.err;
        EXPECT_EQ(r.out, "Conversion interrupted\n");
        EXPECT_EQ(r.err, "");

        Outcome check = run(ZBTOOL_BIN, {"check", "NEWSTEXT"}, dir);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        std::string dbf = slurp(dir / "NEWSTEXT.dbf");
        ASSERT_GE(dbf.size(), kHdr);
        const int32_t count = get32(dbf, 4);
        EXPECT_GT(count, 0);
        EXPECT_LT(count, kFiles) << "the run ended before the signal came";
        // Exactly the first files of the scan, each complete: no record
        // past the count, and the memo of every counted record whole.
        EXPECT_EQ(dbf.size(), kHdr + static_cast<size_t>(count) * kRec);
        std::vector<Item> got = items(dir);
        for (int32_t i = 0; i < count && static_cast<size_t>(i) < got.size(); ++i) {
            int s = std::atoi(names[static_cast<size_t>(i)].c_str() + 2);
            std::string body = bodyOf(s);
            EXPECT_EQ(got[static_cast<size_t>(i)].memo, body.substr(0, body.size() - 1)) << names[static_cast<size_t>(i)];
            EXPECT_EQ(got[static_cast<size_t>(i)].image.substr(29, 50).rfind("Title " + std::to_string(s) + " ", 0), 0u);
        }
    }
}

}  // namespace

#endif
