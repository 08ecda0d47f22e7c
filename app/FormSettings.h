// The main form's settings as one value: everything the command line (or a
// tool) chooses about the form, given to its constructor and read there
// and nowhere else. The window, the view's layout and the rendering are
// plain settings; the user's map and the path are read before the form is
// made (they name files that may be refused), so the settings hold them
// loaded. Without any option the settings are the program's usual ones: the
// maximised borderless window, preset 1, the cockpit shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/FollowTrack.h"
#include "app/OwnTerrain.h"
#include "heightdata/TrackFile.h"
#include "navigation/CameraPath.h"
#include "navigation/CameraPose.h"

namespace app {

struct TFormSettings {
    // The window: maximised and borderless, or a decorated one of the
    // given client size (pixels), or full screen at the display's own
    // resolution; samples per pixel asked of the GL driver (0: none).
    bool Windowed = false;
    int WindowWidth = 1024;
    int WindowHeight = 768;
    bool Fullscreen = false;
    int Msaa = 0;
    // The view: centred at 740 x 480, or filling the window (Fill).
    bool Fill = false;
    bool Cockpit = true;       // the cockpit picture shown at start (F4 toggles)
    bool Panel = false;        // the live panel shown once the window is (F1 toggles)
    int Preset = 1;            // the preset loaded at start
    // The camera's start pose, world frame; unset: the origin looking along -Z.
    std::optional<navigation::TCameraPose> Camera;
    // Rendering: pixels of screen-space error the ground is refined for
    // (0: the presets' CLODPrecision), refinement on a second thread, and
    // anisotropic filtering of the ground's texture.
    float PixelError = 0.0f;
    bool RefineThread = false;
    bool Anisotropic = false;
    // Metres above the ground the flight and the paths never go below;
    // unset: the flight's 1.5 world units.
    std::optional<float> Clearance;
    // The user's map flown over instead of the built-in one (loaded); unset:
    // the presets' map.
    std::optional<TOwnTerrain> OwnMap;
    // Files of tracks and places drawn on the ground (read and checked
    // against the map, app/TrackFiles.h); empty: none.
    std::vector<heightdata::TTrackFile> Tracks;
    // The path flown from the start (null: none), the name printed at its
    // end, and what happens there: it starts over (Loop), or the program
    // quits (ExitAtEnd), or the keys fly on from there.
    std::unique_ptr<navigation::TCameraPath> Path;
    std::string PathName;
    bool Loop = false;
    bool ExitAtEnd = false;
    // The track followed instead of a path (laid over the map; unset:
    // none): flown from the start as a chase camera, its moving point
    // marked, ending as Loop and ExitAtEnd say.
    std::optional<TFollowTrack> Follow;
    // The heads-up display shown at start (F6 toggles).
    bool Hud = false;
};

// The world start pose of a --camera-geo pose over the map `placement`
// (null: the built-in map). Throws std::exception with one line when the
// map has no georeference or cannot place it.
navigation::TCameraPose GeoStartPose(const navigation::TGeoPose& geo, const heightdata::TMapPlacement* placement);

// terrain-fly's settings from its parsed command line, the user's map and
// the path read from their files. Throws std::exception with one line
// naming the file when either cannot be read.
TFormSettings FormSettingsFrom(const TProgramOptions& options);

} // namespace app
