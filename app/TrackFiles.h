// The files of tracks a program is given (--track FILE, repeatable): each
// read (heightdata/TrackFile.h) and checked against the map it is drawn
// over before any window opens. What a file sets aside (broken times,
// points outside the map) is printed on standard error, one line each.
#pragma once

#include <string>
#include <vector>

#include "heightdata/MapPlacement.h"
#include "heightdata/TrackFile.h"

namespace app {

// Reads `paths` in order for the map `placement` (null: the built-in map).
// Throws platform::Exception "FILE: what is wrong" for a file that cannot
// be used: unreadable, without line or point, without a point on the map,
// or over a map without a georeference (no latitude and longitude to place
// it by). Notes go to standard error prefixed with `program`.
std::vector<heightdata::TTrackFile> LoadTrackFiles(const std::vector<std::string>& paths,
                                                   const heightdata::TMapPlacement* placement, const char* program);

} // namespace app
