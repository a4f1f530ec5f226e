// nwsfloor - the floor under newsconv: lists the current directory, and
// opens, reads to its end and closes every news file in the order newsconv
// takes them, through the same platform layer and with the same read size,
// and writes nothing.  What newsconv costs above this is its own work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nwslist.h"
#include "zbplat.h"

namespace {

void collect(const char* name, void* ctx) {
    if (nwsName(name)) static_cast<std::vector<std::string>*>(ctx)->emplace_back(name);
}

}  // namespace

int main() {
    std::vector<std::string> names;
    if (zbpListDir(".", collect, &names) != 0) {
        std::fprintf(stderr, "nwsfloor: cannot read the directory\n");
        return 1;
    }
    std::sort(names.begin(), names.end());
    static char buf[4096];
    unsigned long long total = 0;
    for (const std::string& n : names) {
        HdlT h = zbpOpenRead(n.c_str());
        if (h < 0) {
            std::fprintf(stderr, "nwsfloor: cannot open %s\n", n.c_str());
            return 1;
        }
        int32_t got;
        while ((got = zbpRead(h, buf, sizeof buf)) > 0) total += static_cast<unsigned long long>(got);
        zbpClose(h);
        if (got < 0) return 1;
    }
    // The byte count keeps the reads from being optimised away and lets a
    // caller check that every file was read.
    if (std::getenv("NWSFLOOR_VERBOSE")) std::printf("%zu files, %llu bytes\n", names.size(), total);
    return 0;
}
