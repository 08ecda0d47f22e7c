// TReadableFile: non-blocking open, regular-file check, pread.
#include "platform/ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/FileName.h"

namespace platform {

namespace {

// What a file that is not a regular one is, for the message.
const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a plain file";
}

} // namespace

TReadableFile::TReadableFile(const std::string& path)
    : path_(path), name_(EscapedFileName(path))
{
    // O_NONBLOCK: opening a FIFO or a device must not wait; O_NOCTTY: a
    // terminal named as a file does not become ours.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO): name what it is.
        struct stat st {};
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw Exception(name_ + ": not a regular file (" + KindOf(st.st_mode) + ")");
        throw Exception(name_ + ": cannot open (" + std::strerror(error) + ")");
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        throw Exception(name_ + ": cannot open (" + std::strerror(error) + ")");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Exception(name_ + ": not a regular file (" + KindOf(st.st_mode) + ")");
    }
    // A regular file: reads never wait on O_NONBLOCK anyway, but clear it.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(st.st_size);
}

TReadableFile::~TReadableFile()
{
    ::close(fd_);
}

std::uint64_t TReadableFile::CurrentSize() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t TReadableFile::ReadAt(std::uint64_t offset, void* out, std::size_t length) const
{
    auto* p = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, p + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // end of file, or an error: the rest is missing
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void TReadableFile::AdviseSequential() const
{
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void CheckReadableFile(const std::string& path)
{
    const TReadableFile file(path);
}

std::vector<std::uint8_t> TReadableFile::ReadAll(std::uint64_t limit) const
{
    if (size_ > limit)
        throw Exception(name_ + ": file of " + std::to_string(size_) + " bytes is larger than the limit of " +
                        std::to_string(limit) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
    AdviseSequential();
    bytes.resize(ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t limit)
{
    const TReadableFile file(path);
    std::vector<std::uint8_t> bytes = file.ReadAll(limit);
    if (bytes.empty())
        throw Exception(file.Name() + ": empty file");
    return bytes;
}

} // namespace platform
