#!/usr/bin/python3
"""What a user would write with python3-dbf instead of newsconv: decode
every news file of a directory, in newsconv's order, and append one record
with its memo text per file to a dBASE III table (.dbf with .dbt).

    nwsdbf.py NEWSDIR OUTBASE      (creates OUTBASE.dbf and OUTBASE.dbt)

The decoding is newsconv's: DOS text (CR dropped, 0x1A ends the file),
three header lines cut to their fields' widths, the body as pieces of at
most 78 characters each ended by one LF, the numbers from the name.
"""
import os
import sys

import dbf

SPECS = ("Conf_Nbr C(4); Seq_Nbr C(4); Fmt_Date C(20); Title C(50); "
         "Time C(11); Include L; Text M")


def number_text(part, width):
    digits = part.lstrip()
    sign = 1
    if digits[:1] in ("+", "-"):
        sign = -1 if digits[0] == "-" else 1
        digits = digits[1:]
    n = 0
    for c in digits:
        if not c.isdigit():
            break
        n = n * 10 + ord(c) - 48
    n = (sign * n) & 0xFFFF
    if n >= 0x8000:
        n -= 0x10000
    return str(n)[:width].rjust(width)


def decode(path, name):
    with open(path, "rb") as f:
        raw = f.read()
    raw = raw.split(b"\x1a", 1)[0].replace(b"\r", b"")
    size = len(raw)
    head = []
    lines = raw.split(b"\n")
    for i in range(3):
        line = lines[i] if i < len(lines) else b""
        head.append(line[:78].split(b"\0", 1)[0])
    # The body starts after the third line's LF.
    pos = 0
    for _ in range(3):
        nl = raw.find(b"\n", pos)
        pos = size if nl < 0 else nl + 1
    body = []
    at = pos
    while at < size:
        end = raw.find(b"\n", at, at + 78)
        if end < 0:
            piece = raw[at:at + 78]
            at += len(piece)
        else:
            piece = raw[at:end]
            at = end + 1
        body.append(piece.split(b"\0", 1)[0] + b"\n")
    # The memo that newsconv stores: without the body's last LF, at most
    # 30000 characters.
    text = b"".join(body)[:-1][:30000]
    stem = name.split(".", 1)[0]
    if "-" in stem:
        conf, seq = stem.split("-", 1)
    else:
        conf, seq = stem, ""
    return (number_text(conf, 4), number_text(seq, 3),
            head[2][:20].decode("latin-1"), head[0][:50].decode("latin-1"),
            head[1][:11].decode("latin-1"), False, text.decode("latin-1"))


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: nwsdbf.py NEWSDIR OUTBASE\n")
        return 2
    newsdir, base = sys.argv[1], sys.argv[2]
    names = sorted((n for n in os.listdir(newsdir)
                    if n.lower().endswith(".nws") and not n.startswith(".")
                    and os.path.isfile(os.path.join(newsdir, n))),
                   key=lambda n: n.encode())
    table = dbf.Table(base + ".dbf", SPECS, dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    try:
        for n in names:
            table.append(decode(os.path.join(newsdir, n), n))
    finally:
        table.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
