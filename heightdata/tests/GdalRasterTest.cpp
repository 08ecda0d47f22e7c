// Elevation rasters through GDAL, on rasters made with GDAL's own API in its
// in-memory file system: every sample type gives back its values (integers
// exactly, floats within half a step of the range's 16-bit mapping), no-data
// and NaN stay marked, spacing comes from degrees and from metres, tiles of a
// folder join into one mosaic, and each bad raster fails with one line
// naming it.
#include "heightdata/GdalRaster.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

using heightdata::TGdalRaster;
using platform::Exception;
using gdaltest::TRasterRecipe;
using gdaltest::WriteRaster;

namespace {

// Every sample's value (file units) back through the 16-bit mapping; NaN
// for no-data.
std::vector<double> Values(const TGdalRaster& r)
{
    std::vector<int16_t> s(std::size_t(r.Width()) * std::size_t(r.Height()));
    r.ReadWindow(0, 0, r.Width(), r.Height(), s.data(), r.Width());
    std::vector<double> v;
    for (int16_t x : s)
        v.push_back(x == TGdalRaster::cNoData ? std::nan("") : r.Offset() + r.Step() * x);
    return v;
}

class GdalRasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        folder_ = "/vsimem/gdal_raster_test_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        VSIMkdir(folder_.c_str(), 0755);
    }
    void TearDown() override { VSIRmdirRecursive(folder_.c_str()); }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    // The message of opening `paths`, or "" when it opens.
    static std::string OpenError(const std::vector<std::string>& paths)
    {
        try {
            TGdalRaster::Open(paths);
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }

    std::string folder_;
};

TEST_F(GdalRasterTest, EverySampleTypeGivesBackItsValues)
{
    struct TCase {
        const char* name;
        GDALDataType type;
        std::vector<std::string> options;
        double base, stepX, stepY; // value = base + x * stepX + y * stepY
    };
    const TCase cases[] = {
        {"byte", GDT_Byte, {}, 3, 1, 12},
        {"int16-negative", GDT_Int16, {}, -420, 3, 111},
        {"uint16-far-from-zero", GDT_UInt16, {}, 61000, 17, 200},
        {"int32-wide-range", GDT_Int32, {}, -1000000, 12345, 400000},
        {"float32-tiled-deflate", GDT_Float32, {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"},
         236.25, 0.37, 41.5},
        {"float64-cog-like", GDT_Float64, {"TILED=YES", "COMPRESS=LZW", "PREDICTOR=3"}, -10.5, 0.001, 1000.125},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRasterRecipe raster;
        raster.Width = 21;
        raster.Height = 19;
        raster.Type = c.type;
        raster.Options = c.options;
        raster.Value = [&](int x, int y) { return c.base + x * c.stepX + y * c.stepY; };
        const std::string path = Path(std::string(c.name) + ".tif");
        WriteRaster(path, raster);
        const auto r = TGdalRaster::Open({path});
        ASSERT_EQ(r->Width(), 21);
        ASSERT_EQ(r->Height(), 19);
        const double lo = c.base, hi = c.base + 20 * c.stepX + 18 * c.stepY;
        EXPECT_NEAR(r->Lowest(), lo, 1e-3);
        EXPECT_NEAR(r->Highest(), hi, 1e-3);
        const std::vector<double> v = Values(*r);
        // Whole numbers within 65,534 of each other come back exactly;
        // others keep the precision of 16 bits over the map's range.
        const bool exact = c.type != GDT_Float32 && c.type != GDT_Float64 && hi - lo <= 65534;
        const double tolerance = exact ? 1e-9 : (hi - lo) / 65534 * 0.5 + std::fabs(hi) * 1e-7;
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_NEAR(v[std::size_t(y * 21 + x)], float(raster.Value(x, y)), tolerance) << x << "," << y;
        // A window away from the origin reads the same samples.
        int16_t window[3 * 2];
        std::vector<int16_t> all(21 * 19);
        r->ReadWindow(0, 0, 21, 19, all.data(), 21);
        r->ReadWindow(5, 7, 3, 2, window, 3);
        EXPECT_EQ(window[0], all[7 * 21 + 5]);
        EXPECT_EQ(window[5], all[8 * 21 + 7]);
    }
}

TEST_F(GdalRasterTest, FloatRangeFillsTheSixteenBits)
{
    TRasterRecipe raster;
    raster.Value = [](int x, int y) { return 236.0 + 840.0 * (x + 4 * y) / 11.0; };
    WriteRaster(Path("f.tif"), raster);
    const auto r = TGdalRaster::Open({Path("f.tif")});
    EXPECT_NEAR(r->Step(), 840.0 / 65534, 1e-9);
    EXPECT_NEAR(r->Offset(), 656.0, 1e-4);
    std::vector<int16_t> s(12);
    r->ReadWindow(0, 0, 4, 3, s.data(), 4);
    EXPECT_EQ(s.front(), -32767);
    EXPECT_EQ(s.back(), 32767);
}

TEST_F(GdalRasterTest, NoDataAndNanAreMarked)
{
    TRasterRecipe raster;
    raster.HasNoData = true;
    raster.NoData = -9999;
    raster.Value = [](int x, int y) { return x == 1 && y == 1 ? -9999.0 : (x == 2 && y == 0 ? std::nan("") : 50.0 + x); };
    WriteRaster(Path("nd.tif"), raster);
    const auto r = TGdalRaster::Open({Path("nd.tif")});
    EXPECT_TRUE(r->HasNoData());
    EXPECT_DOUBLE_EQ(r->Lowest(), 50.0); // -9999 is not a height
    const std::vector<double> v = Values(*r);
    EXPECT_TRUE(std::isnan(v[1 * 4 + 1]));
    EXPECT_TRUE(std::isnan(v[0 * 4 + 2]));
    EXPECT_NEAR(v[3], 53.0, 1e-3);

    raster.Value = [](int, int) { return -9999.0; };
    WriteRaster(Path("all.tif"), raster);
    EXPECT_EQ(OpenError({Path("all.tif")}), Path("all.tif") + ": every sample is without data (no height to show)");
}

TEST_F(GdalRasterTest, SpacingFromDegreesAndFromMetres)
{
    // One arc second at 45 degrees north on WGS 84: 21.86 m east-west,
    // 30.87 m north-south.
    TRasterRecipe geographic;
    geographic.Epsg = 4326;
    const double arcSecond = 1.0 / 3600;
    const double t1[6] = {7.0, arcSecond, 0, 45.0 + 1.5 * arcSecond, 0, -arcSecond};
    std::copy(t1, t1 + 6, geographic.Transform);
    WriteRaster(Path("geo.tif"), geographic);
    const auto g = TGdalRaster::Open({Path("geo.tif")});
    ASSERT_TRUE(g->Georeference().Present);
    EXPECT_TRUE(g->Georeference().Geographic);
    EXPECT_NEAR(g->Georeference().CentreLatitude, 45.0, 1e-6);
    EXPECT_NEAR(g->Georeference().SampleMetresX, 78846.8 / 3600, 0.01);
    EXPECT_NEAR(g->Georeference().SampleMetresY, 111131.7 / 3600, 0.01);
    double lat, lon;
    ASSERT_TRUE(g->SampleToLatLon(0, 0, lat, lon));
    EXPECT_NEAR(lon, 7.0, 1e-9);

    // UTM zone 33 north in metres, 25 m samples; its centre near 9.01 N, 15 E.
    TRasterRecipe projected;
    projected.Epsg = 32633;
    const double t2[6] = {500000.0 - 50, 25, 0, 1000000.0 + 37.5, 0, -25};
    std::copy(t2, t2 + 6, projected.Transform);
    WriteRaster(Path("utm.tif"), projected);
    const auto p = TGdalRaster::Open({Path("utm.tif")});
    ASSERT_TRUE(p->Georeference().Present);
    EXPECT_FALSE(p->Georeference().Geographic);
    EXPECT_DOUBLE_EQ(p->Georeference().SampleMetresX, 25.0);
    EXPECT_DOUBLE_EQ(p->Georeference().SampleMetresY, 25.0);
    EXPECT_NEAR(p->Georeference().CentreLatitude, 9.044, 0.01);
    ASSERT_TRUE(p->SampleToLatLon(2, 1.5, lat, lon));
    EXPECT_NEAR(lon, 15.0, 1e-6);

    // Without a coordinate system the raster is a plain grid.
    TRasterRecipe plain;
    WriteRaster(Path("plain.tif"), plain);
    EXPECT_FALSE(TGdalRaster::Open({Path("plain.tif")})->Georeference().Present);
}

TEST_F(GdalRasterTest, TilesOfAFolderJoinIntoOneMosaic)
{
    // Four 10 x 10 tiles of 0.01 degrees; each tile's value names its place.
    VSIMkdir(Path("tiles").c_str(), 0755);
    for (int ty = 0; ty < 2; ++ty)
        for (int tx = 0; tx < 2; ++tx) {
            TRasterRecipe tile;
            tile.Width = tile.Height = 10;
            tile.Epsg = 4326;
            const double t[6] = {10.0 + 0.1 * tx, 0.01, 0, 50.0 - 0.1 * ty, 0, -0.01};
            std::copy(t, t + 6, tile.Transform);
            tile.Type = GDT_Int16;
            tile.Value = [tx, ty](int x, int y) { return 1000.0 * (1 + tx + 2 * ty) + x + 10 * y; };
            WriteRaster(Path("tiles/t" + std::to_string(tx) + std::to_string(ty) + ".tif"), tile);
        }
    WriteRaster(Path("tiles/notes.txt"), TRasterRecipe{}); // a side file: left out by its name
    const auto r = TGdalRaster::Open({Path("tiles")});
    EXPECT_EQ(r->FileCount(), 4);
    ASSERT_EQ(r->Width(), 20);
    ASSERT_EQ(r->Height(), 20);
    const std::vector<double> v = Values(*r);
    EXPECT_DOUBLE_EQ(v[0], 1000.0);
    EXPECT_DOUBLE_EQ(v[19], 2009.0);       // top right: tile (1, 0), column 9
    EXPECT_DOUBLE_EQ(v[19 * 20 + 0], 3090.0); // bottom left: tile (0, 1), row 9
    EXPECT_DOUBLE_EQ(v[15 * 20 + 12], 4052.0);

    // The same tiles named one by one make the same mosaic.
    const auto named = TGdalRaster::Open({Path("tiles/t00.tif"), Path("tiles/t10.tif"), Path("tiles/t01.tif"),
                                          Path("tiles/t11.tif")});
    EXPECT_EQ(Values(*named), v);
}

TEST_F(GdalRasterTest, BadRastersFailWithOneLineNamingThem)
{
    TRasterRecipe colour;
    colour.Bands = 3;
    colour.Type = GDT_Byte;
    WriteRaster(Path("colour.tif"), colour);
    const std::string huge = Path("huge.vrt");
    const std::string vrt = "<VRTDataset rasterXSize=\"5000000\" rasterYSize=\"10\">"
                            "<VRTRasterBand dataType=\"Int16\" band=\"1\"/></VRTDataset>";
    VSILFILE* v = VSIFOpenL(huge.c_str(), "wb");
    VSIFWriteL(vrt.data(), 1, vrt.size(), v);
    VSIFCloseL(v);
    const std::string junk = Path("junk.dem");
    VSILFILE* f = VSIFOpenL(junk.c_str(), "wb");
    VSIFWriteL("not a raster at all\n", 1, 20, f);
    VSIFCloseL(f);
    const std::string empty = Path("empty.tif");
    VSIFCloseL(VSIFOpenL(empty.c_str(), "wb"));
    const std::string truncated = Path("truncated.tif");
    {
        TRasterRecipe big;
        big.Width = big.Height = 64;
        WriteRaster(Path("whole.tif"), big);
        vsi_l_offset size = 0;
        GByte* bytes = VSIGetMemFileBuffer(Path("whole.tif").c_str(), &size, FALSE);
        VSILFILE* t = VSIFOpenL(truncated.c_str(), "wb");
        VSIFWriteL(bytes, 1, std::size_t(size) / 2, t);
        VSIFCloseL(t);
    }
    VSIMkdir(Path("nothing").c_str(), 0755);
    TRasterRecipe utm, geo;
    utm.Epsg = 32633;
    geo.Epsg = 4326;
    WriteRaster(Path("utm.tif"), utm);
    WriteRaster(Path("geo.tif"), geo);

    struct TCase {
        const char* name;
        std::vector<std::string> paths;
        std::string expectedStart; // the message starts with the name and this
    };
    const TCase cases[] = {
        {"colour bands", {Path("colour.tif")}, Path("colour.tif") + ": the raster has 3 bands"},
        {"enormous", {huge}, huge + ": raster size 5000000 x 10 is out of range"},
        {"unknown format", {junk}, junk + ": "},
        {"empty file", {empty}, empty + ": the file is empty"},
        {"missing", {Path("missing.tif")}, Path("missing.tif") + ": no such file or folder"},
        {"empty folder", {Path("nothing")}, Path("nothing") + ": the folder holds no raster"},
        {"systems differ (the tile at fault named)", {Path("utm.tif"), Path("geo.tif")},
         Path("geo.tif") + ": its coordinate system (WGS 84) is not the one of " + Path("utm.tif")},
        {"newline in the name", {Path("bad\nname.tif")}, Path("bad\\nname.tif") + ": no such file or folder"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = OpenError(c.paths);
        EXPECT_EQ(message.rfind(c.expectedStart, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_GT(message.size(), c.expectedStart.size() - 1) << message;
    }

    // A truncated file either fails to open with a line naming it, or opens
    // (its header whole) and gives its unreadable samples as no data.
    try {
        const auto r = TGdalRaster::Open({truncated});
        std::vector<int16_t> s(64 * 64, 0);
        r->ReadWindow(0, 0, 64, 64, s.data(), 64);
        EXPECT_NE(std::find(s.begin(), s.end(), TGdalRaster::cNoData), s.end());
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind(truncated + ": ", 0), 0u) << e.what();
    }
}

TEST_F(GdalRasterTest, AsciiGridReadsAsAPlainGrid)
{
    const std::string path = Path("grid.asc");
    const std::string text = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_value -1\n"
                             "10 20 30\n40 -1 60.5\n";
    VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
    VSIFWriteL(text.data(), 1, text.size(), f);
    VSIFCloseL(f);
    const auto r = TGdalRaster::Open({path});
    EXPECT_EQ(r->Driver(), "AAIGrid");
    EXPECT_FALSE(r->Georeference().Present); // no coordinate system named
    const std::vector<double> v = Values(*r);
    EXPECT_NEAR(v[0], 10.0, 1e-3);
    EXPECT_TRUE(std::isnan(v[4]));
    EXPECT_NEAR(v[5], 60.5, 1e-3);
}

} // namespace
