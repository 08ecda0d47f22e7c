// TImagerySource: a georeferenced picture (an orthophoto, a satellite
// image) to lie on a map of the user's: any raster GDAL opens with three
// bands (red, green, blue) or four (and alpha) — GeoTIFF, COG, JPEG or PNG
// with a world file, VRT, a GDAL service description (WMS, TMS), a tile
// service (an XYZ or TMS template, WMTS), or the rasters of a folder joined
// into one mosaic. It is reprojected onto the map's own grid by GDAL's warper (a
// warped VRT, bilinear): the warped grid has the map's geotransform and
// coordinate system, refined Density() times so that it keeps the
// picture's own resolution. Nothing is read at opening but the header;
// pages of any part of the map are read at any resolution later (from the
// picture's overviews where it has them).
//
// Frames: "grid" coordinates are the map's geotransform pixel coordinates
// (corners: the map's sample (i, j) covers grid [i, i + 1] x [j, j + 1],
// row 0 the file's first, northern, row). A page is a rectangle of grid
// coordinates read into n x n RGBA texels, row 0 at the rectangle's
// smaller grid y (north). Texels the picture does not reach have alpha 0.
//
// Threads: opened on one thread, then read by one thread at a time (the
// imagery worker); reads serialise on the source's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "heightdata/Georeference.h"

namespace heightdata {

class TImagerySource {
public:
    // The largest picture taken, pixels a side (GDAL's sides are ints), and
    // the most pixels in all; beyond them the file is refused.
    static constexpr double cMaxSidePixels = 4194304.0;
    static constexpr double cMaxPixels = 1099511627776.0; // 2^40
    // Warped pixels per map sample at most (the picture finer than that is
    // read at that density), and grid pixels a side of the warped grid.
    static constexpr double cMaxDensity = 4096.0;
    static constexpr double cMaxWarpedSide = 1073741824.0; // 2^30
    // The deepest zoom level read from a tile template (tiles of about
    // 0.6 m a pixel at the equator); a map whose samples are coarser takes
    // a coarser level (eight tile pixels to a sample).
    static constexpr int cMaxImageryZoom = 18;

    // Opens `path` (a file or a folder of tiles; a URL template of tiles
    // with {z}, {x} and {y}, or "WMTS:URL": TileService.h) for a map of `width` x
    // `height` samples placed by `map`. Throws platform::Exception
    // "PATH: what is wrong" when it cannot be used at all: not a raster,
    // 1, 2 or 5+ bands, no georeference or no coordinate system, a system
    // that cannot be transformed into the map's, no overlap with the map,
    // a declared size past the limits, or a map without a georeference.
    static std::unique_ptr<TImagerySource> Open(const std::string& path, const TGeoreference& map, int width,
                                                int height);
    ~TImagerySource();
    TImagerySource(const TImagerySource&) = delete;
    TImagerySource& operator=(const TImagerySource&) = delete;

    const std::string& Name() const { return name_; }
    int PictureWidth() const { return pictureWidth_; } // the picture's own pixels
    int PictureHeight() const { return pictureHeight_; }
    bool HasAlpha() const { return hasAlpha_; }
    // Warped pixels per map sample along each axis (above 0).
    double Density() const { return density_; }
    // The grid rectangle the picture covers on the map (clipped to the map).
    double CoverX0() const { return coverX0_; }
    double CoverY0() const { return coverY0_; }
    double CoverX1() const { return coverX1_; }
    double CoverY1() const { return coverY1_; }

    // Reads grid rectangle [x0, x1] x [y0, y1] into `rgba` (n x n texels,
    // 4 bytes each, rows 4n bytes apart), bilinear. Texels outside the
    // picture get alpha 0. False when GDAL fails (a damaged tile): `error`
    // is then one line naming the file, and the texels are all alpha 0.
    bool ReadPage(double x0, double y0, double x1, double y1, int n, std::uint8_t* rgba, std::string& error) const;

private:
    TImagerySource() = default;
    struct TGdal;
    std::string name_;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    int mapWidth_ = 0, mapHeight_ = 0;
    bool hasAlpha_ = false;
    double density_ = 1.0;
    double coverX0_ = 0, coverY0_ = 0, coverX1_ = 0, coverY1_ = 0;
    std::unique_ptr<TGdal> gdal_;
    mutable std::mutex lock_;
};

} // namespace heightdata
