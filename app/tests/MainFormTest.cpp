// The main form built headless (SDL's offscreen video): the settings each
// preset leaves in the scene, keys without a preset, the asset-name rule,
// centring and field of view, the caption, a preset table that cannot be
// written, the command-line options, the screenshot key, the live panel
// and the inspection keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include "app/MainForm.h"
#include "app/tests/FormTestAccess.h"
#include "app/Presets.h"
#include "tests/support/ReadPng.h"
#include "platform/Exception.h"
#include "platform/Gamepad.h"
#include "platform/Input.h"
#include "scene/GLContextState.h"
#include "scene/TexturePreparation.h"

using app::TForm1;

namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        tmp_ = base /
               ("tf-form-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        platform::Application().SetErrorReporter([this](const std::string&, const std::string& text) {
            errors_.push_back(text);
        });
        form_ = std::make_unique<TForm1>();
    }
    void TearDown() override
    {
        form_.reset();
        platform::Application().SetErrorReporter(nullptr);
        platform::Application().Reset();
        std::error_code ec;
        std::filesystem::remove_all(tmp_, ec);
    }

    std::filesystem::path Table() const { return tmp_ / "arqs.txt"; }

    std::filesystem::path tmp_;
    std::vector<std::string> errors_;
    std::unique_ptr<TForm1> form_;
};

struct PresetValues {
    int number;
    float depthOfView, panoramaRadius, panoramaCentreY;
    bool panoramaShown;
    scene::TColor background; // $00BBGGRR
    bool fog;
    float fogStart, fogEnd;
    int panelWidth;
};

} // namespace

TEST_F(MainFormTest, EachPresetLeavesItsSettings)
{
    const PresetValues table[] = {
        {1, 50000, 37500, 15000, true, 0xF4F4F4, false, 24500, 49000, 740},
        {2, 40000, 30000, 12000, true, 0xC0D4F7, false, 19500, 39000, 740},
        {3, 10000, 7500, 3000, false, 0x997A4D, true, 4500, 9000, 740},
    };
    for (const PresetValues& p : table) {
        SCOPED_TRACE(p.number);
        form_->LoadPreset(p.number);
        EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), p.depthOfView);
        EXPECT_FLOAT_EQ(app::Parts(*form_).cylFundo->BottomRadius, p.panoramaRadius);
        EXPECT_FLOAT_EQ(app::Parts(*form_).cylFundo->TopRadius, p.panoramaRadius);
        EXPECT_FLOAT_EQ(app::Parts(*form_).cylFundo->Height, p.panoramaRadius);
        EXPECT_FLOAT_EQ(app::Parts(*form_).cylFundo->Position().Y(), p.panoramaCentreY);
        EXPECT_EQ(app::Parts(*form_).cylFundo->Visible(), p.panoramaShown);
        EXPECT_EQ(app::Parts(*form_).viewer->Buffer.BackgroundColor, p.background);
        EXPECT_EQ(app::Parts(*form_).viewer->Buffer.FogEnable, p.fog);
        EXPECT_FLOAT_EQ(app::Parts(*form_).viewer->Buffer.FogEnvironment.FogStart, p.fogStart);
        EXPECT_FLOAT_EQ(app::Parts(*form_).viewer->Buffer.FogEnvironment.FogEnd, p.fogEnd);
        const scene::TVector4f fogColour = app::Parts(*form_).viewer->Buffer.FogEnvironment.FogColor;
        EXPECT_FLOAT_EQ(fogColour.x, (p.background & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(fogColour.z, ((p.background >> 16) & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(fogColour.w, 1.0f);
        EXPECT_FLOAT_EQ(app::Parts(*form_).terrainRenderer->TilesPerTexture(), 8.0f);
        EXPECT_FALSE(app::Parts(*form_).terrainRenderer->Material().Texture().Disabled());
        EXPECT_EQ(app::Parts(*form_).hudVisor->Material().Texture().Picture().Width(), p.panelWidth);
        EXPECT_EQ(app::Parts(*form_).bitmapHDS->Picture().Width(), 256);
        EXPECT_EQ(std::filesystem::file_size(Table()), 402u);
    }
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MainFormTest, KeysWithoutAPresetOnlyRewriteTheTable)
{
    form_->LoadPreset(3);
    for (int key : {0x30, 0x34, 0x35, 0x39}) {
        std::filesystem::remove(Table());
        form_->FormKeyDown(key);
        EXPECT_EQ(std::filesystem::file_size(Table()), 402u) << key;
        EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 10000.0f);
        EXPECT_FALSE(app::Parts(*form_).cylFundo->Visible());
        EXPECT_TRUE(app::Parts(*form_).viewer->Buffer.FogEnable);
    }
    // A digit key loads its preset; Escape asks the application to end.
    form_->FormKeyDown(0x31);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 50000.0f);
    EXPECT_FALSE(platform::Application().Terminated());
    form_->FormKeyDown(27);
    EXPECT_TRUE(platform::Application().Terminated());
}

TEST_F(MainFormTest, AnUnwritableTableStopsThePresetBeforeAnythingChanges)
{
    form_->LoadPreset(3);
    std::filesystem::remove(Table());
    std::filesystem::create_directory(Table()); // nothing can be renamed over a folder
    try {
        form_->LoadPreset(1);
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + Table().string());
    }
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 10000.0f);
    // From a key, the error reaches the error box with a full stop.
    platform::Application().Guard([this] { form_->FormKeyDown(0x31); });
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "Cannot create file " + Table().string() + ".");
}

TEST_F(MainFormTest, AssetNamesPickTheKindByTheirExactExtension)
{
    EXPECT_EQ(app::AssetExtension("snow512.jpg"), ".jpg");
    EXPECT_EQ(app::AssetBase("snow512.jpg"), "snow512");
    EXPECT_EQ(app::AssetExtension("dir.d\\name"), "");
    EXPECT_EQ(app::AssetExtension("c:name"), "");
    EXPECT_EQ(app::AssetExtension("a.b.bmp"), ".bmp");

    const formats::TPicture lower = app::LoadGraphicByName("snow512.jpg");
    const formats::TPicture upper = app::LoadGraphicByName("SNOW512.jpg");
    EXPECT_EQ(lower.Width(), 512);
    EXPECT_EQ(upper.Width(), lower.Width());
    EXPECT_TRUE(lower.IsCompressed());
    EXPECT_FALSE(app::LoadGraphicByName("pan3.bmp").IsCompressed());

    for (const char* bad : {"snow512.JPG", "pan3.BMP", "terrain", "", "snow512.png", "snow512.jpg\\x"}) {
        try {
            app::LoadGraphicByName(bad);
            ADD_FAILURE() << bad;
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "Graphic must be jpg or bmp") << bad;
        }
    }
    try {
        app::LoadGraphicByName("nosuch.jpg");
        ADD_FAILURE();
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Resource nosuch not found");
    }
}

TEST_F(MainFormTest, ViewIsCentredAndTheFieldOfViewSetOnResize)
{
    // FormCreate centred on the design size 760 x 498.
    EXPECT_EQ(app::Parts(*form_).viewer->Left, 10);
    EXPECT_EQ(app::Parts(*form_).viewer->Top, 9);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->FocalLength(), 50.0f);
    EXPECT_EQ(form_->Caption(), "Form1");

    form_->Show();
    const int w = form_->Window().Width(), h = form_->Window().Height();
    EXPECT_EQ(app::Parts(*form_).viewer->Left, w / 2 - 370);
    EXPECT_EQ(app::Parts(*form_).viewer->Top, h / 2 - 240);
    EXPECT_EQ(app::Parts(*form_).camera->FocalLength(), 65.240982f); // to the last digit

    // The caption: frames per second with two decimals, then the counter reset.
    form_->Timer1Timer();
    EXPECT_EQ(form_->Caption(), "0.00 fps");
    app::Parts(*form_).viewer->Render();
    app::Parts(*form_).viewer->Render();
    form_->Timer1Timer();
    EXPECT_NE(form_->Caption(), "0.00 fps");
    EXPECT_EQ(app::Parts(*form_).viewer->Buffer.FrameCount(), 0);
}

// The form's GL context has a state of its own: current once the form is
// built and whenever its view draws, read before the first preset (so that
// its textures' pixels could be made in the background), the terrain pass's
// routing put back after a frame, and current no more once the form is gone.
TEST_F(MainFormTest, TheWindowsContextHasItsOwnStateWhileTheFormLives)
{
    scene::TGLContextState& state = form_->GLContext();
    EXPECT_EQ(&scene::CurrentGLContext(), &state);
    EXPECT_EQ(app::Parts(*form_).viewer->ContextState(), &state);
    EXPECT_GT(state.Extensions().MaxTextureSize, 0);
    EXPECT_EQ(scene::PreparationMaxTextureSize(), state.Extensions().MaxTextureSize);

    scene::TGLContextState elsewhere;
    elsewhere.MakeCurrent();
    app::Parts(*form_).viewer->Render();
    EXPECT_EQ(&scene::CurrentGLContext(), &state);
    EXPECT_GT(app::Parts(*form_).terrainRenderer->TrianglesDrawn(), 0);
    EXPECT_EQ(state.TexCoordRoutingUnits(), 1);

    form_.reset();
    EXPECT_NE(&scene::CurrentGLContext(), &state);
}

TEST_F(MainFormTest, OptionsGiveADecoratedWindowOfTheirSizeAndTheStartingPreset)
{
    form_.reset();
    app::TProgramOptions options;
    options.Windowed = true;
    options.WindowWidth = 900;
    options.WindowHeight = 700;
    options.Preset = 3;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    EXPECT_EQ(form_->Window().Frame(), platform::TWindowFrame::Decorated);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 10000.0f);
    EXPECT_TRUE(app::Parts(*form_).viewer->Buffer.FogEnable);
    EXPECT_EQ(app::Parts(*form_).viewer->Left, 80);
    EXPECT_EQ(app::Parts(*form_).viewer->Top, 110);

    // Shown at an unchanged size, the first layout still sets the field of view.
    form_->Show();
    EXPECT_EQ(form_->Window().Width(), 900);
    EXPECT_EQ(form_->Window().Height(), 700);
    EXPECT_EQ(app::Parts(*form_).viewer->Left, 80);
    EXPECT_EQ(app::Parts(*form_).viewer->Top, 110);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->FocalLength(), 65.240982f);
    EXPECT_EQ(form_->Caption(), "Form1");
    EXPECT_TRUE(errors_.empty());
}

// Whole frames of the program (flight handler, then the view) far from the
// origin and of any length: no error box, and the camera and the ground
// under it stay finite numbers.
TEST_F(MainFormTest, FramesFarOutAndOfAnyLengthStayFinite)
{
    platform::FakeInputBackend input;
    platform::SetInputBackend(&input);
    form_->Show();
    auto finite = [this] {
        const scene::TVector4f p = app::Parts(*form_).camera->Position().AsVector();
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
               std::isfinite(app::Parts(*form_).terrainRenderer->GroundHeightAt(p));
    };
    double time = 0;
    auto frame = [&](double deltaTime) {
        time += deltaTime;
        EXPECT_NO_THROW(app::Parts(*form_).cadencer->Progress(deltaTime, time));
        app::Parts(*form_).viewer->Render();
    };
    for (double far : {1e7, 1e10, 1e12, -1e7, -1e10, -1e12}) {
        SCOPED_TRACE(far);
        app::Parts(*form_).camera->Position().SetPoint(float(far), 0, float(-0.6 * far));
        frame(1.0 / 60);
        EXPECT_TRUE(finite());
    }
    // Up held through frames of absurd lengths (a suspended machine).
    input.keysDown = {platform::VK_UP, 'Z'};
    for (double deltaTime : {1e30, 1e300, std::numeric_limits<double>::infinity(), 1.0 / 60}) {
        SCOPED_TRACE(deltaTime);
        frame(deltaTime);
        EXPECT_TRUE(finite());
    }
    EXPECT_GT(form_->ForwardSpeed(), 0.0f);
    EXPECT_TRUE(errors_.empty());
    platform::SetInputBackend(nullptr);
}

TEST_F(MainFormTest, F12SavesTheNextFrameOfTheViewOnlyAndLeavesTheOtherKeysAlone)
{
    // The screenshot goes to the current folder: the test's own, and back
    // to where the test started however the test ends.
    struct RestoreFolder {
        std::filesystem::path folder = std::filesystem::current_path();
        ~RestoreFolder()
        {
            std::error_code ec;
            std::filesystem::current_path(folder, ec);
        }
    } restore;
    std::filesystem::current_path(tmp_);
    auto pictures = [this] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_))
            if (entry.path().extension() == ".png")
                found.push_back(entry.path());
        return found;
    };
    // What the view holds when the first frame is done (the panel's figures
    // change from frame to frame), read the same way as the key does.
    std::vector<std::uint8_t> drawn;
    app::Parts(*form_).viewer->OnFrameDrawn = [this, &drawn] {
        form_->FrameDrawn();
        if (drawn.empty())
            app::Parts(*form_).viewer->ReadViewPixels(drawn);
    };

    // The function keys take nothing from the specified ones: a digit after
    // them still loads its preset.
    for (int key : {platform::VK_F1, platform::VK_F2, platform::VK_F3, platform::VK_F12})
        form_->FormKeyDown(key);
    form_->FormKeyDown(0x33);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 10000.0f);
    EXPECT_TRUE(pictures().empty()) << "saved before a frame was drawn";

    ::testing::internal::CaptureStdout();
    app::Parts(*form_).viewer->Render();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    app::Parts(*form_).viewer->Render(); // no second picture without a second key press
    const auto saved = pictures();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(printed, saved[0].string() + "\n");
    EXPECT_TRUE(saved[0].filename().string().starts_with("terrain-fly-"));
    const testpng::Picture picture = testpng::Read(saved[0]);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 740);
    EXPECT_EQ(picture.height, 480);
    // The view's own rectangle the right way up, as it was when the frame was done.
    EXPECT_EQ(picture.rgb.size(), drawn.size());
    EXPECT_TRUE(picture.rgb == drawn);

    EXPECT_FALSE(platform::Application().Terminated());
    form_->FormKeyDown(27);
    EXPECT_TRUE(platform::Application().Terminated());

    // A folder that cannot take the file: one line on stderr, and on we go.
    const std::filesystem::path gone = tmp_ / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    form_->FormKeyDown(platform::VK_F12);
    ::testing::internal::CaptureStderr();
    app::Parts(*form_).viewer->Render();
    const std::string complaint = ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(restore.folder);
    EXPECT_TRUE(complaint.starts_with("terrain-fly: screenshot not saved: cannot create ")) << complaint;
    EXPECT_TRUE(complaint.ends_with(": No such file or directory\n")) << complaint;
    EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1);
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_TRUE(errors_.empty());
}

// F1 shows and hides the live panel: shown, it reads the terrain pass's
// record and draws over each finished frame; hidden, it has no part in a
// frame. F2 and F3 switch the renderer's wireframe and frozen detail.
// Presets and Escape still work with the panel shown.
TEST_F(MainFormTest, FunctionKeysSwitchThePanelAndTheInspectionModes)
{
    EXPECT_FALSE(form_->PanelVisible());
    EXPECT_EQ(app::Parts(*form_).terrainRenderer->Statistics, nullptr);

    form_->FormKeyDown(platform::VK_F1);
    ASSERT_TRUE(form_->PanelVisible());
    EXPECT_NE(app::Parts(*form_).terrainRenderer->Statistics, nullptr);
    app::Parts(*form_).viewer->Render();
    app::Parts(*form_).viewer->Render();
    EXPECT_GT(app::Parts(*form_).terrainRenderer->Statistics->Passes, 0);

    for (int key : {platform::VK_F2, platform::VK_F3}) {
        form_->FormKeyDown(key);
        EXPECT_TRUE(app::Parts(*form_).terrainRenderer->Wireframe) << key;
        EXPECT_EQ(app::Parts(*form_).terrainRenderer->FreezeDetail, key == platform::VK_F3);
    }
    form_->FormKeyDown(platform::VK_F2);
    form_->FormKeyDown(platform::VK_F3);
    EXPECT_FALSE(app::Parts(*form_).terrainRenderer->Wireframe);
    EXPECT_FALSE(app::Parts(*form_).terrainRenderer->FreezeDetail);

    form_->FormKeyDown(0x33);
    EXPECT_FLOAT_EQ(app::Parts(*form_).camera->DepthOfView(), 10000.0f);
    app::Parts(*form_).viewer->Render();
    EXPECT_TRUE(errors_.empty());

    form_->FormKeyDown(platform::VK_F1);
    EXPECT_FALSE(form_->PanelVisible());
    EXPECT_EQ(app::Parts(*form_).terrainRenderer->Statistics, nullptr);
    form_->FormKeyDown(27);
    EXPECT_TRUE(platform::Application().Terminated());
}

// The benchmark's record stays attached: the panel reads it and leaves it.
TEST_F(MainFormTest, ThePanelSharesARecordThatIsAlreadyAttached)
{
    terrain::TTerrainPassStatistics own;
    app::Parts(*form_).terrainRenderer->Statistics = &own;
    form_->SetPanelVisible(true);
    EXPECT_EQ(app::Parts(*form_).terrainRenderer->Statistics, &own);
    app::Parts(*form_).viewer->Render();
    EXPECT_EQ(own.Passes, 1);
    form_->SetPanelVisible(false);
    EXPECT_EQ(app::Parts(*form_).terrainRenderer->Statistics, &own);
    app::Parts(*form_).terrainRenderer->Statistics = nullptr;
}

// ---- views, paths and the gamepad ----

namespace {

// Runs `frames` whole ticks of `seconds` each through the form's clock.
void Frames(TForm1& form, int frames, double seconds)
{
    static double time = 0;
    for (int i = 0; i < frames; ++i) {
        time += seconds;
        app::Parts(form).cadencer->Progress(seconds, time);
    }
}

} // namespace

TEST_F(MainFormTest, FillLaysTheViewOverTheWholeWindowWithTheUsualVerticalAngle)
{
    form_.reset();
    app::TProgramOptions options;
    options.Windowed = true;
    options.WindowWidth = 1280;
    options.WindowHeight = 720;
    options.Fill = true;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    form_->Show();
    EXPECT_EQ(app::Parts(*form_).viewer->Left, 0);
    EXPECT_EQ(app::Parts(*form_).viewer->Top, 0);
    EXPECT_EQ(app::Parts(*form_).viewer->Width, 1280);
    EXPECT_EQ(app::Parts(*form_).viewer->Height, 720);
    // The projection's vertical half-angle depends on the height and the
    // focal length only: 720 pixels need 1.5 times the 480 pixels' focal length.
    EXPECT_NEAR(app::Parts(*form_).camera->FocalLength(), 65.240982f * 1.5f, 1e-3);
    const scene::TVector4f& cockpit = app::Parts(*form_).hudVisor->Position().AsVector();
    EXPECT_EQ(cockpit.x, 640.0f);
    EXPECT_EQ(cockpit.y, 360.0f);
    EXPECT_FLOAT_EQ(app::Parts(*form_).hudVisor->Width(), 740.0f);
    EXPECT_TRUE(errors_.empty());
}

// --pixel-error reaches the terrain pass with the view's field of view and
// height: a larger error draws fewer triangles, the precision rule draws
// other ones, and loading a preset keeps the setting.
TEST_F(MainFormTest, PixelErrorOptionRefinesByPixelsAcrossPresets)
{
    form_.reset();
    app::TProgramOptions options;
    options.PixelError = 1.0f;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    form_->Show();
    terrain::TGLTerrainRenderer& renderer = *app::Parts(*form_).terrainRenderer;
    EXPECT_EQ(renderer.PixelError, 1.0f);
    app::Parts(*form_).camera->Position().SetPoint(3000.0f, 900.0f, -4000.0f);
    app::Parts(*form_).camera->Direction().SetVector(0.3f, -0.3f, -1.0f);
    auto triangles = [&](float pixels) {
        renderer.PixelError = pixels;
        app::Parts(*form_).viewer->Render();
        app::Parts(*form_).viewer->Render(); // every tile in by now
        return renderer.TrianglesDrawn();
    };
    const int onePixel = triangles(1.0f);
    const int fourPixels = triangles(4.0f);
    const int byPrecision = triangles(0.0f);
    EXPECT_LT(fourPixels, onePixel);
    EXPECT_NE(byPrecision, onePixel);
    EXPECT_NE(byPrecision, fourPixels);

    renderer.PixelError = 2.0f;
    form_->LoadPreset(2);
    EXPECT_EQ(renderer.PixelError, 2.0f);
    EXPECT_TRUE(errors_.empty());
}

// --refine-thread: the frame's terrain pass refines on the worker, in every
// preset.
TEST_F(MainFormTest, RefineThreadOptionRefinesOnTheWorkerAcrossPresets)
{
    form_.reset();
    app::TProgramOptions options;
    options.RefineThread = true;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    form_->Show();
    terrain::TGLTerrainRenderer& renderer = *app::Parts(*form_).terrainRenderer;
    terrain::TTerrainPassStatistics stats;
    renderer.Statistics = &stats;
    app::Parts(*form_).viewer->Render();
    form_->LoadPreset(3);
    app::Parts(*form_).viewer->Render();
    EXPECT_TRUE(renderer.RefineOnWorker);
    EXPECT_EQ(stats.WorkerPasses, 2);
    EXPECT_GT(renderer.TrianglesDrawn(), 0);
    renderer.Statistics = nullptr;
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MainFormTest, CameraOptionF4AndF5)
{
    form_.reset();
    app::TProgramOptions options;
    options.Camera = navigation::TCameraPose{1200, 900, -3300, 215, -12};
    options.Cockpit = false;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    const navigation::TCameraPose start = navigation::PoseOfCamera(*app::Parts(*form_).camera);
    EXPECT_NEAR(start.X, 1200, 1e-3);
    EXPECT_NEAR(start.Z, -3300, 1e-3);
    EXPECT_NEAR(start.Heading, 215, 1e-3);
    EXPECT_NEAR(start.Pitch, -12, 1e-3);
    EXPECT_FALSE(form_->CockpitVisible());
    form_->FormKeyDown(platform::VK_F4);
    EXPECT_TRUE(form_->CockpitVisible());
    form_->FormKeyDown(platform::VK_F4);
    EXPECT_FALSE(form_->CockpitVisible());

    form_->FormKeyDown(platform::VK_F5);
    ASSERT_EQ(form_->SavedViews().size(), 1u);
    EXPECT_EQ(form_->SavedViews()[0], start);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(MainFormTest, AViewIsFlownToInASecondAndAReplayEndsAsAsked)
{
    platform::FakeInputBackend input;
    platform::SetInputBackend(&input);
    const navigation::TCameraPose target{500, 950, -700, 90, -20};
    form_->FlyTo(target);
    EXPECT_TRUE(form_->PathPlaying());
    Frames(*form_, 1, 0.0); // the first frame shows the start
    Frames(*form_, 3, 0.25);
    EXPECT_TRUE(form_->PathPlaying());
    const navigation::TCameraPose between = navigation::PoseOfCamera(*app::Parts(*form_).camera);
    EXPECT_GT(std::hypot(between.X - target.X, between.Z - target.Z), 1.0f) << "already there after 0.75 s";
    Frames(*form_, 1, 0.25);
    EXPECT_FALSE(form_->PathPlaying());
    const navigation::TCameraPose reached = navigation::PoseOfCamera(*app::Parts(*form_).camera);
    EXPECT_NEAR(reached.X, target.X, 1e-2);
    EXPECT_NEAR(reached.Y, target.Y, 1e-2);
    EXPECT_NEAR(reached.Heading, target.Heading, 1e-2);

    // A looping path is still flying long after its end; one that exits
    // ends the program at its end.
    auto path = [] {
        return std::make_unique<navigation::TRecordedPath>(std::vector<navigation::TPathSample>{
            {0.0, {0, 900, 0, 0, 0}}, {1.0, {100, 900, 0, 0, 0}}});
    };
    form_->PlayPath(path(), "loop", true, false);
    Frames(*form_, 1, 0.0);
    Frames(*form_, 10, 0.35); // 3.5 s: half way through the fourth time round
    EXPECT_TRUE(form_->PathPlaying());
    EXPECT_NEAR(app::Parts(*form_).camera->Position().X(), 50.0f, 1e-2);
    form_->PlayPath(path(), "once", false, true);
    Frames(*form_, 1, 0.0);
    Frames(*form_, 3, 0.4);
    EXPECT_TRUE(platform::Application().Terminated());
    EXPECT_FALSE(form_->PathPlaying());
    EXPECT_NEAR(app::Parts(*form_).camera->Position().X(), 100.0f, 1e-3);
    platform::SetInputBackend(nullptr);
    EXPECT_TRUE(errors_.empty());
}

// SDL's virtual joystick stands for a gamepad plugged in while the program
// runs: its trigger speeds the camera up, its stick turns it, and once it
// is unplugged nothing more changes.
TEST_F(MainFormTest, AVirtualGamepadPluggedInFliesTheCamera)
{
    platform::FakeInputBackend input; // no key held
    platform::SetInputBackend(&input);
    app::Parts(*form_).camera->Position().SetPoint(0, 2000, 0);
    Frames(*form_, 2, 0.05);
    EXPECT_EQ(form_->ForwardSpeed(), 0.0f);
    {
        platform::TVirtualGamepad pad;
        ASSERT_TRUE(pad.Attached());
        pad.SetAxis(platform::TVirtualGamepad::RightTrigger, 32767);
        pad.SetAxis(platform::TVirtualGamepad::LeftX, 32767);
        const navigation::TCameraPose before = navigation::PoseOfCamera(*app::Parts(*form_).camera);
        Frames(*form_, 5, 0.05);
        EXPECT_FLOAT_EQ(form_->ForwardSpeed(), 50.0f);
        const navigation::TCameraPose after = navigation::PoseOfCamera(*app::Parts(*form_).camera);
        EXPECT_NEAR(navigation::HeadingDifference(before.Heading, after.Heading), 5 * 0.05 * 150, 1e-2);
        EXPECT_GT(std::hypot(after.X - before.X, after.Z - before.Z), 1.0f);
        pad.SetAxis(platform::TVirtualGamepad::RightTrigger, 0);
        pad.SetButton(platform::TVirtualGamepad::South, true);
        Frames(*form_, 1, 0.05);
        EXPECT_EQ(form_->ForwardSpeed(), 0.0f);
        pad.SetButton(platform::TVirtualGamepad::South, false);
        pad.SetAxis(platform::TVirtualGamepad::RightTrigger, 32767);
    }
    // Unplugged with the trigger held: the speed stays where it was.
    Frames(*form_, 3, 0.05);
    EXPECT_EQ(form_->ForwardSpeed(), 0.0f);
    platform::SetInputBackend(nullptr);
    EXPECT_TRUE(errors_.empty());
}

// A path that runs under preset 1's hills: a replay (the frame clock's
// path, in a 740 x 480 view) and a film (ShowPathPose as terrain-film calls
// it, in a view that fills a 640 x 360 window) show the same pose at each
// time, the clearance above the ground, and the path's own pose where it
// stands clear of the ground.
TEST_F(MainFormTest, AReplayAndAFilmShowTheSamePoseAboveTheGround)
{
    platform::FakeInputBackend input;
    platform::SetInputBackend(&input);
    // Level at height 60 across the map: through the hills, over the valleys.
    auto path = [] {
        return std::make_unique<navigation::TKeyframedPath>(
            std::vector<navigation::TCameraPose>{{0, 60, 0, 135, -10}, {6000, 60, -6000, 135, -10}}, 8.0);
    };
    const auto reference = path();
    form_->FormResize();
    form_->PlayPath(path(), "", false, false);
    std::vector<navigation::TCameraPose> replayed;
    Frames(*form_, 1, 0.0);
    replayed.push_back(navigation::PoseOfCamera(*app::Parts(*form_).camera));
    for (int i = 1; i <= 32; ++i) {
        Frames(*form_, 1, 0.25);
        replayed.push_back(navigation::PoseOfCamera(*app::Parts(*form_).camera));
    }

    form_.reset();
    app::TProgramOptions film;
    film.Windowed = true;
    film.WindowWidth = 640;
    film.WindowHeight = 360;
    film.Fill = true;
    film.Cockpit = false;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(film));
    form_->FormResize();
    terrain::TGLTerrainRenderer& ground = *app::Parts(*form_).terrainRenderer;
    int lifted = 0, own = 0;
    for (int i = 0; i <= 32; ++i) {
        const double t = i * 0.25;
        form_->ShowPathPose(*reference, t);
        const navigation::TCameraPose filmed = navigation::PoseOfCamera(*app::Parts(*form_).camera);
        EXPECT_EQ(filmed, replayed[std::size_t(i)]) << "at " << t << " s";
        const scene::TVector4f eye = app::Parts(*form_).camera->Position().AsVector();
        EXPECT_GE(eye.y, ground.GroundHeightAt(eye) + app::cGroundClearance - 1e-3f) << "at " << t << " s";
        const navigation::TCameraPose expected = reference->PoseAt(t);
        if (filmed.Y > expected.Y)
            ++lifted;
        else if (std::fabs(filmed.X - expected.X) < 1e-2f && filmed.Y == expected.Y)
            ++own;
    }
    // The path both dips into hills and clears the valleys.
    EXPECT_GT(lifted, 0);
    EXPECT_GT(own, 0);
    platform::SetInputBackend(nullptr);
    EXPECT_TRUE(errors_.empty());
}

// --clearance on the built-in map: world units, kept by the flight and by
// a replay alike.
TEST_F(MainFormTest, TheClearanceOptionKeepsTheFlightAndAReplayThatHighAboveTheGround)
{
    platform::FakeInputBackend input;
    platform::SetInputBackend(&input);
    EXPECT_FLOAT_EQ(form_->GroundClearance(), 1.5f);
    form_.reset();
    app::TProgramOptions options;
    options.Clearance = 40.0f;
    form_ = std::make_unique<TForm1>(app::FormSettingsFrom(options));
    form_->FormResize();
    EXPECT_FLOAT_EQ(form_->GroundClearance(), 40.0f);
    terrain::TGLTerrainRenderer& ground = *app::Parts(*form_).terrainRenderer;
    // The flight from below any ground.
    app::Parts(*form_).camera->Position().SetPoint(1000, -5000, -3000);
    Frames(*form_, 1, 0.0);
    scene::TVector4f eye = app::Parts(*form_).camera->Position().AsVector();
    EXPECT_GE(eye.y, ground.GroundHeightAt(eye) + 40.0f - 1e-3f);
    EXPECT_LE(eye.y, ground.GroundHeightAt(eye) + 40.0f + 50.0f); // not far above either
    // A replay under the ground.
    const navigation::TKeyframedPath low({{1000, -5000, -3000, 0, 0}, {3000, -5000, -3000, 0, 0}}, 2.0);
    form_->ShowPathPose(low, 1.0);
    eye = app::Parts(*form_).camera->Position().AsVector();
    EXPECT_GE(eye.y, ground.GroundHeightAt(eye) + 40.0f - 1e-3f);
    platform::SetInputBackend(nullptr);
    EXPECT_TRUE(errors_.empty());
}

// The view interface the tools drive: every way of moving the camera takes
// the panorama along in X and Z at its own height, and a reference frame at
// full resolution gives back the quality distance the form had, also one
// set after the form was made.
TEST_F(MainFormTest, EveryMoveOfTheCameraTakesThePanoramaAlong)
{
    const float panoramaY = app::Parts(*form_).cylFundo->Position().Y();
    const struct {
        const char* how;
        std::function<void(TForm1&)> move;
        scene::TVector4f position;
    } moves[] = {
        {"placed", [](TForm1& f) { f.PlaceCamera({{120, 40, -7000, 1}, {0, 0, -1, 0}, {0, 1, 0, 0}}); },
         {120, 40, -7000, 1}},
        {"aimed", [](TForm1& f) { f.AimCamera({-3000, 900, 2500, 1}, {1, -0.2f, 0, 0}); }, {-3000, 900, 2500, 1}},
        {"posed", [](TForm1& f) { f.ApplyPose(navigation::TCameraPose{5000, 700, 640, 90, -10}); },
         {5000, 700, 640, 1}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.how);
        m.move(*form_);
        const scene::TVector4f eye = form_->CameraPose().Position;
        EXPECT_FLOAT_EQ(eye.x, m.position.x);
        EXPECT_FLOAT_EQ(eye.z, m.position.z);
        const scene::TVector4f panorama = app::Parts(*form_).cylFundo->Position().AsVector();
        EXPECT_FLOAT_EQ(panorama.x, eye.x);
        EXPECT_FLOAT_EQ(panorama.z, eye.z);
        EXPECT_FLOAT_EQ(panorama.y, panoramaY);
    }

    terrain::TGLTerrainRenderer& renderer = *app::Parts(*form_).terrainRenderer;
    renderer.QualityDistance = 321.0f; // as the panel sets it
    form_->SetFullResolutionEverywhere(true);
    EXPECT_GT(renderer.QualityDistance, 1e8f);
    form_->SetFullResolutionEverywhere(true); // twice: still the form's own to go back to
    form_->SetFullResolutionEverywhere(false);
    EXPECT_FLOAT_EQ(renderer.QualityDistance, 321.0f);
    form_->SetFullResolutionEverywhere(false);
    EXPECT_FLOAT_EQ(renderer.QualityDistance, 321.0f);
}
