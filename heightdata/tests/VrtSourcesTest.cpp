// A VRT band's plain sources (which VRTs qualify, names made relative to
// the VRT's folder), whether sources cover the mosaic, and the range of a
// mosaic of many tiles naming few files taken from those files: small VRTs
// in GDAL's in-memory file system over GeoTIFF tiles.
#include "heightdata/VrtSources.h"
#include "heightdata/GdalErrors.h"
#include "heightdata/GdalValueRange.h"
#include "heightdata/tests/GdalRasterWriters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>

using heightdata::FindValueRange;
using heightdata::PlainVrtSources;
using heightdata::SourcesCover;
using heightdata::THeightValues;
using heightdata::TValueRange;
using heightdata::TVrtSource;

namespace {

// Ends in a slash because file names are appended to it directly. Every file of these tests goes
// here, so the relative name tile.tif in a VRT resolves to the tile beside it.
const std::string cFolder = "/vsimem/vrt_sources/";

// Gives each test its own freshly written tile and takes away every file it made. GDAL's in-memory
// files belong to the process, not to a test object, so one left behind would still be there for
// the next test. Write and Vrt therefore both record their paths for TearDown.
class VrtSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The drivers must be registered before the tile is created or any VRT opened.
        GDALAllRegister();
        // A 64 x 64 tile of 100 .. 163 + 64 * (0 .. 63) = 100 .. 4195.
        gdaltest::TRasterRecipe tile;
        // The same size as the rectangles that Tiles writes, so each source takes the whole file
        // without resampling.
        tile.Width = tile.Height = 64;
        tile.Type = GDT_Int16;
        // Blocks of 16 cut the tile into 4 x 4, so a reader can take part of it without decoding
        // the rest.
        tile.Options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
        // No two samples are equal: the lowest is only at the first sample and the highest only at
        // the last. A read that misses either corner block gives a narrower range, which the range
        // test would notice.
        tile.Value = [](int x, int y) { return 100.0 + x + 64 * y; };
        Write("tile.tif", tile);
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
    // A VRT of `side` x `side` samples with `band` (its attributes and
    // elements) as its first band; its path.
    std::string Vrt(const std::string& name, int side, const std::string& band)
    {
        // The band text goes in as it is, so it must already be well-formed XML.
        const std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(side) + "\" rasterYSize=\"" +
                                 std::to_string(side) + "\">" + band + "</VRTDataset>";
        const std::string path = cFolder + name;
        VSILFILE* f = VSIFOpenL(path.c_str(), "wb");
        VSIFWriteL(text.data(), 1, text.size(), f);
        // Closed before the path is returned, so a caller that opens it finds the complete text.
        VSIFCloseL(f);
        paths_.push_back(path);
        return path;
    }
    // The tile named n x n times, its tiles 64 samples apart (`step`), each
    // source `element` with `extra` inside.
    static std::string Tiles(int n, int step, const std::string& element = "SimpleSource",
                             const std::string& extra = "")
    {
        std::string s;
        // Row by row, so the last source is the bottom right one and ends at (n - 1) * step + 64
        // both ways: 128 for two tiles 64 apart. The check of the last source's corner relies on
        // this order.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                s += "<" + element + "><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename>"
                     "<SourceBand>1</SourceBand>" + extra +
                     "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"64\" ySize=\"64\"/>"
                     "<DstRect xOff=\"" + std::to_string(i * step) + "\" yOff=\"" + std::to_string(j * step) +
                     "\" xSize=\"64\" ySize=\"64\"/></" + element + ">";
        return s;
    }
    // Full paths of all files written, the tile's first; TearDown removes them.
    std::vector<std::string> paths_;
};

TEST_F(VrtSourcesTest, OnlyBandsThatPassStoredNumbersThroughQualify)
{
    // A band with neither a no-data value nor a subclass; cases that need one write their own
    // opening tag.
    const std::string plain = "<VRTRasterBand dataType=\"Int16\" band=\"1\">";
    struct TCase {
        const char* name;
        std::string band;
        bool qualifies;
    };
    // The cases that qualify hand on the file's numbers unchanged: a ComplexSource does if its
    // offset is 0 and its no data is the band's, and so does enlarging 64 samples to 128 by the
    // nearest, which only repeats them. The look-up table, by contrast, would turn 100 .. 4195
    // into 0.2 .. 8.39. Qualifying cases must also fill the 128 x 128 mosaic up to its corner,
    // since that is checked below; refused ones need not.
    const TCase cases[] = {
        {"simple sources", plain + Tiles(2, 64) + "</VRTRasterBand>", true},
        {"complex sources without scaling",
         "<VRTRasterBand dataType=\"Int16\" band=\"1\"><NoDataValue>-9999</NoDataValue>" +
             Tiles(2, 64, "ComplexSource", "<NODATA>-9999</NODATA><ScaleOffset>0</ScaleOffset>") + "</VRTRasterBand>",
         true},
        {"a source's no data not the band's",
         "<VRTRasterBand dataType=\"Int16\" band=\"1\"><NoDataValue>-9999</NoDataValue>" +
             Tiles(2, 64, "ComplexSource", "<NODATA>0</NODATA>") + "</VRTRasterBand>",
         false},
        {"a scaled source", plain + Tiles(2, 64, "ComplexSource", "<ScaleRatio>2</ScaleRatio>") + "</VRTRasterBand>",
         false},
        {"a look-up table", plain + Tiles(1, 64, "ComplexSource", "<LUT>0:0,5000:10</LUT>") + "</VRTRasterBand>",
         false},
        {"open options",
         plain + Tiles(1, 64, "SimpleSource", "<OpenOptions><OOI key=\"A\">B</OOI></OpenOptions>") +
             "</VRTRasterBand>",
         false},
        {"an averaged source", plain + Tiles(1, 64, "AveragedSource") + "</VRTRasterBand>", false},
        {"a mask band",
         plain +
             "<SimpleSource><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename><SourceBand>mask,1"
             "</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"64\" ySize=\"64\"/>"
             "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"64\" ySize=\"64\"/></SimpleSource></VRTRasterBand>",
         false},
        {"resampled other than to the nearest",
         plain +
             "<SimpleSource resampling=\"bilinear\"><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename>"
             "<SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"64\" ySize=\"64\"/>"
             "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"128\" ySize=\"128\"/></SimpleSource></VRTRasterBand>",
         false},
        {"resampled to the nearest",
         plain +
             "<SimpleSource resampling=\"nearest\"><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename>"
             "<SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"64\" ySize=\"64\"/>"
             "<DstRect xOff=\"0\" yOff=\"0\" xSize=\"128\" ySize=\"128\"/></SimpleSource></VRTRasterBand>",
         true},
        {"no rectangles",
         plain + "<SimpleSource><SourceFilename relativeToVRT=\"1\">tile.tif</SourceFilename></SimpleSource>"
                 "</VRTRasterBand>",
         false},
        {"a pixel function",
         "<VRTRasterBand dataType=\"Int16\" band=\"1\" subClass=\"VRTDerivedRasterBand\">"
         "<PixelFunctionType>inv</PixelFunctionType>" +
             Tiles(1, 64) + "</VRTRasterBand>",
         false},
        {"no source", plain + "</VRTRasterBand>", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, so the loop must take the cases by
        // reference. It gives each case a file of its own.
        const std::string path = Vrt("case" + std::to_string(&c - cases) + ".vrt", 128, c.band);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        std::vector<TVrtSource> sources;
        EXPECT_EQ(PlainVrtSources(ds, 1, sources), c.qualifies);
        // What is left in the list after a refusal is not tested.
        if (c.qualifies) {
            // Stops the test here if the list is empty, since front and back below need an
            // element.
            ASSERT_FALSE(sources.empty());
            // Named relative to the VRT: the tile beside it.
            EXPECT_EQ(sources.front().File, cFolder + "tile.tif");
            EXPECT_EQ(sources.front().Band, 1);
            // The last source's rectangle reaches the mosaic's corner.
            EXPECT_EQ(sources.back().DstX + sources.back().DstW, 128);
            EXPECT_EQ(sources.back().DstY + sources.back().DstH, 128);
        }
        GDALClose(ds);
    }
}

// Needs no fixture: the rectangles are built in memory and no dataset is opened.
TEST(VrtSourcesCoverTest, CoverIsEverySampleUnderSomeRectangle)
{
    // Sets only the destination rectangle, the one part these cases vary; other fields keep their
    // defaults.
    const auto rect = [](double x, double y, double w, double h) {
        TVrtSource s;
        s.DstX = x, s.DstY = y, s.DstW = w, s.DstH = h;
        return s;
    };
    struct TCase {
        const char* name;
        std::vector<TVrtSource> sources;
        double maxCells;
        bool covers;
    };
    // The mosaic is 100 x 100. A rectangle ends before x + w: one of width 49 from 0 stops at
    // column 48, so with the next starting at 50, column 49 is bare. The overlapping pair leaves
    // out the samples from 60 on both ways. In the case with a limit of 4 the rectangles do cover
    // everything, but their edges at 0, 50, 51 and 100 cut the mosaic into 9 patches. So false can
    // also mean that cover was not established.
    const TCase cases[] = {
        {"one rectangle over all", {rect(-5, -5, 200, 200)}, 1e6, true},
        {"four sharing edges", {rect(0, 0, 51, 51), rect(50, 0, 50, 51), rect(0, 50, 51, 50), rect(50, 50, 50, 50)},
         1e6, true},
        {"a gap of one column", {rect(0, 0, 49, 100), rect(50, 0, 50, 100)}, 1e6, false},
        {"overlapping, the corner left out", {rect(0, 0, 100, 60), rect(0, 40, 60, 60)}, 1e6, false},
        {"outside the mosaic", {rect(100, 0, 50, 100)}, 1e6, false},
        {"more cells than may be checked", {rect(0, 0, 51, 51), rect(50, 0, 50, 51), rect(0, 50, 100, 50)}, 4, false},
        {"none", {}, 1e6, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SourcesCover(c.sources, 100, 100, c.maxCells), c.covers) << c.name;
}

TEST_F(VrtSourcesTest, AMosaicsRangeComesFromTheFilesItNamesOnce)
{
    // 40 x 40 tiles of 64 (2560 x 2560 samples, 100 times the budget):
    // blocks spread over the mosaic would see only part of 100 .. 4195.
    const double budget = 65536;
    const std::string simple = "<VRTRasterBand dataType=\"Int16\" band=\"1\">";
    // The value must be the one given to FindValueRange below, so that gaps reading as -9999 stay
    // out of the range.
    const std::string withNoData = "<VRTRasterBand dataType=\"Int16\" band=\"1\"><NoDataValue>-9999</NoDataValue>";
    struct TCase {
        const char* name;
        std::string band;
        // Whether the result must be reported as bounds; if not, it is checked as an estimate.
        bool bounds;
        // The expected ends themselves where bounds is true, otherwise the limits the estimate
        // must stay within.
        double lowest, highest;
    };
    // Tiles 66 apart leave gaps of 2 samples. The 39th starts at 38 * 66 = 2508 and would end at
    // 2572, so the mosaic's edge at 2560 cuts it off; the tiles before it are shown whole, so both
    // 100 and 4195 still occur.
    const TCase cases[] = {
        {"tiles covering the mosaic", simple + Tiles(40, 64) + "</VRTRasterBand>", true, 100, 4195},
        // Gaps between tiles read as 0 without a no-data value.
        {"gaps without no data", simple + Tiles(39, 66) + "</VRTRasterBand>", true, 0, 4195},
        {"gaps with no data", withNoData + Tiles(39, 66) + "</VRTRasterBand>", true, 100, 4195},
        // Doubled values: the file's own range would be wrong; blocks of the
        // mosaic are read, an estimate within 200 .. 8390.
        {"scaled sources", simple + Tiles(40, 64, "ComplexSource", "<ScaleRatio>2</ScaleRatio>") + "</VRTRasterBand>",
         false, 200, 8390},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Vrt("mosaic" + std::to_string(&c - cases) + ".vrt", 2560, c.band);
        GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        GDALRasterBandH band = GDALGetRasterBand(ds, 1);
        THeightValues values;
        // Read from the case's own XML, so the caller's setting agrees with the band without
        // another field in the table.
        values.HasNoData = c.band.find("NoDataValue") != std::string::npos;
        values.NoData = -9999;
        TValueRange range;
        ASSERT_TRUE(FindValueRange(band, values, budget, range));
        ASSERT_TRUE(range.Found);
        // Expected of every case, even where the ends equal the mosaic's true extremes; Bounds is
        // what tells the two kinds of result apart.
        EXPECT_FALSE(range.Exact);
        EXPECT_EQ(range.Bounds, c.bounds);
        // One reading of the tile is 4096 samples, a sixteenth of the budget; decoding it for each
        // of 1600 sources would take 6553600, far over it.
        if (c.bounds) {
            EXPECT_DOUBLE_EQ(range.Lowest, c.lowest);
            EXPECT_DOUBLE_EQ(range.Highest, c.highest);
            // The file read once, not once for each of its 1 600 names.
            EXPECT_EQ(range.SamplesDecoded, 64.0 * 64);
        } else {
            // Only limits are checked, because the estimate depends on which blocks were read.
            EXPECT_GE(range.Lowest, c.lowest);
            EXPECT_LE(range.Highest, c.highest);
        }
        GDALClose(ds);
    }
}

TEST_F(VrtSourcesTest, AMissingFileLeavesTheMosaicToBeReadAsAnyBand)
{
    // The mosaic's own read fails, as it did before its files were looked
    // at, with GDAL's message of that read.
    const std::string path =
        Vrt("missing.vrt", 2560,
            "<VRTRasterBand dataType=\"Int16\" band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"1\">"
            "gone.tif</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"0\" yOff=\"0\" xSize=\"2560\" "
            "ySize=\"2560\"/><DstRect xOff=\"0\" yOff=\"0\" xSize=\"2560\" ySize=\"2560\"/></SimpleSource>"
            "</VRTRasterBand>");
    // Silences whatever GDAL may report while opening, and is popped at once so that it does not
    // swallow the messages of the read below.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    CPLPopErrorHandler();
    ASSERT_NE(ds, nullptr); // the file is looked for at the first read
    {
        // Must exist before the read whose message it is asked for; the block ends it before the
        // dataset is closed.
        const heightdata::TGdalErrors errors;
        TValueRange range;
        EXPECT_FALSE(FindValueRange(GDALGetRasterBand(ds, 1), THeightValues{}, 65536, range));
        EXPECT_FALSE(errors.Message("").empty());
    }
    GDALClose(ds);
}

} // namespace
