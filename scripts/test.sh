#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), then builds and runs the whole
# test suite headless, twice: a normal build, and one with AddressSanitizer
# and UndefinedBehaviorSanitizer (with LeakSanitizer: a leak of ours fails the
# run; scripts/lsan.supp lists what system libraries keep on purpose). The
# threading tests (height source, texture preparation, refine worker) run
# once more under ThreadSanitizer, and
# each decoder gets a short fuzz run. Every test has a time limit (its own,
# or 300 s), so a hang fails the run within minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# Runs ctest and keeps its closing count for the summary line at the end.
run_ctest() {
  ctest --timeout 300 "$@" | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
run_ctest --test-dir build --output-on-failure -j"$jobs"

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTF_SANITIZE=address,undefined -DTF_BUILD_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# intercept_tls_get_addr=0: up to GCC 13 the sanitizer runtime's
# __tls_get_addr interceptor takes a dynamic TLS block (a library loaded at
# run time: the GL driver, GDAL's plugins) that happens to start 16 bytes into
# a page for an old glibc's header, and reads the two words before it as the
# block's bounds; the leak checker's tracer then scans that made-up range at
# exit and dies ("Tracer caught signal 11"), in about one run of five of an
# end-to-end test. Leak detection stays on: static TLS, stacks, globals and
# the heap are still scanned, and tests/sanitizer checks that a lost block is
# reported under these settings.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== thread sanitizer (every test labelled tsan: height source worker, texture preparation, refine worker, imagery pages)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTF_SANITIZE=thread -DTF_BUILD_TOOLS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target tsan_tests
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" \
  run_ctest --test-dir build-tsan --output-on-failure -L tsan

if [ -x fuzz/run.sh ] || [ -f fuzz/run.sh ]; then
  echo "== short fuzz runs"
  bash fuzz/run.sh 20
fi

# One closing line for all three suites.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $(NF); failed += $4 }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summary"
