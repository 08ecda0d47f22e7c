// Opening files of the user's: only regular files, never blocking (a FIFO
// without a writer answers at once), names escaped in every message, reads
// that survive a file shrinking under them, and the whole-file read's limit.
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/ReadableFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Opens real files, and things that are not files, in a folder of the test process's own, and
// compares complete error messages. Refusal turns a thrown Exception into its text, so one
// comparison checks both that the call failed and what it said. Write fills files with a known
// byte pattern, which lets reads at an offset be checked after the file has been cut short.
class ReadableFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart; whatever an earlier
        // run left under the same name is removed first.
        folder_ = fs::path(::testing::TempDir()) / ("readable_file_test_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Write(const std::string& name, std::size_t bytes)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream out(path, std::ios::binary);
        // Byte i holds i modulo 256, so the value expected at an offset follows from the offset.
        for (std::size_t i = 0; i < bytes; ++i)
            out.put(static_cast<char>(i));
        return path;
    }

    // The message of what `open` throws, or "opened".
    template <typename Open>
    static std::string Refusal(Open open)
    {
        try {
            open();
            return "opened";
        } catch (const Exception& e) {
            // Other exception types are not caught here and fail the test.
            return e.what();
        }
    }

    fs::path folder_;
};

TEST(FileNameTest, ControlCharactersAreEscapedAndTheRestKept)
{
    EXPECT_EQ(EscapedFileName("plain/map.png"), "plain/map.png");
    EXPECT_EQ(EscapedFileName("two\nlines.png"), "two\\nlines.png");
    EXPECT_EQ(EscapedFileName("a\tb\rc"), "a\\tb\\rc");
    // The escape byte and 0x7F become two lower-case hex digits, while the printable "[31m" after
    // the first stays as it is.
    EXPECT_EQ(EscapedFileName("\x1b[31mred\x7f"), "\\x1b[31mred\\x7f");
    // C3 B6 is a single character in UTF-8; escaping bytes above 0x7F would garble such names.
    EXPECT_EQ(EscapedFileName("h\xc3\xb6he.png"), "h\xc3\xb6he.png") << "UTF-8 is kept";
}

TEST_F(ReadableFileTest, OnlyRegularFilesOpenAndNothingBlocks)
{
    const std::string fifo = (folder_ / "f.png").string();
    // Nobody opens the FIFO for writing, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (folder_ / "s.png").string();
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the closing zero, which comes from the zeroed address because
    // copy() adds none.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The last case has a line break in its name, which the message must show as a backslash and
    // an n.
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {fifo, fifo + ": not a regular file (a FIFO)"},
        {"/dev/zero", "/dev/zero: not a regular file (a device)"},
        {folder_.string(), folder_.string() + ": not a regular file (a folder)"},
        {(folder_ / "missing\n.png").string(),
         (folder_ / "missing\\n.png").string() + ": cannot open (No such file or directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // All three ways in must refuse with the same words; the 1 MiB limit plays no part in
        // these refusals.
        EXPECT_EQ(Refusal([&] { TReadableFile f(c.path); }), c.says);
        EXPECT_EQ(Refusal([&] { CheckReadableFile(c.path); }), c.says);
        EXPECT_EQ(Refusal([&] { ReadWholeFile(c.path, 1 << 20); }), c.says);
    }
    EXPECT_EQ(Refusal([&] { TReadableFile f(socketPath); }), socketPath + ": not a regular file (a socket)");
    ::close(s);
}

TEST_F(ReadableFileTest, ReadsOfAFileThatShrinksComeBackShort)
{
    const std::string path = Write("shrinks.raw", 100000);
    const TReadableFile file(path);
    EXPECT_EQ(file.Size(), 100000u);
    std::vector<unsigned char> buffer(1000);
    EXPECT_EQ(file.ReadAt(50000, buffer.data(), buffer.size()), 1000u);
    // 50000 = 195 * 256 + 80, so the first byte is 80.
    EXPECT_EQ(buffer[0], static_cast<unsigned char>(50000 % 256));

    // Cut by path while the file is still open, as another program might do.
    ASSERT_EQ(::truncate(path.c_str(), 50500), 0);
    EXPECT_EQ(file.CurrentSize(), 50500u);
    // Only 50500 - 50000 = 500 bytes remain past the offset; the count tells the caller how much
    // of the buffer is filled.
    EXPECT_EQ(file.ReadAt(50000, buffer.data(), buffer.size()), 500u);
    // An offset past the end gives a count of 0 and no exception.
    EXPECT_EQ(file.ReadAt(90000, buffer.data(), buffer.size()), 0u);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(file.ReadAt(0, buffer.data(), buffer.size()), 0u);
}

TEST_F(ReadableFileTest, WholeFileReadsStopAtTheirLimit)
{
    const std::string path = Write("ten.bin", 10);
    // The limit is inclusive: 10 bytes pass a limit of 10 and fail a limit of 9.
    EXPECT_EQ(ReadWholeFile(path, 10).size(), 10u);
    EXPECT_EQ(Refusal([&] { ReadWholeFile(path, 9); }),
              path + ": file of 10 bytes is larger than the limit of 9 bytes");
    // Zero bytes are within the limit, yet an empty file is refused with a message of its own.
    const std::string empty = Write("empty.bin", 0);
    EXPECT_EQ(Refusal([&] { ReadWholeFile(empty, 9); }), empty + ": empty file");
}

} // namespace
