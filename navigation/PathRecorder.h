// TPathRecorder: writes a flight as a recorded path file (F9), one row per
// frame: the seconds since the recording began, then the camera's pose (see
// CameraPath.h for the format). The file is named after the local date and
// time, terrain-fly-path-YYYY-MM-DD-HH-MM-SS.csv; a file of that name is
// never replaced: the next free name with -2, -3, ... before ".csv" is taken.
//
// A row is written into the file's buffer without touching the heap, so
// recording costs a steady frame no allocation. When the rows cannot all be
// written (a full disk), the file is cut back to its last whole row, so
// that what was recorded can still be replayed. A recording stops at what a
// path file may hold (cMaxPathRows rows, times up to cMaxPathSeconds), so
// that every recording replays.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "navigation/CameraPose.h"

namespace navigation {

// The file name for local time `when`; copy 1 has no suffix.
std::string PathFileName(const std::tm& when, int copy = 1);

class TPathRecorder {
public:
    TPathRecorder() = default;
    ~TPathRecorder();
    TPathRecorder(const TPathRecorder&) = delete;
    TPathRecorder& operator=(const TPathRecorder&) = delete;

    bool Recording() const { return file_ != nullptr; }
    const std::filesystem::path& File() const { return path_; }

    // Creates the file in `folder` (header written) and starts recording;
    // returns its path. Throws platform::Exception with the reason when no
    // file can be made there (nothing is left behind then).
    const std::filesystem::path& Start(const std::filesystem::path& folder, const std::tm& when);
    // One frame: `deltaTime` seconds after the previous row (ignored for the
    // first row, which is at time 0), the camera at `pose`. False when the
    // file could not be written (a full disk) or holds the most a path file
    // may (the row is not written then): the caller stops then.
    bool Record(double deltaTime, const TCameraPose& pose);
    // Closes the file; returns its path. Throws platform::Exception when
    // the rows could not all be written (a full disk), after cutting the
    // file back to its last whole row: "cannot write PATH: REASON; the
    // recording is kept up to its last whole row"; or, every row written,
    // when the recording stopped at the most a path file holds.
    std::filesystem::path Stop();

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    double time_ = 0;  // seconds since the first row
    bool first_ = true;
    int error_ = 0;    // errno of the first write that failed; 0: none
    std::size_t rows_ = 0; // rows written
    bool full_ = false; // stopped at the most rows or the longest time
};

} // namespace navigation
