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

struct Outcome {
    int status;
    std::string out, err;
};

std::string slurp(int fd) {
    std::string s;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Runs newsconv in the current directory.  fault sets ZBKIT_FAULT; with
// asNobody the program runs as user and group 65534, so that file modes
// bind it.
Outcome runConv(const std::vector<std::string>& args = {}, const char* fault = nullptr, bool asNobody = false) {
    char outName[] = "/tmp/newsconv-out-XXXXXX";
    char errName[] = "/tmp/newsconv-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    unlink(outName);
    unlink(errName);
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
        execv(NEWSCONV_BIN, argv.data());
        _exit(98);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    Outcome r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(outFd), slurp(errFd)};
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
        const Item& it = items[i];
        char memo[16];
        std::snprintf(memo, sizeof memo, "%8d", blocks[i]);
        m.dbf += " " + pad(it.conf, 4) + pad(it.seq, 4) + pad(it.date, 20) + pad(it.title, 50) +
                 pad(it.time, 11) + "F" + pad(memo, 8);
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
