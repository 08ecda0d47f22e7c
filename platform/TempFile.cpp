// The temporary folder and whole-file replacement through a new file and a
// rename, so that nothing already at the path (a symbolic link, another
// user's file) is ever opened for writing.
#include "platform/TempFile.h"

#include "platform/Exception.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsFolder(const char* path)
{
    struct stat st {};
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string TempFolder()
{
    std::string folder;
    if (const char* env = std::getenv("TMPDIR"); IsFolder(env))
        folder = env;
    else if (IsFolder("/tmp"))
        folder = "/tmp";
    else
        return std::string();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes)
{
    const auto fail = [&path]() { throw Exception("Cannot create file " + path); };
    if (path.empty() || path.back() == '/')
        fail();

    // mkstemp creates the new file with O_CREAT | O_EXCL and mode 0600 in
    // the same folder, so the rename below stays within one file system.
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the terminating zero
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        fail();

    bool ok = ::fchmod(fd, 0644) == 0;
    const uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, p, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = (::close(fd) == 0) && ok;
    // rename replaces whatever is at `path` (a link is replaced, not
    // followed) in one step: readers see the old file or the new one.
    ok = ok && ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        fail();
    }
}

} // namespace platform
