// nwsxbase - what a user of the xbase64 library would write instead of
// newsconv: decode every news file of a directory, in newsconv's order,
// and append one record with its memo text to a dBASE III table (.dbf
// with .dbt) while the library keeps an NDX index on conference and
// sequence up to date.  Written from the library's own documentation.
//
//   nwsxbase NEWSDIR OUTBASE [--noindex] [--nomemo]
//
// creates OUTBASE.dbf/.dbt/.ndx.  The two options leave out the index or
// the memo texts, to find which part of the library fails where.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xbase64/xbase64.h>

#include "nwsdecode.h"
#include "nwslist.h"

namespace {

xbSchema NewsSchema[] = {
    {"CONF_NBR", XB_CHAR_FLD, 4, 0},  {"SEQ_NBR", XB_CHAR_FLD, 4, 0}, {"FMT_DATE", XB_CHAR_FLD, 20, 0},
    {"TITLE", XB_CHAR_FLD, 50, 0},    {"TIME", XB_CHAR_FLD, 11, 0},   {"INCLUDE", XB_LOGICAL_FLD, 1, 0},
    {"TEXT", XB_MEMO_FLD, 10, 0},     {"", 0, 0, 0},
};

int fail(const char* what, xbShort rc) {
    std::fprintf(stderr, "nwsxbase: %s failed, code %d\n", what, rc);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool withIndex = true, withMemo = true;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--noindex") == 0) withIndex = false;
        else if (std::strcmp(argv[i], "--nomemo") == 0) withMemo = false;
        else argc = 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: nwsxbase NEWSDIR OUTBASE [--noindex] [--nomemo]\n");
        return 2;
    }
    std::string dir = argv[1], base = argv[2];
    std::vector<std::string> names;
    if (!nwsList(dir.c_str(), &names)) {
        std::fprintf(stderr, "nwsxbase: cannot read %s\n", dir.c_str());
        return 1;
    }

    xbXBase x;
    xbDbf dbf(&x);
    xbNdx ndx(&dbf);
    std::string dbfName = base + ".dbf", ndxName = base + ".ndx";
    xbShort rc = dbf.CreateDatabase(dbfName.c_str(), NewsSchema, XB_OVERLAY);
    if (rc != XB_NO_ERROR) return fail("CreateDatabase", rc);
    // A batch append is documented to run best with automatic locking
    // off and the whole file locked once.
    if (std::getenv("NWSXBASE_NOLOCK")) dbf.AutoLockOff();
    if (std::getenv("NWSXBASE_REOPEN")) {
        dbf.CloseDatabase();
        rc = dbf.OpenDatabase(dbfName.c_str());
        if (rc != XB_NO_ERROR) return fail("OpenDatabase", rc);
    }
    if (withIndex) {
        rc = ndx.CreateIndex(ndxName.c_str(), "CONF_NBR+SEQ_NBR", XB_NOT_UNIQUE, XB_OVERLAY);
        if (rc != XB_NO_ERROR) return fail("CreateIndex", rc);
    }
    const xbShort fConf = dbf.GetFieldNo("CONF_NBR"), fSeq = dbf.GetFieldNo("SEQ_NBR"),
                  fDate = dbf.GetFieldNo("FMT_DATE"), fTitle = dbf.GetFieldNo("TITLE"),
                  fTime = dbf.GetFieldNo("TIME"), fIncl = dbf.GetFieldNo("INCLUDE"),
                  fText = dbf.GetFieldNo("TEXT");

    NewsItem item;
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        if (!nwsDecode(path.c_str(), n.c_str(), &item)) {
            std::fprintf(stderr, "nwsxbase: cannot read %s\n", path.c_str());
            return 1;
        }
        dbf.BlankRecord();
        dbf.PutField(fConf, item.conf);
        dbf.PutField(fSeq, item.seq);
        dbf.PutField(fDate, item.date.c_str());
        dbf.PutField(fTitle, item.title.c_str());
        dbf.PutField(fTime, item.time.c_str());
        dbf.PutField(fIncl, "F");
        if (withMemo) {
            rc = dbf.UpdateMemoData(fText, static_cast<xbLong>(item.body.size()), item.body.c_str(),
                                    F_SETLKW);
            if (rc != XB_NO_ERROR) return fail("UpdateMemoData", rc);
        }
        rc = dbf.AppendRecord();
        if (rc != XB_NO_ERROR) return fail("AppendRecord", rc);
    }
    rc = dbf.CloseDatabase();
    if (rc != XB_NO_ERROR) return fail("CloseDatabase", rc);
    return 0;
}
