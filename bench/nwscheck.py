#!/usr/bin/python3
"""Checks that the contestants stored the same items: the records and memo
texts of newsconv's NEWSTEXT table against those of the python3-dbf table
and the sqlite3 rows (fields compared without the blanks that pad them).

    nwscheck.py NEWSTEXT.dbf [--dbf OTHER.dbf] [--xbase OTHER.dbf] [--sqlite FILE]

Prints one line per comparison and exits 1 on the first difference.
"""
import sqlite3
import sys

import dbfread

FIELDS = ("Conf_Nbr", "Seq_Nbr", "Fmt_Date", "Title", "Time", "Text")


def norm(v):
    return v.strip(" ") if isinstance(v, str) else v


def rows_of_dbf(path):
    out = []
    for r in dbfread.DBF(path, char_decode_errors="strict"):
        byname = {k.lower(): v for k, v in r.items()}
        out.append(tuple(norm(byname[f.lower()]) for f in FIELDS))
    return out


def compare(what, want, got):
    if len(want) != len(got):
        print(f"{what}: {len(got)} items, newsconv has {len(want)}")
        return False
    for i, (a, b) in enumerate(zip(want, got)):
        if a != b:
            print(f"{what}: item {i + 1} differs:\n  newsconv {a!r}\n  other    {b!r}")
            return False
    print(f"{what}: the same {len(want)} items")
    return True


def main():
    args = sys.argv[1:]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    want = rows_of_dbf(args[0])
    ok = True
    i = 1
    while i < len(args):
        opt, path = args[i], args[i + 1]
        i += 2
        if opt in ("--dbf", "--xbase"):
            what = "python3-dbf" if opt == "--dbf" else "xbase64"
            try:
                got = rows_of_dbf(path)
            except (ValueError, KeyError, OSError) as e:
                print(f"{what}: its table cannot be read: {e}")
                ok = False
                continue
            ok &= compare(what, want, got)
        elif opt == "--sqlite":
            db = sqlite3.connect(path)
            got = [tuple(norm(v) for v in r) for r in db.execute(
                "SELECT conf_nbr, seq_nbr, fmt_date, title, time, text FROM newstext ORDER BY rowid")]
            db.close()
            ok &= compare("sqlite3", want, got)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
