// Fault injection over whole runs: a database holding 300 items from three
// earlier complete runs gets a batch of news files converted with the k-th
// platform call of the run failing, for every k from 1 to the number of
// calls the run makes, and separately with the k-th write storing one byte
// only, or nothing (a full disk).  After each faulty run: no crash or sanitizer report,
// exit 0 or 1 with one line, the earlier items byte for byte; then a clean
// rerun (after newsconv --reindex where the index was left stale), zbtool
// check finds the database sound, and every news file of the batch is in
// it at least once.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "reliability_util.h"

#if defined(NEWSCONV_BIN) && defined(ZBTOOL_BIN)

namespace {

using namespace rel;

constexpr int kShards = 8;  // the k of a run are spread over this many tests

struct Fixture {
    fs::path root;                 // scratch directory of this test program
    fs::path base;                 // the database after the earlier runs
    std::vector<Item> earlier;     // its 300 items
    std::vector<std::string> batch;            // names of the batch's news files
    std::map<std::string, Item> batchItem;     // what a clean run makes of each
    uint32_t calls = 0, writes = 0;            // of a clean run of the batch
};

void writeBatch(const fs::path& dir) {
    writeNews(dir, 7, 1, 18);
    // Two files whose keys the earlier runs hold already: equal keys.
    spit(dir / newsName(1, 5), newsText(1, 5));
    spit(dir / newsName(2, 50), newsText(2, 50));
}

void copyBase(const Fixture& s, const fs::path& dir) {
    fs::create_directories(dir);
    for (const char* f : {"NEWSTEXT.dbf", "NEWSTEXT.dbt", "NEWSTEXT.ndx"})
        fs::copy_file(s.base / f, dir / f, fs::copy_options::overwrite_existing);
}

void removeNews(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".nws") fs::remove(e.path());
}

const Fixture& setup() {
    static Fixture s;
    static bool done = false;
    if (done) return s;
    done = true;
    char tmpl[] = "/tmp/zbkit-faults-XXXXXX";
    s.root = mkdtemp(tmpl);
    s.base = s.root / "base";
    fs::create_directories(s.base);
    // Three earlier runs of 100 items each, not in key order.
    for (int c : {3, 1, 2}) {
        writeNews(s.base, c, 1, 100);
        Outcome r = run(NEWSCONV_BIN, {}, s.base);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        removeNews(s.base);
    }
    fs::remove(s.base / "database.err");
    s.earlier = items(s.base);
    EXPECT_EQ(s.earlier.size(), 300u);

    // The batch converted cleanly, counting the run's calls.
    fs::path ref = s.root / "reference";
    copyBase(s, ref);
    writeBatch(ref);
    Outcome r = run(NEWSCONV_BIN, {}, ref, {"ZBKIT_FAULT_COUNT=" + (ref / "counts").string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream counts(slurp(ref / "counts"));
    counts >> s.calls >> s.writes;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ref))
        if (e.path().extension() == ".nws") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    s.batch = names;
    std::vector<Item> all = items(ref);
    EXPECT_EQ(all.size(), 300 + names.size());
    for (size_t i = 0; i < names.size() && 300 + i < all.size(); ++i) s.batchItem[names[i]] = all[300 + i];
    return s;
}

struct Mode {
    const char* name;
    bool shortWrites;
    int bytes;  // what a short write stores
    friend void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }
};

// The lines a failed run may end with: a fatal line with the library's
// code, or a news file or the directory that could not be read.
const std::regex kLine(
    "(Text database create failure|Conference index create failure|Conference database open failure|"
    "Conference index open failure|Error writing News memo|Adding news index|Error writing news file|"
    "Conference database close failure|Conference index close failure) ZBase Error -?[0-9]+\n|"
    "Cannot read news file [^:]+: [^\n]+\n|Cannot read news directory: [^\n]+\n");

class WholeRunFaults : public ::testing::TestWithParam<std::tuple<Mode, int>> {
protected:
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(setup().root, ec);
    }
};

// What one faulty run and its recovery showed, for the summary line.
struct Tally {
    int runs = 0, survived = 0, reindexed = 0;
    std::map<std::string, int> lines;
};

std::string messageOf(const std::string& line) {
    if (line.rfind("Cannot read news file", 0) == 0) return "Cannot read news file";
    size_t z = line.find(" ZBase Error");
    if (z != std::string::npos) return line.substr(0, z);
    return line.substr(0, line.find(':'));
}

TEST_P(WholeRunFaults, EarlierItemsSurviveAndARerunMakesTheDatabaseWhole) {
#ifndef ZBKIT_FAULT_ENV
    GTEST_SKIP() << "faults reach the programs only in builds configured with -DZBKIT_FAULT_ENV=ON";
#endif
    const auto [mode, shard] = GetParam();
    const Fixture& s = setup();
    ASSERT_GT(s.calls, 100u) << "the clean run's calls were not counted";
    ASSERT_GT(s.writes, 20u);
    const uint32_t last = mode.shortWrites ? s.writes : s.calls;
    Tally tally;
    for (uint32_t k = static_cast<uint32_t>(shard) + 1; k <= last; k += kShards) {
        const std::string fault = mode.shortWrites ? "write:" + std::to_string(k) + ":short:" + std::to_string(mode.bytes) : "any:" + std::to_string(k);
        SCOPED_TRACE("ZBKIT_FAULT=" + fault);
        const fs::path dir = s.root / (std::string(mode.name) + std::to_string(k));
        copyBase(s, dir);
        writeBatch(dir);

        Outcome r = run(NEWSCONV_BIN, {}, dir, {"ZBKIT_FAULT=" + fault});
        ++tally.runs;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out << r.err;
        ASSERT_EQ(r.err, "");
        if (r.status == 0) {
            EXPECT_EQ(r.out, "");
            ++tally.survived;
        } else {
            ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
            EXPECT_TRUE(std::regex_match(r.out, kLine)) << r.out;
            tally.lines[messageOf(r.out.substr(0, r.out.size() - 1))]++;
        }
        std::vector<Item> after = items(dir);
        ASSERT_GE(after.size(), s.earlier.size());
        for (size_t i = 0; i < s.earlier.size(); ++i)
            ASSERT_TRUE(after[i] == s.earlier[i] && after[i].block == s.earlier[i].block) << "earlier item " << i + 1 << " changed by the faulty run";

        // A run that exits 0 must have converted the whole batch.
        std::string fixes;
        if (r.status == 0) {
            Outcome check = run(ZBTOOL_BIN, {"check", "NEWSTEXT"}, dir);
            EXPECT_EQ(check.status, 0) << "after a run that exited 0:\n" << check.out << check.err;
        }
        // Recovery: an index that a key insertion failed in part-way (not
        // one that was never open, 2600) is rebuilt from the table first.
        const bool stale = r.out.rfind("Adding news index", 0) == 0 && r.out.find("Error 2600") == std::string::npos;
        if (stale) {
            Outcome re = run(NEWSCONV_BIN, {"--reindex"}, dir);
            ASSERT_EQ(re.status, 0) << re.out << re.err;
            ++tally.reindexed;
        }
        Outcome again = run(NEWSCONV_BIN, {}, dir);
        ASSERT_EQ(again.status, 0) << "clean rerun after: " << r.out << again.out << again.err;
        EXPECT_EQ(again.out, "");
        Outcome check = run(ZBTOOL_BIN, {"check", "NEWSTEXT"}, dir);
        ASSERT_EQ(check.status, 0) << "after: " << r.out << check.out << check.err;

        after = items(dir);
        for (size_t i = 0; i < s.earlier.size(); ++i)
            ASSERT_TRUE(after[i] == s.earlier[i] && after[i].block == s.earlier[i].block) << "earlier item " << i + 1 << " changed";
        for (const std::string& name : s.batch) {
            const Item& want = s.batchItem.at(name);
            bool found = std::any_of(after.begin() + static_cast<long>(s.earlier.size()), after.end(),
                                     [&](const Item& it) { return it == want; });
            EXPECT_TRUE(found) << name << " is not in the database";
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (HasFatalFailure()) return;
    }
    std::ostringstream o;
    o << mode.name << " shard " << shard << ": " << tally.runs << " faulty runs of " << last << " calls, "
      << tally.survived << " survived (exit 0), " << tally.reindexed << " reindexed;";
    for (const auto& [m, n] : tally.lines) o << " \"" << m << "\" x" << n << ";";
    std::printf("%s\n", o.str().c_str());
    RecordProperty("summary", o.str());
}

std::string paramName(const ::testing::TestParamInfo<std::tuple<Mode, int>>& info) {
    return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Calls, WholeRunFaults,
                         ::testing::Combine(::testing::Values(Mode{"any", false, 0}, Mode{"short", true, 1},
                                                              Mode{"nothing", true, 0}),
                                            ::testing::Range(0, kShards)),
                         paramName);

// The same over a run that creates the database: whatever call fails, the
// next clean run must be able to create it and convert every file.
class CreationFaults : public ::testing::TestWithParam<Mode> {};

TEST_P(CreationFaults, AFailedCreationNeverBlocksTheNextRun) {
#ifndef ZBKIT_FAULT_ENV
    GTEST_SKIP() << "faults reach the programs only in builds configured with -DZBKIT_FAULT_ENV=ON";
#endif
    const Mode mode = GetParam();
    char tmpl[] = "/tmp/zbkit-create-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    const fs::path ref = root / "reference";
    fs::create_directories(ref);
    writeNews(ref, 4, 1, 6);
    Outcome r = run(NEWSCONV_BIN, {}, ref, {"ZBKIT_FAULT_COUNT=" + (ref / "counts").string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    uint32_t calls = 0, writes = 0;
    std::istringstream(slurp(ref / "counts")) >> calls >> writes;
    ASSERT_GT(calls, 50u);
    const std::vector<Item> want = items(ref);
    ASSERT_EQ(want.size(), 6u);

    const uint32_t last = mode.shortWrites ? writes : calls;
    int survived = 0;
    for (uint32_t k = 1; k <= last; ++k) {
        const std::string fault = mode.shortWrites ? "write:" + std::to_string(k) + ":short:" + std::to_string(mode.bytes) : "any:" + std::to_string(k);
        SCOPED_TRACE("ZBKIT_FAULT=" + fault);
        const fs::path dir = root / std::to_string(k);
        fs::create_directories(dir);
        writeNews(dir, 4, 1, 6);
        r = run(NEWSCONV_BIN, {}, dir, {"ZBKIT_FAULT=" + fault});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out << r.err;
        ASSERT_EQ(r.err, "");
        if (r.status == 0) {
            EXPECT_EQ(r.out, "");
            ++survived;
        } else {
            EXPECT_TRUE(std::regex_match(r.out, kLine)) << r.out;
        }
        if (r.out.rfind("Adding news index", 0) == 0 && r.out.find("Error 2600") == std::string::npos) {
            Outcome re = run(NEWSCONV_BIN, {"--reindex"}, dir);
            ASSERT_EQ(re.status, 0) << re.out << re.err;
        }
        Outcome again = run(NEWSCONV_BIN, {}, dir);
        ASSERT_EQ(again.status, 0) << "clean rerun after: " << r.out << again.out << again.err;
        Outcome check = run(ZBTOOL_BIN, {"check", "NEWSTEXT"}, dir);
        ASSERT_EQ(check.status, 0) << "after: " << r.out << check.out << check.err;
        const std::vector<Item> got = items(dir);
        for (const Item& w : want)
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Item& it) { return it == w; })) << w.image;
        std::error_code ec;
        fs::remove_all(dir, ec);
        if (HasFatalFailure()) break;
    }
    std::printf("create %s: %u faulty runs, %d survived (exit 0)\n", mode.name, last, survived);
    std::error_code ec;
    fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Calls, CreationFaults,
                         ::testing::Values(Mode{"any", false, 0}, Mode{"short", true, 1}, Mode{"nothing", true, 0}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace

#endif
