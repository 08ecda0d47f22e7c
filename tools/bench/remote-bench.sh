#!/bin/bash
# The benchmark's flight over a height map on a web server: generates a
# 4096 x 4096 COG DEM (Int16, UTM, 10 m between samples, overviews), serves
# it with nginx on 127.0.0.1 at a free port (a configuration of its own in
# a temporary folder), flies terrain-bench over it twice with a disk cache
# of its own (cold: the cache empty; warm: the cache the first run left),
# prints what each flight fetched and what nginx sent, and stops nginx.
# Nothing listens beyond the loopback interface.
#
#     tools/bench/remote-bench.sh BUILD/tools/bench/terrain-bench [FRAMES] [OUT_FOLDER]
#
# FRAMES defaults to 600 (preset 1's scripted flight, no references); the
# JSON of each run (cold.json, warm.json) goes to OUT_FOLDER (default: the
# temporary folder, removed at the end). Needs Debian's python3 with GDAL's
# bindings, gdal_translate and nginx.
set -euo pipefail

bench=$(realpath "$1")
frames=${2:-600}
work=$(mktemp -d)
out=${3:-$work}
mkdir -p "$out"
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/temp" "$work/cache"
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
gdal_translate -q -of COG -co COMPRESS=DEFLATE -co BLOCKSIZE=512 "$work/plain.tif" "$work/www/dem.tif"
rm "$work/plain.tif"

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  log_format plain '\$request_method \$request_uri \$status \$bytes_sent';
  access_log $work/access.log plain;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  types { image/tiff tif; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
/usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
done

url="http://127.0.0.1:$port/dem.tif"
echo "serving $(stat -c %s "$work/www/dem.tif") bytes of COG at $url"
for run in cold warm; do
    : > "$work/access.log"
    echo "== $run run (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    XDG_CACHE_HOME="$work/cache" SDL_VIDEODRIVER=offscreen "$bench" --preset 1 --heightmap "$url" \
        --frames "$frames" --no-references --quality-poses 0 --out "$out/$run.json" |
        grep -E "own map|load average|at opening|fps|frame time median|fetched|requests:|disk cache|coarser|first picture"
    awk '{ n++; b += $4 } END { printf "nginx: %d requests, %d bytes sent\n", n, b }' "$work/access.log"
done
