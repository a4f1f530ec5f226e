#!/usr/bin/env python3
"""Prints the records of a NEWSTEXT table as python3-dbfread reads them.

Usage: news_dbfread.py NEWSTEXT.dbf

First line: the record count of the header.  Then one line per record in
file order: the deletion mark (" " or "*") and the seven field values, each
as hex of its ASCII text, separated by tabs.  The logical field comes as T
or F, the memo field as its text (empty when the record has no memo).
"""
import sys

from dbfread import DBF


def text(v):
    if v is None:
        return ""
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, bytes):
        return v.decode("ascii")
    return str(v)


def main():
    table = DBF(sys.argv[1], encoding="ascii", char_decode_errors="strict", load=True)
    print(table.header.numrecords)
    rows = [(" ", r) for r in table.records] + [("*", r) for r in table.deleted]
    for mark, r in rows:
        print("\t".join([mark] + [text(v).encode("ascii").hex() for v in r.values()]))


if __name__ == "__main__":
    main()
