// TReadableFile: a file of the user's opened for reading, and only if it is
// a regular file. The open never blocks: it is made with O_NONBLOCK (a FIFO
// without a writer would otherwise wait for one for ever, a tape or a
// terminal for its device), the kind is checked on the open descriptor, and
// only then is the descriptor made blocking again for ordinary reads.
// FIFOs, sockets, devices and folders are refused with one line.
//
// Reads go through pread, never through a memory map: a file that shrinks
// while it is read (truncated, rewritten by another program) gives short
// reads the caller turns into "no data", where a mapping would kill the
// process with SIGBUS on the first page past the new end.
//
// Every error is platform::Exception "NAME: what is wrong", NAME being the
// path with its control characters escaped (FileName.h). Libraries that
// open files themselves (GDAL) call CheckReadableFile first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class TReadableFile {
public:
    // Opens `path`; throws when it cannot be opened or is not a regular file.
    explicit TReadableFile(const std::string& path);
    ~TReadableFile();
    TReadableFile(const TReadableFile&) = delete;
    TReadableFile& operator=(const TReadableFile&) = delete;

    const std::string& Path() const { return path_; }
    // The path as messages show it (control characters escaped).
    const std::string& Name() const { return name_; }
    // Size when opened, bytes.
    std::uint64_t Size() const { return size_; }
    // Size now, bytes (another program may have changed the file).
    std::uint64_t CurrentSize() const;
    int Descriptor() const { return fd_; }

    // Reads up to `length` bytes at `offset` into `out`; returns how many
    // were read. Fewer than asked means the file ends earlier now (or a read
    // error): the caller treats the rest as missing. Safe from several
    // threads at once.
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t length) const;
    // The whole file as it is now, at most `limit` bytes: a longer file is
    // refused ("NAME: file of N bytes is larger than the limit of M
    // bytes"); one that shrank gives what is left, one that grew the size
    // it had when opened.
    std::vector<std::uint8_t> ReadAll(std::uint64_t limit) const;
    // Tells the system the file is read from front to back (read-ahead).
    void AdviseSequential() const;

private:
    std::string path_, name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Checks that `path` names a regular file this process can open for
// reading, without blocking; throws as TReadableFile does otherwise.
void CheckReadableFile(const std::string& path);

// The whole of a regular file, at most `limit` bytes: a longer file is
// refused ("NAME: file of N bytes is larger than the limit of M bytes"), an
// empty one too ("NAME: empty file"). A file that shrinks while it is read
// gives what was there; one that grows gives the size it had when opened.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::uint64_t limit);

} // namespace platform
