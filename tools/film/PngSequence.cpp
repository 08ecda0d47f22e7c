// The PNG-sequence output of the film tool: one picture a frame. Each
// picture is made new (never through a link, an existing one replaced only
// when asked for) and one that cannot be written whole is removed, so the
// folder holds whole frames 1 to N only; with --overwrite, an earlier
// film's frames past N are removed at the end (its own frame names only,
// regular files only: a link of that name stays, as does anything else).
// Pictures are compressed in memory
// (on the film's workers, several at once) and written in frame order.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/PngWriter.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OutputFile.h"
#include "tools/film/FilmWriter.h"

namespace film {

namespace {

// Whether `name` is one of the sequence's: frame-NNNNNN.png (six digits or more).
bool IsFrameName(const std::string& name)
{
    if (name.size() < PngFrameName(0).size() || !name.starts_with("frame-") || !name.ends_with(".png"))
        return false;
    for (std::size_t i = 6; i + 4 < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

class TPngSequence : public IFrameSink {
public:
    TPngSequence(const std::filesystem::path& folder, int width, int height, bool replace)
        : folder_(folder), name_(platform::EscapedFileName(folder.string())), width_(width), height_(height),
          replace_(replace)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder))
            throw platform::Exception("cannot make the folder " + name_ + ": " +
                                      (ec ? ec.message() : std::string("a file of that name is in the way")));
        // Pictures of an earlier film stay unless replacing them was asked for.
        if (!replace) {
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (IsFrameName(entry.path().filename().string()))
                    throw platform::Exception(name_ + ": holds frames already (" + entry.path().filename().string() +
                                              " ...; --overwrite replaces them)");
            if (ec)
                throw platform::Exception("cannot read the folder " + name_ + ": " + ec.message());
        }
        // Find out now, not at the first frame, whether pictures can go there.
        const std::filesystem::path probe = folder / (".terrain-film-probe-" + std::to_string(::getpid()));
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw platform::Exception("cannot write in the folder " + name_ + ": " + std::strerror(errno));
        ::close(fd);
        std::filesystem::remove(probe, ec);
    }

    bool Prepares() const override { return true; }

    // The picture compressed into memory, as the file will hold it.
    void Prepare(const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& prepared) const override
    {
        char* bytes = nullptr;
        std::size_t size = 0;
        std::FILE* stream = ::open_memstream(&bytes, &size);
        if (!stream)
            throw platform::Exception("out of memory for the pictures in " + name_);
        try {
            formats::WritePng(stream, name_, width_, height_, rgb);
        } catch (const platform::Exception&) {
            std::fclose(stream);
            std::free(bytes);
            throw;
        }
        const bool closed = std::fclose(stream) == 0;
        if (closed)
            prepared.assign(bytes, bytes + size);
        std::free(bytes);
        if (!closed)
            throw platform::Exception("out of memory for the pictures in " + name_);
    }

    void AddFrame(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>& png) override
    {
        const std::filesystem::path file = folder_ / PngFrameName(frames_);
        const int fd = platform::CreateOutputFile(file.string(), replace_, cReplaceHint);
        int error = 0;
        for (std::size_t done = 0; done < png.size() && error == 0;) {
            const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += std::size_t(n);
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            Remove(file);
            throw platform::Exception("Cannot write PNG file " + platform::EscapedFileName(file.string()) + ": " +
                                      std::strerror(error));
        }
        ++frames_;
    }

    void Finish() override { RemoveEarlierFrames(true); }

    std::string Salvage() noexcept override
    {
        try {
            RemoveEarlierFrames(false);
        } catch (const std::exception&) {
        }
        if (frames_ == 0)
            return "no frames in " + name_;
        return std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames") + " kept in " + name_;
    }

private:
    // With --overwrite, the pictures of an earlier, longer film past this
    // one's last frame: frame-NNNNNN.png named as this film would name it,
    // a regular file (a link is never followed nor removed). A picture
    // that cannot be removed is an error where `report`.
    void RemoveEarlierFrames(bool report)
    {
        if (!replace_)
            return;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            const std::string name = entry.path().filename().string();
            if (!IsFrameName(name))
                continue;
            const long number = std::strtol(name.c_str() + 6, nullptr, 10);
            if (number <= frames_ || number > 0x7fffffff || PngFrameName(int(number - 1)) != name)
                continue;
            std::error_code kind;
            if (!entry.is_regular_file(kind) || entry.is_symlink(kind))
                continue;
            if (::unlink(entry.path().c_str()) != 0 && report)
                throw platform::Exception("cannot remove the earlier film's " +
                                          platform::EscapedFileName(entry.path().string()) + ": " +
                                          std::strerror(errno));
        }
        if (ec && report)
            throw platform::Exception("cannot read the folder " + name_ + ": " + ec.message());
    }

    static void Remove(const std::filesystem::path& file) noexcept
    {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }

    std::filesystem::path folder_;
    std::string name_;
    int width_, height_;
    bool replace_;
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

std::unique_ptr<IFrameSink> OpenPngSequence(const std::filesystem::path& folder, int width, int height, bool replace)
{
    return std::make_unique<TPngSequence>(folder, width, height, replace);
}

} // namespace film
