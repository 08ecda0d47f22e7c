// Creating the user's output files: O_EXCL or O_TRUNC, always O_NOFOLLOW.
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"
#include "platform/FileName.h"

namespace platform {

int CreateOutputFile(const std::string& path, bool replace, const std::string& replaceHint)
{
    const std::string name = EscapedFileName(path);
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of
    // waiting for one. With O_EXCL a link at the name fails with EEXIST,
    // with O_NOFOLLOW alone with ELOOP: either way it is not followed.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (replace ? 0 : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        const bool exists = ::lstat(path.c_str(), &st) == 0;
        if (exists && S_ISLNK(st.st_mode))
            throw Exception(name + ": is a symbolic link (an output is never written through one)");
        if (error == EEXIST)
            throw Exception(name + ": exists already (" + replaceHint + ")");
        if (exists && !S_ISREG(st.st_mode))
            throw Exception(name + ": exists and is not a regular file");
        throw Exception("cannot create " + name + ": " + std::strerror(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(name + ": exists and is not a regular file");
    }
    // Only now, a regular file known: emptied (O_TRUNC on the open would
    // have applied before the check).
    if (replace && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        throw Exception("cannot empty " + name + ": " + std::strerror(error));
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace platform
