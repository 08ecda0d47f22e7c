// What the pilot sees, drawn headless through the main form (every component
// with its settings, the flight handler's ground clamp included): from the
// lowest height the flight allows, at many places and pitches, the ground
// fills every pixel below the horizon; and the cockpit panel of each preset
// shows nothing of its key colour.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/tests/FormTestAccess.h"
#include "platform/Input.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/tests/TerrainRendererTestSupport.h"

namespace {

constexpr int cWidth = 740, cHeight = 480; // view pixels
constexpr double cPi = 3.14159265358979323846;

class PilotView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The form writes its preset table into the temporary folder.
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        tmp_ = base /
               ("tf-pilot-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        platform::SetInputBackend(&input_); // no key held, mouse look off
        platform::Application().SetErrorReporter([this](const std::string&, const std::string& text) {
            errors_.push_back(text);
        });
        form_ = std::make_unique<app::TForm1>();
        ASSERT_TRUE(form_->Window().HasGLContext());
        form_->FormResize(); // focal length from the view's width, as the first resize sets it
    }
    void TearDown() override
    {
        form_.reset();
        platform::SetInputBackend(nullptr);
        platform::Application().SetErrorReporter(nullptr);
        platform::Application().Reset();
        std::error_code ec;
        std::filesystem::remove_all(tmp_, ec);
        EXPECT_TRUE(errors_.empty()) << errors_.front();
    }

    // The camera at world (x, z), sunk below any ground and then lifted by
    // one frame of the flight handler to the lowest height it allows; heading
    // in degrees from −Z towards +X, pitch in degrees above the horizontal.
    void FlyLowest(float x, float z, float headingDeg, float pitchDeg)
    {
        const double h = headingDeg * cPi / 180, p = pitchDeg * cPi / 180;
        app::Parts(*form_).camera->Up().SetVector(0, 1, 0);
        app::Parts(*form_).camera->Position().SetPoint(x, -5000, z);
        app::Parts(*form_).camera->Direction().SetVector(float(std::sin(h) * std::cos(p)), float(std::sin(p)),
                                             float(-std::cos(h) * std::cos(p)));
        form_->cadencerProgress(0.0, 0.0);
    }

    // Only the terrain on a background colour that no texture has: the
    // panorama and the panel hidden, no fog.
    void ShowGroundOnly()
    {
        app::Parts(*form_).cylFundo->SetVisible(false);
        app::Parts(*form_).hudVisor->SetVisible(false);
        app::Parts(*form_).viewer->Buffer.FogEnable = false;
        app::Parts(*form_).viewer->Buffer.BackgroundColor = 0xFF00FF;
    }

    // One frame of the view; pixels bottom row first, RGB.
    void Render()
    {
        form_->Window().MakeCurrent();
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, cWidth, cHeight);
        app::Parts(*form_).viewer->RenderScene();
        glFinish();
        pixels_.resize(std::size_t(cWidth) * cHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, cWidth, cHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
    }

    const std::uint8_t* Pixel(int px, int py) const { return &pixels_[(std::size_t(py) * cWidth + px) * 3]; }

    struct TCount {
        int judged = 0;
        int background = 0;
    };

    // Pixels whose ray sinks below the lowest ground a map can have before
    // 0.85 of the view distance must show ground; counts those that show the
    // background instead.
    TCount CountBackgroundBelowTheHorizon() const
    {
        const scene::TGLCamera& camera = *app::Parts(*form_).camera;
        const scene::TMatrix4f fromClip = scene::MatrixInvert(
            scene::MatrixMultiply(camera.ViewMatrix(), camera.ProjectionMatrix(cWidth, cHeight)));
        auto unproject = [&](float x, float y, float z) {
            const scene::TVector4f v = scene::VectorTransform({x, y, z, 1}, fromClip);
            return scene::TAffineVector{v.x / v.w, v.y / v.w, v.z / v.w};
        };
        // Grey 0 stands at −409.6, the lowest any ground of the form can be.
        const float steepEnough = (camera.Position().Y() + 410.0f) / (0.85f * camera.DepthOfView());
        TCount count;
        for (int py = 0; py < cHeight; ++py)
            for (int px = 0; px < cWidth; ++px) {
                const float nx = (px + 0.5f) / cWidth * 2 - 1, ny = (py + 0.5f) / cHeight * 2 - 1;
                const scene::TAffineVector d =
                    scene::VectorNormalize(unproject(nx, ny, 1) - unproject(nx, ny, -1));
                if (d.y > -steepEnough)
                    continue;
                ++count.judged;
                const std::uint8_t* p = Pixel(px, py);
                count.background += p[0] == 255 && p[1] == 0 && p[2] == 255;
            }
        return count;
    }

    // Sweeps places (a deterministic scatter over the 256 x 256 map) and
    // pitches at the lowest height; expects ground in every judged pixel and
    // the camera exactly the clearance above the ground it is kept clear of.
    void SweepPlacesAndPitches(int places, std::uint32_t seed)
    {
        std::uint32_t state = seed;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) / float(1 << 24);
        };
        for (int i = 0; i < places; ++i) {
            const float x = next() * 16384, z = -next() * 16384, heading = next() * 360;
            for (float pitch : {-89.0f, -65.0f, -45.0f, -28.0f, -12.0f}) {
                for (float turn : {0.0f, 150.0f}) {
                    FlyLowest(x, z, heading + turn, pitch);
                    Render();
                    const scene::TVector4f eye = app::Parts(*form_).camera->Position().AsVector();
                    const TCount n = CountBackgroundBelowTheHorizon();
                    EXPECT_GT(n.judged, cWidth * cHeight / 8);
                    EXPECT_EQ(n.background, 0) << "at " << eye.x << ", " << eye.y << ", " << eye.z << " heading "
                                               << heading + turn << " pitch " << pitch << ": " << n.judged
                                               << " pixels judged";
                    // Lowest means lowest: the clamp put the camera there.
                    EXPECT_GE(eye.y - app::Parts(*form_).terrainRenderer->GroundHeightAt(eye), 1.5f - 1e-3f);
                }
            }
        }
    }

    platform::FakeInputBackend input_;
    std::filesystem::path tmp_;
    std::vector<std::string> errors_;
    std::unique_ptr<app::TForm1> form_;
    std::vector<std::uint8_t> pixels_;
};

TEST_F(PilotView, FromTheLowestHeightTheGroundFillsTheViewBelowTheHorizon)
{
    for (int preset = 1; preset <= 3; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        form_->LoadPreset(preset);
        ShowGroundOnly();
        SweepPlacesAndPitches(4, 17u * preset);
    }
}

// A steeper, rougher height map than the built-in one: the slopes beside
// the camera rise within its near plane's reach.
TEST_F(PilotView, OverARoughGeneratedMapTooTheGroundFillsTheViewBelowTheHorizon)
{
    form_->LoadPreset(1);
    app::Parts(*form_).bitmapHDS->Picture().Assign(terrain::testing::GreyPicture(256, [](int c, int r) {
        // The generated landscape with its slopes tripled, clamped to the grey range.
        const int g = 128 + (int(terrain::testing::LandscapeGrey(c, r)) - 128) * 3;
        return std::uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
    }));
    ShowGroundOnly();
    SweepPlacesAndPitches(8, 4242u);
}

// Where single light pixels were seen on the dark slopes of preset 2, from
// high above: the ground drawn over a background colour that no texture has
// shows none of it below the horizon, there or 10 units higher or lower (no
// gap between triangles lets anything behind show through).
TEST_F(PilotView, NoGapOpensInTheGroundSeenFromAbove)
{
    form_->LoadPreset(2);
    ShowGroundOnly();
    for (const float y : {2990.0f, 3000.0f, 3010.0f}) {
        app::Parts(*form_).camera->Up().SetVector(0, 1, 0);
        app::Parts(*form_).camera->Position().SetPoint(8538, y, -8985);
        app::Parts(*form_).camera->Direction().SetVector(0.072f, -0.5f, -0.997f);
        form_->cadencerProgress(0.0, 0.0);
        Render();
        const TCount n = CountBackgroundBelowTheHorizon();
        EXPECT_GT(n.judged, cWidth * cHeight / 2);
        EXPECT_EQ(n.background, 0) << "at height " << y;
    }
}

// A film of a path that runs level through preset 1's hills, frame by frame
// as terrain-film makes it (ShowPathPose at frame / fps): the camera is
// lifted over every hill in its way, so no frame looks at the ground from
// below, and every frame shows ground below the horizon.
TEST_F(PilotView, AFilmThroughTheHillsShowsTheGroundFromAboveInEveryFrame)
{
    form_->LoadPreset(1);
    ShowGroundOnly();
    const navigation::TKeyframedPath path({{0, 60, 0, 135, -30}, {6000, 60, -6000, 135, -30}}, 8.0);
    constexpr int cFps = 15;
    int lifted = 0;
    for (int frame = 0; frame <= 8 * cFps; ++frame) {
        const double t = double(frame) / cFps;
        form_->ShowPathPose(path, t);
        Render();
        const scene::TVector4f eye = app::Parts(*form_).camera->Position().AsVector();
        EXPECT_GE(eye.y, app::Parts(*form_).terrainRenderer->GroundHeightAt(eye) + 1.5f - 1e-3f) << "frame " << frame;
        const TCount n = CountBackgroundBelowTheHorizon();
        EXPECT_GT(n.judged, cWidth * cHeight / 4) << "frame " << frame;
        EXPECT_EQ(n.background, 0) << "frame " << frame << " at " << eye.x << ", " << eye.y << ", " << eye.z;
        lifted += eye.y > 60.0f;
    }
    EXPECT_GT(lifted, 10); // the path does run into hills
}

// The panel's transparent texels carry the colours of the opaque ones beside
// them, not the key: neither the uploaded texture nor a frame shows a tint
// of it (a blend of the key with a neighbouring colour raises red and blue
// above green together, which nothing in the panels or landscapes does).
TEST_F(PilotView, NoPresetShowsTheCockpitPanelsKeyColour)
{
    for (int preset = 1; preset <= 3; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset));
        form_->LoadPreset(preset);
        FlyLowest(3000, -5000, 30, -8);
        app::Parts(*form_).camera->Position().SetY(app::Parts(*form_).camera->Position().Y() + 400);
        Render();
        int tinted = 0;
        for (std::size_t i = 0; i < pixels_.size(); i += 3)
            tinted += pixels_[i] > pixels_[i + 1] + 40 && pixels_[i + 2] > pixels_[i + 1] + 40;
        EXPECT_EQ(tinted, 0);

        const scene::TGLTexture& panel = app::Parts(*form_).hudVisor->Material().Texture();
        ASSERT_NE(panel.Handle(), 0u);
        std::vector<std::uint8_t> texels(std::size_t(panel.TexWidth()) * panel.TexHeight() * 4);
        glBindTexture(GL_TEXTURE_2D, panel.Handle());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        int transparent = 0, nearKey = 0;
        for (std::size_t i = 0; i < texels.size(); i += 4) {
            transparent += texels[i + 3] == 0;
            const int dr = 255 - texels[i], dg = texels[i + 1], db = 255 - texels[i + 2];
            nearKey += dr * dr + dg * dg + db * db < 48 * 48;
        }
        EXPECT_GT(transparent, 0); // the window is keyed out
        EXPECT_EQ(nearKey, 0);
    }
}

} // namespace
