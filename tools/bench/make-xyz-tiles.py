#!/usr/bin/env python3
"""Writes the tile services of tools/bench/remote-bench.sh --tiles: a folder
of Terrarium elevation tiles and one of XYZ imagery tiles, 256-pixel PNGs
laid out as an XYZ server serves them (DIR/z/x/y.png), over a square of
SIDE x SIDE tiles at zoom ZOOM in the Alps, and every coarser zoom down to
0 over the same ground; the imagery four zooms deeper (the zoom the
program reads for ground of that zoom: eight imagery pixels or more to a
sample), with its coarser zooms too.

    /usr/bin/python3 tools/bench/make-xyz-tiles.py OUT_FOLDER [ZOOM [SIDE]]

ZOOM defaults to 11 and SIDE to 4. Prints the area the elevation tiles
cover, as --area takes it (north-west and south-east corners) and ZOOM.
Heights are a sum of waves of a few kilometres (600 to 3000 m), encoded
as Terrarium's (R * 256 + G + B / 256) - 32768; the imagery is fields,
forest and rock by height, shaded, with a grey level of noise.
"""
import math
import os
import sys

import numpy as np
from osgeo import gdal

HALF = 20037508.342789244  # half the side of Web Mercator's square, metres
WEST, NORTH = 9.3, 46.6    # degrees: the square's north-west corner lies in its tile


def tile_of(lon, lat, z):
    n = 2 ** z
    x = int((lon + 180) / 360 * n)
    y = int((1 - math.log(math.tan(math.radians(lat)) + 1 / math.cos(math.radians(lat))) / math.pi) / 2 * n)
    return x, y


def lon_of(x, z):
    return x / 2 ** z * 360 - 180


def lat_of(y, z):
    return math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / 2 ** z))))


def height(mx, my):
    """Metres at Web Mercator metres (mx, my)."""
    u, v = mx / 7000.0, my / 9000.0
    return (1700 + 700 * np.sin(u) * np.cos(v) + 350 * np.sin(2.3 * u + 1.7 * v) + 120 * np.cos(7.1 * u - 5.3 * v)
            + 40 * np.sin(23 * u + 19 * v))


def pixel_centres(z, x, y):
    size = 2 * HALF / 2 ** z / 256
    cols = -HALF + (x * 256 + np.arange(256) + 0.5) * size
    rows = HALF - (y * 256 + np.arange(256) + 0.5) * size
    return np.meshgrid(cols, rows)


def write_png(path, rgb):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mem = gdal.GetDriverByName("MEM").Create("", 256, 256, 3, gdal.GDT_Byte)
    for b in range(3):
        mem.GetRasterBand(b + 1).WriteArray(rgb[:, :, b])
    gdal.GetDriverByName("PNG").CreateCopy(path, mem)


def terrarium(z, x, y):
    mx, my = pixel_centres(z, x, y)
    v = np.clip(height(mx, my) + 32768, 0, 65535.996)
    rgb = np.empty((256, 256, 3), np.uint8)
    rgb[:, :, 0] = (v // 256).astype(np.uint8)
    rgb[:, :, 1] = (np.floor(v) % 256).astype(np.uint8)
    rgb[:, :, 2] = ((v - np.floor(v)) * 256).astype(np.uint8)
    return rgb


def imagery(z, x, y, rng):
    mx, my = pixel_centres(z, x, y)
    h = height(mx, my)
    step = 2 * HALF / 2 ** z / 256
    gy, gx = np.gradient(h, step)
    shade = np.clip(0.6 + 0.4 * (-gx * 0.5 + gy * 0.7) / np.sqrt(1 + gx * gx + gy * gy) * 3, 0.3, 1.2)
    fields = (np.floor(mx / 300) + np.floor(my / 220)) % 3
    rgb = np.empty((256, 256, 3), np.float32)
    rgb[:] = [96, 128, 60]
    rgb[(h < 1500) & (fields == 1)] = [150, 140, 84]
    rgb[(h < 1500) & (fields == 2)] = [110, 138, 66]
    rgb[(h >= 1900) & (h < 2300)] = [44, 70, 40]
    rgb[h >= 2300] = [128, 120, 112]
    rgb[h >= 2700] = [236, 238, 242]
    rgb = rgb * shade[:, :, None] + rng.normal(0, 4, (256, 256, 1))
    return np.clip(rgb, 0, 255).astype(np.uint8)


def write_levels(out, name, zoom, x0, y0, side, make):
    """Tiles of `make` at zoom over [x0, x0 + side) x [y0, y0 + side), and
    every coarser zoom over the same ground."""
    count = 0
    for z in range(zoom, -1, -1):
        shift = zoom - z
        for x in range(x0 >> shift, ((x0 + side - 1) >> shift) + 1):
            for y in range(y0 >> shift, ((y0 + side - 1) >> shift) + 1):
                write_png(os.path.join(out, name, str(z), str(x), "%d.png" % y), make(z, x, y))
                count += 1
    return count


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    zoom = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    gdal.UseExceptions()
    x0, y0 = tile_of(WEST, NORTH, zoom)
    rng = np.random.default_rng(5)
    write_levels(out, "terrarium", zoom, x0, y0, side, terrarium)
    deeper = 4
    write_levels(out, "xyz", zoom + deeper, x0 << deeper, y0 << deeper, side << deeper,
                 lambda z, x, y: imagery(z, x, y, rng))
    print("%.9f,%.9f,%.9f,%.9f %d" % (lat_of(y0, zoom), lon_of(x0, zoom), lat_of(y0 + side, zoom),
                                      lon_of(x0 + side, zoom), zoom))


if __name__ == "__main__":
    main()
