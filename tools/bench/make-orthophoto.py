#!/usr/bin/env python3
"""Writes the large imagery case for terrain-bench: a DEM in degrees and a
SIDE x SIDE RGB orthophoto over it in a projected system (UTM zone 32
north), as a tiled JPEG-compressed GeoTIFF with overviews. The orthophoto is
a small generated picture (fields, roads and a grid of marks) upsampled by
gdalwarp to SIDE pixels a side, so that it is made in a minute or two.

    /usr/bin/python3 tools/bench/make-orthophoto.py OUT_FOLDER [SIDE]

SIDE defaults to 20000. Needs Debian's python3 with GDAL's bindings and
gdalwarp / gdaladdo (gdal-bin). Then, for example:

    terrain-bench --preset 1 --heightmap OUT_FOLDER/dem.tif \\
        --imagery OUT_FOLDER/ortho.tif --frames 300 --no-references
"""
import math
import os
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

DEM_SIDE = 1025          # samples, 0.2 degrees a side
WEST, NORTH, SPAN = 9.0, 46.2, 0.2
SMALL = 2000             # the generated picture's pixels a side


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.makedirs(out, exist_ok=True)
    gdal.UseExceptions()

    # The DEM: ridges and valleys, Int16 metres, WGS 84 degrees.
    y, x = np.mgrid[0:DEM_SIDE, 0:DEM_SIDE].astype(np.float64)
    u, v = 2 * math.pi * x / 400, 2 * math.pi * y / 400
    z = 900 + 500 * np.sin(u) * np.cos(v) + 250 * np.sin(3 * u + 2 * v) + 40 * np.sin(17 * u + 13 * v)
    dem = gdal.GetDriverByName("GTiff").Create(os.path.join(out, "dem.tif"), DEM_SIDE, DEM_SIDE, 1,
                                               gdal.GDT_Int16, ["TILED=YES"])
    step = SPAN / (DEM_SIDE - 1)
    dem.SetGeoTransform([WEST - step / 2, step, 0, NORTH + step / 2, 0, -step])
    wgs = osr.SpatialReference()
    wgs.ImportFromEPSG(4326)
    dem.SetProjection(wgs.ExportToWkt())
    dem.GetRasterBand(1).WriteArray(z.astype(np.int16))
    dem = None

    # The picture's extent in UTM 32: the DEM's corners, with a margin.
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(32632)
    wgs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    t = osr.CoordinateTransformation(wgs, utm)
    corners = [t.TransformPoint(lon, lat) for lon in (WEST, WEST + SPAN) for lat in (NORTH, NORTH - SPAN)]
    x0 = min(c[0] for c in corners) - 200
    x1 = max(c[0] for c in corners) + 200
    y0 = min(c[1] for c in corners) - 200
    y1 = max(c[1] for c in corners) + 200
    extent = max(x1 - x0, y1 - y0)

    # The small picture: fields of colour, roads, a grid of white marks.
    py, px = np.mgrid[0:SMALL, 0:SMALL]
    field = ((px // 40) * 7 + (py // 40) * 13) % 5
    palette = np.array([[70, 120, 50], [120, 150, 60], [150, 130, 80], [40, 90, 40], [180, 170, 110]])
    rgb = palette[field].astype(np.uint8)
    road = (px % 200 < 3) | (py % 200 < 3)
    rgb[road] = [90, 90, 90]
    mark = (px % 100 < 6) & (py % 100 < 6)
    rgb[mark] = [250, 250, 250]
    small = os.path.join(out, "small.tif")
    ds = gdal.GetDriverByName("GTiff").Create(small, SMALL, SMALL, 3, gdal.GDT_Byte)
    ds.SetGeoTransform([x0, extent / SMALL, 0, y0 + extent, 0, -extent / SMALL])
    ds.SetProjection(utm.ExportToWkt())
    for b in range(3):
        ds.GetRasterBand(b + 1).WriteArray(rgb[:, :, b])
    ds = None

    # Upsampled to SIDE pixels a side, tiled, JPEG in YCbCr, with overviews.
    ortho = os.path.join(out, "ortho.tif")
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-ts", str(side), str(side), "-r", "bilinear",
                    "-co", "TILED=YES", "-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR",
                    "-co", "BIGTIFF=YES", "-wm", "512", "-multi", small, ortho], check=True)
    subprocess.run(["gdaladdo", "-q", "-r", "average", "--config", "COMPRESS_OVERVIEW", "JPEG",
                    "--config", "PHOTOMETRIC_OVERVIEW", "YCBCR", ortho, "2", "4", "8", "16", "32", "64"],
                   check=True)
    os.remove(small)
    print(os.path.join(out, "dem.tif"))
    print(ortho)


if __name__ == "__main__":
    main()
