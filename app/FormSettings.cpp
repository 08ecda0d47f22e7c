// terrain-fly's command line turned into the form's settings.
#include "app/FormSettings.h"

#include "app/GeoCamera.h"
#include "app/TrackFiles.h"

#include <stdexcept>

namespace app {

// Turns the frame's false-with-message answer into an exception, so a start pose that cannot be
// placed stops the settings from being made. A null placement is refused by the frame itself.
navigation::TCameraPose GeoStartPose(const navigation::TGeoPose& geo, const heightdata::TMapPlacement* placement)
{
    navigation::TCameraPose pose;
    std::string error;
    if (!TPlacementGeoFrame(placement).ToWorld(geo, pose, error))
        throw std::runtime_error(error);
    return pose;
}

TFormSettings FormSettingsFrom(const TProgramOptions& options)
{
    TFormSettings s;
    s.Windowed = options.Windowed;
    s.WindowWidth = options.WindowWidth;
    s.WindowHeight = options.WindowHeight;
    s.Fullscreen = options.Fullscreen;
    s.Msaa = options.Msaa;
    s.Fill = options.Fill;
    s.Cockpit = options.Cockpit;
    s.Panel = options.ShowPanel;
    s.Preset = options.Preset;
    s.Camera = options.Camera;
    s.PixelError = options.PixelError;
    s.RefineThread = options.RefineThread;
    s.Anisotropic = options.Anisotropic;
    s.Clearance = options.Clearance;
    // The user's height map is read and checked before any window opens
    // (its texture coloured while the window is made); so is the path to fly.
    if (!options.Terrain.HeightMap.empty())
        s.OwnMap = LoadOwnTerrain(options.Terrain, TTextureTiming::BesideTheWindow);
    // Has to follow the loading of the own map, whose placement it converts through. The result
    // replaces the world pose copied from options.Camera above.
    if (options.CameraGeo)
        s.Camera = GeoStartPose(*options.CameraGeo, s.OwnMap ? &s.OwnMap->Placement : nullptr);
    if (!options.Tracks.empty())
        s.Tracks = LoadTrackFiles(options.Tracks, s.OwnMap ? &s.OwnMap->Placement : nullptr, "terrain-fly");
    if (!options.Replay.empty()) {
        // The frame keeps only a pointer to the placement held in s.OwnMap, so the map must be
        // loaded first and stay put while the path is read.
        const TPlacementGeoFrame geoFrame(s.OwnMap ? &s.OwnMap->Placement : nullptr);
        s.Path = navigation::LoadCameraPath(options.Replay, options.Duration, options.Ease, &geoFrame);
        s.PathName = options.Replay;
        s.Loop = options.Loop;
        s.ExitAtEnd = options.ExitAtEnd;
    }
    if (!options.Follow.File.empty()) {
        // LoadFollowTrack takes a reference, so having no own map is passed as a default
        // placement, not as null. It throws when the placement gives no world point for the line's
        // first point.
        s.Follow = LoadFollowTrack(options.Follow, s.OwnMap ? s.OwnMap->Placement : heightdata::TMapPlacement{});
        s.PathName = options.Follow.File;
        s.Loop = options.Loop;
        s.ExitAtEnd = options.ExitAtEnd;
    }
    // Copied outside the block above, so the display can be shown with no track followed.
    s.Hud = options.Follow.Hud;
    return s;
}

} // namespace app
