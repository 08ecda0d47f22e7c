// TMappedFile: mmap of a whole file, read-only, with paging advice.
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

namespace platform {

TMappedFile::TMappedFile(const std::string& path)
    : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception(path + ": cannot open (" + std::strerror(errno) + ")");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(path + ": not a regular file");
    }
    if (st.st_size == 0) {
        ::close(fd);
        throw Exception(path + ": empty file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapError = errno;
    ::close(fd); // the mapping keeps the file
    if (p == MAP_FAILED)
        throw Exception(path + ": cannot map the file: " + std::strerror(mapError));
    data_ = static_cast<const uint8_t*>(p);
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
