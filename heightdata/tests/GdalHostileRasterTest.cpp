// Hostile elevation rasters through TGdalRaster: a VRT whose source is a
// FIFO, mosaics with one bad tile, rasters declaring an enormous size,
// georeferences past the poles or of absurd spacing, and samples that are
// infinite or beyond any elevation. Each either opens sanely or is refused
// at once with one line naming the file at fault.
#include "heightdata/GdalRaster.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cpl_vsi.h>
#include <gdal.h>

using heightdata::TGdalRaster;
using platform::Exception;
using gdaltest::TRasterRecipe;
using gdaltest::WriteRaster;

namespace {

constexpr double cInf = std::numeric_limits<double>::infinity();

// The message of opening `paths`, or "" when it opens.
std::string OpenError(const std::vector<std::string>& paths)
{
    try {
        TGdalRaster::Open(paths);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

void WriteText(const std::string& path, const std::string& text)
{
    VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    VSIFWriteL(text.data(), 1, text.size(), f);
    VSIFCloseL(f);
}

class GdalHostileRasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        folder_ = "/vsimem/gdal_hostile_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        VSIMkdir(folder_.c_str(), 0755);
    }
    void TearDown() override { VSIRmdirRecursive(folder_.c_str()); }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

TEST_F(GdalHostileRasterTest, AVrtWhoseSourceIsAFifoIsRefusedWithoutOpeningIt)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tf-fifo-source-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string fifo = (dir / "source.tif").string(), vrt = (dir / "map.vrt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteText(vrt, "<VRTDataset rasterXSize=\"10\" rasterYSize=\"10\"><VRTRasterBand dataType=\"Int16\" band=\"1\">"
                   "<SimpleSource><SourceFilename relativeToVRT=\"1\">source.tif</SourceFilename>"
                   "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
    // A writer that looks, until the open is over, for a reader of the FIFO
    // (a non-blocking open for writing succeeds only when one is waiting),
    // and lets it go on by closing at once: an open that blocked is seen
    // and the test goes on instead of hanging.
    std::atomic<bool> done{false}, readerSeen{false};
    std::thread writer([&] {
        while (!done) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                readerSeen = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::string message = OpenError({vrt});
    done = true;
    writer.join();
    fs::remove_all(dir);
    EXPECT_FALSE(readerSeen) << "GDAL opened the FIFO";
    EXPECT_EQ(message.rfind(vrt + ": ", 0), 0u) << message;
    EXPECT_NE(message.find("source.tif: not a regular file (a FIFO)"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_F(GdalHostileRasterTest, AMosaicNamesTheTileAtFault)
{
    // Two 300 x 300 tiles of 0.001 degrees side by side; the second one is
    // spoilt in each case.
    const auto tile = [](int column) {
        TRasterRecipe t;
        t.Width = t.Height = 300;
        t.Epsg = 4326;
        const double transform[6] = {10.0 + 0.3 * column, 0.001, 0, 50.0, 0, -0.001};
        std::copy(transform, transform + 6, t.Transform);
        return t;
    };
    struct TCase {
        const char* name;
        std::function<void(const std::string& path)> writeSecond;
        std::string expected; // after "<second tile>: "
    };
    const TCase cases[] = {
        {"cut short",
         [&](const std::string& path) {
             WriteRaster(path + ".whole", tile(1));
             vsi_l_offset size = 0;
             GByte* bytes = VSIGetMemFileBuffer((path + ".whole").c_str(), &size, FALSE);
             VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
             VSIFWriteL(bytes, 1, std::size_t(size) / 2, f);
             VSIFCloseL(f);
             VSIUnlink((path + ".whole").c_str());
         },
         ""},
        {"three bands",
         [&](const std::string& path) {
             TRasterRecipe t = tile(1);
             t.Bands = 3;
             WriteRaster(path, t);
         },
         "the tile has 3 bands"},
        {"no georeference",
         [&](const std::string& path) {
             TRasterRecipe t = tile(1);
             t.Epsg = 0;
             WriteRaster(path, t);
         },
         "the tile has no georeference"},
        {"another coordinate system",
         [&](const std::string& path) {
             TRasterRecipe t = tile(1);
             t.Epsg = 4269;
             WriteRaster(path, t);
         },
         "its coordinate system (NAD83) is not the one of "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Path(std::string("tiles ") + c.name);
        VSIMkdir(folder.c_str(), 0755);
        WriteRaster(folder + "/a.tif", tile(0));
        c.writeSecond(folder + "/b.tif");
        const std::string message = OpenError({folder});
        EXPECT_EQ(message.rfind(folder + "/b.tif: " + c.expected, 0), 0u) << message;
        EXPECT_GT(message.size(), (folder + "/b.tif: " + c.expected).size()) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find("gdalbuildvrt"), std::string::npos) << message;
    }
}

TEST_F(GdalHostileRasterTest, AnEnormousDeclaredSizeCostsWhatIsShown)
{
    // 4,194,304 samples each way (GDAL's largest side for us), in 4096 x 4096
    // tiles of which the file holds at most one: the rest is sparse.
    constexpr int cSide = TGdalRaster::cMaxSide;
    const auto make = [&](const std::string& name, int block, bool oneBlock) {
        const std::string path = Path(name);
        const std::string size = "BLOCKXSIZE=" + std::to_string(block), sizeY = "BLOCKYSIZE=" + std::to_string(block);
        const char* options[] = {"TILED=YES", size.c_str(), sizeY.c_str(), "SPARSE_OK=YES", "BIGTIFF=YES",
                                 "COMPRESS=DEFLATE", nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cSide, cSide, 1, GDT_Float32,
                                     const_cast<char**>(options));
        EXPECT_NE(ds, nullptr);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        GDALSetRasterNoDataValue(band, -9999);
        if (oneBlock) {
            std::vector<float> heights(64 * 64, 123.0f);
            heights[0] = 456.0f;
            EXPECT_EQ(GDALRasterIO(band, GF_Write, 3 * 4096, 700 * 4096, 64, 64, heights.data(), 64, 64, GDT_Float32,
                                   0, 0),
                      CE_None);
        }
        GDALClose(ds);
        return path;
    };

    // The range comes from a part of the samples: the one sample of 456
    // is not among them, and comes out at most as high as it is and at
    // least at the top of the range found (clamped there, or kept by the
    // 16-bit mapping of a flat range's step of 1).
    const std::string one = make("one block.tif", 4096, true);
    const auto r = TGdalRaster::Open({one});
    EXPECT_LE(r->Lowest(), 123.0);
    EXPECT_GE(r->Highest(), 123.0);
    int16_t s[2];
    r->ReadRow(700 * 4096, 3 * 4096, 2, s);
    EXPECT_GE(r->Offset() + r->Step() * s[0], r->Highest() - r->Step());
    EXPECT_LE(r->Offset() + r->Step() * s[0], 456.0 + r->Step());
    EXPECT_NEAR(r->Offset() + r->Step() * s[1], 123.0, r->Step());
    r->ReadRow(0, 0, 1, s);
    EXPECT_EQ(s[0], TGdalRaster::cNoData);

    const std::string empty = make("empty.tif", 4096, false);
    EXPECT_EQ(OpenError({empty}), empty + ": every sample is without data (no height to show)");

    // Blocks that a single read would decode whole at 4 GiB each.
    const std::string huge = make("huge blocks.tif", 32768, false);
    EXPECT_EQ(OpenError({huge}).rfind(huge + ": its blocks of 32768 x 32768 samples are too large", 0), 0u)
        << OpenError({huge});
}

TEST_F(GdalHostileRasterTest, GeoreferencesPastThePolesOrOfAbsurdSpacingAreRefused)
{
    struct TCase {
        const char* name;
        int epsg;
        int width, height;
        double transform[6];
        std::string expected; // "" when it opens
    };
    const TCase cases[] = {
        {"north of the pole", 4326, 4, 3, {0, 1, 0, 95, 0, -1}, "its latitudes run from 92 to 95 degrees"},
        {"rows past the south pole", 4326, 4, 300, {0, 1, 0, 45, 0, -1}, "its latitudes run from -255 to 45 degrees"},
        {"1e300 degrees a sample", 4326, 4, 3, {0, 1e300, 0, 10, 0, -1e300}, "its latitudes run from"},
        {"1e300 degrees along rows", 4326, 4, 3, {0, 1e300, 0, 10, 0, -0.001}, "its samples lie"},
        {"1e-300 degrees a sample", 4326, 4, 3, {0, 1e-300, 0, 10, 0, -1e-300}, "its samples lie "},
        {"1e-9 m UTM samples", 32633, 4, 3, {500000, 1e-9, 0, 1000000, 0, -1e-9},
         "its samples lie 1e-09 m apart along its rows; a georeferenced height map's samples lie 1 cm to 1000 km "
         "apart"},
        {"1e300 m UTM samples", 32633, 4, 3, {500000, 1e300, 0, 1000000, 0, -1e300}, "its samples lie 1e+300 m"},
        {"the whole globe in degrees", 4326, 360, 180, {-180, 1, 0, 90, 0, -1}, ""},
        {"the globe's points on the poles", 4326, 361, 181, {-180.5, 1, 0, 90.5, 0, -1}, ""},
        {"1 cm UTM samples", 32633, 4, 3, {500000, 0.01, 0, 1000000, 0, -0.01}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRasterRecipe raster;
        raster.Width = c.width;
        raster.Height = c.height;
        raster.Epsg = c.epsg;
        std::copy(c.transform, c.transform + 6, raster.Transform);
        const std::string path = Path(std::string(c.name) + ".tif");
        WriteRaster(path, raster);
        const std::string message = OpenError({path});
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
            continue;
        }
        EXPECT_EQ(message.rfind(path + ": " + c.expected, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST_F(GdalHostileRasterTest, InfiniteAndImplausibleSamplesAreHoles)
{
    // 20 x 20 heights 100 + x + 20 y (100 .. 499), two samples replaced.
    struct TCase {
        const char* name;
        GDALDataType type;
        bool georeferenced;
        double first, second; // the values at (3, 4) and (15, 9)
    };
    const TCase cases[] = {
        {"infinities", GDT_Float32, true, cInf, -cInf},
        {"Int32's extremes", GDT_Int32, true, 2147483647.0, -2147483648.0},
        {"1e38 either way", GDT_Float32, true, 1e38, -1e38},
        {"near Float64's limits", GDT_Float64, true, 1.7e308, -1.7e308},
        {"beyond the summits and the sea floor", GDT_Int16, true, 10001, -12001},
        {"Int32's extremes in a plain grid", GDT_Int32, false, 2147483647.0, -2147483648.0},
        {"infinities in a plain grid", GDT_Float64, false, cInf, -cInf},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRasterRecipe raster;
        raster.Width = raster.Height = 20;
        raster.Type = c.type;
        if (c.georeferenced) {
            raster.Epsg = 32633;
            const double t[6] = {500000, 25, 0, 1000000, 0, -25};
            std::copy(t, t + 6, raster.Transform);
        }
        raster.Value = [&](int x, int y) {
            return x == 3 && y == 4 ? c.first : x == 15 && y == 9 ? c.second : 100.0 + x + 20 * y;
        };
        const std::string path = Path(std::string(c.name) + ".tif");
        WriteRaster(path, raster);
        std::unique_ptr<TGdalRaster> r;
        ASSERT_NO_THROW(r = TGdalRaster::Open({path}));
        EXPECT_DOUBLE_EQ(r->Lowest(), 100.0);
        EXPECT_DOUBLE_EQ(r->Highest(), 499.0);
        std::vector<int16_t> s(400);
        r->ReadWindow(0, 0, 20, 20, s.data(), 20);
        EXPECT_EQ(s[4 * 20 + 3], TGdalRaster::cNoData);
        EXPECT_EQ(s[9 * 20 + 15], TGdalRaster::cNoData);
        EXPECT_NEAR(r->Offset() + r->Step() * s[9 * 20 + 14], 100.0 + 14 + 180, r->Step() / 2 + 1e-9);
    }

    // The plausible range is in metres through the file's unit: heights of
    // 800 to 1200 m in centimetres are all heights.
    TRasterRecipe centimetres;
    centimetres.Type = GDT_Int32;
    centimetres.Epsg = 32633;
    const double t[6] = {500000, 25, 0, 1000000, 0, -25};
    std::copy(t, t + 6, centimetres.Transform);
    centimetres.Value = [](int x, int y) { return 80000.0 + 10000.0 * x + 1000.0 * y; };
    WriteRaster(Path("cm.tif"), centimetres);
    {
        GDALDatasetH ds = GDALOpen(Path("cm.tif").c_str(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetRasterUnitType(GDALGetRasterBand(ds, 1), "cm");
        GDALClose(ds);
    }
    const auto cm = TGdalRaster::Open({Path("cm.tif")});
    EXPECT_DOUBLE_EQ(cm->UnitMetres(), 0.01);
    EXPECT_DOUBLE_EQ(cm->Lowest(), 80000.0);
    EXPECT_DOUBLE_EQ(cm->Highest(), 80000.0 + 30000 + 2000);

    // Nothing but implausible numbers: refused, naming the range.
    TRasterRecipe none;
    none.Type = GDT_Float64;
    none.Value = [](int x, int) { return x % 2 ? 1.7e308 : -1e38; };
    WriteRaster(Path("none.tif"), none);
    EXPECT_EQ(OpenError({Path("none.tif")}),
              Path("none.tif") + ": no sample is a plausible height (-10000000 .. 10000000)");
}

} // namespace
