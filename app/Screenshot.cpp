// Screenshot files: the name from the time, an exclusive create so that an
// existing file (or one made at the same moment by another process) is
// never overwritten, and the PNG written into it.
#include "app/Screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Exception.h"
#include "formats/PngWriter.h"

namespace app {

namespace {
// Names tried before giving up: far more screenshots than one second allows.
constexpr int cMaxCopies = 1000;
} // namespace

std::string ScreenshotFileName(const std::tm& when, int copy)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &when);
    std::string name = std::string("terrain-fly-") + stamp;
    if (copy > 1)
        name += "-" + std::to_string(copy);
    return name + ".png";
}

std::filesystem::path SaveScreenshot(const std::filesystem::path& folder, const std::tm& when, int width, int height,
                                     const std::vector<std::uint8_t>& rgb)
{
    for (int copy = 1; copy <= cMaxCopies; ++copy) {
        const std::filesystem::path path = folder / ScreenshotFileName(when, copy);
        // "x": create a new file only (fails with EEXIST when the name is taken).
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbx"), &std::fclose);
        if (!file) {
            if (errno == EEXIST)
                continue;
            throw platform::Exception("cannot create " + path.string() + ": " + std::strerror(errno));
        }
        try {
            formats::WritePng(file.get(), path.string(), width, height, rgb);
        } catch (const platform::Exception&) {
            file.reset();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            throw;
        }
        return path;
    }
    throw platform::Exception("cannot create a screenshot in " + folder.string() + ": every name for this second is taken");
}

} // namespace app
