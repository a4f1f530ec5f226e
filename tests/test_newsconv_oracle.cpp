// An independent reader (python3-dbfread) reads the database that newsconv
// makes from examples/news: every field and every memo text as the news
// files say, in the order of their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

std::string json(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\', r += c;
        else if (c == '\n') r += "\\n";
        else r += c;
    }
    return r + "\"";
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The reader's line for one news file, worked out from the file itself:
// lines without CR, the three header lines, body lines in pieces of 78
// characters, and the memo as the memo file keeps it (without the LF of
// its last line).
std::string expectedLine(const std::string& name, const std::string& content) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : content) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    std::string memo;
    for (size_t i = 3; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t at = 0;
        do {
            memo += l.substr(at, 78) + "\n";
            at += 78;
        } while (at < l.size());
    }
    if (!memo.empty()) memo.pop_back();
    int conf = std::stoi(name.substr(0, name.find('-')));
    int seq = std::stoi(name.substr(name.find('-') + 1));
    char c4[8], s3[8];
    std::snprintf(c4, sizeof c4, "%4d", conf);
    std::snprintf(s3, sizeof s3, "%3d", seq);
    return "live [" + json(c4) + ", " + json(s3) + ", " + json(rstrip(lines.at(2))) + ", " + json(rstrip(lines.at(0))) +
           ", " + json(rstrip(lines.at(1))) + ", false, " + json(memo) + "]";
}

class NewsconvOracle : public ScratchTest {};

}  // namespace

TEST_F(NewsconvOracle, DbfreadReadsTheExampleDatabase) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ZBKIT_SOURCE_DIR "/examples/news")) {
        fs::copy_file(e.path(), e.path().filename());
        names.push_back(e.path().filename().string());
    }
    ASSERT_EQ(names.size(), 12u);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(std::system(NEWSCONV_BIN), 0);

    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string out = captureCommand(python + " " ZBKIT_SOURCE_DIR "/tests/oracle/dbfread_dump.py NEWSTEXT.dbf 2>&1");
    std::ostringstream want;
    want << "[131, 12, [\"Conf_Nbr\", \"Seq_Nbr\", \"Fmt_Date\", \"Title\", \"Time\", \"Include\", \"Text\"]]\n";
    for (const std::string& n : names) {
        Bytes b = readFile(n);
        want << expectedLine(n, std::string(b.begin(), b.end())) << "\n";
    }
    EXPECT_EQ(out, want.str());
}
