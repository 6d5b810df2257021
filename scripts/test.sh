#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the tests:
# the whole suite on the debug build, the unit tests on the sanitizer build, then each
# fuzz harness for a bounded time on the clang fuzz build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh

jobs=$(nproc)

cmake --preset debug
cmake --build --preset debug -j "$jobs"
ctest --preset debug

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz
