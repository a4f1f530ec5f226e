#!/usr/bin/env python3
"""Prints a table as an independent reader (python3-dbfread) sees it.

Usage: dbfread_dump.py TABLE.dbf

First line: the version byte, the record count and the field names.  Then
one line per live record ("live") and per deleted record ("deleted"), each
a JSON list of the field values; memo fields come with their texts, dates
as YYYY-MM-DD.
"""
import datetime
import json
import sys

from dbfread import DBF


def value(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()
    if isinstance(v, bytes):
        return v.decode("ascii")
    return v


def main():
    table = DBF(sys.argv[1], encoding="ascii", char_decode_errors="strict", load=True)
    print(json.dumps([table.header.dbversion, table.header.numrecords, table.field_names]))
    for kind, recs in (("live", table.records), ("deleted", table.deleted)):
        for r in recs:
            print(kind, json.dumps([value(v) for v in r.values()]))


if __name__ == "__main__":
    main()
