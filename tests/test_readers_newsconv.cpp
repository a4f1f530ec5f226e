// Independent readers of newsconv's output: python3-dbfread (every field
// and memo text), Perl's XBase (the records) and XBase::Index (the keys, in
// the order of our own walk), and dbview (the records as their field
// texts).  Two databases: the bundled examples/news, and 5000 generated
// items whose every field and memo text the test knows.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "reliability_util.h"

#if defined(NEWSCONV_BIN)

namespace {

using namespace rel;

// The caller's record of NEWSTEXT, packed as the library converts it.
struct __attribute__((packed)) NewsRecord {
    char conf[5], seq[5], date[21], title[51], time[12];
    char incl;
    int32_t memo;
};

// One record as a reader sees it: the seven field texts, trailing blanks
// removed (the readers strip them), the logical field as T or F, and the
// memo as its text.
struct Row {
    std::string mark;
    std::vector<std::string> fields;
    bool operator==(const Row& o) const { return mark == o.mark && fields == o.fields; }
};

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

std::string hex(const std::string& s) {
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
    return h;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out = split(text, '\n');
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Our own reading, through the library.
struct Ours {
    std::vector<Row> rows;
    std::vector<std::string> images;              // the record images, for dbview
    std::vector<std::pair<std::string, PosT>> keys;  // the walk, keys as hex
};

Ours readOurs(const fs::path& dir) {
    Ours o;
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    resetLibrary();
    HdlDbf t = ZBDOPEN("NEWSTEXT");
    EXPECT_GT(t, 0) << ZbErr;
    static char memo[30001];
    for (PosT n = 1; t > 0 && n <= ZbFile[t].recCount; ++n) {
        NewsRecord r{};
        int16_t del = ZBDREAD(t, n, &r);
        EXPECT_GE(del, 0) << "record " << n << " code " << ZbErr;
        o.images.push_back(std::string(reinterpret_cast<char*>(ZbFile[t].recBuf), ZbFile[t].recLen));
        memo[0] = '\0';
        if (r.memo != 0) {
            EXPECT_EQ(ZBDMEMOREAD(t, r.memo, memo), 0) << "record " << n;
        }
        o.rows.push_back({del ? "*" : " ",
                          {rstrip(r.conf), rstrip(r.seq), rstrip(r.date), rstrip(r.title), rstrip(r.time),
                           r.incl ? "T" : "F", memo}});
    }
    if (t > 0) {
        EXPECT_EQ(ZBDCLOSE(t), 0);
    }
    HdlNdx x = ZBIOPEN("NEWSTEXT");
    EXPECT_GT(x, 0) << ZbErr;
    char key[8];
    PosT rec = 0;
    int16_t rc = x > 0 ? ZBIFIRST(x, key, &rec) : -1;
    while (rc == 0) {
        o.keys.emplace_back(hex(std::string(key, 8)), rec);
        rc = ZBINEXT(x, key, &rec);
    }
    EXPECT_EQ(rc, 1) << "the walk failed with " << ZbErr;
    if (x > 0) {
        EXPECT_EQ(ZBICLOSE(x), 0);
    }
    resetLibrary();
    fs::current_path(back);
    return o;
}

Outcome tool(const std::string& cmd) {
    Outcome r{0, "", ""};
    std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {-1, "", "popen failed"};
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}

const char* kPython = "/usr/bin/python3";  // Debian's, where python3-dbfread lives

// ---- Generated items: what the conversion must give for each ------------

struct Truth {
    std::string name, content;
    Row row;
};

std::vector<Truth> generated() {
    std::vector<Truth> out;
    for (int c = 1; c <= 50; ++c) {
        for (int s = 1; s <= 100; ++s) {
            Truth t;
            t.name = std::to_string(c) + "-" + std::to_string(s) + ".nws";
            std::string title = "Generated item " + std::to_string(c) + "/" + std::to_string(s);
            if (s % 17 == 0) title += " with a title longer than the field holds, cut";
            char time[8], date[12];
            std::snprintf(time, sizeof time, "%02d:%02d", s % 24, (c * 7) % 60);
            std::snprintf(date, sizeof date, "%02d/%02d/19%02d", 1 + s % 12, 1 + c % 28, 80 + s % 20);
            std::vector<std::string> body;
            const char* eol = "\n";
            switch (s % 5) {
                case 0: break;
                case 1: body = {"One line of item " + std::to_string(s) + "."}; break;
                case 2: body = {"Windows", "line", "ends"}, eol = "\r\n"; break;
                case 3:
                    for (int i = 0; i < 30 + c; ++i) body.push_back("Line " + std::to_string(i) + " of a body that spans memo blocks.");
                    break;
                default: body = {"", "after an empty line"}; break;
            }
            t.content = title + "\n" + time + "\n" + date + "\n";
            std::string memo;
            for (size_t i = 0; i < body.size(); ++i) {
                t.content += body[i] + eol;
                memo += (i ? "\n" : "") + body[i];
            }
            char conf[8], seq[8];
            std::snprintf(conf, sizeof conf, "%4d", c);
            std::snprintf(seq, sizeof seq, "%3d", s);
            t.row = {" ", {conf, seq, date, rstrip(title.substr(0, 50)), time, "F", memo}};
            out.push_back(t);
        }
    }
    std::sort(out.begin(), out.end(), [](const Truth& a, const Truth& b) { return a.name < b.name; });
    return out;
}

class IndependentReaders : public ScratchTest {};

TEST_F(IndependentReaders, AgreeWithWhatWasConverted) {
    ASSERT_EQ(std::system((std::string(kPython) + " -c 'import dbfread' 2>/dev/null").c_str()), 0)
        << "python3-dbfread is missing: apt-get install python3-dbfread (./test.sh does)";
    ASSERT_EQ(std::system("perl -MXBase -MXBase::Index -e 1 2>/dev/null"), 0)
        << "Perl's XBase is missing: apt-get install libdbd-xbase-perl (./test.sh does)";
    ASSERT_EQ(std::system("dbview --version >/dev/null 2>&1"), 0) << "dbview is missing: apt-get install dbview (./test.sh does)";

    const std::vector<Truth> gen = generated();
    struct Case {
        const char* what;
        fs::path dir;
        const std::vector<Truth>* truth;
    } cases[] = {{"examples/news", fs::current_path() / "examples", nullptr},
                 {"5000 generated items", fs::current_path() / "generated", &gen}};
    fs::create_directory(cases[0].dir);
    for (const auto& e : fs::directory_iterator(fs::path(ZBKIT_SOURCE_DIR) / "examples" / "news"))
        fs::copy_file(e.path(), cases[0].dir / e.path().filename());
    fs::create_directory(cases[1].dir);
    for (const Truth& t : gen) spit(cases[1].dir / t.name, t.content);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome conv = run(NEWSCONV_BIN, {}, c.dir);
        ASSERT_EQ(conv.status, 0) << conv.out << conv.err;
        const Ours ours = readOurs(c.dir);
        ASSERT_FALSE(ours.rows.empty());
        EXPECT_EQ(ours.keys.size(), ours.rows.size());
        if (c.truth) {
            ASSERT_EQ(ours.rows.size(), c.truth->size());
            for (size_t i = 0; i < ours.rows.size(); ++i)
                EXPECT_TRUE(ours.rows[i] == (*c.truth)[i].row) << "record " << i + 1 << " (" << (*c.truth)[i].name << ")";
        }
        const std::string dbf = (c.dir / "NEWSTEXT.dbf").string();

        // python3-dbfread: every field and the memo text.
        Outcome py = tool(std::string(kPython) + " " ZBKIT_SOURCE_DIR "/tests/oracle/news_dbfread.py " + dbf);
        ASSERT_EQ(py.status, 0) << py.out;
        std::vector<std::string> pl = lines(py.out);
        ASSERT_EQ(pl.size(), ours.rows.size() + 1);
        EXPECT_EQ(pl[0], std::to_string(ours.rows.size()));
        for (size_t i = 0; i < ours.rows.size(); ++i) {
            std::vector<std::string> f = split(pl[i + 1], '\t');
            ASSERT_EQ(f.size(), 8u) << pl[i + 1];
            Row got{f[0], {}};
            for (size_t k = 1; k < f.size(); ++k) got.fields.push_back(unhex(f[k]));
            EXPECT_TRUE(got == ours.rows[i]) << "dbfread differs at record " << i + 1;
        }

        // Perl's XBase: the six fields before the memo.
        Outcome xb = tool("perl " ZBKIT_SOURCE_DIR "/tests/oracle/news_xbase.pl " + dbf);
        ASSERT_EQ(xb.status, 0) << xb.out;
        std::vector<std::string> xl = lines(xb.out);
        ASSERT_EQ(xl.size(), ours.rows.size());
        for (size_t i = 0; i < xl.size(); ++i) {
            std::vector<std::string> f = split(xl[i], '\t');
            ASSERT_EQ(f.size(), 7u) << xl[i];
            Row got{f[0], {}};
            for (size_t k = 1; k < f.size(); ++k) got.fields.push_back(unhex(f[k]));
            got.fields[5] = got.fields[5] == "1" ? "T" : got.fields[5] == "0" ? "F" : "?" + got.fields[5];
            Row want = ours.rows[i];
            want.fields.pop_back();
            EXPECT_TRUE(got == want) << "XBase differs at record " << i + 1;
        }

        // XBase::Index: every pair, in the order of our walk.
        Outcome xi = tool("perl " ZBKIT_SOURCE_DIR "/tests/oracle/ndx_dump.pl " + (c.dir / "NEWSTEXT.ndx").string());
        ASSERT_EQ(xi.status, 0) << xi.out;
        // XBase::Index gives an interior entry once more as it climbs back
        // through it (it takes the entry's record number for a stored pair);
        // that entry is a copy of the greatest pair below it, so the echo
        // is the line right before it.  Our walk never gives a pair twice.
        std::vector<std::string> il;
        for (const std::string& l : lines(xi.out))
            if (il.empty() || il.back() != l) il.push_back(l);
        ASSERT_EQ(il.size(), ours.keys.size());
        for (size_t i = 0; i < il.size(); ++i)
            EXPECT_EQ(il[i], ours.keys[i].first + "\t" + std::to_string(ours.keys[i].second)) << "pair " << i + 1;

        // dbview: the record images, field by field as their texts stand.
        Outcome dv = tool("dbview -b -d '\t' " + dbf);
        ASSERT_EQ(dv.status, 0) << dv.out;
        std::vector<std::string> dl = lines(dv.out);
        ASSERT_EQ(dl.size(), ours.images.size());
        const int widths[] = {4, 4, 20, 50, 11, 1, 8};
        for (size_t i = 0; i < dl.size(); ++i) {
            std::vector<std::string> f = split(dl[i], '\t');
            ASSERT_EQ(f.size(), 8u) << dl[i];  // each field is followed by the delimiter
            size_t at = 1;
            for (int k = 0; k < 7; ++k) {
                EXPECT_EQ(f[static_cast<size_t>(k)], ours.images[i].substr(at, static_cast<size_t>(widths[k])))
                    << "dbview differs at record " << i + 1 << " field " << k + 1;
                at += static_cast<size_t>(widths[k]);
            }
        }
    }
}

}  // namespace

#endif
