// Creating output files: new ones only unless replacing is asked for, never
// through a symbolic link (the file it points at stays as it was), never
// blocking on a FIFO, and only a regular file replaced.
#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Reads the file's bytes unchanged. A file that cannot be opened gives an empty string, so a
// missing output fails the comparison with "new".
std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OutputFileTest, NewFilesOnlyUnlessReplacingAndNeverThroughALink)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder = fs::path(::testing::TempDir()) / ("output_file_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string at = folder.string() + "/";
    std::ofstream(folder / "target") << "precious";
    std::ofstream(folder / "old") << "old film";
    fs::create_symlink(folder / "target", folder / "link");
    // Opening this link with plain O_CREAT would make "nowhere"; the check after the loop shows
    // that nobody did.
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    // No process reads this FIFO, so a blocking open for writing would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "dir");

    // The order matters, as the cases share one folder: "old" must be refused while it still holds
    // its first contents, then replaced. The links are refused even with replace set.
    const struct {
        const char* name;
        bool replace;
        std::string says; // "" : made, and written
    } cases[] = {
        {"new", false, ""},
        {"old", false, at + "old: exists already (--overwrite replaces it)"},
        {"old", true, ""},
        {"link", false, at + "link: is a symbolic link (an output is never written through one)"},
        {"link", true, at + "link: is a symbolic link (an output is never written through one)"},
        {"dangling", true, at + "dangling: is a symbolic link (an output is never written through one)"},
        {"fifo", true, at + "fifo: exists and is not a regular file"},
        {"dir", true, at + "dir: exists and is not a regular file"},
        {"missing/film", false, "cannot create " + at + "missing/film: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.replace ? " replaced" : ""));
        std::string says;
        try {
            const int fd = CreateOutputFile(at + c.name, c.replace, "--overwrite replaces it");
            // Three bytes over the eight of "old film": had the old contents been kept, the file
            // would read "new film".
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
        } catch (const Exception& e) {
            says = e.what();
        }
        // Without an exception `says` stays empty, so this one comparison covers both success and
        // the exact error text.
        EXPECT_EQ(says, c.says);
        if (c.says.empty()) {
            EXPECT_EQ(Contents(folder / c.name), "new");
        }
    }
    EXPECT_EQ(Contents(folder / "target"), "precious");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    fs::remove_all(folder);
}

} // namespace
