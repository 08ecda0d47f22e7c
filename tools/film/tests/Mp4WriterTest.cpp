// The MP4 writer's failures to open: one line naming the film, no file
// left, and (this test is linked with the leak checker where the compiler
// has one) nothing of FFmpeg's left allocated when the file cannot be made
// after every FFmpeg object is (a missing folder, an existing film not to
// be replaced). An encoder that does not open is left out: libx264 itself
// keeps a little of a failed opening.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Exception.h"
#include "tools/film/FilmWriter.h"

namespace {

namespace fs = std::filesystem;

TEST(Mp4WriterTest, AFilmThatCannotOpenIsOneLineAndLeavesNothing)
{
    const fs::path folder = fs::temp_directory_path() / ("tf-mp4-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "old.mp4") << "an old film";
    const struct {
        const char* name;
        fs::path film;
        std::string says;
    } cases[] = {
        {"missing folder", folder / "no" / "film.mp4", "cannot create " + (folder / "no" / "film.mp4").string()},
        {"existing film", folder / "old.mp4", (folder / "old.mp4").string() + ": exists already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        try {
            film::OpenMp4(c.film, 64, 64, 30, false);
        } catch (const platform::Exception& e) {
            said = e.what();
        }
        EXPECT_TRUE(said.starts_with(c.says)) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 0) << said;
    }
    EXPECT_FALSE(fs::exists(folder / "no"));
    std::ifstream old(folder / "old.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an old film");
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
