// The PNG-sequence output of the film tool: one picture a frame.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/PngWriter.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "tools/film/FilmWriter.h"

namespace film {

namespace {

// Writes every frame it is given as its own numbered PNG. The constructor makes the folder,
// parents included, and proves it writable, or throws. From then on AddFrame does the work, with
// the running count as its only state, and each picture is complete on its own, so Finish has
// nothing to close.
class TPngSequence : public IFrameSink {
public:
    TPngSequence(const std::filesystem::path& folder, int width, int height)
        : folder_(folder), width_(width), height_(height)
    {
        const std::string name = platform::EscapedFileName(folder.string());
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder))
            throw platform::Exception("cannot make the folder " + name + ": " +
                                      (ec ? ec.message() : std::string("a file of that name is in the way")));
        // Find out now, not at the first frame, whether pictures can go there.
        const std::filesystem::path probe = folder / ".terrain-film-probe";
        std::FILE* file = std::fopen(probe.c_str(), "wb");
        if (!file)
            throw platform::Exception("cannot write in the folder " + name + ": " + std::strerror(errno));
        std::fclose(file);
        std::filesystem::remove(probe, ec);
    }

    void AddFrame(const std::vector<std::uint8_t>& rgb) override
    {
        // The count moves on before the picture is written, so a write that throws still uses up
        // its number.
        formats::WritePng((folder_ / PngFrameName(frames_++)).string(), width_, height_, rgb);
    }

    void Finish() override {}

private:
    std::filesystem::path folder_;
    int width_, height_;
    int frames_ = 0;
};

} // namespace

std::string PngFrameName(int index)
{
    char name[32];
    // Names count from 1: index 0 gives frame-000001.png. The zero padding makes name order match
    // frame order up to 999999.
    std::snprintf(name, sizeof name, "frame-%06d.png", index + 1);
    return name;
}

std::unique_ptr<IFrameSink> OpenPngSequence(const std::filesystem::path& folder, int width, int height)
{
    return std::make_unique<TPngSequence>(folder, width, height);
}

} // namespace film
