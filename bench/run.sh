#!/usr/bin/env bash
# The benchmark of newsconv, in one command:
#
#   bench/run.sh [bench.py options, e.g. --sizes 1000,10000 --reps 3]
#
# Installs the tools it compares with from Debian's packages when they are
# missing, builds a Release tree in build/bench, runs the Google Benchmark
# of the library's per-file calls, then newsconv against the floor,
# python3-dbf, sqlite3 and xbase64 for N = 1,000, 10,000 and 100,000 news
# files generated under /tmp/newsbench (local disk), and writes the tables
# to build/bench/results.md as well.  Not part of ./test.sh or CI.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ python3 python3-dbf python3-dbfread libsqlite3-dev libxbase64-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DZBKIT_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null

work=/tmp/newsbench
mkdir -p "$work/micro"
echo "== library calls (Google Benchmark)"
(cd "$work/micro" && "$OLDPWD/build/bench/bench/zbmicro" --benchmark_min_time=0.5 2>/dev/null) \
  | tee build/bench/micro.txt
echo
echo "== newsconv against the floor and the alternatives"
/usr/bin/python3 bench/bench.py --work "$work" --bin build/bench --out build/bench/results.md "$@"
