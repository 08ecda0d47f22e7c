// Where the film tool's frames go: an MP4 file (H.264 through FFmpeg's
// libraries) or a folder of numbered PNG pictures. Frames are 8-bit RGB,
// the top row first, all of the size given at the start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace film {

class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    // Whether Prepare does work of its own (a PNG's compression).
    virtual bool Prepares() const { return false; }
    // The work on a frame that needs no other frame: called for several
    // frames at once, on any thread, in any order; `prepared` (reused from
    // frame to frame) is what AddFrame gets with the frame. Nothing by default.
    virtual void Prepare(const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& prepared) const
    {
        (void)rgb;
        prepared.clear();
    }
    // Adds the next frame, `prepared` by Prepare, on one thread at a time.
    // Throws platform::Exception on a write error.
    virtual void AddFrame(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& prepared) = 0;
    // Completes the output (an MP4's last frames and index): after it the
    // file plays, whether every frame planned was added or not. Throws
    // platform::Exception on a write error (then Salvage).
    virtual void Finish() = 0;
    // After an error (in this output or anywhere else): leaves the output
    // complete up to its last whole frame, or removes it where it cannot
    // be completed, and says which for the message: "tour.mp4 kept with
    // 12 frames", "tour.mp4 removed (it could not be completed)",
    // "7 frames kept in frames/".
    virtual std::string Salvage() noexcept = 0;
};

// An MP4 of H.264 video at `framesPerSecond` (libx264 where the FFmpeg
// build has it, else its other H.264 encoder), 4:2:0 colour, constant
// quality. The file is made new (platform/OutputFile.h: an existing one
// only replaced with `replace`, never through a symbolic link). Throws
// platform::Exception with one line when the FFmpeg build has no H.264
// encoder or the file cannot be made.
std::unique_ptr<IFrameSink> OpenMp4(const std::filesystem::path& file, int width, int height, int framesPerSecond,
                                    bool replace);

// frame-000001.png, frame-000002.png ... in `folder` (made when missing).
// A folder that holds such pictures already is refused unless `replace`;
// each picture is made new the same way as the MP4. A picture that cannot
// be written whole is removed. Throws platform::Exception with one line
// when the folder cannot be made or written.
std::unique_ptr<IFrameSink> OpenPngSequence(const std::filesystem::path& folder, int width, int height, bool replace);

// The name of frame `index` (0 the first) of a PNG sequence.
std::string PngFrameName(int index);

// What --overwrite does, for the messages of an output in the way.
inline constexpr const char* cReplaceHint = "--overwrite replaces it";

} // namespace film
