// newsconv end to end: the built program run in scratch directories, and
// the three files it makes checked byte for byte against a model of the
// table, memo and index layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEpoch = "700000000";  // 1992-03-07 UTC: header date 92, 3, 7

// Runs newsconv in the current directory.  fault sets ZBKIT_FAULT; with
// asNobody the program runs as user and group 65534, so that file modes
// bind it.
Outcome runConv(const std::vector<std::string>& args = {}, const char* fault = nullptr, bool asNobody = false) {
    int outFd = scratchFd();
    int errFd = scratchFd();
    // User 65534 may not reach the build tree (a clone under a private home
    // directory): it runs a copy of the program from a directory of its own.
    std::string bin = NEWSCONV_BIN;
    std::string binDir;
    if (asNobody) {
        char tmpl[] = "/tmp/newsconv-bin-XXXXXX";
        binDir = mkdtemp(tmpl);
        bin = binDir + "/newsconv";
        fs::copy_file(NEWSCONV_BIN, bin);
        fs::permissions(binDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (fault) setenv("ZBKIT_FAULT", fault, 1);
        else unsetenv("ZBKIT_FAULT");
        setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
        if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(NEWSCONV_BIN));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(98);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!binDir.empty()) fs::remove_all(binDir);
    Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), drainFd(outFd), drainFd(errFd)};
    close(outFd);
    close(errFd);
    return r;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string fileText(const std::string& path) { return text(readFile(path)); }

// ---- A model of the database the converter must make -------------------

struct Item {
    std::string conf, seq;          // as stored: right-justified in 4 and 3
    std::string title, time, date;  // header members
    bool hasMemo;                   // false: the body was empty, block 0
    std::string memo;               // the characters the memo file keeps
};

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string pad(const std::string& s, size_t w) {
    std::string r = s.substr(0, w);
    r.resize(w, ' ');
    return r;
}

// A live record's image up to its memo field.
std::string recordPrefix(const Item& it) {
    return " " + pad(it.conf, 4) + pad(it.seq, 4) + pad(it.date, 20) + pad(it.title, 50) + pad(it.time, 11) + "F";
}

struct Model {
    std::string dbf, dbt, ndx;
};

// The database after converting items in order (records 1, 2, ...), from
// a new database, closed at the end.
Model model(const std::vector<Item>& items) {
    Model m;
    // Table header and descriptors.
    std::string h(32, '\0');
    h[0] = static_cast<char>(0x83);
    h[1] = 92, h[2] = 3, h[3] = 7;
    put32(h, 4, static_cast<uint32_t>(items.size()));
    h[8] = 1, h[9] = 1;   // 257
    h[10] = 99, h[11] = 0;
    h[12] = 0, h[13] = 1;  // extension word 256
    h[16] = 'Z', h[17] = 'B';
    put32(h, 22, static_cast<uint32_t>(items.size()));
    struct F {
        const char* n;
        char t;
        int w;
    } fields[] = {{"Conf_Nbr", 'C', 4}, {"Seq_Nbr", 'C', 4}, {"Fmt_Date", 'C', 20}, {"Title", 'C', 50},
                  {"Time", 'C', 11},    {"Include", 'L', 1}, {"Text", 'M', 8}};
    for (const F& f : fields) {
        std::string d(32, '\0');
        std::memcpy(&d[0], f.n, std::strlen(f.n));
        d[11] = f.t;
        d[16] = static_cast<char>(f.w);
        h += d;
    }
    h += '\x0D';
    m.dbf = h;

    // Memo file: header block, then each memo at its own block.
    m.dbt = std::string("\x01\0\0\0\x1A", 5);
    int32_t next = 1;
    std::vector<int32_t> blocks;
    for (const Item& it : items) {
        if (!it.hasMemo) {
            blocks.push_back(0);
            continue;
        }
        m.dbt.resize(static_cast<size_t>(next) * 512, '\0');
        m.dbt += it.memo + "\x1A\x1A";
        blocks.push_back(next);
        next += static_cast<int32_t>(it.memo.size() / 512 + 1);
    }
    put32(m.dbt, 0, static_cast<uint32_t>(next));

    // Records.
    for (size_t i = 0; i < items.size(); ++i) {
        char memo[16];
        std::snprintf(memo, sizeof memo, "%8d", blocks[i]);
        m.dbf += recordPrefix(items[i]) + pad(memo, 8);
    }

    // Index: header, and one leaf (at most 29 keys) with the pairs ordered
    // by key (signed bytes) and then by record number.
    std::string x(1024, '\0');
    put32(x, 0, 1);
    put32(x, 4, 2);
    x[12] = 8, x[14] = 29, x[16] = 0, x[18] = 17, x[23] = 1;
    std::memcpy(&x[24], "Conf_Seq", 8);
    std::vector<std::pair<std::string, uint32_t>> pairs;
    for (size_t i = 0; i < items.size(); ++i)
        pairs.push_back({items[i].conf + items[i].seq + std::string(1, '\0'), static_cast<uint32_t>(i + 1)});
    EXPECT_LE(pairs.size(), 29u) << "the model holds one leaf only";
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        for (size_t k = 0; k < 8; ++k) {
            auto ca = static_cast<signed char>(a.first[k]), cb = static_cast<signed char>(b.first[k]);
            if (ca != cb) return ca < cb;
        }
        return a.second < b.second;
    });
    put32(x, 512, static_cast<uint32_t>(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        size_t at = 512 + 4 + i * 17;
        put32(x, at + 4, pairs[i].second);
        std::memcpy(&x[at + 8], pairs[i].first.data(), 8);
    }
    m.ndx = x;
    return m;
}

// A readable first difference of two byte strings.
std::string firstDiff(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::ostringstream o;
    o << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i;
    return o.str();
}

#define EXPECT_BYTES(got, want) EXPECT_TRUE((got) == (want)) << firstDiff(got, want)

// The news files of the layout test, and what each must give.
struct News {
    std::string name, content;
    Item item;
};

std::vector<News> sampleNews() {
    std::string longLine(200, 'L');
    return {
        {"12-345.NWS", "Budget\n10:15\n05/12/1992\nFirst line\nSecond line\n",
         {"  12", "345", "Budget", "10:15", "05/12/1992", true, "First line\nSecond line"}},
        {"3-1.nws", "Crlf title\r\n08:00\r\n01/02/1993\r\n" + longLine + "\r\n\r\nend\r\n",
         {"   3", "  1", "Crlf title", "08:00", "01/02/1993", true,
          longLine.substr(0, 78) + "\n" + longLine.substr(78, 78) + "\n" + longLine.substr(156) + "\n\nend"}},
        // A short file after one with a body: empty date, no memo, block 0.
        {"7-5.nws", "Only two\n11:11\n", {"   7", "  5", "Only two", "11:11", "", false, ""}},
        // One empty body line: an empty memo that still takes a block.
        {"7-6.nws", "One empty\n12:00\n03/03/1993\n\n", {"   7", "  6", "One empty", "12:00", "03/03/1993", true, ""}},
    };
}

void writeNews(const std::vector<News>& news) {
    for (const News& n : news) writeFile(n.name, n.content);
}

class NewsconvRun : public ScratchTest {};

}  // namespace

TEST_F(NewsconvRun, CommandLineOptionsTouchNothing) {
    Outcome help = runConv({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: newsconv"), std::string::npos);
    EXPECT_EQ(help.err, "");
    Outcome version = runConv({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("newsconv ", 0), 0u) << version.out;
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"-x"}, {"--help", "more"}, {""}}) {
        Outcome r = runConv(bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "usage: newsconv [--help | --version]\n");
    }
    EXPECT_TRUE(fs::is_empty(".")) << "an option run made files";
}

TEST_F(NewsconvRun, EmptyDirectoryCreatesAnEmptyDatabaseSilently) {
    Outcome r = runConv();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    Model m = model({});
    EXPECT_BYTES(fileText("NEWSTEXT.dbf"), m.dbf);
    EXPECT_BYTES(fileText("NEWSTEXT.dbt"), std::string("\x01\0\0\0\x1A", 5));
    EXPECT_BYTES(fileText("NEWSTEXT.ndx"), m.ndx);
    EXPECT_FALSE(fs::exists("database.err"));
}

TEST_F(NewsconvRun, OneAndTwoRunsGiveExactFiles) {
    std::vector<News> news = sampleNews();
    writeNews(news);
    fs::create_directory("sub.nws");           // a directory is not a news file
    writeFile(".hidden.nws", std::string("x\ny\nz\nhidden\n"));
    writeFile("notes.txt", std::string("not news\n"));

    std::vector<Item> once;
    for (const News& n : news) once.push_back(n.item);
    Outcome first = runConv();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out + first.err, "");
    Model m1 = model(once);
    EXPECT_BYTES(fileText("NEWSTEXT.dbf"), m1.dbf);
    EXPECT_BYTES(fileText("NEWSTEXT.dbt"), m1.dbt);
    EXPECT_BYTES(fileText("NEWSTEXT.ndx"), m1.ndx);

    // The same directory again: every file a second time, after the first.
    std::vector<Item> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    Outcome second = runConv();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out + second.err, "");
    Model m2 = model(twice);
    EXPECT_BYTES(fileText("NEWSTEXT.dbf"), m2.dbf);
    EXPECT_BYTES(fileText("NEWSTEXT.dbt"), m2.dbt);
    EXPECT_BYTES(fileText("NEWSTEXT.ndx"), m2.ndx);
}

namespace {

// Makes the scratch directory usable by user 65534.
void openToNobody() { fs::permissions(".", fs::perms::all); }

std::string crlf(const std::string& consoleLines) {
    std::string r;
    for (char c : consoleLines) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return r;
}

std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> m;
    for (const char* f : {"NEWSTEXT.dbf", "NEWSTEXT.dbt", "NEWSTEXT.ndx"})
        if (fs::exists(f)) m[f] = fileText(f);
    return m;
}

}  // namespace

TEST_F(NewsconvRun, ExistingTableThatCannotBeOpenedIsNeverReplaced) {
    struct Case {
        const char* what;
        void (*damage)();
        bool asNobody;
        int code;
    } cases[] = {
        {"damaged header", [] { Bytes b = readFile("NEWSTEXT.dbf"); b[0] = 0x30; writeFile("NEWSTEXT.dbf", b); }, false, 703},
        {"memo file missing", [] { fs::remove("NEWSTEXT.dbt"); }, false, 704},
        {"no access", [] { fs::permissions("NEWSTEXT.dbf", fs::perms::none); }, true, 701},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        writeFile("1-1.nws", std::string("T\n1\nD\nbody\n"));
        ASSERT_EQ(runConv().status, 0);
        c.damage();
        writeFile("1-2.nws", std::string("T\n2\nD\nbody\n"));
        if (c.asNobody) openToNobody();
        auto before = snapshot();
        Outcome r = runConv({}, nullptr, c.asNobody);
        std::string line = "Conference database open failure ZBase Error " + std::to_string(c.code) + "\n";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, line);
        EXPECT_EQ(fileText("database.err"), crlf(line));
        EXPECT_TRUE(snapshot() == before) << "a database file was replaced or changed";
    }
}

TEST_F(NewsconvRun, ErrorLogGainsOneLinePerFailureAndAReadOnlyLogIsLeftAlone) {
    writeFile("NEWSTEXT.dbf", std::string(300, 'x'));  // not a table: 703 on every run
    const std::string line = "Conference database open failure ZBase Error 703\n";
    Outcome r1 = runConv();
    EXPECT_EQ(r1.status, 1);
    EXPECT_EQ(r1.out, line);
    EXPECT_EQ(fileText("database.err"), crlf(line));
    Outcome r2 = runConv();
    EXPECT_EQ(r2.out, line);
    EXPECT_EQ(fileText("database.err"), crlf(line + line));

    writeFile("database.err", std::string("older line\r\n"));
    fs::permissions("database.err", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("NEWSTEXT.dbf", fs::perms::all);
    openToNobody();
    Outcome r3 = runConv({}, nullptr, true);
    EXPECT_EQ(r3.status, 1);
    EXPECT_EQ(r3.out, line);
    EXPECT_EQ(fileText("database.err"), "older line\r\n");
}

TEST_F(NewsconvRun, ReadOnlyNewsIsConvertedAndUnreadableNewsIsSkipped) {
    std::vector<News> news = sampleNews();
    writeNews({news[0], news[1]});
    writeFile("5-5.nws", std::string("Secret\n1\nD\nnever stored\n"));
    fs::permissions("12-345.NWS", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("5-5.nws", fs::perms::none);
    openToNobody();
    Outcome r = runConv({}, nullptr, true);
    const std::string line = "Cannot read news file 5-5.nws: " + std::string(std::strerror(EACCES)) + "\n";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(fileText("database.err"), crlf(line));
    // Exactly the two readable files, as if the third had not been there.
    Model m = model({news[0].item, news[1].item});
    EXPECT_BYTES(fileText("NEWSTEXT.dbf"), m.dbf);
    EXPECT_BYTES(fileText("NEWSTEXT.dbt"), m.dbt);
    EXPECT_BYTES(fileText("NEWSTEXT.ndx"), m.ndx);
}

TEST_F(NewsconvRun, MissingIndexStopsTheFirstNewsFileAndGivesItsRecordBack) {
    std::vector<News> news = sampleNews();
    writeNews({news[0]});
    ASSERT_EQ(runConv().status, 0);
    fs::remove("NEWSTEXT.ndx");
    std::string dbfBefore = fileText("NEWSTEXT.dbf");

    // No news file to convert: nothing fails.
    fs::rename("12-345.NWS", "12-345.old");
    Outcome quiet = runConv();
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(fileText("NEWSTEXT.dbf"), dbfBefore);

    writeNews({news[1]});
    Outcome r = runConv();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Adding news index ZBase Error 2600\n");
    EXPECT_FALSE(fs::exists("NEWSTEXT.ndx"));
    // Record 1 as it was; record 2 deleted and at the head of the free list.
    Bytes b = readFile("NEWSTEXT.dbf");
    ASSERT_EQ(b.size(), 257u + 2 * 99);
    EXPECT_EQ(le32(b, 4), 2);
    EXPECT_EQ(le32(b, 18), 2);
    EXPECT_EQ(le32(b, 22), 2);
    EXPECT_EQ(std::string(b.begin() + 257, b.begin() + 356), dbfBefore.substr(257, 99));
    EXPECT_EQ(b[356], '*');
    EXPECT_EQ(le32(b, 357), 0);

    // Rebuilt from the news files, the database holds each of them once.
    for (const char* f : {"NEWSTEXT.dbf", "NEWSTEXT.dbt"}) fs::remove(f);
    fs::rename("12-345.old", "12-345.NWS");
    EXPECT_EQ(runConv().status, 0);
    Model m = model({news[0].item, news[1].item});
    EXPECT_BYTES(fileText("NEWSTEXT.dbf"), m.dbf);
    EXPECT_BYTES(fileText("NEWSTEXT.ndx"), m.ndx);
}

namespace {

// The table as its header tells it: record count, free-list head, and the
// 99-byte records it counts.
struct Table {
    int32_t count = 0, freeHead = 0;
    std::vector<std::string> recs;
};

Table parseTable(const std::string& dbf) {
    Table t;
    Bytes b(dbf.begin(), dbf.end());
    if (b.size() < 257) return t;
    t.count = le32(b, 4);
    t.freeHead = le32(b, 18);
    for (int32_t i = 0; i < t.count && 257 + static_cast<size_t>(i + 1) * 99 <= dbf.size(); ++i)
        t.recs.push_back(dbf.substr(257 + static_cast<size_t>(i) * 99, 99));
    return t;
}

int32_t memoBlock(const std::string& rec) { return static_cast<int32_t>(std::atol(rec.substr(91, 8).c_str())); }

// The memo text at a block: its characters up to the first 0x1A.
std::string memoAt(const std::string& dbt, int32_t block) {
    size_t at = static_cast<size_t>(block) * 512;
    if (block <= 0 || at >= dbt.size()) return "";
    size_t end = dbt.find('\x1A', at);
    return dbt.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool matches(const std::string& rec, const std::string& dbt, const Item& it) {
    if (rec.substr(0, 91) != recordPrefix(it)) return false;
    int32_t blk = memoBlock(rec);
    return it.hasMemo ? blk > 0 && memoAt(dbt, blk) == it.memo : blk == 0;
}

// The pairs of an index whose root is a leaf, in file order.
std::vector<std::pair<std::string, int32_t>> leafPairs(const std::string& ndx) {
    std::vector<std::pair<std::string, int32_t>> pairs;
    Bytes b(ndx.begin(), ndx.end());
    int32_t root = le32(b, 0);
    size_t at = static_cast<size_t>(root) * 512;
    EXPECT_EQ(le32(b, at + 4), 0) << "the root is no leaf";
    int32_t k = le32(b, at);
    for (int32_t i = 0; i < k; ++i) {
        size_t e = at + 4 + static_cast<size_t>(i) * 17;
        pairs.push_back({ndx.substr(e + 8, 8), le32(b, e + 4)});
    }
    return pairs;
}

std::string keyOf(const std::string& rec) { return rec.substr(1, 4) + rec.substr(5, 3) + std::string(1, '\0'); }

}  // namespace

// Every OS call of a run over a database that already holds two items is
// made to fail, one run for each call in turn.  Whatever fails, the items
// of the earlier run are kept byte for byte; the run either completes or
// says exactly one line; the table holds complete items of the batch, in
// order, and at most one given-back record on the free list; and a clean
// rerun leaves every item present with an index that names exactly the
// live records.
TEST_F(NewsconvRun, AFailureAnywhereKeepsEarlierItemsAndLeavesNothingHalfDone) {
#ifndef ZBKIT_FAULT_ENV
    GTEST_SKIP() << "faults reach the programs only in builds configured with -DZBKIT_FAULT_ENV=ON";
#endif
    const std::vector<News> earlier = {
        {"1-1.nws", "Earlier one\n09:00\n01/01/1992\nkept\n", {"   1", "  1", "Earlier one", "09:00", "01/01/1992", true, "kept"}},
        {"1-2.nws", "Earlier two\n09:30\n01/01/1992\nkept too\n", {"   1", "  2", "Earlier two", "09:30", "01/01/1992", true, "kept too"}},
    };
    std::string big;
    for (int i = 0; i < 12; ++i) big += std::string(60, static_cast<char>('a' + i)) + "\n";
    const std::vector<News> batch = {
        {"2-1.nws", "Batch one\n10:00\n02/02/1992\nfirst\n", {"   2", "  1", "Batch one", "10:00", "02/02/1992", true, "first"}},
        {"2-2.nws", "Batch two\n10:30\n02/02/1992\n" + big, {"   2", "  2", "Batch two", "10:30", "02/02/1992", true, big.substr(0, big.size() - 1)}},
        {"2-3.nws", "Batch three\n11:00\n", {"   2", "  3", "Batch three", "11:00", "", false, ""}},
    };
    writeNews(earlier);
    ASSERT_EQ(runConv().status, 0);
    for (const News& n : earlier) fs::remove(n.name);
    const auto base = snapshot();
    const fs::path top = fs::current_path();

    // Every call failing outright, then every write storing one byte only
    // (a full disk).
    for (bool shortWrites : {false, true}) {
    int clean = 0, failed = 0;
    std::map<std::string, int> messages;
    for (int k = 1; k < 2000 && clean < 15; ++k) {
        SCOPED_TRACE((shortWrites ? "short write " : "fault at call ") + std::to_string(k));
        fs::path dir = top / ((shortWrites ? "w" : "k") + std::to_string(k));
        fs::create_directory(dir);
        fs::current_path(dir);
        for (const auto& [name, bytes] : base) writeFile(name, bytes);
        writeNews(batch);

        std::string fault = shortWrites ? "write:" + std::to_string(k) + ":short:1" : "any:" + std::to_string(k);
        Outcome r = runConv({}, fault.c_str());
        if (std::getenv("NEWSCONV_TEST_VERBOSE")) std::printf("%d: %d %s", k, r.status, r.out.c_str());
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        EXPECT_EQ(r.err, "");
        if (r.status == 0) {
            EXPECT_EQ(r.out, "");
        } else {
            ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
            EXPECT_EQ(fileText("database.err"), crlf(r.out));
            ++failed;
            messages[r.out.substr(0, std::min(r.out.find(" ZBase"), r.out.size() - 1))]++;
        }

        // The table after the faulty run.
        std::string dbf = fileText("NEWSTEXT.dbf"), dbt = fileText("NEWSTEXT.dbt");
        Table t = parseTable(dbf);
        ASSERT_GE(t.count, 2);
        ASSERT_EQ(t.recs.size(), static_cast<size_t>(t.count)) << "the header counts records the file lacks";
        for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(matches(t.recs[i], dbt, earlier[i].item)) << "earlier item " << i;
        size_t next = 0, converted = 0;
        for (size_t i = 2; i < t.recs.size(); ++i) {
            if (t.recs[i][0] == '*') {
                EXPECT_EQ(i + 1, t.recs.size()) << "a deleted record before the last";
                EXPECT_EQ(t.freeHead, static_cast<int32_t>(i + 1));
                continue;
            }
            // Items of the batch in their order; one that was skipped as
            // unreadable is simply absent.
            while (next < batch.size() && !matches(t.recs[i], dbt, batch[next].item)) ++next;
            EXPECT_LT(next, batch.size()) << "record " << i + 1 << " is no complete item of the batch, in order";
            ++next;
            ++converted;
        }
        bool complete = r.status == 0 && converted == batch.size();
        clean = complete ? clean + 1 : 0;

        // A clean rerun converts again.  An index whose key insertion failed
        // part-way, or whose nodes could not be written at the close, is
        // left for the user to rebuild; every other index must name exactly
        // the live records.
        bool indexStale = (r.out.rfind("Adding news index", 0) == 0 && r.out.find("Error 2600") == std::string::npos) ||
                          r.out.rfind("Conference index close failure", 0) == 0;
        {
            Outcome again = runConv();
            EXPECT_EQ(again.status, 0) << again.out;
            dbf = fileText("NEWSTEXT.dbf");
            dbt = fileText("NEWSTEXT.dbt");
            t = parseTable(dbf);
            EXPECT_EQ(t.freeHead, 0) << "the given-back record was not reused";
            std::vector<int> seen(batch.size(), 0);
            std::vector<std::pair<std::string, int32_t>> live;
            for (size_t i = 0; i < t.recs.size(); ++i) {
                if (t.recs[i][0] == '*') continue;
                live.push_back({keyOf(t.recs[i]), static_cast<int32_t>(i + 1)});
                if (i < 2) {
                    EXPECT_TRUE(matches(t.recs[i], dbt, earlier[i].item)) << "earlier item " << i << " after rerun";
                    continue;
                }
                bool found = false;
                for (size_t j = 0; j < batch.size(); ++j)
                    if (matches(t.recs[i], dbt, batch[j].item)) seen[j]++, found = true;
                EXPECT_TRUE(found) << "record " << i + 1 << " is no item of the batch";
            }
            for (size_t j = 0; j < batch.size(); ++j) EXPECT_GE(seen[j], 1) << batch[j].name << " missing";
            auto pairs = leafPairs(fileText("NEWSTEXT.ndx"));
            std::sort(pairs.begin(), pairs.end());
            std::sort(live.begin(), live.end());
            if (!indexStale) {
                EXPECT_TRUE(pairs == live) << "the index does not name exactly the live records";
            }
        }
        fs::current_path(top);
    }
    EXPECT_EQ(clean, 15) << "the runs never got past the last call";
    EXPECT_GT(failed, shortWrites ? 5 : 10);
    // Each step of a conversion was reached by some fault.  A single short
    // write in a close is survived: the close is tried once more.
    for (const char* m : {"Error writing News memo", "Error writing news file"})
        EXPECT_GT(messages[m], 0) << m;
    if (!shortWrites) {
        EXPECT_GT(messages["Adding news index"], 0);
        EXPECT_GT(messages["Conference database close failure"], 0);
    }
    for (const auto& [m, n] : messages) std::printf("  %3d x %s\n", n, m.c_str());
    }
}
