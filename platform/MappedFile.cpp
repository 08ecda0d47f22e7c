// TMappedFile: mmap of a whole file, read-only, with paging advice.
#include "platform/MappedFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/ReadableFile.h"

namespace platform {

TMappedFile::TMappedFile(const std::string& path)
    : path_(path)
{
    const TReadableFile file(path); // regular files only, opened without blocking
    if (file.Size() == 0)
        throw Exception(file.Name() + ": empty file");
    size_ = static_cast<std::size_t>(file.Size());
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.Descriptor(), 0);
    if (p == MAP_FAILED)
        throw Exception(file.Name() + ": cannot map the file: " + std::strerror(errno));
    data_ = static_cast<const uint8_t*>(p); // the mapping keeps the file once the descriptor closes
}

TMappedFile::~TMappedFile()
{
    ::munmap(const_cast<uint8_t*>(data_), size_);
}

void TMappedFile::AdviseSequential() const
{
    ::madvise(const_cast<uint8_t*>(data_), size_, MADV_SEQUENTIAL);
}

void TMappedFile::ReleasePages(std::size_t offset, std::size_t length) const
{
    if (offset >= size_)
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = offset / page * page;
    const std::size_t end = std::min(size_, offset + length);
    ::madvise(const_cast<uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
}

} // namespace platform
