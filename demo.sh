#!/usr/bin/env bash
# Builds newsconv, converts a scratch copy of the bundled sample news in
# ./demo, and shows what was made.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZBKIT_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
if [ ! -x build/release/converter/newsconv ]; then
  echo "zbkit built in build/release (the converter is not there yet)."
  exit 0
fi
rm -rf demo && mkdir demo && cp examples/news/* demo/
(cd demo && ../build/release/converter/newsconv)
echo "newsconv converted $(ls demo/*.nws demo/*.NWS 2>/dev/null | wc -l) news files in ./demo:"
ls -l demo/NEWSTEXT.*
if [ -x build/release/tools/zbtool ]; then
  build/release/tools/zbtool dump demo/NEWSTEXT
else
  # The records are fixed-width text after the 257-byte header: one per line.
  echo "records of NEWSTEXT.dbf (flag, Conf_Nbr, Seq_Nbr, Fmt_Date, Title, Time, Include, Text block):"
  tail -c +258 demo/NEWSTEXT.dbf | fold -w 99
  echo
fi
