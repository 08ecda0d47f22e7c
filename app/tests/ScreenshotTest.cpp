// Screenshot files without GL: the names from the time, never replacing a
// file, the picture written the right way up, and a folder that cannot take
// the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/Screenshot.h"
#include "tests/support/ReadPng.h"
#include "platform/Exception.h"
#include "formats/PngWriter.h"

namespace {

// Checks how a screenshot gets its name, how its pixels reach the disk and what happens when they
// cannot. One fixed moment feeds every call, so the expected file names can be spelled out in
// full. The fixture gives each test its own folder, named from the process id and the test's name,
// and removes it afterwards. Most tests go through SaveScreenshot and read the result back; the
// last one calls the PNG writer directly on a stream that refuses data.
std::tm Moment()
{
    std::tm t{};
    // tm_year counts from 1900, so this stores 126. Day, hour, minute and second are all single
    // digits, which makes missing zero padding show in the name.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11; // December
    t.tm_mday = 6;
    t.tm_hour = 4;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("tf-shot-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code does not throw when the removal fails, so cleaning up
        // cannot end the test run.
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

} // namespace

TEST(ScreenshotName, DateAndTimeWithZerosAndACopyNumber)
{
    EXPECT_EQ(app::ScreenshotFileName(Moment()), "terrain-fly-2026-12-06-04-05-09.png");
    // Copy number 1 means the first file and adds no suffix; the suffixes start at 2.
    EXPECT_EQ(app::ScreenshotFileName(Moment(), 1), "terrain-fly-2026-12-06-04-05-09.png");
    EXPECT_EQ(app::ScreenshotFileName(Moment(), 2), "terrain-fly-2026-12-06-04-05-09-2.png");
    EXPECT_EQ(app::ScreenshotFileName(Moment(), 13), "terrain-fly-2026-12-06-04-05-09-13.png");
}

TEST_F(ScreenshotTest, PixelsComeBackTopRowFirst)
{
    // 3 x 2 pixels, every one different, so that a flip or a shift shows.
    const std::vector<std::uint8_t> rgb{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::filesystem::path path = app::SaveScreenshot(dir_, Moment(), 3, 2, rgb);
    EXPECT_EQ(path, dir_ / "terrain-fly-2026-12-06-04-05-09.png");
    const testpng::Picture p = testpng::Read(path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    // The top row is 1 to 9 and the bottom row 10 to 18, so a picture written upside down would
    // begin with 10.
    EXPECT_EQ(p.rgb, rgb);
}

TEST_F(ScreenshotTest, AnExistingFileIsNeverReplaced)
{
    const std::vector<std::uint8_t> rgb(2 * 2 * 3, 200);
    {
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before the first save looks for a free name.
        std::ofstream(dir_ / "terrain-fly-2026-12-06-04-05-09.png") << "mine";
        std::ofstream(dir_ / "terrain-fly-2026-12-06-04-05-09-2.png") << "mine too";
    }
    // The plain name and number 2 are taken, so this save gets 3; the next one finds that file as
    // well and gets 4.
    EXPECT_EQ(app::SaveScreenshot(dir_, Moment(), 2, 2, rgb), dir_ / "terrain-fly-2026-12-06-04-05-09-3.png");
    EXPECT_EQ(app::SaveScreenshot(dir_, Moment(), 2, 2, rgb), dir_ / "terrain-fly-2026-12-06-04-05-09-4.png");
    // "mine" is 4 bytes and "mine too" is 8, so unchanged sizes show that neither file was written
    // over.
    EXPECT_EQ(std::filesystem::file_size(dir_ / "terrain-fly-2026-12-06-04-05-09.png"), 4u);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "terrain-fly-2026-12-06-04-05-09-2.png"), 8u);
    EXPECT_TRUE(testpng::Read(dir_ / "terrain-fly-2026-12-06-04-05-09-4.png").ok);
}

TEST_F(ScreenshotTest, AFolderThatCannotTakeTheFileSaysWhyAndLeavesNothing)
{
    const std::vector<std::uint8_t> rgb(2 * 2 * 3, 0);
    const std::filesystem::path missing = dir_ / "gone";
    try {
        app::SaveScreenshot(missing, Moment(), 2, 2, rgb);
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot create " + (missing / "terrain-fly-2026-12-06-04-05-09.png").string() +
                      ": No such file or directory");
    }
    // Saving must not create the missing folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(PngWriter, AFullDiskIsAnErrorNotASilentlyShortFile)
{
    // On Linux this device opens normally but fails each write as if the disk were full. Buffered
    // output may report that only when it is flushed.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    const std::vector<std::uint8_t> rgb(64 * 64 * 3, 7);
    EXPECT_THROW(formats::WritePng(full, "/dev/full", 64, 64, rgb), platform::Exception);
    std::fclose(full);
}
