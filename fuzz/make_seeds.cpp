// make_seeds - writes the small seed corpora of the fuzz targets into the
// directory given as its argument (corpus/<target>/...): tables with and
// without memo files and free records, memo files, indexes before and
// after splits.  Run by hand when the file formats change:
//   build/san/fuzz/make_seeds fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zbint.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::filesystem::path& p, const Bytes& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Two files as one input: a 2-byte length of the first, then both.
Bytes pair(const Bytes& a, const Bytes& b) {
    Bytes out{static_cast<uint8_t>(a.size() & 0xFF), static_cast<uint8_t>(a.size() >> 8)};
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

#pragma pack(push, 1)
struct Rec {
    char conf[5];
    char seq[5];
    char date[21];
    char title[51];
    char time[12];
    char incl;
    int32_t memo;
};
#pragma pack(pop)

const TvarT kNews[7] = {{"Conf_Nbr", 'C', 4, 0}, {"Seq_Nbr", 'C', 4, 0}, {"Fmt_Date", 'C', 20, 0},
                        {"Title", 'C', 50, 0},   {"Time", 'C', 11, 0},   {"Include", 'L', 1, 0},
                        {"Text", 'M', 8, 0}};

bool ok(bool c, const char* what) {
    if (!c) std::fprintf(stderr, "make_seeds: %s failed (ZbErr %d)\n", what, ZbErr);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    const auto work = std::filesystem::temp_directory_path() / "zbkit-make-seeds";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    // Tables: the news schema with three records, one of them deleted (a
    // free list), and a table of every field type without a memo file.
    if (!ok(ZBDCREATE("N", 7, kNews) == 0, "create")) return 1;
    HdlDbf t = ZBDOPEN("N");
    if (!ok(t > 0, "open")) return 1;
    for (int i = 1; i <= 3; ++i) {
        Rec r{};
        std::snprintf(r.conf, sizeof r.conf, "%4d", i);
        std::snprintf(r.seq, sizeof r.seq, "%3d", 10 * i);
        std::strcpy(r.date, "05/12/1992");
        std::snprintf(r.title, sizeof r.title, "Title %d", i);
        std::strcpy(r.time, "10:15");
        PosT n = ZBDNEWREC(t);
        std::string body = "Body of item " + std::to_string(i) + "\nsecond line\n\x1a";
        PosT memo = 0;
        if (!ok(ZBDMEMOWRITE(t, &memo, body.c_str()) == 0, "memo")) return 1;
        r.memo = memo;
        if (!ok(ZBDWRITE(t, n, &r) == 0, "write")) return 1;
    }
    ZBDDELETE(t, 2);
    ZBDCLOSE(t);
    spit(out / "table" / "news3", pair(slurp("N.dbf"), slurp("N.dbt")));
    spit(out / "memo" / "news3", slurp("N.dbt"));

    const TvarT kAll[5] = {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0},
                           {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}};
    ZbForceMemo = 0;
    if (!ok(ZBDCREATE("A", 5, kAll) == 0, "create all")) return 1;
    t = ZBDOPEN("A");
    if (!ok(t > 0, "open all")) return 1;
    for (int i = 0; i < 2; ++i) {
        Bytes rec(11 + 4 + 1 + 8 + 4, 0);
        std::memcpy(rec.data(), "name", 4);
        int32_t day = 2448755 + i;
        std::memcpy(rec.data() + 11, &day, 4);
        rec[15] = 1;
        double v = 12.5 * (i + 1);
        std::memcpy(rec.data() + 16, &v, 8);
        PosT n = ZBDNEWREC(t);
        ZBDWRITE(t, n, rec.data());
    }
    ZBDCLOSE(t);
    ZbForceMemo = 1;
    spit(out / "table" / "alltypes", pair(slurp("A.dbf"), slurp("A.dbt")));

    // Memo file with a long memo spanning blocks.
    if (!ok(ZBMCREATE("L") == 0, "memo create")) return 1;
    HdlDbt m = ZBMOPEN("L");
    std::string longText(1500, 'x');
    longText += "\n\x1a";
    PosT b;
    ZBMWRITE(m, &b, longText.c_str());
    ZBMWRITE(m, &b, "short\n\x1a");
    ZBMCLOSE(m);
    spit(out / "memo" / "long", slurp("L.dbt"));

    // Indexes: empty, one leaf, and after a root split (character keys),
    // and a numeric one.
    ZBICREATE("E", 8, 'C', 0, "Conf_Seq");
    spit(out / "index" / "empty", pair(slurp("E.ndx"), Bytes{}));
    ZBICREATE("S", 8, 'C', 0, "Conf_Seq");
    HdlNdx x = ZBIOPEN("S");
    for (int i = 1; i <= 45; ++i) {
        char key[9];
        std::snprintf(key, sizeof key, "%8d", i);
        ZBIPUTKEY(x, key, i);
    }
    ZBICLOSE(x);
    const std::string keys = "      17      05      99   12345";
    spit(out / "index" / "split", pair(slurp("S.ndx"), Bytes(keys.begin(), keys.end())));
    ZBICREATE("D", 8, 'N', 0, "AMOUNT");
    x = ZBIOPEN("D");
    for (int i = 1; i <= 10; ++i) {
        uint8_t key[8];
        ZBLNG2KEY(i * 3, key);
        ZBIPUTKEY(x, key, i);
    }
    ZBICLOSE(x);
    spit(out / "index" / "numeric", pair(slurp("D.ndx"), Bytes{}));

    std::filesystem::current_path(out);
    std::filesystem::remove_all(work);
    return 0;
}
