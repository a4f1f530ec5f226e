#!/usr/bin/python3
"""Runs newsconv against its floor and against what a user would write
instead, for several directory sizes, and prints medians and ratios.

    bench.py [--sizes 1000,10000,100000] [--reps 5] [--work /tmp/newsbench]
             [--bin build/bench] [--seed 1] [--out results.md]

For each size N a directory of N news files is generated (the same files
for the same seed) on local disk under --work.  Every contestant runs --reps
times, the contestants alternating within each round (the order rotates
from round to round), each run from a clean state that is prepared outside
the timed part:

  newsconv        onto a fresh database (NEWSTEXT.* removed first)
  newsconv +N     onto a database that already holds the same N items
  floor           nwsfloor: only lists, opens, reads and closes every file
  python3-dbf     bench/nwsdbf.py: the same records and memos, dBASE III
  sqlite3         bench/nwssqlite: the same rows and bodies, one transaction
  sqlite3 nosync  the same with PRAGMA synchronous=OFF
  xbase64         bench/nwsxbase: records, memos and NDX keys, dBASE III

Time is wall-clock time of the whole process; memory is its peak resident
set (ru_maxrss), both taken by bench/nwsrun.  After the first round the stored items of python3-dbf and
sqlite3 are compared with newsconv's (bench/nwscheck.py).
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY = "/usr/bin/python3"  # Debian's, which has python3-dbf and python3-dbfread


RUNNER = None  # bench/nwsrun, set in main


def run_timed(cmd, cwd):
    """Runs cmd through nwsrun; returns (seconds, peak RSS in KiB, exit
    status, stderr)."""
    p = subprocess.run([RUNNER] + cmd, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0 or not p.stdout.strip():
        return 0.0, 0, 127, p.stderr
    secs, peak, rc = p.stdout.split()[-3:]
    return float(secs), int(peak), int(rc), p.stderr


def remove(paths):
    for p in paths:
        try:
            os.remove(p)
        except FileNotFoundError:
            pass


def db_files(d, base="NEWSTEXT"):
    return [os.path.join(d, base + e) for e in (".dbf", ".dbt", ".ndx")]


def generate(binary, work, n, seed):
    d = os.path.join(work, f"news-{n}")
    stamp = os.path.join(work, f"news-{n}.stamp")
    want = f"{n} {seed}\n"
    if os.path.isdir(d) and os.path.exists(stamp) and open(stamp).read() == want:
        return d
    shutil.rmtree(d, ignore_errors=True)
    subprocess.run([os.path.join(binary, "bench", "nwsgen"), d, str(n), str(seed)], check=True)
    with open(stamp, "w") as f:
        f.write(want)
    return d


def contestants(binary, news, out, prefill):
    newsconv = os.path.join(binary, "converter", "newsconv")

    def fresh():
        remove(db_files(news))

    def onto():
        for src, dst in zip(db_files(prefill), db_files(news)):
            shutil.copyfile(src, dst)

    def clean_out(*names):
        def f():
            remove(db_files(news))
            for n in names:
                remove([os.path.join(out, n + e) for e in ("", ".dbf", ".dbt", ".ndx", "-journal")])
        return f

    c = [
        ("newsconv", fresh, [newsconv], news),
        ("newsconv +N", onto, [newsconv], news),
        ("floor", clean_out(), [os.path.join(binary, "bench", "nwsfloor")], news),
        ("python3-dbf", clean_out("PYDBF"), [PY, os.path.join(HERE, "nwsdbf.py"), news,
                                            os.path.join(out, "PYDBF")], out),
    ]
    sq = os.path.join(binary, "bench", "nwssqlite")
    if os.path.exists(sq):
        c.append(("sqlite3", clean_out("news.sqlite"), [sq, news, os.path.join(out, "news.sqlite")], out))
        c.append(("sqlite3 nosync", clean_out("news.sqlite"),
                  [sq, news, os.path.join(out, "news.sqlite"), "--nosync"], out))
    xb = os.path.join(binary, "bench", "nwsxbase")
    if os.path.exists(xb):
        c.append(("xbase64", clean_out("XBASE"), [xb, news, os.path.join(out, "XBASE")], out))
    return c


def machine():
    model = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = ""
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) // 1024 // 1024} GiB RAM"
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores, {mem}, Linux {platform.release()}"


def fs_of(path):
    try:
        r = subprocess.run(["df", "-T", path], capture_output=True, text=True)
        f = r.stdout.splitlines()[-1].split()
        return f"{f[1]} on {f[0]}"
    except (OSError, IndexError):
        return "?"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="1000,10000,100000")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--work", default="/tmp/newsbench")
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bench"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default="")
    a = ap.parse_args()
    sizes = [int(s) for s in a.sizes.split(",")]
    a.bin = os.path.abspath(a.bin)
    a.work = os.path.abspath(a.work)
    global RUNNER
    RUNNER = os.path.join(a.bin, "bench", "nwsrun")
    os.makedirs(a.work, exist_ok=True)

    lines = []

    def say(s=""):
        print(s, flush=True)
        lines.append(s)

    say(f"Machine: {machine()}; work directory {a.work} ({fs_of(a.work)}); "
        f"{a.reps} runs each, alternating; medians.")
    summary = {}
    for n in sizes:
        news = generate(a.bin, a.work, n, a.seed)
        out = os.path.join(a.work, f"out-{n}")
        prefill = os.path.join(a.work, f"prefill-{n}")
        os.makedirs(out, exist_ok=True)
        os.makedirs(prefill, exist_ok=True)
        remove(db_files(news))
        secs, _, rc, err = run_timed([os.path.join(a.bin, "converter", "newsconv")], news)
        if rc != 0:
            sys.exit(f"newsconv failed on {news}: {err}")
        for src, dst in zip(db_files(news), db_files(prefill)):
            shutil.move(src, dst)
        size = sum(os.path.getsize(os.path.join(news, f)) for f in os.listdir(news))

        cs = contestants(a.bin, news, out, prefill)
        times = {c[0]: [] for c in cs}
        rss = {c[0]: [] for c in cs}
        failed = {}
        for rep in range(a.reps):
            k = rep % len(cs)
            for name, setup, cmd, cwd in cs[k:] + cs[:k]:
                if name in failed:
                    continue
                setup()
                secs, peak, rc, err = run_timed(cmd, cwd)
                if rc != 0:
                    failed[name] = f"exit status {rc}: {err.strip().splitlines()[-1] if err.strip() else ''}"
                    continue
                times[name].append(secs)
                rss[name].append(peak)
            if rep == 0:
                check = [PY, os.path.join(HERE, "nwscheck.py"), db_files(news)[0]]
                # newsconv's own table: the last fresh run left it in place
                # unless another contestant cleaned up after it; make one.
                remove(db_files(news))
                subprocess.run([os.path.join(a.bin, "converter", "newsconv")], cwd=news, check=True)
                if os.path.exists(os.path.join(out, "PYDBF.dbf")):
                    check += ["--dbf", os.path.join(out, "PYDBF.dbf")]
                if os.path.exists(os.path.join(out, "XBASE.dbf")):
                    check += ["--xbase", os.path.join(out, "XBASE.dbf")]
                if os.path.exists(os.path.join(out, "news.sqlite")):
                    check += ["--sqlite", os.path.join(out, "news.sqlite")]
                r = subprocess.run(check, capture_output=True, text=True)
                for line in r.stdout.splitlines():
                    say(f"  check N={n}: {line}")
        remove(db_files(news))

        base = statistics.median(times["newsconv"])
        say()
        say(f"N = {n:,} news files ({size / 1e6:.1f} MB)")
        say(f"| {'contestant':<15} | {'median s':>9} | {'per item µs':>11} | {'peak RSS MiB':>12} | {'÷ newsconv':>10} |")
        say(f"|{'-' * 17}|{'-' * 11}:|{'-' * 13}:|{'-' * 14}:|{'-' * 12}:|")
        med = {}
        for name, *_ in cs:
            if name in failed:
                say(f"| {name:<15} | failed: {failed[name]} |")
                continue
            m = statistics.median(times[name])
            med[name] = m
            say(f"| {name:<15} | {m:9.3f} | {m / n * 1e6:11.1f} | {max(rss[name]) / 1024:12.1f} | {m / base:10.2f} |")
        summary[n] = (med, {k: max(v) / 1024 for k, v in rss.items() if v}, failed)

    say()
    say("Targets:")
    for n, (med, mem, failed) in summary.items():
        parts = [f"N={n:,}: newsconv/floor {med['newsconv'] / med['floor']:.2f}"]
        if "python3-dbf" in med:
            parts.append(f"python3-dbf/newsconv {med['python3-dbf'] / med['newsconv']:.2f}")
        if "sqlite3" in med:
            parts.append(f"newsconv/sqlite3 {med['newsconv'] / med['sqlite3']:.2f}")
        if "sqlite3 nosync" in med:
            parts.append(f"newsconv/sqlite3-nosync {med['newsconv'] / med['sqlite3 nosync']:.2f}")
        if "xbase64" in med:
            parts.append(f"xbase64/newsconv {med['xbase64'] / med['newsconv']:.2f}")
        elif "xbase64" in failed:
            parts.append("xbase64 failed")
        say("  " + "; ".join(parts))
    if len(summary) > 1:
        lo, hi = min(summary), max(summary)
        per = lambda n: summary[n][0]["newsconv"] / n
        say(f"  per-item time of newsconv at N={hi:,} / at N={lo:,}: {per(hi) / per(lo):.2f}")
        m_lo, m_hi = summary[lo][1], summary[hi][1]
        say(f"  peak RSS of newsconv {m_lo['newsconv']:.1f} -> {m_hi['newsconv']:.1f} MiB; "
            f"of the floor (which holds the same listing) {m_lo['floor']:.1f} -> {m_hi['floor']:.1f} MiB")
    if a.out:
        with open(a.out, "w") as f:
            f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
