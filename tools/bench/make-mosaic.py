#!/usr/bin/env python3
"""Writes a large elevation mosaic for terrain-bench: one generated SRTM-sized
tile (1201 x 1201 Int16 metres, 3 arc seconds apart, as a
tiled GeoTIFF) and a VRT that names it TILES x TILES times, placed like a
block of SRTM tiles sharing their edge rows (1200 samples apart), so that
the mosaic is (1200 TILES + 1) samples a side: 48,001 for the default 40.
The tile repeats seamlessly (its first and last rows and columns are equal).

    tools/bench/make-mosaic.py OUT_FOLDER [TILES]

Needs gdal_translate (Debian's gdal-bin). Then, for example:

    terrain-bench --preset 1 --heightmap OUT_FOLDER/mosaic.vrt
"""
import math
import os
import struct
import subprocess
import sys

SIDE = 1201
STEP = 1200


def height(x, y):
    # Metres: ridges and valleys that repeat every 1200 samples both ways.
    u, v = 2 * math.pi * x / STEP, 2 * math.pi * y / STEP
    return (900 + 500 * math.sin(u) * math.cos(v) + 250 * math.sin(3 * u + 2 * v)
            + 120 * math.cos(7 * u - 5 * v) + 40 * math.sin(17 * u + 13 * v))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    tiles = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    os.makedirs(out, exist_ok=True)
    raw = os.path.join(out, "tile.bil")
    with open(raw, "wb") as f:
        for y in range(SIDE):
            f.write(struct.pack("<%dh" % SIDE, *(int(round(height(x, y))) for x in range(SIDE))))
    with open(os.path.join(out, "tile.hdr"), "w") as f:
        f.write("BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS 16\nPIXELTYPE SIGNEDINT\n"
                "ULXMAP 7.0\nULYMAP 46.0\nXDIM %.12f\nYDIM %.12f\n" % (SIDE, SIDE, 3 / 3600, 3 / 3600))
    tif = os.path.join(out, "tile.tif")
    subprocess.run(["gdal_translate", "-q", "-a_srs", "EPSG:4326", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE",
                    raw, tif], check=True)
    os.remove(raw)
    os.remove(os.path.join(out, "tile.hdr"))
    size = STEP * tiles + 1
    degree = 3 / 3600
    lines = ['<VRTDataset rasterXSize="%d" rasterYSize="%d">' % (size, size),
             '  <SRS>EPSG:4326</SRS>',
             '  <GeoTransform>7.0, %.12f, 0, 46.0, 0, %.12f</GeoTransform>' % (degree, -degree),
             '  <VRTRasterBand dataType="Int16" band="1">']
    for ty in range(tiles):
        for tx in range(tiles):
            lines.append('    <SimpleSource><SourceFilename relativeToVRT="1">tile.tif</SourceFilename>'
                         '<SourceBand>1</SourceBand>'
                         '<SrcRect xOff="0" yOff="0" xSize="%d" ySize="%d"/>'
                         '<DstRect xOff="%d" yOff="%d" xSize="%d" ySize="%d"/></SimpleSource>'
                         % (SIDE, SIDE, tx * STEP, ty * STEP, SIDE, SIDE))
    lines += ['  </VRTRasterBand>', '</VRTDataset>']
    with open(os.path.join(out, "mosaic.vrt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%s: %d x %d samples (%d x %d tiles of %d)" % (os.path.join(out, "mosaic.vrt"), size, size, tiles,
                                                          tiles, SIDE))


if __name__ == "__main__":
    main()
