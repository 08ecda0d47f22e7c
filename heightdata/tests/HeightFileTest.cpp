// Height files: every format's values come out exactly (16 bits kept, the
// byte order and the offset of unsigned formats applied; pictures read
// through GDAL give their grey values), .hgt no-data stays marked, and each
// bad file fails with one message naming the file and the fault.
#include "formats/BmpDecoder.h"
#include "platform/Exception.h"
#include "heightdata/HeightFile.h"
#include "heightdata/HgtReader.h"
#include "formats/PictureFile.h"
#include "formats/PngDecoder.h"
#include "heightdata/tests/HeightFileWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;
using namespace formats;
using namespace heightdata;
using namespace heightfiletest;
namespace fs = std::filesystem;

namespace {

// Builds height files byte by byte, opens them through THeightFile and compares the samples and
// values that come back. A test makes its bytes with the writer helpers, Write puts them in a
// folder named after the process, and THeightFile::Open takes the path plus, for raw files, the
// size and byte order. AllSamples returns the stored 16-bit samples, while AllValues turns them
// into the file's own unit through the offset and step. SetUp and TearDown make and remove the
// folder around each test, so no file outlives its test. The failure tests instead expect a
// platform Exception and compare its text with the path and the fault.
class HeightFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs at the same time out of each other's folder.
        folder_ = fs::path(::testing::TempDir()) / ("heightfile_test_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder_ / name).string();
        WriteFile(path, bytes);
        return path;
    }
    static std::vector<int16_t> AllSamples(const THeightFile& f)
    {
        // The samples lie row by row, so (x, y) is at y * width + x. Both factors become size_t
        // before the product, which then cannot overflow an int.
        std::vector<int16_t> out(std::size_t(f.Width()) * std::size_t(f.Height()));
        for (int y = 0; y < f.Height(); ++y)
            f.ReadRow(y, 0, f.Width(), out.data() + std::size_t(y) * std::size_t(f.Width()));
        return out;
    }

    // Every sample's value in the file's unit.
    static std::vector<double> AllValues(const THeightFile& f)
    {
        std::vector<double> out;
        // Samples are signed 16-bit whatever the format, so an unsigned format needs the offset to
        // get its values back: with offset 32768 and step 1, sample -32768 stands for 0 and 32767
        // for 65535.
        for (int16_t s : AllSamples(f))
            out.push_back(f.HeightOffset() + f.HeightStep() * s);
        return out;
    }

    fs::path folder_;
};

std::vector<double> AsDoubles(const std::vector<uint16_t>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

// Values equal to within rounding of the mapping's step.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // The fatal form leaves this helper when the sizes differ, so the loop never indexes past the
    // shorter vector. The calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << "sample " << i;
}

// Unsigned values the way they come out: v - 32768.
std::vector<int16_t> Shifted(const std::vector<uint16_t>& v)
{
    std::vector<int16_t> out;
    // The subtraction is done in int and its result always fits: 0 gives -32768, 32768 gives 0 and
    // 65535 gives 32767.
    for (uint16_t x : v)
        out.push_back(static_cast<int16_t>(int(x) - 32768));
    return out;
}

// Both ends of the range, the steps across a byte (255, 256) and across the sign bit (32767 to
// 32769), then 0x1234, 0x5678 and 0xABCD, whose two bytes differ and so betray a swapped order.
// Twelve values fill both the 4 x 3 and the 6 x 2 maps below.
const std::vector<uint16_t> kUnsigned = {0, 1, 255, 256, 32767, 32768, 32769, 65534, 65535, 4660, 22136, 43981};

TEST_F(HeightFileTest, SixteenBitPngKeepsEverySampleExactly)
{
    const std::string path = Write("map.png", Png16(4, 3, kUnsigned));
    const auto f = THeightFile::Open({path});
    EXPECT_EQ(f->Format(), THeightFileFormat::Png);
    EXPECT_EQ(f->Width(), 4);
    EXPECT_EQ(f->Height(), 3);
    ExpectValues(AllValues(*f), AsDoubles(kUnsigned));
}

TEST_F(HeightFileTest, EightBitGreyWidensToTheWholeRange)
{
    const std::vector<uint8_t> grey = {0, 1, 128, 255};
    const std::string path = Write("map8.png", EncodePng(2, 2, PNG_FORMAT_GRAY, grey.data()));
    const auto f = THeightFile::Open({path});
    // Widening multiplies by 257, which repeats the byte in both halves: 1 becomes 0x0101 = 257
    // and 255 becomes exactly 65535. A shift by 8 would stop at 65280.
    ExpectValues(AllValues(*f), {0, 257, 128 * 257, 65535});
}

TEST_F(HeightFileTest, SmallReliefFillsTheSamplesAndKeepsItsValues)
{
    // Metres of a real map in a 16-bit PNG: 236 to 1076.
    const std::vector<uint16_t> metres = {236, 237, 500, 1076, 1075, 800};
    const auto f = THeightFile::Open({Write("metres.png", Png16(3, 2, metres))});
    ExpectValues(AllValues(*f), AsDoubles(metres));
    // The relief spans 840 m, so reaching past -32000 and 32000 takes a step of at most 840 /
    // 64000, about 0.013 m. As neighbouring metres must also come back to within 1e-6, a metre has
    // to be a whole number of samples, here 77 or 78.
    const std::vector<int16_t> s = AllSamples(*f);
    EXPECT_LE(*std::min_element(s.begin(), s.end()), -32000);
    EXPECT_GE(*std::max_element(s.begin(), s.end()), 32000);
}

TEST_F(HeightFileTest, RawInEitherByteOrder)
{
    for (const bool big : {false, true}) {
        const std::string path = Write(big ? "be.raw" : "le.raw", Raw16(kUnsigned, big));
        // A raw file has no header, so the width, height and byte order have to come with the
        // request.
        const auto f = THeightFile::Open({path, 6, 2, big});
        EXPECT_EQ(f->Format(), THeightFileFormat::Raw);
        EXPECT_EQ(AllSamples(*f), Shifted(kUnsigned)) << (big ? "big" : "little") << "-endian";
        ExpectValues(AllValues(*f), AsDoubles(kUnsigned)); // nothing shifted
        // A piece of a row from the middle.
        int16_t piece[3];
        // Row 1, from column 2, three samples: with six to a row these are elements 8 to 10 of the
        // list. The first is 65535, read as 32767, and the last 22136, read as -10632.
        f->ReadRow(1, 2, 3, piece);
        EXPECT_EQ(piece[0], int16_t(int(kUnsigned[8]) - 32768));
        EXPECT_EQ(piece[2], int16_t(int(kUnsigned[10]) - 32768));
    }
}

TEST_F(HeightFileTest, HgtIsSignedBigEndianMetresWithNoData)
{
    // Nine samples make a 3 x 3 tile, the side following from the file's length alone. -32768 is
    // the no-data mark, and 258 (0x0102) and 4660 (0x1234) would change if their bytes were
    // swapped.
    const std::vector<int16_t> metres = {-32768, -1, 0, 1, 8848, -420, 32767, 258, 4660};
    // The upper-case extension must be recognised as well.
    const std::string path = Write("N27E086.HGT", Hgt(metres));
    const auto f = THeightFile::Open({path});
    EXPECT_EQ(f->Format(), THeightFileFormat::Hgt);
    EXPECT_EQ(f->Width(), 3);
    EXPECT_TRUE(f->HasNoData());
    EXPECT_EQ(AllSamples(*f), metres);
    int16_t lo = 0, hi = 0;
    // Over all three rows the lowest sample is the mark -32768, so the range is right only if the
    // mark is skipped.
    f->SampleRange(0, 3, lo, hi);
    EXPECT_EQ(lo, -420) << "no-data is not a height";
    EXPECT_EQ(hi, 32767);
}

TEST_F(HeightFileTest, HgtSidesAndSpacing)
{
    // A tile is square with two bytes a sample: 1201 * 1201 * 2 = 2884802. Two bytes fewer leave
    // 1442400 samples, which is no square, an odd length cannot be whole samples, and a single
    // sample does not count as a tile.
    EXPECT_EQ(HgtSideForBytes(2884802), 1201);
    EXPECT_EQ(HgtSideForBytes(25934402), 3601);
    EXPECT_EQ(HgtSideForBytes(2884800), 0);
    EXPECT_EQ(HgtSideForBytes(2884803), 0);
    EXPECT_EQ(HgtSideForBytes(2), 0);
    const std::vector<uint8_t> bytes(2884802, 0);
    THeightFileRequest request;
    request.Path = Write("t.hgt", bytes);
    EXPECT_DOUBLE_EQ(THeightFile::Open(request)->HgtSampleMetres(), 90.0);
    EXPECT_DOUBLE_EQ(HgtSampleMetres(3601), 30.0);
}

// A tile's name says where it lies: its south-west corner, row 0 on the
// northern edge one degree up; any other name says nothing.
TEST_F(HeightFileTest, HgtTilesLieWhereTheirNamesSay)
{
    // Southern and western corners are negative. N90 and E180 are refused because a tile reaches
    // one degree north and east of its corner, which would pass the pole or the 180th meridian.
    // Folders before the name and lower-case letters are accepted, but an extra letter before the
    // N is not.
    const struct {
        const char* name;
        bool known;
        int south, west;
    } names[] = {
        {"N46E007.hgt", true, 46, 7},      {"maps/s12w077.HGT", true, -12, -77},
        {"S90W180.hgt", true, -90, -180},  {"N00E000.hgt", true, 0, 0},
        {"N90E000.hgt", false, 0, 0},      {"N10E180.hgt", false, 0, 0},
        {"XN46E007.hgt", false, 0, 0},     {"E007N46.hgt", false, 0, 0},
        {"N4aE007.hgt", false, 0, 0},      {"tile.hgt", false, 0, 0},
    };
    for (const auto& n : names) {
        // 99 is no corner in the table, so a call that reports success without setting the outputs
        // is noticed.
        int south = 99, west = 99;
        EXPECT_EQ(HgtCornerOfName(n.name, south, west), n.known) << n.name;
        if (n.known) {
            EXPECT_EQ(south, n.south) << n.name;
            EXPECT_EQ(west, n.west) << n.name;
        }
    }
    // A 3 x 3 tile: grid points half a degree apart.
    const auto f = THeightFile::Open({Write("S12W077.hgt", Hgt(std::vector<int16_t>(9, 100)))});
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(f->SampleToLatLon(0, 0, latitude, longitude));
    EXPECT_DOUBLE_EQ(latitude, -11.0);
    EXPECT_DOUBLE_EQ(longitude, -77.0);
    // The column comes first and fractions are allowed: latitude -11 - 1.5 * 0.5 = -11.75,
    // longitude -77 + 2 * 0.5 = -76.
    ASSERT_TRUE(f->SampleToLatLon(2, 1.5, latitude, longitude));
    EXPECT_DOUBLE_EQ(latitude, -11.75);
    EXPECT_DOUBLE_EQ(longitude, -76.0);
    EXPECT_FALSE(THeightFile::Open({Write("plain.hgt", Hgt(std::vector<int16_t>(9, 100)))})
                     ->SampleToLatLon(0, 0, latitude, longitude));
}

TEST_F(HeightFileTest, BmpGreyLevels)
{
    TBitmap grey(2, 1, TPixelFormat::pf8bit);
    grey.SetPalette(GreyPalette());
    grey.ScanLine(0)[0] = 0;
    grey.ScanLine(0)[1] = 200;
    const std::string path = Write("map.bmp", EncodeBmp(grey));
    const auto f = THeightFile::Open({path});
    EXPECT_EQ(f->Format(), THeightFileFormat::Bmp);
    // Grey levels widen by 257 as in an 8-bit PNG, so 200 comes out as 51400.
    ExpectValues(AllValues(*f), {0, 200 * 257});
}

struct TBadCase {
    const char* name;
    std::vector<uint8_t> bytes; // empty name: no file at all
    int rawWidth, rawHeight;
    const char* expected;       // part of the message after "PATH: "
};

TEST_F(HeightFileTest, BadFilesFailWithOneLineNamingTheFileAndTheFault)
{
    std::vector<uint8_t> rgb(2 * 2 * 3, 100);
    std::vector<uint8_t> png = Png16(8, 8, std::vector<uint16_t>(64, 1000));
    std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2));
    // A grey PNG header claiming 100000 x 1 samples.
    std::vector<uint8_t> widePng = png;
    // In a PNG the width is the big-endian number at bytes 16 to 19, after the 8-byte signature
    // and the length and type of the first chunk. 0x000186A0 is 100000. The header's checksum is
    // left as it was, so the case asks only for the word PNG in the message and not for a certain
    // fault.
    widePng[16] = 0x00, widePng[17] = 0x01, widePng[18] = 0x86, widePng[19] = 0xA0;
    std::vector<uint8_t> zeroPng = png;
    zeroPng[16] = zeroPng[17] = zeroPng[18] = zeroPng[19] = 0;
    // The raw cases rely on the order of the checks: big.raw and none.raw must be refused for
    // their size, not for a length that does not match it. The raw size matters to .raw files
    // only, so the others pass 0.
    const TBadCase cases[] = {
        {"", {}, 0, 0, "cannot open"},
        {"empty.png", {}, 0, 0, "empty file"},
        {"notes.txt", {'h', 'e', 'l', 'l', 'o'}, 0, 0, "unknown height map format"},
        {"short.hgt", std::vector<uint8_t>(2884802 - 2, 0), 0, 0, "truncated or not an SRTM tile"},
        {"odd.hgt", std::vector<uint8_t>(33, 0), 0, 0, "truncated or not an SRTM tile"},
        {"colour.png", EncodePng(2, 2, PNG_FORMAT_RGB, rgb.data()), 0, 0, "PNG is not greyscale (RGB colour)"},
        {"cut.png", truncatedPng, 0, 0, "PNG"},
        {"wide.png", widePng, 0, 0, "PNG"},
        {"zero.png", zeroPng, 0, 0, "PNG"},
        {"map.raw", std::vector<uint8_t>(199, 0), 10, 10, "raw size 10 x 10 needs 200 bytes of 16-bit samples, the file has 199 bytes"},
        {"big.raw", std::vector<uint8_t>(8, 0), 65537, 1, "out of range"},
        {"none.raw", std::vector<uint8_t>(8, 0), 0, 4, "out of range"},
    };
    for (const TBadCase& c : cases) {
        // The empty name stands for a path that is never written, which gives the "cannot open"
        // case.
        const std::string path = c.name[0] ? Write(c.name, c.bytes) : (folder_ / "missing.png").string();
        if (c.name[0] && c.bytes.empty())
            WriteFile(path, {});
        try {
            THeightFile::Open({path, c.rawWidth, c.rawHeight, false});
            ADD_FAILURE() << path << " opened";
        } catch (const Exception& e) {
            const std::string message = e.what();
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the message begins with the path.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// The PNG header of `png` made to declare width x height (its CRC is
// mended, so that only the size is wrong).
std::vector<uint8_t> DeclaringSize(std::vector<uint8_t> png, uint32_t width, uint32_t height)
{
    // Width goes to bytes 16 to 19 and height to 20 to 23, highest byte first: 30000 is stored as
    // 00 00 75 30. The vector was passed by value, so the caller's PNG can be used again.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    uint32_t crc = 0xFFFFFFFFu; // over the chunk type and data: bytes 12 .. 28
    for (int i = 12; i < 29; ++i) {
        crc ^= png[std::size_t(i)];
        // One round for each bit, lowest first, as the reflected CRC-32 used by PNG requires.
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    // The checksum follows the 13 data bytes, also highest byte first. The chunk's length field
    // before byte 12 is not part of it.
    for (int i = 0; i < 4; ++i)
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

TEST_F(HeightFileTest, FilesCutShortWhileReadLoseSamplesNotTheProgram)
{
    // 64 x 64 samples of 1000 (raw: v - 32768; .hgt: signed metres).
    const int side = 64;
    const std::vector<uint16_t> values(side * side, 1000);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int rawSide;
        int16_t sample;
    } cases[] = {
        {"cut.raw", Raw16(values, false), side, int16_t(1000 - 32768)},
        {"cut.hgt", Hgt(std::vector<int16_t>(side * side, 1000)), 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        // Opened while the file is still whole, so the 64 x 64 size is settled before the cuts.
        const auto file = THeightFile::Open({path, c.rawSide, c.rawSide, false});
        // Cut to half a row past the middle, then to nothing, then removed:
        // the rows still there read as before, the rest as no data, and
        // one line says which file changed, once.
        ::testing::internal::CaptureStderr();
        // 4160 of the 8192 bytes stay, which is 32 full rows and half of row 32, so one row has to
        // be split between real samples and no data.
        ASSERT_EQ(::truncate(path.c_str(), off_t(side * side + side)), 0);
        std::vector<int16_t> all = AllSamples(*file);
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        const std::vector<int16_t> none = AllSamples(*file);
        fs::remove(path);
        int16_t lowest = 0, highest = 0;
        // The range itself is not compared: the call only has to return once the file is gone,
        // without a second message.
        file->SampleRange(0, side, lowest, highest);
        const std::string err = ::testing::internal::GetCapturedStderr();

        // Bytes to samples: 4160 / 2 = 2080 kept, and the other 2016 must be no data.
        const std::size_t kept = std::size_t(side * side + side) / 2;
        EXPECT_EQ(std::count(all.begin(), all.begin() + std::ptrdiff_t(kept), c.sample), std::ptrdiff_t(kept));
        EXPECT_EQ(std::count(all.begin() + std::ptrdiff_t(kept), all.end(), THeightFile::cNoData),
                  std::ptrdiff_t(all.size() - kept));
        EXPECT_EQ(std::count(none.begin(), none.end(), THeightFile::cNoData), std::ptrdiff_t(none.size()));
        EXPECT_NE(err.find(path + ": the file changed while it was read"), std::string::npos) << err;
        // Three rounds of reading meet the changed file, yet exactly one line may be written.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(HeightFileTest, PicturesDeclaringMoreThanTheLimitAreRefusedBeforeDecoding)
{
    // A tiny grey PNG whose header declares 30000 x 30000 samples: 1.8 GB
    // once decoded. Refused by its size before anything is allocated.
    const std::vector<uint8_t> png = Png16(8, 8, std::vector<uint16_t>(64, 1000));
    const std::string bomb = Write("bomb.png", DeclaringSize(png, 30000, 30000));
    // A BMP header declaring 20000 x 20000 8-bit pixels.
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0,
                                0x20, 0x4E, 0, 0, 0x20, 0x4E, 0, 0, 1, 0, 8, 0};
    // 54 bytes of headers, a palette of 256 entries of 4 bytes and just 64 bytes of pixels,
    // against the 400 million that the header declares.
    bmp.resize(54 + 1024 + 64, 0);
    const std::string bigBmp = Write("big.bmp", bmp);
    // Just within the limit's side: decoded (here it fails later, as the data is short).
    const std::string within = Write("within.png", DeclaringSize(png, 16384, 16384));
    for (const std::string& path : {bomb, bigBmp}) {
        try {
            THeightFile::Open({path, 0, 0, false});
            ADD_FAILURE() << path << " opened";
        } catch (const Exception& e) {
            const std::string size = path == bomb ? "30000 x 30000" : "20000 x 20000";
            EXPECT_EQ(std::string(e.what()), path + ": picture of " + size +
                                                 " pixels is larger than the limit of 268435456 pixels (16384 x 16384)");
        }
    }
    try {
        THeightFile::Open({within, 0, 0, false});
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        // 16384 x 16384 is exactly 268435456 pixels, so the limit itself must still pass. Some
        // other exception is expected.
        EXPECT_EQ(std::string(e.what()).find("larger than the limit"), std::string::npos) << e.what();
    }
}

TEST(PngPictureTest, ColourPngDecodesToBgr)
{
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    const std::vector<uint8_t> png = EncodePng(2, 2, PNG_FORMAT_RGB, rgb.data());
    const TBitmap b = DecodePngPicture(png.data(), png.size());
    ASSERT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelColor(0, 0), (TPaletteEntry{255, 0, 0, 0}));
    // Three different components show a swap of red and blue, which a grey pixel would hide.
    EXPECT_EQ(b.PixelColor(1, 1), (TPaletteEntry{10, 20, 30, 0}));
    EXPECT_THROW(DecodePngPicture(rgb.data(), rgb.size()), Exception);
}

TEST_F(HeightFileTest, PictureFilesAreReadInPlaceOfAMappingAndWithinTheirLimit)
{
    const std::vector<uint8_t> rgb(2 * 2 * 3, 100);
    const std::vector<uint8_t> png = EncodePng(2, 2, PNG_FORMAT_RGB, rgb.data());
    EXPECT_EQ(LoadPictureFile(Write("small.png", png)).Width(), 2);
    // A 16384 x 16384 colour texture declared in a tiny file: 805 MB as
    // pixels, and several times that on its way to the screen.
    const std::string big = Write("big.png", DeclaringSize(png, 16384, 16384));
    const std::string fifo = (folder_ / "f.png").string();
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so it has to
    // be recognised without blocking the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The tab must appear in the message as a backslash and a t, so that a file name cannot break
    // up the line.
    const std::string odd = Write("odd\tname.png", {'x'});
    // The limit here is 4096 * 4096, a sixteenth of the one for height maps, so a size that passes
    // there is refused here.
    const struct {
        std::string path, message;
    } cases[] = {
        {big, big + ": picture of 16384 x 16384 pixels is larger than the limit of 16777216 pixels (4096 x 4096)"},
        {fifo, fifo + ": not a regular file (a FIFO)"},
        {odd, (folder_ / "odd\\tname.png").string() + ": unknown picture format (expected PNG, BMP or JPEG)"},
    };
    for (const auto& c : cases) {
        try {
            LoadPictureFile(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
