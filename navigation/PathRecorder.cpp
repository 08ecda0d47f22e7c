// Recording a flight into a path file.
#include "navigation/PathRecorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "navigation/CameraPath.h"
#include "platform/Exception.h"

namespace navigation {

namespace {
// Names tried before giving up: far more recordings than one second allows.
constexpr int cMaxCopies = 1000;
} // namespace

// Copy 1 carries no number; copy 2 ends in "-2.csv".
std::string PathFileName(const std::tm& when, int copy)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &when);
    std::string name = std::string("terrain-fly-path-") + stamp;
    if (copy > 1)
        name += "-" + std::to_string(copy);
    return name + ".csv";
}

TPathRecorder::~TPathRecorder()
{
    if (file_)
        std::fclose(file_);
}

// A running recording is finished first, and an exception from its Stop leaves before a new file
// is created. The returned reference is to path_, so the next successful Start changes what it
// shows.
const std::filesystem::path& TPathRecorder::Start(const std::filesystem::path& folder, const std::tm& when)
{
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
        // Flushing the header now makes an unwritable disk fail here rather than during the
        // flight.
        if (std::fprintf(file, "%s\n", cRecordedPathHeader) < 0 || std::fflush(file) != 0) {
            // Saved first, since fclose and remove may overwrite errno.
            const int error = errno;
            std::fclose(file);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(error));
        }
        // Members change only once the header is written; a throw above leaves no recording open.
        file_ = file;
        path_ = path;
        time_ = 0;
        first_ = true;
        return path_;
    }
    throw platform::Exception("cannot create a path file in " + folder.string() +
                              ": every name for this second is taken");
}

// The first pose gets time 0 whatever its deltaTime. Later steps that are zero, negative or not
// finite add nothing, which keeps the times from decreasing, as TRecordedPath requires. Steps 0.5,
// 0.016, -1 write 0, 0.016, 0.016.
void TPathRecorder::Record(double deltaTime, const TCameraPose& pose)
{
    if (!file_)
        return;
    if (!first_ && deltaTime > 0 && std::isfinite(deltaTime))
        time_ += deltaTime;
    first_ = false;
    char text[cPoseTextSize];
    const std::size_t length = FormatPose(pose, text, sizeof text);
    // The precision bounds the text, which has no terminating zero. A failed write sets the
    // stream's error flag, which Stop checks.
    std::fprintf(file_, "%.6f,%.*s\n", time_, static_cast<int>(length), text);
}

std::filesystem::path TPathRecorder::Stop()
{
    std::filesystem::path path = path_;
    if (!file_)
        return path;
    // Must be read before fclose, after which the stream is gone.
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    // Cleared before the throw so that the destructor cannot close the file twice.
    file_ = nullptr;
    if (failed || !closed)
        throw platform::Exception("cannot write " + path.string() + ": " + std::strerror(errno));
    return path;
}

} // namespace navigation
