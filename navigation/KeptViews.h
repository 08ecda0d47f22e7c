// TKeptViews: the views saved with F5 kept in a file for one map, so that
// the next start over the same map offers them again.
//
// The file is a file of views that --replay flies as it is: a first line
// naming the map, "# terrain-fly views of MAP" (MAP being the map's key,
// its control characters escaped), then one "--camera X,Y,Z,HEADING,PITCH"
// line per view, oldest first. A user may add "--camera-geo
// LAT,LON,ALTITUDE,HEADING,PITCH" lines beside them (navigation/GeoPose.h),
// placed by the reader's geographic frame as the file is read. Blank lines and further '#' lines are
// allowed (a user's notes). A file whose first line names another map is
// never offered over this one.
//
// Reading never writes. A file that is damaged (not text, a line that is
// not a view, a last line cut off, too long), of another map, a symbolic
// link or not a regular file is named once, in one line, and from then on
// left exactly as it is: F5 still prints its view and lists it, but never
// writes to that file. A missing file is made at the first F5 only
// (O_EXCL, never through a link, its folders made as needed), its first
// line and first view in one write, removed again when that write fails.
// A view is appended to an existing file as one whole line in one write,
// never through a link (O_NOFOLLOW) and only after the file was seen to
// end in a whole line; when the write fails (a full disk) the file is cut
// back to the size it had, so it only ever grows by whole lines and is
// never replaced by a shorter one. A failure to write is named once too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "navigation/CameraPose.h"
#include "navigation/GeoPose.h"

namespace navigation {

// The most views a kept views file holds, and the largest such file read,
// bytes (far more than that many views take).
inline constexpr std::size_t cMaxKeptViews = 10000;
inline constexpr std::uint64_t cMaxKeptViewsBytes = 4u << 20;

// The first line of the views file of the map `mapKey`, without its '\n'.
std::string KeptViewsHeader(const std::string& mapKey);

// Reads a views file's text for the map `mapKey`: the views into `views`
// (emptied first), and "" when the file is good; else what is wrong, one
// line without the file's name ("line 3: bad camera value ..."), and no
// views. `geoFrame` places --camera-geo lines (null: such a line is wrong).
// Shared by TKeptViews and the fuzz target.
std::string ParseKeptViews(const std::string& text, const std::string& mapKey, std::vector<TCameraPose>& views,
                           const TGeoFrame* geoFrame = nullptr);

class TKeptViews {
public:
    // Reads `file` for the map `mapKey` and appends its views to `views`.
    // Returns "" when the file was read or does not exist yet (it is made
    // at the first Append), else the one line naming the file and what is
    // wrong; that file is then never written. `geoFrame` as ParseKeptViews'.
    std::string Open(const std::filesystem::path& file, const std::string& mapKey,
                     std::vector<TCameraPose>& views, const TGeoFrame* geoFrame = nullptr);

    // Keeps `pose` at the end of the file. Returns "" when it was kept, or
    // when the file had been refused before (its line was given already);
    // else, once, the line naming the file and why the view is not kept.
    std::string Append(const TCameraPose& pose);

    const std::filesystem::path& File() const { return file_; }
    // Whether F5 writes to the file (it was read, or is still to be made).
    bool Writable() const { return state_ == TState::Missing || state_ == TState::Read; }

private:
    enum class TState { Closed, Missing, Read, Refused };
    std::string Refuse(const std::string& message);
    std::string Create(const std::string& line);
    std::string AppendLine(const std::string& line);

    std::filesystem::path file_;
    std::string mapKey_;
    TState state_ = TState::Closed;
    std::size_t count_ = 0; // views in the file
};

} // namespace navigation
