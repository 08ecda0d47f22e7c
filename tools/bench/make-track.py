#!/usr/bin/python3
"""Writes a DEM and a long GPX track over it for terrain-bench --track: a
SIDE x SIDE Int16 GeoTIFF in UTM zone 32 N (EPSG:32632), 30 m apart, of
ridges and valleys in metres (dem.tif), and a GPX track of POINTS points
5 m apart, one a second, that wanders smoothly over a disc 10 km across
the map's centre, where the benchmark's flight goes (long.gpx), with a
named waypoint every 500 points.

    tools/bench/make-track.py OUT_FOLDER [SIDE [POINTS]]

Defaults: SIDE 4096, POINTS 100000. Needs Debian's python3 with GDAL's
bindings and numpy. Then, for example:

    terrain-bench --heightmap OUT_FOLDER/dem.tif --track OUT_FOLDER/long.gpx
"""
import math
import os
import random
import sys

import numpy
from osgeo import gdal, osr

SPACING = 30.0          # metres between samples
WEST, SOUTH = 400000.0, 5000000.0
STEP = 5.0              # metres between track points
RADIUS = 5000.0         # metres: the track stays within this of the centre


def write_dem(path, side):
    y, x = numpy.mgrid[0:side, 0:side].astype(numpy.float64)
    u, v = 2 * math.pi * x / 1200.0, 2 * math.pi * y / 1200.0
    h = (900 + 500 * numpy.sin(u) * numpy.cos(v) + 250 * numpy.sin(3 * u + 2 * v)
         + 120 * numpy.cos(7 * u - 5 * v) + 40 * numpy.sin(17 * u + 13 * v))
    drv = gdal.GetDriverByName("GTiff")
    ds = drv.Create(path, side, side, 1, gdal.GDT_Int16, ["TILED=YES", "COMPRESS=DEFLATE"])
    ds.SetGeoTransform((WEST, SPACING, 0, SOUTH + side * SPACING, 0, -SPACING))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32632)
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(h.astype(numpy.int16))
    ds = None


def write_track(path, side, points):
    utm, wgs = osr.SpatialReference(), osr.SpatialReference()
    utm.ImportFromEPSG(32632)
    wgs.ImportFromEPSG(4326)
    utm.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    wgs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_wgs = osr.CoordinateTransformation(utm, wgs)
    cx, cy = WEST + side * SPACING / 2, SOUTH + side * SPACING / 2
    rng = random.Random(31)
    x, y, heading, turn = cx, cy, 0.0, 0.0
    xy = []
    for _ in range(points):
        xy.append((x, y))
        turn = 0.98 * turn + rng.gauss(0, 0.004)
        heading += turn
        if math.hypot(x - cx, y - cy) > RADIUS:  # head back towards the centre
            heading = math.atan2(cy - y, cx - x) + rng.uniform(-0.6, 0.6)
            turn = 0.0
        x += STEP * math.cos(heading)
        y += STEP * math.sin(heading)
    lonlat = to_wgs.TransformPoints(xy)
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="make-track" '
                'xmlns="http://www.topografix.com/GPX/1/1">\n')
        for i in range(0, points, 500):
            lon, lat = lonlat[i][0], lonlat[i][1]
            f.write('<wpt lat="%.8f" lon="%.8f"><name>Point %d</name></wpt>\n' % (lat, lon, i // 500))
        f.write("<trk><name>long</name><trkseg>\n")
        for i, (lon, lat, _) in enumerate(lonlat):
            s = i
            f.write('<trkpt lat="%.8f" lon="%.8f"><time>2021-06-%02dT%02d:%02d:%02dZ</time></trkpt>\n'
                    % (lat, lon, 1 + s // 86400, s // 3600 % 24, s // 60 % 60, s % 60))
        f.write("</trkseg></trk></gpx>\n")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    points = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    os.makedirs(out, exist_ok=True)
    write_dem(os.path.join(out, "dem.tif"), side)
    write_track(os.path.join(out, "long.gpx"), side, points)


if __name__ == "__main__":
    main()
