#!/usr/bin/env bash
# Short bounded fuzz run: builds the fuzz targets with clang in their own
# build folder and runs each for SECONDS seconds (default 30), starting from
# a corpus seeded with the built-in pictures and preset table. Exits non-zero
# when a target finds a crash (the reproducer is left in the build folder).
#
#   fuzz/run.sh [SECONDS]
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TF_FUZZ_BUILD_DIR:-$root/build-fuzz}"
resources="$root/app/resources"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target fuzz_bmp fuzz_jpeg fuzz_ini >/dev/null

seed() { # seed <target> <files...>
  local corpus="$build/corpus/$1"
  shift
  mkdir -p "$corpus"
  cp -f "$@" "$corpus/"
}
seed bmp "$resources"/TERRAIN.bmp
# A 2 x 2 24-bit bitmap: the panels' format, small enough to mutate quickly.
printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\0\xff\x10\x20\x30\0\0\x40\x50\x60\xff\0\xff\0\0' \
  >"$build/corpus/bmp/small24.bmp"
seed jpeg "$resources"/*.jpg
seed ini "$resources"/config.txt

status=0
declare -A max_len=([bmp]=70000 [jpeg]=100000 [ini]=4096)
for target in bmp jpeg ini; do
  echo "fuzz_$target: ${seconds}s"
  mkdir -p "$build/artifacts/$target"
  if ! "$build/fuzz_$target" "$build/corpus/$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=${max_len[$target]} \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
      >"$build/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target FAILED; see $build/fuzz_$target.log"
    tail -30 "$build/fuzz_$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz_$target.log" || true
  fi
done
exit $status
