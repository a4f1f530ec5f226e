// fuzz_check - zbtool check over a database made of the input: the first
// two bytes give the length of the table file, the next two that of the
// memo file, the rest is the index.  The check must end with 0 (sound),
// 1 (problems found) or 2 (cannot open), whatever the files hold.
#include "fuzzutil.h"
#include "zbtool.h"

void complain(const std::string& text) { std::fprintf(stderr, "zbtool: %s\n", text.c_str()); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Split first = fuzz::split(data, size);
    fuzz::Split rest = fuzz::split(first.b, first.bSize);
    fuzz::putFile("N.dbf", first.a, first.aSize);
    fuzz::putFile("N.dbt", rest.a, rest.aSize);
    fuzz::putFile("N.ndx", rest.b, rest.bSize);
    int rc = cmdCheck(fuzz::at("N"));
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == 2);
    fuzz::resetLibrary();
    return 0;
}
