// The temporary folder and the safe whole-file replacement: a planted
// symbolic link is replaced, never written through, and failures name the
// path and leave no stray files.
#include "platform/Exception.h"
#include "platform/TempFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Exercises the choice of temporary folder and the replacement of whole files inside a scratch
// folder made anew for each test. Tests write through WriteFileSafely, read the result back with a
// plain stream and count the folder's entries, so a leftover temporary file shows as one entry too
// many. TMPDIR is shared by the whole process, so SetUp records it and TearDown puts it back, also
// after a failed assertion.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(::testing::TempDir()) / ("tempfile_test_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const char* old = std::getenv("TMPDIR");
        // Kept apart from the text, since an unset variable and one set to nothing are restored
        // differently.
        hadTmpDir_ = old != nullptr;
        // Copied, because a later setenv may invalidate the pointer getenv returned.
        oldTmpDir_ = old ? old : "";
    }
    void TearDown() override
    {
        if (hadTmpDir_)
            ::setenv("TMPDIR", oldTmpDir_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(folder_);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration. A file that can't be opened also yields an empty string.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement.
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // A view, not a copy: a string built for the call, as in Bytes("x"), lasts until the full
    // expression ends, so the span must not be stored.
    static std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
    std::size_t EntriesInFolder() const
    {
        // Counts direct entries without descending into subfolders.
        return std::size_t(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }
    std::string ErrorOf(const std::string& path)
    {
        try {
            WriteFileSafely(path, Bytes("x"));
        } catch (const Exception& e) {
            return e.what();
        }
        return "no error";
    }

    fs::path folder_;
    bool hadTmpDir_ = false;
    std::string oldTmpDir_;
};

} // namespace

TEST_F(TempFileTest, TempFolderComesFromTmpDirWithOneTrailingSeparator)
{
    ::setenv("TMPDIR", folder_.c_str(), 1);
    EXPECT_EQ(TempFolder(), folder_.string() + "/");
    ::setenv("TMPDIR", (folder_.string() + "/").c_str(), 1);
    // A separator that is already there is not doubled.
    EXPECT_EQ(TempFolder(), folder_.string() + "/");
    ::setenv("TMPDIR", (folder_ / "does-not-exist").c_str(), 1);
    // A TMPDIR naming no existing folder is treated like an unset one.
    EXPECT_EQ(TempFolder(), "/tmp/");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST_F(TempFileTest, WritesAndReplacesTheWholeFile)
{
    const fs::path path = folder_ / "arqs.txt";
    WriteFileSafely(path, Bytes("first, longer content"));
    EXPECT_EQ(Read(path), "first, longer content");
    // Shorter than the first text, 6 bytes against 21, so any remainder of the old content would
    // show.
    WriteFileSafely(path, Bytes("second"));
    EXPECT_EQ(Read(path), "second");
    // Empty content is valid and yields an empty file. Read alone can't tell that from a missing
    // file; the entry count below does.
    WriteFileSafely(path, {});
    EXPECT_EQ(Read(path), "");
    EXPECT_EQ(EntriesInFolder(), 1u) << "no temporary file left beside it";
}

TEST_F(TempFileTest, APlantedSymbolicLinkIsReplacedNotFollowed)
{
    const fs::path victim = folder_ / "victim";
    const fs::path path = folder_ / "arqs.txt";
    Write(victim, "precious");
    fs::create_symlink(victim, path);
    WriteFileSafely(path, Bytes("table"));
    EXPECT_EQ(Read(victim), "precious");
    // is_symlink examines the entry itself and not what it points to, so this proves the link is
    // gone.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(Read(path), "table");

    // A dangling link must not make the writer create its target.
    const fs::path dangling = folder_ / "dangling.txt";
    fs::create_symlink(folder_ / "created-through-link", dangling);
    WriteFileSafely(dangling, Bytes("table"));
    EXPECT_FALSE(fs::exists(folder_ / "created-through-link"));
    EXPECT_EQ(Read(dangling), "table");
}

TEST_F(TempFileTest, FailuresNameThePathAndLeaveNothingBehind)
{
    const std::string missingFolder = (folder_ / "no-such-folder" / "arqs.txt").string();
    EXPECT_EQ(ErrorOf(missingFolder), "Cannot create file " + missingFolder);

    const fs::path directory = folder_ / "arqs.txt";
    // A folder occupies the target name, so the write can't finish; the single entry counted
    // afterwards is this folder.
    fs::create_directory(directory);
    EXPECT_EQ(ErrorOf(directory.string()), "Cannot create file " + directory.string());
    EXPECT_EQ(EntriesInFolder(), 1u);

    // An empty path fails like the others, leaving nothing after the message's last space.
    EXPECT_EQ(ErrorOf(""), "Cannot create file ");

    if (::geteuid() != 0) { // root may write anywhere
        const fs::path locked = folder_ / "locked";
        fs::create_directory(locked);
        // Without write permission no entry can be created in the folder, neither the target nor a
        // temporary file.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string path = (locked / "arqs.txt").string();
        EXPECT_EQ(ErrorOf(path), "Cannot create file " + path);
        // Restored so that TearDown could delete anything left inside.
        fs::permissions(locked, fs::perms::owner_all);
    }
}
