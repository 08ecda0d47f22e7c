// Recording a flight into a path file.
#include "navigation/PathRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "navigation/CameraPath.h"
#include "platform/Exception.h"

namespace navigation {

namespace {
// Names tried before giving up: far more recordings than one second allows.
constexpr int cMaxCopies = 1000;

// Cuts `path` back to just after its last line end: a row that reached the
// disk only in part goes. The header was flushed whole when recording
// began, so a line end is always found within a row's length of the end.
bool CutToLastWholeRow(const std::filesystem::path& path)
{
    // Opened for reading and writing because pread and ftruncate share the descriptor; O_NOFOLLOW
    // makes the open fail on a symbolic link, so a link's target is not cut.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool cut = false;
    if (::fstat(fd, &st) == 0) {
        char tail[4096];
        const off_t length = std::min<off_t>(st.st_size, off_t(sizeof tail));
        const off_t start = st.st_size - length;
        if (::pread(fd, tail, std::size_t(length), start) == ssize_t(length)) {
            // Searches backwards and keeps the line end itself: of 5000 bytes the tail starts at
            // 904, so a last line end at tail[4000] leaves 904 + 4001 = 4905 bytes.
            for (off_t i = length; i > 0 && !cut; --i)
                if (tail[i - 1] == '\n')
                    cut = ::ftruncate(fd, start + i) == 0;
        }
    }
    ::close(fd);
    return cut;
}
} // namespace

std::string PathFileName(const std::tm& when, int copy)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &when);
    std::string name = std::string("terrain-fly-path-") + stamp;
    if (copy > 1)
        name += "-" + std::to_string(copy);
    return name + ".csv";
}

// Closes without reporting: a failed last write is neither thrown nor cut back here, so only Stop
// tells the caller of it.
TPathRecorder::~TPathRecorder()
{
    if (file_)
        std::fclose(file_);
}

const std::filesystem::path& TPathRecorder::Start(const std::filesystem::path& folder, const std::tm& when)
{
    // Stop may throw about the earlier recording; no new file is made then, but file_ is already
    // null, so Start can be called again.
    if (file_)
        Stop();
    for (int copy = 1; copy <= cMaxCopies; ++copy) {
        const std::filesystem::path path = folder / PathFileName(when, copy);
        // "x": create a new file only (fails with EEXIST when the name is taken).
        std::FILE* file = std::fopen(path.c_str(), "wx");
        if (!file) {
            if (errno == EEXIST)
                continue;
            throw platform::Exception("cannot create " + path.string() + ": " + std::strerror(errno));
        }
        // Flushing now makes a full disk show up here, while the file can still be removed,
        // instead of some rows later.
        if (std::fprintf(file, "%s\n", cRecordedPathHeader) < 0 || std::fflush(file) != 0) {
            // Saved first, since fclose and remove may change errno.
            const int error = errno;
            std::fclose(file);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(error));
        }
        file_ = file;
        path_ = path;
        time_ = 0;
        first_ = true;
        error_ = 0;
        rows_ = 0;
        full_ = false;
        return path_;
    }
    throw platform::Exception("cannot create a path file in " + folder.string() +
                              ": every name for this second is taken");
}

bool TPathRecorder::Record(double deltaTime, const TCameraPose& pose)
{
    if (!file_)
        return false;
    if (error_ != 0 || full_)
        return false;
    // A zero, negative or non-finite delta repeats the last time, so times never go back: deltas
    // 0.7, 0.016, 0.033 give rows at 0, 0.016, 0.049.
    const double time = !first_ && deltaTime > 0 && std::isfinite(deltaTime) ? time_ + deltaTime : time_;
    // Tested before time_ changes; a row at exactly cMaxPathSeconds is still written. Once full_
    // is set, later rows are refused even with a delta of 0.
    if (rows_ == cMaxPathRows || time > cMaxPathSeconds) {
        full_ = true;
        return false;
    }
    time_ = time;
    first_ = false;
    ++rows_;
    char text[cPoseTextSize];
    const std::size_t length = FormatPose(pose, text, sizeof text);
    // Success may only mean that the row reached the stream's buffer; a disk error can surface
    // rows later or in Stop.
    if (std::fprintf(file_, "%.6f,%.*s\n", time_, static_cast<int>(length), text) < 0 || std::ferror(file_)) {
        // error_ must not stay 0 here, as 0 means no failure.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

std::filesystem::path TPathRecorder::Stop()
{
    std::filesystem::path path = path_;
    if (!file_)
        return path;
    // Asked before fclose, after which the stream may not be used; fclose itself can fail too, as
    // it writes out the buffered rows.
    const bool failed = error_ != 0 || std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    const int error = error_ != 0 ? error_ : errno;
    // Cleared before anything throws, so the destructor cannot close the stream twice.
    file_ = nullptr;
    if (failed || !closed) {
        const bool cut = CutToLastWholeRow(path);
        throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(error) +
                                  (cut ? "; the recording is kept up to its last whole row"
                                       : "; its last row may be cut off"));
    }
    if (full_)
        throw platform::Exception(path.string() + ": the recording stopped at the most a path file holds (" +
                                  std::to_string(cMaxPathRows) + " rows, " + std::to_string(int(cMaxPathSeconds)) +
                                  " s); every row is kept");
    return path;
}

} // namespace navigation
