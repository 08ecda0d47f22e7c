#!/usr/bin/env python3
"""Writes the large case of ground from a server for terrain-bench: a
16,384 x 16,384 COG DEM (Int16 metres, UTM zone 32 north, 10 m between
samples, 512 x 512 deflate blocks, overviews) and a 32,768 x 32,768 COG
orthophoto over the same ground (RGB, 5 m pixels, 512 x 512 JPEG blocks in
YCbCr, overviews), as tools/bench/remote-bench.sh --large serves them.

    /usr/bin/python3 tools/bench/make-remote-cogs.py OUT_FOLDER [DEM_SIDE]

DEM_SIDE defaults to 16384 (a power of two, at least 2048); the
orthophoto has twice as many pixels a side. Needs Debian's python3 with
GDAL's bindings and numpy. Takes a few minutes and about 5 GB of
temporary space in OUT_FOLDER (removed at the end); the two COGs are
about 0.5 GB and 0.4 GB.

The terrain is fractal: a field of 1/f^1.8 noise a quarter of DEM_SIDE a
side (spectral synthesis, periodic), its valleys widened and its ridges sharpened,
upsampled to DEM_SIDE by GDAL's cubic spline, with a periodic detail
field of a few metres added at full resolution. The orthophoto is coloured
from the DEM it lies on: land cover by height and a periodic noise field
(meadow, fields, forest, rock, snow), a hillshade for a morning sun, and a
few grey levels of pixel noise, so that JPEG spends on it about what it
spends on an aerial photograph.
"""
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor
from multiprocessing import get_context

import numpy as np
from osgeo import gdal, osr

WEST, NORTH = 400000.0, 5200000.0   # UTM 32 north, metres
DEM_STEP = 10.0                     # metres between DEM samples
BASE_DIVISOR = 4                    # DEM samples to one of the fractal field's, a side
DETAIL_SIDE = 2048                  # the detail field's period, samples
STRIP = 512                         # rows written at a time
THREADS = "4"                       # GDAL's threads for compression and overviews


def fractal(side, exponent, seed, lowest_frequency=1):
    """A periodic side x side field of noise whose amplitude falls as
    frequency^-exponent, frequencies below lowest_frequency removed;
    mean 0, standard deviation 1."""
    rng = np.random.default_rng(seed)
    fy = np.fft.fftfreq(side)[:, None] * side
    fx = np.fft.rfftfreq(side)[None, :] * side
    f = np.sqrt(fx * fx + fy * fy)
    amplitude = np.where(f >= lowest_frequency, np.maximum(f, 1) ** -exponent, 0.0).astype(np.float32)
    spectrum = amplitude * np.exp(2j * np.pi * rng.random(amplitude.shape, dtype=np.float32))
    field = np.fft.irfft2(spectrum, s=(side, side)).astype(np.float32)
    field -= field.mean()
    field /= field.std()
    return field


def utm():
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32632)
    return srs.ExportToWkt()


def base_heights(side):
    """The fractal field in metres, side x side."""
    z = fractal(side, 1.8, 11, lowest_frequency=2)
    # Valleys wider and flatter, ridges sharper: heights above the mean
    # grow faster than those below.
    a = np.abs(z)
    z = np.where(z > 0, a ** 1.35, -0.6 * a ** 0.8)
    return 1000 + 360 * z


def make_dem(out, side):
    base = os.path.join(out, "base.tif")
    base_side = side // BASE_DIVISOR
    z = base_heights(base_side)
    ds = gdal.GetDriverByName("GTiff").Create(base, base_side, base_side, 1, gdal.GDT_Float32, ["TILED=YES"])
    span = side * DEM_STEP
    ds.SetGeoTransform((WEST, span / base_side, 0, NORTH, 0, -span / base_side))
    ds.SetProjection(utm())
    ds.GetRasterBand(1).WriteArray(z)
    ds = None
    # Upsampled by GDAL as it is read: a VRT of the DEM's size.
    smooth = os.path.join(out, "smooth.vrt")
    gdal.Translate(smooth, base, format="VRT", width=side, height=side, resampleAlg="cubicspline")
    src = gdal.Open(smooth)
    detail = fractal(DETAIL_SIDE, 1.3, 12, lowest_frequency=16) * 6.0
    plain = os.path.join(out, "dem-plain.tif")
    dst = gdal.GetDriverByName("GTiff").Create(plain, side, side, 1, gdal.GDT_Int16, ["TILED=YES"])
    dst.SetGeoTransform((WEST, DEM_STEP, 0, NORTH, 0, -DEM_STEP))
    dst.SetProjection(utm())
    band = dst.GetRasterBand(1)
    for row in range(0, side, STRIP):
        strip = src.GetRasterBand(1).ReadAsArray(0, row, side, STRIP).astype(np.float32)
        rows = np.arange(row, row + STRIP) % DETAIL_SIDE
        d = detail[rows][:, np.arange(side) % DETAIL_SIDE]
        band.WriteArray(np.clip(np.rint(strip + d), -500, 8000).astype(np.int16), 0, row)
    dst = None
    src = None
    dem = os.path.join(out, "dem.tif")
    gdal.Translate(dem, plain, format="COG",
                   creationOptions=["COMPRESS=DEFLATE", "PREDICTOR=2", "BLOCKSIZE=512",
                                    "NUM_THREADS=" + THREADS, "BIGTIFF=IF_SAFER"])
    for name in (base, smooth, plain):
        os.remove(name)
    return dem


def linear(a, at, axis):
    """a sampled at the fractional indices `at` along `axis`, linearly,
    clamped at the ends."""
    at = np.clip(at, 0, a.shape[axis] - 1)
    i = np.minimum(np.floor(at).astype(np.int64), a.shape[axis] - 2) if a.shape[axis] > 1 else np.zeros(len(at), np.int64)
    t = (at - i).astype(np.float32)
    lo = np.take(a, i, axis)
    hi = np.take(a, np.minimum(i + 1, a.shape[axis] - 1), axis)
    shape = [1, 1]
    shape[axis] = len(at)
    t = t.reshape(shape)
    return lo + (hi - lo) * t


def colour_strip(args):
    """Rows [row, row + rows) of the orthophoto into its own GeoTIFF."""
    dem, path, row, rows, side, seed = args
    gdal.UseExceptions()
    src = gdal.Open(dem)
    band = src.GetRasterBand(1)
    # The DEM under these rows and one more on each side, at the picture's
    # density (bilinear between sample centres), for the slopes.
    scale = side // src.RasterXSize
    top = max(0, row - 1)
    bottom = min(side, row + rows + 1)
    centres_y = (np.arange(top, bottom) + 0.5) / scale - 0.5
    first_row = max(0, int(np.floor(centres_y[0])))
    last_row = min(src.RasterYSize - 1, int(np.floor(centres_y[-1])) + 1)
    grid = band.ReadAsArray(0, first_row, src.RasterXSize, last_row - first_row + 1).astype(np.float32)
    z = linear(linear(grid, centres_y - first_row, 0), (np.arange(side) + 0.5) / scale - 0.5, 1)
    step = DEM_STEP / scale
    gy, gx = np.gradient(z, step)
    # A morning sun from the east-south-east, 35 degrees up.
    az, alt = np.radians(110.0), np.radians(35.0)
    slope = np.arctan(np.hypot(gx, gy))
    aspect = np.arctan2(-gx, gy)
    shade = np.clip(np.sin(alt) * np.cos(slope) + np.cos(alt) * np.sin(slope) * np.cos(az - aspect), 0, 1)
    first = row - top
    z = z[first:first + rows]
    shade = shade[first:first + rows]
    slope = slope[first:first + rows]

    # Land cover from the height, the slope and a periodic field.
    period = 2048
    cover = np.load(os.path.join(os.path.dirname(path), "cover.npy"))
    ys = (np.arange(row, row + rows) // 4) % period
    xs = (np.arange(side) // 4) % period
    c = cover[ys][:, xs]
    meadow = np.array([96, 128, 60], np.float32)
    field_a = np.array([150, 140, 84], np.float32)
    field_b = np.array([110, 138, 66], np.float32)
    forest = np.array([44, 70, 40], np.float32)
    rock = np.array([128, 120, 112], np.float32)
    snow = np.array([236, 238, 242], np.float32)
    rgb = np.empty((rows, side, 3), np.float32)
    rgb[:] = meadow
    low = z < 1200
    fields = low & (c > 0.3)
    stripes = ((np.arange(side)[None, :] // 24 + np.arange(row, row + rows)[:, None] // 160) % 2) == 0
    rgb[fields & stripes] = field_a
    rgb[fields & ~stripes] = field_b
    rgb[(c < -0.2) & (z < 1900)] = forest
    steep = slope > np.radians(35)
    rgb[(z > 2100) | steep] = rock
    rgb[z > 2500] = snow
    rng = np.random.default_rng(seed)
    light = (0.45 + 0.75 * shade)[:, :, None]
    rgb = rgb * light + rng.normal(0, 5, (rows, side, 1)).astype(np.float32)
    picture = np.clip(rgb, 0, 255).astype(np.uint8)

    ds = gdal.GetDriverByName("GTiff").Create(path, side, rows, 3, gdal.GDT_Byte,
                                              ["TILED=YES", "INTERLEAVE=PIXEL"])
    ortho_step = DEM_STEP / scale
    ds.SetGeoTransform((WEST, ortho_step, 0, NORTH - row * ortho_step, 0, -ortho_step))
    ds.SetProjection(utm())
    for b in range(3):
        ds.GetRasterBand(b + 1).WriteArray(picture[:, :, b])
    ds = None
    return path


def make_ortho(out, dem, side):
    np.save(os.path.join(out, "cover.npy"), fractal(2048, 1.2, 13))
    rows = 256
    jobs = [(dem, os.path.join(out, "ortho-%05d.tif" % r), r, min(rows, side - r), side, 100 + r // rows)
            for r in range(0, side, rows)]
    # Fresh processes, not forks: GDAL's threads hold locks a fork would copy.
    with ProcessPoolExecutor(max_workers=int(THREADS), mp_context=get_context("spawn")) as pool:
        parts = list(pool.map(colour_strip, jobs))
    mosaic = os.path.join(out, "ortho.vrt")
    gdal.BuildVRT(mosaic, parts)
    ortho = os.path.join(out, "ortho.tif")
    gdal.Translate(ortho, mosaic, format="COG",
                   creationOptions=["COMPRESS=JPEG", "QUALITY=80", "BLOCKSIZE=512", "BIGTIFF=YES",
                                    "NUM_THREADS=" + THREADS, "OVERVIEW_RESAMPLING=AVERAGE"])
    for name in parts + [mosaic, os.path.join(out, "cover.npy")]:
        os.remove(name)
    return ortho


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    if side < 2048 or side & (side - 1):
        sys.exit("DEM_SIDE: a power of two, at least 2048")
    os.makedirs(out, exist_ok=True)
    gdal.UseExceptions()
    gdal.SetConfigOption("GDAL_NUM_THREADS", THREADS)
    dem = make_dem(out, side)
    print(dem)
    print(make_ortho(out, dem, 2 * side))


if __name__ == "__main__":
    main()
