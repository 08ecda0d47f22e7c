// The main form: the constructor creating each component with its settings,
// one block per component, FormCreate, Show, laying out the view, and the
// handlers that pass the window's, the clock's and the view's events on.
// The rest of the form lies beside it: its keys (MainFormKeys.cpp), views
// and paths (MainFormViews.cpp), ground (MainFormMap.cpp) and the view
// interface the tools use (MainFormView.cpp).
#include "app/MainForm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/Allocator.h"
#include "scene/GLContextState.h"
#include "scene/TexelBuffers.h"

namespace app {

namespace {
// Design size of the form's client area before it is maximised (pixels).
constexpr int cDesignWidth = 760;
constexpr int cDesignHeight = 498;
// Largest anisotropy --anisotropic asks of the driver (it may offer less).
constexpr float cMaxAnisotropy = 16.0f;
} // namespace

TForm1::TForm1(TFormSettings settings) : settings_(std::move(settings))
{
    CreateFormWindow();
    CreateViewer();
    CreateTerrain();
    CreateCameraRig();
    CreateCockpit();
    // The viewer draws the scene through the camera, lit by luz1.
    viewer->Scene = scene.get();
    viewer->Camera = camera;
    viewer->Light = luz1;
    CreateTimers();
    CreateNavigation();
    ConnectFlight();
    ConnectWindow();
    platform::Application().Guard([this] { FormCreate(); });
    // The user's map and the path, as the settings bring them.
    try {
        if (settings_.OwnMap) {
            UseOwnTerrain(std::move(*settings_.OwnMap));
            settings_.OwnMap.reset();
        }
        // The files of tracks on the ground (checked against the map already).
        if (!settings_.Tracks.empty() && ownMap_) {
            trackLayer_ = std::make_unique<terrain::TTrackLayer>(settings_.Tracks, ownMap_->Placement);
            terrainRenderer->AddDrapedLayer(trackLayer_.get());
        }
        if (settings_.Path)
            PlayPath(std::move(settings_.Path), settings_.PathName, settings_.Loop, settings_.ExitAtEnd);
        if (settings_.Follow)
            FollowTrack();
    } catch (...) {
        ReleaseComponents();
        throw;
    }
}

void TForm1::CreateFormWindow()
{
    if (settings_.Windowed)
        window_ = std::make_unique<platform::TWindow>("Form1", settings_.WindowWidth, settings_.WindowHeight,
                                                      platform::TWindowFrame::Decorated, settings_.Msaa);
    else if (settings_.Fullscreen)
        window_ = std::make_unique<platform::TWindow>("Form1", cDesignWidth, cDesignHeight,
                                                      platform::TWindowFrame::FullScreen, settings_.Msaa);
    else
        window_ = std::make_unique<platform::TWindow>("Form1", cDesignWidth, cDesignHeight,
                                                      platform::TWindowFrame::Borderless, settings_.Msaa);
    glContext_ = std::make_unique<scene::TGLContextState>();
    glContext_->MakeCurrent();
    if (settings_.Msaa > 0 && window_->HasGLContext() && window_->Samples() == 0)
        std::fprintf(stderr, "terrain-fly: --msaa %d: the GL driver offers no multisampling here; drawing without it\n",
                     settings_.Msaa);
}

void TForm1::CreateViewer()
{
    // viewer
    viewer = std::make_unique<scene::TGLSceneViewer>();
    viewer->SetName("viewer");
    viewer->SetRenderTarget(window_.get(), glContext_.get());
    viewer->Left = 0;
    viewer->Top = 0;
    viewer->Width = 740;
    viewer->Height = 480;
    viewer->FieldOfView = 156.463424682617f; // stored only; the focal length is set on resize
    viewer->Buffer.BackgroundColor = 16053492; // $F4F4F4
    viewer->Buffer.FogEnvironment.FogColor = {0.941176f, 0.941176f, 0.941176f, 1.0f};
    viewer->Buffer.FogEnvironment.FogStart = 5000000.0f;
    viewer->Buffer.FogEnvironment.FogEnd = 4000.0f;
    viewer->OnMouseDown = [this](int button, int x, int y) {
        viewerMouseDown(static_cast<platform::TMouseButton>(button), x, y);
    };
    viewer->OnFrameDrawn = [this] { FrameDrawn(); };
}

void TForm1::CreateTerrain()
{
    // bitmapHDS: the picture height source (picture empty until the first preset)
    bitmapHDS = std::make_unique<heightdata::TGLBitmapHDS>();
    bitmapHDS->SetName("bitmapHDS");
    bitmapHDS->SetMaxPoolSize(0);

    // scene, with its objects in this order
    scene = std::make_unique<scene::TGLScene>();
    scene->SetName("scene");

    // terrainRenderer: local (x, y, h) at world (64 x, 3.2 h, -64 y)
    terrainRenderer = scene->Objects().AddNewChild<terrain::TGLTerrainRenderer>();
    terrainRenderer->SetName("terrainRenderer");
    terrainRenderer->SetHeightDataSource(bitmapHDS.get());
    terrainRenderer->SetTileSize(32);
    terrainRenderer->SetTilesPerTexture(1.0f);
    terrainRenderer->QualityDistance = 10.0f;
    terrainRenderer->Material().FrontProperties.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    terrainRenderer->Direction().SetVector(0.0f, 1.0f, 0.0f);
    terrainRenderer->Up().SetVector(0.0f, 0.0f, -1.0f);
    terrainRenderer->Scale().SetVector(64.0f, 64.0f, 3.2f);
    terrainRenderer->Position().SetPoint(0.0f, 0.0f, 0.0f);
    terrainRenderer->Material().Texture().SetDisabled(true);
    // --anisotropic: the ground's texture filtered for the slant it is seen at.
    if (settings_.Anisotropic)
        terrainRenderer->Material().Texture().SetMaxAnisotropy(cMaxAnisotropy);
    // --pixel-error: the refinement follows an error in pixels (kept across presets).
    terrainRenderer->PixelError = settings_.PixelError;
    // --refine-thread: refinement and emission beside the drawing.
    terrainRenderer->RefineOnWorker = settings_.RefineThread;
}

void TForm1::CreateCameraRig()
{
    // rootCamera: invisible grouping node at the origin, parent of cylFundo and camera
    rootCamera = scene->Objects().AddNewChild<scene::TGLDummyCube>();
    rootCamera->SetName("rootCamera");
    rootCamera->CubeSize = 1.0f;

    // cylFundo: the background panorama, an open tube seen from inside
    cylFundo = rootCamera->AddNewChild<scene::TGLCylinder>();
    cylFundo->SetName("cylFundo");
    cylFundo->SetVisible(false);
    cylFundo->Parts = scene::cySides;
    cylFundo->NormalDirection = scene::TNormalDirection::ndInside;
    cylFundo->BottomRadius = 500.0f;
    cylFundo->TopRadius = 500.0f;
    cylFundo->Height = 500.0f;
    cylFundo->Position().SetPoint(0.0f, 10000.0f, 0.0f);
    cylFundo->Material().SetMaterialOptions(scene::moIgnoreFog);
    cylFundo->Material().FrontProperties.Diffuse = {0.8f, 0.101961f, 0.8f, 1.0f};
    cylFundo->Slices = 16;
    cylFundo->Stacks = 4;

    // camera
    camera = rootCamera->AddNewChild<scene::TGLCamera>();
    camera->SetName("camera");
    camera->SetDepthOfView(50000.0f);
    camera->SetFocalLength(50.0f);
    // The near plane 1.0 ahead rather than 2.0: its corners (1.34 away)
    // then stay inside the 1.5 clearance above the ground, so that looking
    // down from the lowest height never cuts the ground away.
    camera->SetNearPlaneBias(1.5f);

    // luz1: a point light that moves with the camera
    luz1 = camera->AddNewChild<scene::TGLLightSource>();
    luz1->SetName("luz1");
    luz1->ConstAttenuation = 1.0f;
    luz1->SpotCutOff = 180.0f;
}

void TForm1::CreateCockpit()
{
    // hudVisor: the cockpit panel over the whole view, its key colour transparent
    hudVisor = scene->Objects().AddNewChild<hud::TGLHUDSprite>();
    hudVisor->SetName("hudVisor");
    hudVisor->Position().SetPoint(370.0f, 240.0f, 0.0f);
    hudVisor->SetWidth(740.0f);
    hudVisor->SetHeight(480.0f);
    hudVisor->Material().SetBlendingMode(scene::TBlendingMode::bmTransparency);
    hudVisor->Material().Texture().SetImageAlpha(scene::TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    hudVisor->Material().Texture().SetMinFilter(scene::TGLMinFilter::miLinear);
    hudVisor->Material().Texture().SetTextureMode(scene::TGLTextureMode::tmReplace);
    hudVisor->Material().Texture().SetDisabled(false);
    hudVisor->SetNoZWrite(false);
    hudVisor->SetMirrorU(false);
    hudVisor->SetMirrorV(false);

    // headUpDisplay: the heads-up display, drawn after the cockpit (both
    // blended, in this order), hidden unless asked for
    headUpDisplay = scene->Objects().AddNewChild<hud::THeadUpDisplay>();
    headUpDisplay->SetName("headUpDisplay");
    headUpDisplay->SetVisible(settings_.Hud);
}

void TForm1::CreateTimers()
{
    // cadencer
    cadencer = std::make_unique<scene::TGLCadencer>();
    cadencer->SetName("cadencer");
    cadencer->Scene = scene.get();
    cadencer->OnProgress = [this](double deltaTime, double newTime) { cadencerProgress(deltaTime, newTime); };

    // Timer1
    Timer1 = std::make_unique<platform::TTimer>();
    Timer1->Interval = 1000;
    Timer1->OnTimer = [this] { Timer1Timer(); };
}

void TForm1::CreateNavigation()
{
    // Navigator
    Navigator = std::make_unique<navigation::TGLNavigator>();
    Navigator->SetName("Navigator");
    Navigator->SetMovingObject(camera);
    Navigator->SetUseVirtualUp(true);
    Navigator->VirtualUp().SetAsVector({0.0f, 1.0f, 0.0f, 1.0f});
    Navigator->SetMoveUpWhenMovingForward(false);
    Navigator->SetInvertHorizontalSteeringWhenUpsideDown(false);
    Navigator->SetAngleLock(false);
    Navigator->SetAutoUpdateObject(true);

    // userInterface
    userInterface = std::make_unique<navigation::TGLUserInterface>();
    userInterface->SetName("userInterface");
    userInterface->SetGLNavigator(Navigator.get());
    userInterface->SetMouseSpeed(20.0f);
    userInterface->SetInvertMouse(false);
}

void TForm1::ConnectFlight()
{
    // What the per-frame flight handler acts on.
    flight_.Navigator = Navigator.get();
    flight_.userInterface = userInterface.get();
    flight_.camera = camera;
    flight_.cylFundo = cylFundo;
    // The clamp keeps the camera clear of the highest ground that its near
    // plane can reach, not only of the ground under it: on a slope, or where
    // a cell's diagonal bulges, the ground beside the camera stands higher.
    flight_.GroundHeightAt = [this](const scene::TVector4f& p) {
        return terrainRenderer->HighestGroundNear(p, nearPlaneReach_);
    };
    flight_.InvalidateView = [this] { window_->Invalidate(); };
    // A path is held above the ground within the reach of the program's
    // usual 740 x 480 view, whatever this window's size: the same pose in a
    // replay and in a film of any size.
    {
        scene::TGLCamera usual;
        usual.SetNearPlaneBias(camera->NearPlaneBias());
        usual.SetFieldOfView(160.0f, 740.0f);
        pathGroundReach_ = usual.NearPlaneCornerDistance(740, 480);
    }
    pathGround_.HighestGroundNear = [this](const scene::TVector4f& p) {
        return terrainRenderer->HighestGroundNear(p, pathGroundReach_);
    };
    pathGround_.GroundHeightAt = [this](const scene::TVector4f& p) { return terrainRenderer->GroundHeightAt(p); };
    // In flight the ground ahead on the path is never waited for: where its
    // tile is not read yet, the read is queued and that time lifts nothing
    // until it is (a second ahead of the camera, so in time for any read of
    // a local file). The ground under the camera itself is the frame's own:
    // its tile is drawn this frame, so it is taken as the film takes it.
    flightPathGround_.HighestGroundNear = [this](const scene::TVector4f& p) {
        float h = -std::numeric_limits<float>::infinity();
        terrainRenderer->HighestGroundNearIfReady(p, pathGroundReach_, h);
        return h;
    };
    flightPathGround_.GroundHeightAt = pathGround_.GroundHeightAt;
    UpdateClearance();
    // While the live panel has the keyboard or the mouse, they do not fly.
    flight_.KeysTaken = [this] { return panel_->WantsKeyboard(); };
    flight_.MouseTaken = [this] { return panel_->WantsMouse(); };
    flight_.Gamepad = [this] { return gamepad_.Read(); };
    panel_ = std::make_unique<TLivePanel>(*this);
}

void TForm1::ConnectWindow()
{
    // The window's messages.
    window_->OnKeyDown = [this](int vk) { FormKeyDown(vk); };
    window_->OnResize = [this] { FormResize(); };
    window_->OnPaint = [this] { viewer->Render(); };
    window_->OnMouseDown = [this](platform::TMouseButton button, int x, int y) {
        if (viewer->Contains(x, y) && viewer->OnMouseDown)
            viewer->OnMouseDown(static_cast<int>(button), x - viewer->Left, y - viewer->Top);
    };
}

TForm1::~TForm1()
{
    // A recording still running at the end is closed like one F9 stops.
    if (recorder_.Recording())
        ToggleRecording();
    ReleaseComponents();
}

void TForm1::ReleaseComponents()
{
    // The panel first (it detaches from the renderer and the view), the
    // mouse-look controller (it shows the cursor again), then the
    // navigator, the scene, the height source, the clock and the view.
    panel_.reset();
    if (!imageryLayers.empty()) {
        window_->MakeCurrent();
        for (const auto& layer : imageryLayers)
            terrainRenderer->RemoveDrapedLayer(layer.get());
        terrainRenderer->SetGroundTexturing(nullptr);
        imageryLayers.clear();
        if (imageryRelief_)
            imageryRelief_->Release();
        imageryRelief_.reset();
    }
    userInterface.reset();
    Navigator.reset();
    scene.reset();
    bitmapHDS.reset();
    cadencer.reset();
    Timer1.reset();
    viewer.reset();
}

void TForm1::Show()
{
    window_->Show(!settings_.Windowed);
    if (settings_.Panel)
        SetPanelVisible(true);
}

void TForm1::CentreView()
{
    // Integer halves, rounded toward zero; the form's outer size equals its client size.
    viewer->SetPosition(window_->Width() / 2 - viewer->Width / 2, window_->Height() / 2 - viewer->Height / 2);
    window_->Invalidate();
}

void TForm1::FormCreate()
{
    // The GL features (the largest texture size among them) are read before
    // the first preset, so that its textures' pixels are already made in the
    // background while the preset loads.
    glContext_->Extensions();
    LoadPreset(settings_.Preset);
    if (!settings_.Cockpit)
        SetCockpitVisible(false);
    if (settings_.Camera)
        ApplyPose(*settings_.Camera);
    // A decorated window stays where the window manager placed it, centred.
    if (!settings_.Windowed && !settings_.Fullscreen)
        window_->SetPosition(0, 0);
    LayOutView();
}

void TForm1::LayOutView()
{
    if (!settings_.Fill) {
        CentreView();
        return;
    }
    viewer->Width = std::max(window_->Width(), 1);
    viewer->Height = std::max(window_->Height(), 1);
    viewer->SetPosition(0, 0);
    // The cockpit picture keeps its own size, centred in the view.
    hudVisor->Position().SetPoint(static_cast<float>(viewer->Width / 2), static_cast<float>(viewer->Height / 2), 0.0f);
    window_->Invalidate();
}

void TForm1::FormResize()
{
    LayOutView();
    if (settings_.Fill) {
        // The vertical angle of the 740 x 480 view at any size: the focal
        // length grows with the height as it would for a 740 x 480 view
        // scaled to this height.
        camera->SetFieldOfView(160.0f, 740.0f * static_cast<float>(viewer->Height) / 480.0f);
    } else {
        camera->SetFieldOfView(160.0f, static_cast<float>(viewer->Width));
    }
    nearPlaneReach_ = camera->NearPlaneCornerDistance(viewer->Width, viewer->Height);
}

void TForm1::FitPanoramaToView()
{
    // From -0.075 D to 0.675 D in height around the camera at radius 0.75 D.
    const float radius = 0.75f * camera->DepthOfView();
    cylFundo->BottomRadius = radius;
    cylFundo->TopRadius = cylFundo->BottomRadius;
    cylFundo->Height = cylFundo->TopRadius;
    cylFundo->Position().SetY(0.4f * cylFundo->TopRadius);
}

void TForm1::FrameDrawn()
{
    // The panel over the finished frame, so that a screenshot shows it too.
    if (panel_->Visible())
        panel_->Draw();
    if (screenshotRequested_)
        SaveViewScreenshot();
    if (returnMemoryCountdown_ > 0 && --returnMemoryCountdown_ == 0) {
        scene::TrimTexelBuffers();
        platform::ReturnFreeMemory();
    }
}

void TForm1::Timer1Timer()
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f fps", viewer->Buffer.FramesPerSecond());
    window_->SetCaption(text);
    viewer->Buffer.ResetPerformanceMonitor();
}

void TForm1::cadencerProgress(double deltaTime, double newTime)
{
    if (path_)
        PathProgress(deltaTime);
    else {
        app::cadencerProgress(flight_, forwardSpeed, deltaTime);
        UpdateHud();
    }
    // The recording's clock steps as the flight's does.
    // A recording that cannot be written (a full disk) stops at once.
    if (recorder_.Recording() &&
        !recorder_.Record(std::clamp(std::isnan(deltaTime) ? 0.0 : deltaTime, 0.0, cMaxFrameSeconds),
                          navigation::PoseOfCamera(*camera)))
        ToggleRecording();
    if (recolourer_)
        TakeRecolouredGround();
}

void TForm1::viewerMouseDown(platform::TMouseButton button, int x, int y)
{
    // With the panel open a click on the view marks the ruler (the panel's
    // own clicks never reach here); else it turns mouse look on or off.
    if (PanelVisible() && button == platform::TMouseButton::mbLeft) {
        MarkRulerAtPixel(x, y);
        return;
    }
    app::viewerMouseDown(*userInterface);
}

} // namespace app
