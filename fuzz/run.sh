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
cmake --build "$build" -j2 --target fuzz_bmp fuzz_jpeg fuzz_ini fuzz_pngheight fuzz_hgt fuzz_gdal fuzz_picture fuzz_ramp fuzz_path fuzz_views >/dev/null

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
# A long table (30 000 keys in one section, 3 000 sections, names repeated in
# other letter cases): reading that slows down with the number of keys shows
# up as a timeout.
awk 'BEGIN { print "[tecla1]"; for (i = 0; i < 30000; i++) printf "Key%d=%d\n", i, i;
             for (i = 0; i < 3000; i++) printf "[s%d]\nKEY%d=$%X\n", i, i, i;
             print "[TECLA1]"; print "KEY0=repeated" }' >"$build/corpus/ini/long.txt"
# A 4 x 4 16-bit grey PNG height map and a 3 x 3 .hgt tile with a no-data sample.
mkdir -p "$build/corpus/pngheight" "$build/corpus/hgt"
printf '\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x10\x00\x00\x00\x00\xdc\x0a\x1d\xe1\x00\x00\x00\x2d\x49\x44\x41\x54\x78\xda\x63\x60\x60\x10\x60\x56\x60\x33\xe0\x64\x70\x90\x0e\x90\x4b\x50\x2c\x50\x61\x68\x30\x9b\x60\xb9\xc0\x66\x83\x3d\xc3\x81\xc0\x0b\x21\x0f\xc2\x3f\x44\x01\x00\x79\x28\x0a\x51\x4b\x75\x73\xd7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82' \
  >"$build/corpus/pngheight/grey16.png"
printf '\x01\x00\x02\x00\x80\x00\xff\xff\x00\x00\x22\x90\xfe\x5c\x7f\xff\x00\x10' >"$build/corpus/hgt/tile3.hgt"
# Pictures through the program's entry points: one of each format (the
# oversized headers of each are checked by the target itself at start).
seed picture "$build/corpus/pngheight/grey16.png" "$build/corpus/bmp/small24.bmp" "$resources"/TERRAIN.bmp
for jpeg in "$resources"/*.jpg; do
  if [ "$(stat -c %s "$jpeg")" -le 100000 ]; then seed picture "$jpeg"; fi
done

# Elevation rasters: the first byte picks the format (see Fuzzgdal.cpp): a
# small ASCII grid (2), a VRT of one constant band (1), and a tiny tiled
# Float32 GeoTIFF with a georeference (0) when gdal_translate is there.
mkdir -p "$build/corpus/gdal"
printf '\x02ncols 3\nnrows 2\nxllcorner 7\nyllcorner 46\ncellsize 0.001\nNODATA_value -9999\n1 2 3\n4 -9999 6.5\n' \
  >"$build/corpus/gdal/grid.asc"
printf '\x01<VRTDataset rasterXSize="20" rasterYSize="10"><SRS>EPSG:32632</SRS><GeoTransform>400000,25,0,5100000,0,-25</GeoTransform><VRTRasterBand dataType="Float32" band="1"><NoDataValue>-1</NoDataValue></VRTRasterBand></VRTDataset>' \
  >"$build/corpus/gdal/band.vrt"
if command -v gdal_translate >/dev/null; then
  tail -c +2 "$build/corpus/gdal/grid.asc" >"$build/grid.asc"
  gdal_translate -q -of GTiff -ot Float32 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE \
    -a_srs EPSG:4326 -a_ullr 7 46 7.01 45.99 "$build/grid.asc" "$build/grid.tif" 2>/dev/null &&
    { printf '\x00'; cat "$build/grid.tif"; } >"$build/corpus/gdal/grid.tif" || true
fi

# Colour ramps: one of each kind of line (elevations, percentages, nv, a
# colour name, commas and tabs, a comment) and the built-in tint's shape.
mkdir -p "$build/corpus/ramp"
printf '# ramp\nnv 0 0 0 0\n-11000 10 30 90\n0%% 0 0 0\n50%%,120,\t130,140\n200 white\n3000 145 130 125 200\n' \
  >"$build/corpus/ramp/ramp.txt"

# Path files: the first byte picks --duration and --ease (see Fuzzpath.cpp):
# a recording, and a file of views with comments, F5's form and own times,
# and views on the Earth.
mkdir -p "$build/corpus/path" "$build/corpus/views"
printf '\x00time,x,y,z,heading,pitch\n0.000000,1,2,3,4,5\n0.5,6,7,8,9,10\n0.5,6,7,8,350,-90\n' >"$build/corpus/path/recorded.csv"
printf '\x01# a tour\n--camera 0,10,0,0,0\n\n--camera=100,10,0,90,0 @4\n200,10,0,180,0@6.5\n200,10,0,270,0\n' \
  >"$build/corpus/path/views.txt"
printf '\x03--camera 5,5,5,0,0\n--camera 5,5,5,90,0 @1e-3\n' >"$build/corpus/path/turn.txt"
printf '\x01--camera 0,10,0,0,0\n--camera-geo 46.5,7.25,1200,45,-10 @2\n--camera-geo=46.6,7.3,900,0,0\n' \
  >"$build/corpus/path/geo.txt"
# Kept views files: the built-in map's, and another map's.
printf '# terrain-fly views of built-in map\n--camera 1.5,20,-3,90,-10\n\n# a note\n--camera 0,0,0,0,0\n' \
  >"$build/corpus/views/built-in.views"
printf '# terrain-fly views of map /m/dem.tif size 10x20\n--camera 1,2,3,4,5\n' >"$build/corpus/views/other.views"
printf '# terrain-fly views of built-in map\n--camera 1,2,3,4,5\n--camera-geo -46.5,170.25,1e3,359.5,-90\n' \
  >"$build/corpus/views/geo.views"

status=0
# The preset table's inputs may be long: up to 1 MB, tens of thousands of keys.
declare -A max_len=([bmp]=70000 [jpeg]=100000 [ini]=1048576 [pngheight]=20000 [hgt]=20000 [picture]=100000 [gdal]=20000 [ramp]=20000 [path]=20000 [views]=20000)
declare -A timeout=([bmp]=20 [jpeg]=20 [ini]=10 [pngheight]=20 [hgt]=20 [picture]=20 [gdal]=30 [ramp]=10 [path]=20 [views]=10)
for target in bmp jpeg ini pngheight hgt picture gdal ramp path views; do
  echo "fuzz_$target: ${seconds}s"
  mkdir -p "$build/artifacts/$target"
  if ! "$build/fuzz_$target" "$build/corpus/$target" \
      -max_total_time="$seconds" -timeout=${timeout[$target]} -rss_limit_mb=2048 -max_len=${max_len[$target]} \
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
