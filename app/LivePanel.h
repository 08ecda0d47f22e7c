// TLivePanel: the main form's live panel, shown over the view with F1 (or
// from the start with --panel). It shows, every frame: the frame rate and
// frame time with a graph of the last few seconds, the triangles the terrain
// drew, the tiles cached, the patches made this frame and the terrain pass's
// time, the camera's position, its height above the ground and its speed;
// over a map of the user's, the camera's latitude and longitude (or map
// coordinates, or the sample under it when the map has no georeference) and
// the ground's elevation in the file's unit.
// It changes, live: the renderer's CLODPrecision, its pixel-error rule (off,
// or a largest screen-space error in pixels), QualityDistance,
// MaxCLODTriangles and OcclusionFrameSkip, the camera's view distance (the
// panorama follows it as a preset would size it), the fog and its range,
// mouse speed and inversion, the wireframe and frozen-detail modes, the own
// map's vertical exaggeration (applied when its slider is let go), and the
// preset (one button each); over an own map coloured from its heights, the
// sun and the shading, the ground coloured again off the frame thread and
// shown when ready (GroundRecolourer.h). It lists the views saved with F5, each of which
// can be flown to or copied to the clipboard. With the ruler's two points
// (M) it shows their distances and the ground's profile between them.
//
// The terrain figures come from the renderer's pass statistics record: the
// panel attaches its own while it is shown, unless someone (the benchmark)
// already has one attached, which it then reads too. Hidden, the panel
// takes no part in a frame: no record is attached, no panel frame is begun,
// and the panel's layer is not even made before the first showing. Where
// the panel reaches past the view (it grew with saved views or was dragged),
// the view's black surround is cleared again after it, so that nothing of
// the panel stays there when it moves on or is hidden.
//
// Units: frame times in milliseconds, positions and distances in world
// units, speed in world units per second; over a map that knows its metres
// the height above the ground in metres and the speed in km/h.
#pragma once

#include <array>
#include <memory>

#include "platform/PanelLayer.h"
#include "terrain/TerrainRenderer.h"

namespace app {

class TForm1;

class TLivePanel {
public:
    // `form` (not owned) outlives the panel.
    explicit TLivePanel(TForm1& form);
    ~TLivePanel();
    TLivePanel(const TLivePanel&) = delete;
    TLivePanel& operator=(const TLivePanel&) = delete;

    bool Visible() const { return layer_ && layer_->Visible(); }
    // Shows or hides the panel; without a GL context it stays hidden.
    void SetVisible(bool visible);

    // Whether the panel has the mouse / the keyboard (flight ignores them then).
    bool WantsMouse() const { return layer_ && layer_->WantsMouse(); }
    bool WantsKeyboard() const { return layer_ && layer_->WantsKeyboard(); }

    // One panel frame, built and drawn over the finished view (shown only).
    void Draw();

    // Whether the last panel frame showed the sun's controls (over an own
    // map with a generated texture only); false while hidden.
    bool SunControlsShown() const { return sunControlsShown_; }

    // Frame times kept for the graph: a few seconds at the usual rates.
    static constexpr int cFrameHistory = 300;

private:
    void RecordFrameTime();
    void DrawStatistics();
    void DrawSettings();
    // The recording state and the saved views (F5), each of which can be
    // flown to or copied as a --camera option.
    void DrawViews();
    // Over an own map with a generated texture: the sun (its azimuth and
    // elevation, or with --sun-time the time of day) and the shading's
    // strength, each change coloured again while the flight goes on.
    void DrawSun();
    // Over an own map: where the camera is on it and the ground's elevation.
    void DrawMapPosition(const scene::TVector4f& cameraPosition, float ground);
    // The ruler's measure and the elevation profile between its points (M).
    void DrawRuler();

    TForm1& form_;
    std::unique_ptr<platform::TPanelLayer> layer_;
    terrain::TTerrainPassStatistics statistics_; // attached while shown, when no other record is
    bool statisticsAttached_ = false;

    std::array<float, cFrameHistory> frameMilliseconds_{}; // ring buffer, oldest at nextFrame_
    int nextFrame_ = 0;
    int framesRecorded_ = 0;
    double lastFrameSeconds_ = 0; // performance counter at the previous panel frame; 0: none

    // The record's running sums at the previous frame, for per-frame figures.
    int lastPatchesCreated_ = 0;
    int lastPasses_ = 0;
    double lastPassSeconds_ = 0;

    // Where the panel was last put: the view's corner and the window's size
    // (pixels) at that time. When either changes (a resize) or the panel is
    // shown again it goes back into the view's corner, whole: the panel
    // library alone would keep it where a tiny window once pushed it.
    bool placeNextFrame_ = true;
    int placedViewLeft_ = 0, placedViewTop_ = 0;
    float placedDisplayWidth_ = 0, placedDisplayHeight_ = 0;
    // The exaggeration slider's value while it is dragged (applied when let go).
    float exaggeration_ = 0.0f;
    // The time of day the slider holds (hours of the map's local clock);
    // below 0: not yet read from the sun's clock.
    float sunHours_ = -1.0f;
    bool sunControlsShown_ = false;
    // The pixel error the slider holds (pixels), kept while the rule is
    // switched off, so that switching it on again brings it back.
    float pixelError_ = 2.0f;
};

} // namespace app
