#!/bin/bash
# The benchmark's flight over ground on a web server. Serves the rasters
# with nginx on 127.0.0.1 at a free port (a configuration of its own in a
# temporary folder), flies terrain-bench over them with a disk cache of its
# own, prints what each flight fetched and what nginx sent, and stops
# nginx. Nothing listens beyond the loopback interface.
#
#     tools/bench/remote-bench.sh [--large DATA | --tiles DATA] [--latency MS]
#         [--rounds N] BUILD/tools/bench/terrain-bench [FRAMES] [OUT_FOLDER]
#
# Without --large: a generated 4096 x 4096 COG DEM (Int16, UTM, 10 m
# between samples, overviews), flown twice: cold (the cache empty) and warm
# (the cache the first run left).
#
# --large DATA: DATA/dem.tif, a 16,384² COG DEM, with DATA/ortho.tif, a
# 32,768² COG orthophoto, as --imagery (made by make-remote-cogs.py when
# DATA lacks them: a few minutes). Each round flies the local files, then
# the same files from the server cold, then warm; after the rounds, the
# medians of each kind of run.
#
# --tiles DATA: tile services instead: DATA/terrarium, Terrarium elevation
# tiles of 4 x 4 tiles at zoom 11, and DATA/xyz, XYZ imagery tiles over the
# same ground (made by make-xyz-tiles.py when DATA lacks them), flown as
# --heightmap terrarium:URL --area ... --zoom 11 --imagery URL, each round
# cold, then warm (no local run: the tiles are no file the program reads).
#
# --latency MS: every request reaches nginx MS milliseconds late, through
# latency-proxy.py in front of it (the URLs name the proxy's port).
# --rounds N: N rounds (default 1).
#
# FRAMES defaults to 600 (preset 1's scripted flight, no references); the
# JSON of each run (local-R.json, cold-R.json, warm-R.json for round R) and
# nginx's log of each run from the server (cold-R.access.log ...) go to
# OUT_FOLDER (default: the temporary folder, removed at the end). Needs
# Debian's python3 with GDAL's bindings and numpy, gdal_translate and nginx.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
large=
tiles=
latency=0
rounds=1
while [ $# -gt 0 ]; do
    case "$1" in
    --large) large=$(realpath -m "$2"); shift 2 ;;
    --tiles) tiles=$(realpath -m "$2"); shift 2 ;;
    --latency) latency=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 1 ]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
fi
bench=$(realpath "$1")
frames=${2:-600}
work=$(mktemp -d)
out=${3:-$work}
mkdir -p "$out"
nginx_pid=
proxy_pid=
cleanup() {
    for pid in $proxy_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$work/temp" "$work/cache"
area=
if [ -n "$tiles" ]; then
    if [ ! -s "$tiles/area" ]; then
        echo "making the tile services in $tiles ..."
        mkdir -p "$tiles"
        /usr/bin/python3 "$here/make-xyz-tiles.py" "$tiles" > "$tiles/area.new"
        mv "$tiles/area.new" "$tiles/area"
    fi
    read -r area zoom < "$tiles/area"
    root=$tiles
elif [ -n "$large" ]; then
    if [ ! -f "$large/dem.tif" ] || [ ! -f "$large/ortho.tif" ]; then
        echo "making the 16,384² DEM and the 32,768² orthophoto in $large ..."
        /usr/bin/python3 "$here/make-remote-cogs.py" "$large" > /dev/null
    fi
    root=$large
else
    root=$work/www
    mkdir -p "$root"
    /usr/bin/python3 - "$work/plain.tif" <<'PY'
import sys
import numpy as np
from osgeo import gdal, osr
side = 4096
y, x = np.mgrid[0:side, 0:side].astype(np.float32) / side
z = (900 + 500 * np.sin(x * 9.0) * np.cos(y * 7.0) + 250 * np.sin(x * 31.0 + y * 23.0)
     + 80 * np.cos(x * 97.0) * np.sin(y * 89.0))
d = gdal.GetDriverByName("GTiff").Create(sys.argv[1], side, side, 1, gdal.GDT_Int16)
d.SetGeoTransform((500000.0, 10.0, 0.0, 5100000.0, 0.0, -10.0))
srs = osr.SpatialReference()
srs.ImportFromEPSG(32632)
d.SetProjection(srs.ExportToWkt())
d.GetRasterBand(1).WriteArray(z.astype(np.int16))
d = None
PY
    gdal_translate -q -of COG -co COMPRESS=DEFLATE -co BLOCKSIZE=512 "$work/plain.tif" "$root/dem.tif"
    rm "$work/plain.tif"
fi

port=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
  log_format plain '\$request_method \$request_uri \$status \$bytes_sent \$http_range';
  access_log $work/access.log plain;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  types { image/tiff tif; }
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $root;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
wait_for_port() {
    for _ in $(seq 100); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "remote-bench: nothing listens on 127.0.0.1:$1" >&2
    exit 1
}
wait_for_port "$port"
served=$port
if [ "$latency" != 0 ]; then
    served=$(free_port)
    /usr/bin/python3 "$here/latency-proxy.py" "$served" "$port" "$latency" > "$work/proxy.out" &
    proxy_pid=$!
    wait_for_port "$served"
    echo "every request held $latency ms by a proxy on 127.0.0.1:$served in front of nginx"
fi

base="http://127.0.0.1:$served"
if [ -n "$tiles" ]; then
    echo "serving $(find "$root" -name '*.png' | wc -l) tiles ($(du -sb "$root" | cut -f1) bytes) at $base/"
else
    sizes=$(stat -c %s "$root/dem.tif")
    [ -n "$large" ] && sizes="$sizes + $(stat -c %s "$root/ortho.tif")"
    echo "serving $sizes bytes of COG at $base/"
fi

# One flight: KIND is local, cold or warm; the JSON goes to OUT/KIND-ROUND.json.
fly() {
    local kind=$1 round=$2 dem imagery=()
    if [ -n "$tiles" ]; then
        dem="terrarium:$base/terrarium/{z}/{x}/{y}.png"
        imagery=(--imagery "$base/xyz/{z}/{x}/{y}.png" --area "$area" --zoom "$zoom")
        [ "$kind" = cold ] && rm -rf "$work/cache" && mkdir -p "$work/cache"
    elif [ "$kind" = local ]; then
        dem=$root/dem.tif
        [ -n "$large" ] && imagery=(--imagery "$root/ortho.tif")
    else
        dem=$base/dem.tif
        [ -n "$large" ] && imagery=(--imagery "$base/ortho.tif")
        [ "$kind" = cold ] && rm -rf "$work/cache" && mkdir -p "$work/cache"
    fi
    : > "$work/access.log"
    echo "== $kind run, round $round (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    XDG_CACHE_HOME="$work/cache" SDL_VIDEODRIVER=offscreen "$bench" --preset 1 --heightmap "$dem" "${imagery[@]}" \
        --frames "$frames" --no-references --quality-poses 0 --out "$out/$kind-$round.json" |
        grep -E "own map|load average|at opening|fps|frame time median|fetched|requests:|tile services|disk cache|coarser|waited|first picture|imagery texture"
    [ "$kind" = local ] && return
    awk '{ n++; b += $4 } END { printf "nginx: %d requests, %d bytes sent\n", n, b }' "$work/access.log"
    cp "$work/access.log" "$out/$kind-$round.access.log"
}

if [ -z "$large" ] && [ -z "$tiles" ]; then
    fly cold 1
    fly warm 1
    exit 0
fi
kinds="local cold warm"
[ -n "$tiles" ] && kinds="cold warm"
for round in $(seq "$rounds"); do
    for kind in $kinds; do
        fly "$kind" "$round"
    done
done
# The medians of each kind of run, from their JSON: bytes and requests are
# GDAL's HTTP and the tile services' tiles, at opening and in the flight.
if [ -n "$tiles" ]; then
    size=$(du -sb "$root" | cut -f1)
else
    size=$(( $(stat -c %s "$root/dem.tif") + $(stat -c %s "$root/ortho.tif") ))
fi
/usr/bin/python3 - "$out" "$rounds" "$size" $kinds <<'PY'
import json, statistics, sys
out, rounds, size, kinds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
print("\nmedians of %d round(s); what was served: %.1f MB" % (rounds, size / 1e6))
print("%-6s %12s %12s %12s %12s %10s %10s %14s" % ("run", "first (ms)", "median (ms)", "p99 (ms)", "fetched MB",
                                                   "requests", "waited", "coarser frames"))
for kind in kinds:
    rows = []
    for r in range(1, rounds + 1):
        j = json.load(open("%s/%s-%d.json" % (out, kind, r)))
        p = j["presets"][0]
        counts = [j.get("fetchedAtOpening") or {}, p.get("network", {}).get("flight", {})]
        fetched = sum((c.get("gdalBytes") or 0) + c.get("serviceBytes", 0) for c in counts)
        requests = sum((c.get("gdalRequests") or 0) + c.get("serviceTiles", 0) for c in counts)
        rows.append((j["firstPictureMs"], p["frameTime"]["median"], p["frameTime"]["p99"], fetched / 1e6, requests,
                     p["framesWaitingForTiles"], p.get("network", {}).get("framesShowingCoarserLevel", 0)))
    m = [statistics.median(c) for c in zip(*rows)]
    print("%-6s %12.0f %12.2f %12.2f %12.2f %10.0f %10.0f %14.0f" % (kind, *m))
PY
