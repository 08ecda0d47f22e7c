// TForm1: the one main window and everything in it. The constructor creates
// each component and gives it the form's settings (one value, app/FormSettings.h),
// one block per component, then runs FormCreate and takes up the user's map
// and the path the settings bring; Show opens the window maximised, which fires
// FormResize. The form owns every component for the program's lifetime.
// Command-line options change only what they name: a decorated window of
// their size instead of the maximised borderless one, another starting
// preset; without options the form is exactly the program's usual one.
//
// World frame: +Y up; the camera starts at the origin looking along -Z with
// up +Y. The terrain's local point (x, y, h) lies at world (64·x, 3.2·h, -64·y).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FormSettings.h"
#include "app/CurrentMap.h"
#include "app/FlightControls.h"
#include "app/GroundRecolourer.h"
#include "app/LivePanel.h"
#include "app/OwnTerrain.h"
#include "app/Ruler.h"
#include "heightdata/BitmapHDS.h"
#include "heightdata/RemoteTiles.h"
#include "hud/HUDSprite.h"
#include "hud/HeadUpDisplay.h"
#include "navigation/CameraPath.h"
#include "navigation/KeptViews.h"
#include "navigation/PathClearance.h"
#include "navigation/CameraPose.h"
#include "navigation/FollowPath.h"
#include "navigation/Navigator.h"
#include "navigation/PathRecorder.h"
#include "navigation/UserInterface.h"
#include "platform/Application.h"
#include "platform/Gamepad.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "scene/Cadencer.h"
#include "scene/Camera.h"
#include "scene/Cylinder.h"
#include "scene/GLContextState.h"
#include "scene/DummyCube.h"
#include "scene/LightSource.h"
#include "scene/Scene.h"
#include "scene/SceneViewer.h"
#include "terrain/PointMarker.h"
#include "terrain/RulerLine.h"
#include "terrain/ImageryLayer.h"
#include "terrain/ImageryRelief.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/TrackLayer.h"

namespace terrain {
class TPixelErrorTally;
class TScreenSpaceErrorMeter;
} // namespace terrain

namespace app {

// Where the camera stands and looks, world frame: a point and two unit
// vectors (the direction it looks along, its up).
struct TViewPose {
    scene::TVector4f Position, Direction, Up;
};

// The view's rectangle in the window, pixels, origin top-left.
struct TViewRect {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

class TForm1 {
public:
    explicit TForm1(TFormSettings settings = {});
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Opens the window maximised over the primary display (with --windowed:
    // as a normal window of the requested client size), then the live panel
    // when the settings show it at start.
    void Show();

    // Handlers.
    void Timer1Timer();
    void cadencerProgress(double deltaTime, double newTime);
    void viewerMouseDown(platform::TMouseButton button, int x, int y);
    void FormCreate();
    void FormKeyDown(int key);
    void FormResize();
    // Applies preset `number` of the built-in preset table.
    void LoadPreset(int number);
    // Runs after each frame of the view is drawn, before it is shown.
    void FrameDrawn();
    // Sizes the panorama cylinder to the camera's view distance, as a
    // preset does.
    void FitPanoramaToView();

    // The live panel over the view (F1); hidden at start.
    bool PanelVisible() const;
    void SetPanelVisible(bool visible);
    // Flies over `terrain` instead of the built-in height map: its source,
    // texture, spacing and vertical scale replace the preset's; presets
    // still set the panorama, panel, colours, fog and view distance.
    void UseOwnTerrain(TOwnTerrain terrain);
    // Gives `map`'s source and texture to the terrain renderer, the texture
    // stretched once over the map, and places the renderer as the map lies.
    void ApplyMap(const TCurrentMap& map);
    // Where the user's map lies, when one is flown over; null otherwise.
    const heightdata::TMapPlacement* OwnPlacement() const { return ownMap_ ? &ownMap_->Placement : nullptr; }
    // The re-colouring of the own map's generated texture for another sun
    // (the panel's sun controls); null without an own map or with its
    // --texture picture. The sun's day and place with --sun-time.
    TGroundRecolourer* GroundRecolourer() const { return recolourer_.get(); }
    const std::optional<TSunClock>& SunClock() const { return sunClock_; }
    // Multiplies the own map's vertical scale by `value` (> 0) instead of
    // the exaggeration it had: heights, ground clamp and level of detail
    // follow at once (the tiles' patches are made again). Nothing without
    // an own map.
    void SetVerticalExaggeration(float value);
    // Waits until the imagery's workers have read what was asked for; true
    // when every page asked for is shown (a frame drawn after the reads
    // uploads them, and may ask for more); and, over a remote height map,
    // until its tiles have arrived (waiting for each fetch at most
    // RemoteSettleSeconds).
    bool ImagerySettled();
    // The remote height map's part of it: true when the map is local, or
    // once nothing is being fetched and the frames drawn since the last
    // call showed only arrived samples (they asked for no tile that had not
    // arrived, and no arrival was published while they were drawn or
    // awaits publishing).
    bool RemoteGroundSettled();
    // Whether a wait of RemoteGroundSettled ran out (RemoteSettleSeconds)
    // with tiles still being fetched: the server is not answering, and the
    // ground will not settle; a shot or film says so and stops.
    bool RemoteGroundStalled() const { return remoteStalled_; }
    // The own map is read from a server.
    bool RemoteGround() const;
    // The imagery's texture memory over all layers, bytes: held now, the
    // most held at once, and the budget (0: no imagery).
    struct TImageryMemory {
        std::size_t Resident = 0, Peak = 0, Budget = 0;
    };
    TImageryMemory ImageryMemory() const;
    // How long one settle check waits for the fetches under way, seconds.
    double RemoteSettleSeconds = 30;
    // Taking up a map from a server waits this long at most for its coarse picture.
    static constexpr double cRemoteCoarseSeconds = 2;

    // Views, paths and the cockpit.
    // The cockpit picture over the view (F4; --no-cockpit hides it at start).
    bool CockpitVisible() const;
    void SetCockpitVisible(bool visible);
    // F5: prints the camera's pose as a ready --camera option on standard
    // output and adds it to the saved views, and keeps it in the views file
    // when one was given with KeepViews.
    void SaveView();
    // M: marks the ruler's next point on the ground under the view's centre
    // (app/Ruler.h); with two points the measure goes to standard output
    // and the panel.
    void MarkRulerAtViewCentre();
    // A click on the view with the panel open: the ruler's next point on the
    // ground seen at view pixel (x, y), row 0 at the top (the ray through it,
    // unprojected with the camera's projection and view); false when the
    // ray meets no ground.
    bool MarkRulerAtPixel(int x, int y);
    const terrain::TRulerLine& RulerLine() const { return rulerLine_; }
    const terrain::TRulerLineLayer& RulerLineLayer() const { return rulerLineLayer_; }
    const TRuler& Ruler() const { return ruler_; }
    // Offers the views kept in `file` for the map with `mapKey` among the
    // saved views, and keeps F5's views there (navigation/KeptViews.h); a
    // file that cannot be used is named in one line on standard error.
    // Without this call F5 writes no file.
    void KeepViews(const std::filesystem::path& file, const std::string& mapKey);
    const std::vector<navigation::TCameraPose>& SavedViews() const { return savedViews_; }
    // Flies from where the camera is to `pose` in a second.
    void FlyTo(const navigation::TCameraPose& pose);
    // F9: starts recording the flight to a new path file in the current
    // folder, or stops the recording (each prints the file's path).
    void ToggleRecording();
    bool Recording() const { return recorder_.Recording(); }
    // Flies `path` from its start, driven by the frame clock's time: the
    // keys do not fly meanwhile. At its end the path starts over (`loop`),
    // or the program quits (`exitAtEnd`), or the flight goes on from there
    // under the keys. `name` is printed when the path ends.
    void PlayPath(std::unique_ptr<navigation::TCameraPath> path, const std::string& name, bool loop, bool exitAtEnd);
    bool PathPlaying() const { return path_ != nullptr; }
    // The pose of `path` at `seconds`, kept the clearance above this form's
    // ground (navigation/PathClearance.h): what a replay shows at that time
    // of its path, and what a film shows. The ground is the highest within
    // the near plane's reach of a 740 x 480 view, whatever the window, so
    // that every program gives the same pose.
    navigation::TCameraPose PathPoseAt(const navigation::TCameraPath& path, double seconds);
    // Puts the camera at PathPoseAt(path, seconds), the panorama with it;
    // for the followed track, its moving point's marker too.
    void ShowPathPose(const navigation::TCameraPath& path, double seconds);
    // ShowPathPose as a replay in flight shows it (the frame clock's path):
    // the ground ahead of the camera on the path is never waited for, so
    // its lift may be smaller where a tile of a map read by the source's
    // worker is not read yet; the same pose once it is.
    void ShowPathPoseInFlight(const navigation::TCameraPath& path, double seconds);
    // The followed track's chase path (null: none followed), its points
    // standing on this form's ground; a film shows its poses.
    const navigation::TFollowPath* FollowPath() const { return followPath_.get(); }
    // The followed track's moving point as last shown, and its marker.
    const navigation::TFollowSubject& FollowSubject() const { return followSubject_; }
    const terrain::TPointMarker& FollowMarker() const { return followMarker_; }
    // The heads-up display (F6; --hud shows it at start) and what it shows,
    // made again by UpdateHud after each pose.
    bool HudVisible() const;
    void SetHudVisible(bool visible);
    const hud::THudReadout& HudReadout() const { return headUpDisplay->Readout(); }
    void UpdateHud();
    // The height above the ground that the flight and the paths never go
    // below, world units: 1.5, or --clearance in the map's world units.
    float GroundClearance() const { return flight_.Clearance; }
    // The ground's height under a world point, world units.
    float GroundHeightAt(const scene::TVector4f& point) const;

    // The view, as the tools drive it (through tools/bench/HeadlessForm).
    // Every move of the camera moves the panorama with it (PanoramaFollows).
    TViewRect ViewRect() const;
    // Puts the camera at `pose` as given: a pose recorded from CameraPose.
    void PlaceCamera(const TViewPose& pose);
    // Puts the camera at `position` looking along `direction` (not zero),
    // its up as near +Y as the direction allows.
    void AimCamera(const scene::TVector4f& position, const scene::TVector4f& direction);
    // Puts the camera at a view's or a path's pose.
    void ApplyPose(const navigation::TCameraPose& pose);
    TViewPose CameraPose() const;
    // One tick of the frame clock: the flight (or the path playing) moves
    // the camera by `deltaTime` seconds, at clock time `newTime`.
    void AdvanceClock(double deltaTime, double newTime);
    // Draws and shows a frame as the window's paint does (the panel and
    // F12 after the scene).
    void PaintView();
    // Draws only the view's scene into the GL viewport set by the caller.
    void DrawViewScene();
    // The view's pixels as drawn last, bottom row first, RGB.
    void ReadViewPixels(std::vector<std::uint8_t>& rgb) const;
    // Mouse look (a click in the view toggles it) and the screen point it
    // steers from.
    bool MouseLookActive() const;
    navigation::TScreenPoint MouseLookCentre() const;

    // The ground's statistics and the settings the benchmark's measures
    // vary. The record given is filled by every terrain pass (null: none).
    terrain::TTerrainPassStatistics* GroundStatistics() const;
    void SetGroundStatistics(terrain::TTerrainPassStatistics* statistics);
    // The waits for tiles of the ground's height source so far (unset: no source).
    std::optional<heightdata::THeightDataSource::TTileWaits> GroundTileWaits() const;
    // What the remote height map has fetched and stood in for so far (unset:
    // the map is local, or none).
    std::optional<heightdata::TRemoteTiles::TStatistics> RemoteGroundStatistics() const;
    int GroundTileSize() const; // samples a side of a tile
    int CLODPrecision() const;
    void SetCLODPrecision(int precision);
    // Pixels of screen-space error the ground is refined for (0: CLODPrecision).
    float PixelError() const;
    void SetPixelError(float pixels);
    // Every tile in the view at full resolution (a reference frame), or the
    // quality distance the form had again.
    void SetFullResolutionEverywhere(bool on);
    // Hides the ground, so that a stand-in (AddToScene) can be drawn instead.
    void SetGroundVisible(bool visible);
    scene::TGLMaterial& GroundMaterial();
    // A scene object of type T added after the form's own; owned by the scene.
    template <typename T>
    T* AddToScene()
    {
        return scene->Objects().AddNewChild<T>();
    }
    // Adds the screen-space error of the patches the last terrain pass drew,
    // seen from the view's camera, to `tally`.
    void AddLastPassError(terrain::TScreenSpaceErrorMeter& meter, terrain::TPixelErrorTally& tally) const;

    platform::TWindow& Window() { return *window_; }
    scene::TGLContextState& GLContext() { return *glContext_; }
    const std::string& Caption() const { return window_->Caption(); }
    float ForwardSpeed() const { return forwardSpeed; }

private:
    bool remoteStalled_ = false;           // a settle check ran out waiting for fetches
    std::int64_t remoteStandInsSeen_ = -1; // a remote map's stand-in tiles counted at the last settle check
    std::int64_t remotePublicationsSeen_ = -1; // and its publications of arrivals then
    // The live panel is the form's own part: it shows and sets the
    // renderer's, the view's, the camera's and the mouse look's settings
    // live, which a narrow interface would only repeat one by one.
    friend class TLivePanel;
    // Tests reach the components through app/tests/FormTestAccess.h.
    friend struct TFormTestAccess;

    // The form's own window with its GL context: made first, destroyed last,
    // so that every GL object is released while its context exists.
    std::unique_ptr<platform::TWindow> window_;
    // What the program keeps about that context (its features, the
    // texture-coordinate routing): made and destroyed with it.
    std::unique_ptr<scene::TGLContextState> glContext_;

    // Components, in the form's declaration order. Scene objects are owned by
    // their parents in the scene; the form keeps pointers to them.
    std::unique_ptr<scene::TGLSceneViewer> viewer;
    std::unique_ptr<scene::TGLScene> scene;
    std::unique_ptr<scene::TGLCadencer> cadencer;
    scene::TGLCamera* camera = nullptr;
    scene::TGLLightSource* luz1 = nullptr;
    std::unique_ptr<platform::TTimer> Timer1;
    std::unique_ptr<navigation::TGLNavigator> Navigator;
    std::unique_ptr<navigation::TGLUserInterface> userInterface;
    terrain::TGLTerrainRenderer* terrainRenderer = nullptr;
    std::unique_ptr<heightdata::TGLBitmapHDS> bitmapHDS;
    scene::TGLCylinder* cylFundo = nullptr;
    scene::TGLDummyCube* rootCamera = nullptr;
    hud::TGLHUDSprite* hudVisor = nullptr;
    hud::THeadUpDisplay* headUpDisplay = nullptr; // after the cockpit in the scene
    // The user's height map, when one is flown over (else null); destroyed
    // after the scene, like bitmapHDS.
    std::unique_ptr<heightdata::THeightFileHDS> fileHDS;
    // --imagery's layers on the own map, in their order (under the
    // wireframe); they go before the scene, while the context is current.
    std::vector<std::unique_ptr<terrain::TImageryLayer>> imageryLayers;
    // --shade-imagery: the relief shading the layers multiply in (null:
    // none); its texture goes with the layers.
    std::unique_ptr<terrain::TImageryRelief> imageryRelief_;
    // For a map read through GDAL: tiles the source's worker reads per pass,
    // and the width (tiles) of the ring queued ahead of the terrain scan.
    static constexpr int cGdalWorkerBudget = 8;
    static constexpr int cQueueAheadTiles = 2;

private:
    // The constructor's steps, in order: the window; the viewer; the scene
    // with the picture height source and the terrain renderer; the camera
    // with its panorama and light; the cockpit panel; the cadencer and the
    // caption's timer; the navigator and the mouse look; what the flight
    // handler acts on, with the live panel; the window's messages.
    void CreateFormWindow();
    void CreateViewer();
    void CreateTerrain();
    void CreateCameraRig();
    void CreateCockpit();
    void CreateTimers();
    void CreateNavigation();
    void ConnectFlight();
    void ConnectWindow();

    // Destroys the components in their order (the destructor's work; also
    // when the constructor fails after they were made).
    void ReleaseComponents();

    // What the form was made with; the user's map and the path are moved
    // out when they are applied.
    TFormSettings settings_;
    // Forward flying speed, world units per second along the camera's
    // horizontal heading; negative flies backwards.
    float forwardSpeed = 0.0f;
    TFlightControls flight_;
    // F12 was pressed: the next frame drawn is saved.
    bool screenshotRequested_ = false;
    // Frames to draw before the heap's free pages go back to the system
    // after a change of landscape (0: nothing pending). The old landscape's
    // pictures and textures are gone once the new one's first frame is drawn.
    int returnMemoryCountdown_ = 0;
    // Made with the form, its layer only when first shown.
    std::unique_ptr<TLivePanel> panel_;
    // The user's map (source fileHDS) and where it lies, when one is flown over.
    std::optional<TCurrentMap> ownMap_;
    // The own map's generated texture coloured again (GroundRecolourer) and
    // the sun's day with --sun-time; a texture coloured is taken up by the
    // next tick (TakeRecolouredGround).
    std::unique_ptr<TGroundRecolourer> recolourer_;
    std::optional<TSunClock> sunClock_;
    void TakeRecolouredGround();
    // Over the own map: the plain sky (SkyGradient.h) instead of the
    // presets' panoramas (--sky).
    bool plainSky_ = false;
    // The tracks drawn on the ground (--track), a draped layer of the renderer.
    std::unique_ptr<terrain::TTrackLayer> trackLayer_;
    // Distance from the camera to its near plane's corners, world units:
    // how far around the camera the ground clamp looks (set on resize).
    float nearPlaneReach_ = 0.0f;
    // The ground a path is held above (PathPoseAt), with the reach of a
    // 740 x 480 view's near plane (world units).
    navigation::TPathGround pathGround_;
    // The same ground for a path played in flight (PathProgress): the ground
    // ahead is taken only from tiles already read, never waited for.
    navigation::TPathGround flightPathGround_;
    // PathPoseAt and ShowPathPose over either ground.
    navigation::TCameraPose PathPoseOver(const navigation::TCameraPath& path, double seconds,
                                         const navigation::TPathGround& ground);
    void ShowPathPoseOver(const navigation::TCameraPath& path, double seconds, const navigation::TPathGround& ground);
    float pathGroundReach_ = 0.0f;
    // The clearance of the flight and the paths from --clearance and the
    // map flown over.
    void UpdateClearance();
    // The followed track (settings_.Follow) stood on the ground and flown.
    void FollowTrack();
    // `path` when it is the followed track's chase path (or the view of it
    // that plays), else null.
    const navigation::TFollowPath* FollowOf(const navigation::TCameraPath& path) const;
    std::unique_ptr<navigation::TFollowPath> followPath_;
    const navigation::TCameraPath* followPlaying_ = nullptr; // the view of followPath_ that path_ holds
    navigation::TFollowSubject followSubject_;
    terrain::TPointMarker followMarker_;
    terrain::TPointMarkerLayer followMarkerLayer_{followMarker_};
    bool followTimed_ = false;
    // The followed track's elevations (metres) at even distances along it.
    static constexpr std::size_t cProfileSamples = 128;
    float followProfile_[cProfileSamples] = {};
    // Distance the flight has flown (world units, along the ground) and
    // where the camera was at the last UpdateHud.
    double flownDistance_ = 0;
    double lastHudX_ = 0, lastHudZ_ = 0;
    bool hudPlaced_ = false;
    // World units per metre along the ground (1 on a map without metres),
    // and metres of a height of world units.
    double WorldUnitsPerMetreHere() const;
    double MetresOfHeight(double worldHeight) const;

    // "The panorama follows the camera": after every move of the camera.
    void PanoramaFollowsCamera();
    // The quality distance SetFullResolutionEverywhere(false) goes back to.
    float ownQualityDistance_ = 0.0f;

    void CentreView();
    // Sizes and places the view in the window: centred at 740 x 480, or
    // (--fill) over the whole window; the camera's focal length follows.
    void LayOutView();
    // One frame of a playing path: the pose at the path's clock.
    void PathProgress(double deltaTime);

    // The gamepad, read once a frame by the flight.
    platform::TGamepadInput gamepad_;
    // F5's saved views, oldest first.
    std::vector<navigation::TCameraPose> savedViews_;
    // Where F5's views are kept (none unless KeepViews was called).
    navigation::TKeptViews keptViews_;
    TRuler ruler_; // M's two points on the ground and their measure
    // The ruler's points drawn on the ground (the layer registered at the first mark).
    terrain::TRulerLine rulerLine_;
    terrain::TRulerLineLayer rulerLineLayer_{rulerLine_};
    bool rulerLineShown_ = false;
    void MarkRuler(const scene::TVector4f& ground);
    // F9's recording.
    navigation::TPathRecorder recorder_;
    // The path being flown (null: none), its clock (seconds), and what
    // happens at its end.
    std::unique_ptr<navigation::TCameraPath> path_;
    std::string pathName_;
    double pathTime_ = 0;
    bool pathStarted_ = false; // the first frame shows the start pose without moving the clock
    bool pathLoop_ = false;
    bool pathExitAtEnd_ = false;
    // Scale, Position, error scale and height bound of the renderer from
    // `placement`.
    void PlaceMap(const heightdata::TMapPlacement& placement);
    // Makes the imagery layers of `terrain`'s pictures (after ApplyMap).
    void UseImagery(const TOwnTerrain& terrain);
    // The plain sky over the own map: the panorama tube shows the gradient
    // from the fog's colour up, the background the zenith (SkyGradient.h).
    void ShowPlainSky();
    // Saves the view's frame as drawn as a PNG in the current folder and
    // prints its path; a failure is one line on stderr.
    void SaveViewScreenshot();
};

} // namespace app
