// TMappedFile: a whole file mapped read-only into memory. The pages are read
// from the file on first touch and can be handed back to the system
// (ReleasePages) once a pass over them is done, so a file far larger than
// the memory the program may keep resident can be read a piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TMappedFile {
public:
    // Maps `path`. Throws platform::Exception "NAME: what is wrong" (NAME:
    // the path, escaped) when the file cannot be opened, is not a regular
    // file (checked without blocking, see ReadableFile.h), or is empty.
    explicit TMappedFile(const std::string& path);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    const uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; } // bytes
    const std::string& Path() const { return path_; }

    // Tells the system the pages are read from front to back (read-ahead).
    void AdviseSequential() const;
    // Drops the pages of [offset, offset + length) from this process's
    // resident memory; they are read again (from the page cache) when next
    // touched.
    void ReleasePages(std::size_t offset, std::size_t length) const;

private:
    std::string path_;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace platform
