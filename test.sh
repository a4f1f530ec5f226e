#!/usr/bin/env bash
# Builds zbkit and its programs twice (a normal build with the system's
# C++ compiler, and one with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) with warnings as errors, and runs the whole
# test suite in both; the clang build also runs each libFuzzer target for
# ZBKIT_FUZZ_SECONDS (default 15).  Installs the test-only tools from
# Debian's packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ clang libclang-rt-14-dev libgtest-dev python3 python3-dbfread perl libdbd-xbase-perl dbview)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing test tools: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export CTEST_OUTPUT_ON_FAILURE=1

run() {
  local dir=$1; shift
  cmake -S . -B "build/$dir" -DZBKIT_WERROR=ON -DZBKIT_FAULT_ENV=ON "$@" >/dev/null
  cmake --build "build/$dir" -j "$jobs"
  ctest --test-dir "build/$dir" -j "$jobs" --timeout 900
}

echo "== normal build"
run normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build (clang, ASan + UBSan, fuzz targets)"
# A build tree configured earlier with another compiler is made anew.
if [ -f build/sanitize/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' build/sanitize/CMakeCache.txt; then
  rm -rf build/sanitize
fi
run sanitize -DCMAKE_BUILD_TYPE=Debug -DZBKIT_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DZBKIT_FUZZ_SECONDS="${ZBKIT_FUZZ_SECONDS:-15}"
