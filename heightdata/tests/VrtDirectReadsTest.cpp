// A VRT mosaic's windows read from its files are GDAL's own reads of the
// VRT, sample for sample: tiles sharing edges and reaching past the
// mosaic, windows into the middle of a file, gaps with and without a
// no-data value, a later source over an earlier one, a file's own no-data
// value copied as a number; and which mosaics are left to GDAL (sources it
// resamples, masks or converts, and more of them over the mosaic than an
// index of its cells should hold).
#include "heightdata/VrtDirectReads.h"
#include "heightdata/tests/GdalRasterWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>

using heightdata::TVrtDirectReads;

namespace {

// GDAL's in-memory file system, so nothing reaches the disk. Names are appended directly, which is
// why the trailing slash matters.
const std::string cFolder = "/vsimem/vrt_direct/";

// Each test gets fresh rasters from SetUp. Write and Vrt record the paths they create, and
// TearDown unlinks them, since files in memory would otherwise outlive the test within the
// process.
class VrtDirectReadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GDALAllRegister();
        gdaltest::TRasterRecipe a;
        a.Width = a.Height = 64;
        a.Type = GDT_Int16;
        a.Options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
        a.HasNoData = true;
        a.NoData = 7; // a number like any other to the VRT's simple sources
        // Samples other than the 7s differ from each other, so a shifted read shows up: (1, 0)
        // gives 101, while (1, 1) gives 7 because 10 is divisible by 5. The largest, 4195, fits
        // Int16.
        a.Value = [](int x, int y) { return (x * 7 + y * 3) % 5 == 0 ? 7.0 : 100.0 + x + 64 * y; };
        Write("a.tif", a);
        gdaltest::TRasterRecipe b = a;
        b.HasNoData = false;
        // Negative throughout, from -500 down to -4595, so a sample tells which of the two files
        // it came from.
        b.Value = [](int x, int y) { return -500.0 - x - 64 * y; };
        Write("b.tif", b);
        // Differs from b.tif in its sample type alone, so a refusal can be put down to the type.
        gdaltest::TRasterRecipe f = b;
        f.Type = GDT_Float32;
        Write("float.tif", f);
    }
    void TearDown() override
    {
        for (const std::string& p : paths_)
            VSIUnlink(p.c_str());
    }
    void Write(const std::string& name, const gdaltest::TRasterRecipe& recipe)
    {
        gdaltest::WriteRaster(cFolder + name, recipe);
        paths_.push_back(cFolder + name);
    }
    // Wraps the band's XML in a one-band Int16 mosaic and returns its path for GDALOpen. It must
    // lie in cFolder, because the sources name their files relative to the VRT.
    std::string Vrt(const std::string& name, int w, int h, const std::string& band)
    {
        const std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(w) + "\" rasterYSize=\"" +
                                 std::to_string(h) + "\"><VRTRasterBand dataType=\"Int16\" band=\"1\">" + band +
                                 "</VRTRasterBand></VRTDataset>";
        const std::string path = cFolder + name;
        VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
        VSIFWriteL(text.data(), 1, text.size(), f);
        VSIFCloseL(f);
        paths_.push_back(path);
        return path;
    }
    // Places the sw x sh window at (sx, sy) of the file at (dx, dy) of the mosaic. Equal sizes
    // copy sample for sample; different ones ask for resampling.
    static std::string Source(const std::string& file, double sx, double sy, double sw, double sh, double dx, double dy,
                              double dw, double dh, const std::string& element = "SimpleSource")
    {
        const auto n = [](double v) { return "\"" + std::to_string(v) + "\""; };
        return "<" + element + "><SourceFilename relativeToVRT=\"1\">" + file +
               "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=" + n(sx) + " yOff=" + n(sy) +
               " xSize=" + n(sw) + " ySize=" + n(sh) + "/><DstRect xOff=" + n(dx) + " yOff=" + n(dy) +
               " xSize=" + n(dw) + " ySize=" + n(dh) + "/></" + element + ">";
    }
    std::vector<std::string> paths_;
};

TEST_F(VrtDirectReadsTest, WindowsAreTheVrtsOwnReads)
{
    struct TCase {
        const char* name;
        int w, h;
        std::string band;
    };
    // Tiles of 64 at steps of 63 share one row or column, giving 2 * 63 + 64 = 190 samples a side.
    // The files alternate, so a shared sample shows which source won: (63, 0) is in both of the
    // first two tiles and takes -500 from the later, b.tif.
    std::string tiles;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            tiles += Source((i + j) % 2 ? "b.tif" : "a.tif", 0, 0, 64, 64, i * 63, j * 63, 64, 64);
    // In the second case the first source starts at (-20, -10), so the mosaic's (0, 0) is sample
    // (30, 15) of a.tif. Gaps read as 0 without a no-data value and as -9999 with it.
    const TCase cases[] = {
        {"tiles sharing their edges, two files", 190, 190, tiles},
        {"windows into the files' middles, past the mosaic's edges", 100, 90,
         Source("a.tif", 10, 5, 50, 40, -20, -10, 50, 40) + Source("b.tif", 3, 4, 60, 60, 60, 50, 60, 60)},
        {"gaps, no no-data value", 150, 150,
         Source("a.tif", 0, 0, 64, 64, 0, 0, 64, 64) + Source("b.tif", 0, 0, 64, 64, 80, 70, 64, 64)},
        {"gaps, a no-data value", 150, 150,
         "<NoDataValue>-9999</NoDataValue>" + Source("a.tif", 0, 0, 64, 64, 0, 0, 64, 64) +
             Source("b.tif", 0, 0, 64, 64, 80, 70, 64, 64)},
        {"a later source over an earlier one", 100, 100,
         Source("a.tif", 0, 0, 64, 64, 10, 10, 64, 64) + Source("b.tif", 0, 0, 30, 30, 30, 30, 30, 30) +
             Source("a.tif", 32, 32, 20, 20, 40, 5, 20, 20)},
    };
    struct TWindow {
        int x, y, w, h;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Vrt("case" + std::to_string(&c - cases) + ".vrt", c.w, c.h, c.band);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        const std::unique_ptr<TVrtDirectReads> direct = TVrtDirectReads::For(ds);
        ASSERT_NE(direct, nullptr);
        std::vector<TWindow> windows = {{0, 0, c.w, c.h}, {c.w - 1, c.h - 1, 1, 1}, {0, c.h - 7, c.w, 7}};
        // Steps of 31 and 29 match neither the 16-sample blocks nor the tiles' step of 63, so
        // windows cut both at varying offsets. At a width of 190 they start at 0, 31 and so on to
        // 155.
        for (int y = 0; y + 33 <= c.h; y += 29)
            for (int x = 0; x + 33 <= c.w; x += 31)
                windows.push_back({x, y, 33, 33});
        for (const TWindow& win : windows) {
            // 12345 occurs in no raster or gap, so a sample that Read leaves unwritten fails the
            // comparison.
            std::vector<double> expected(std::size_t(win.w) * std::size_t(win.h)), got(expected.size(), 12345);
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, win.x, win.y, win.w, win.h, expected.data(),
                                   win.w, win.h, GDT_Float64, 0, 0),
                      CE_None);
            ASSERT_TRUE(direct->Read(win.x, win.y, win.w, win.h, got.data()));
            // Exact equality is right here, as every Int16 value is exact in a double.
            ASSERT_EQ(got, expected) << "window " << win.x << ", " << win.y << ", " << win.w << " x " << win.h;
        }
        GDALClose(ds);
    }
}

TEST_F(VrtDirectReadsTest, SourcesGdalResamplesMasksOrConvertsAreLeftToIt)
{
    // Each case departs from an accepted source in one respect. The last asks for columns 10 to 73
    // of a file 64 wide.
    const struct {
        const char* name;
        std::string band;
    } cases[] = {
        {"resampled", Source("a.tif", 0, 0, 64, 64, 0, 0, 100, 100)},
        {"at a fraction of a sample", Source("a.tif", 0.5, 0, 63, 64, 0, 0, 63, 64)},
        {"a complex source", Source("a.tif", 0, 0, 64, 64, 0, 0, 64, 64, "ComplexSource")},
        {"of another sample type", Source("float.tif", 0, 0, 64, 64, 0, 0, 64, 64)},
        {"a window past its file", Source("a.tif", 10, 0, 64, 64, 0, 0, 64, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Vrt("left" + std::to_string(&c - cases) + ".vrt", 100, 100, c.band);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr) << c.name;
        // A null result leaves the mosaic to GDAL. EXPECT rather than ASSERT lets the loop go on
        // to close the dataset.
        EXPECT_EQ(TVrtDirectReads::For(ds), nullptr);
        GDALClose(ds);
    }
    // 100 sources each over the whole of a 131 072² mosaic (a VRT of that
    // size without sources, named 100 times): its index would hold 6.5
    // million entries.
    Vrt("big.vrt", 131072, 131072, "");
    // big.vrt has the same type and size as the mosaic, so each source is a plain unscaled copy
    // and their number is what gets refused.
    std::string whole;
    for (int i = 0; i < 100; ++i)
        whole += Source("big.vrt", 0, 0, 131072, 131072, 0, 0, 131072, 131072);
    GDALDatasetH ds = GDALOpen(Vrt("many.vrt", 131072, 131072, whole).c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(TVrtDirectReads::For(ds), nullptr);
    GDALClose(ds);
}

} // namespace
