#!/usr/bin/env bash
# Builds zbkit and its programs twice (a normal build, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer) with warnings as errors,
# and runs the whole test suite in both.  Installs the test-only tools from
# Debian's packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ libgtest-dev python3 python3-dbfread perl libdbd-xbase-perl)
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
echo "== sanitizer build (ASan + UBSan)"
run sanitize -DCMAKE_BUILD_TYPE=Debug -DZBKIT_SANITIZE=ON
