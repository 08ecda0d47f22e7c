#!/usr/bin/env bash
# Pictures of the program at a fixed set of camera poses, for checking that a
# change which should not alter what is drawn leaves every picture
# byte-identical.
#
#   scripts/compare-pictures.sh render OUT_DIR [BUILD_DIR [SHOT_OPTION ...]]
#   scripts/compare-pictures.sh compare DIR_A DIR_B
#
# render   draws one PNG per pose with terrain-shot (from BUILD_DIR, default
#          build) on presets 1, 2 and 3 and on an own map that
#          terrain-make-map writes into OUT_DIR/maps (a 512-sample `repeat` map
#          and a 256-sample `fine` map with its own spacing), then writes
#          OUT_DIR/sums.txt. Options after BUILD_DIR go to every
#          terrain-shot (say --refine-thread, which must not change a
#          picture). The poses are ordinary flight: near the ground,
#          high up, looking down, along each axis; then far from the origin
#          (1e7 and 1e8 world units) and past the point where coordinates are
#          folded (1e11 world units).
# compare  compares the PNGs of two such folders byte for byte and names
#          every picture that differs or is missing; exit status 0 when all
#          are the same, 1 otherwise.
#
# Typical use: render from the main branch's build into a folder outside the
# repository, make the change, render again, compare the two folders.
set -euo pipefail

# name|preset|position|direction (world units; +Y is up)
readonly POSES=(
  "ground-north|0,0,0|0,0,-1"
  "low-look-ahead|0,300,0|0,-0.08,-1"
  "east-high|9000,500,-9000|-1,-0.12,0"
  "steep-down|2000,1500,3000|0.2,-0.35,-1"
  "straight-down|-4000,2500,1000|0.01,-1,0.02"
  "west-low|-12345,120,6789|-1,-0.05,0.3"
  "south-far-view|500,800,-30000|0.1,-0.1,1"
  "far-1e7|0,300,-10000000|0,-0.08,-1"
  "far-1e8|0,300,-100000000|0,-0.08,-1"
  "folded-far-out|100000000000,400,-100000000000|0.3,-0.15,-1"
)

usage() {
  sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

render() {
  local out=$1 build=${2:-build}
  local -a extra=("${@:3}")
  local shot="$build/tools/shot/terrain-shot" makemap="$build/tools/asset_gen/terrain-make-map"
  [[ -x $shot ]] || { echo "compare-pictures: no $shot (build the terrain-shot target)" >&2; exit 2; }
  [[ -x $makemap ]] || { echo "compare-pictures: no $makemap (build the terrain-make-map target)" >&2; exit 2; }
  mkdir -p "$out/maps"
  "$makemap" --kind repeat --side 512 --out "$out/maps/repeat-map.raw"
  "$makemap" --kind fine --side 256 --out "$out/maps/fine-map.png"
  local -a terrains=(
    "preset1|--preset 1"
    "preset2|--preset 2"
    "preset3|--preset 3"
    "ownmap|--preset 1 --heightmap $out/maps/repeat-map.raw --raw-size 512x512"
    "ownfine|--preset 2 --heightmap $out/maps/fine-map.png --spacing 32 --vertical-scale 0.05"
  )
  local t p name args pose pos dir
  for t in "${terrains[@]}"; do
    name=${t%%|*} args=${t#*|}
    for p in "${POSES[@]}"; do
      IFS='|' read -r pose pos dir <<<"$p"
      # shellcheck disable=SC2086 # args holds several options on purpose
      "$shot" $args "${extra[@]}" --pos "$pos" --dir "$dir" --out "$out/$name-$pose.png" >/dev/null
    done
  done
  (cd "$out" && sha256sum -- *.png >sums.txt)
  echo "compare-pictures: $(ls "$out"/*.png | wc -l) pictures in $out"
}

compare() {
  local a=$1 b=$2 differ=0 f name
  for f in "$a"/*.png; do
    name=$(basename "$f")
    if [[ ! -f $b/$name ]]; then
      echo "missing in $b: $name"
      differ=1
    elif ! cmp -s "$f" "$b/$name"; then
      echo "differs: $name"
      differ=1
    fi
  done
  for f in "$b"/*.png; do
    name=$(basename "$f")
    [[ -f $a/$name ]] || { echo "missing in $a: $name"; differ=1; }
  done
  if ((differ)); then
    echo "compare-pictures: the folders differ"
    return 1
  fi
  echo "compare-pictures: $(ls "$a"/*.png | wc -l) pictures, all byte-identical"
}

case ${1:-} in
  render) [[ $# -ge 2 ]] || usage; render "$2" "${3:-build}" "${@:4}" ;;
  compare) [[ $# -eq 3 ]] || usage; compare "$2" "$3" ;;
  *) usage ;;
esac
