// The ruler through the program's own form, headless, over a generated map
// in UTM with a round hill in the middle: a click at the pixel where the
// placement and the camera project a ground point marks that point, and
// the line between two marked points lies on the ground: its vertices
// stand on the ground's heights, and its colour shows at the pixels of the
// ground points between the ends, over the hill (seen slantwise, a line
// straight through the hill would show elsewhere), and at both ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/OwnTerrain.h"
#include "app/tests/FormTestAccess.h"
#include "heightdata/tests/GdalRasterWriters.h"
#include "navigation/CameraPose.h"
#include "terrain/RulerLine.h"
#include "tools/bench/HeadlessForm.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 128;        // samples
constexpr double kSpacing = 30.0; // metres

double HeightAt(double column, double row)
{
    const double dx = column - kSide / 2.0, dy = row - kSide / 2.0;
    return 400.0 + 600.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 12.0 * 12.0));
}

struct TPixel {
    double X = 0, Y = 0; // view pixels, row 0 at the top
    bool InView = false;
};

class RulerOnGroundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tf-ruler-ground-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        gdaltest::TRasterRecipe raster;
        raster.Width = raster.Height = kSide;
        raster.Epsg = 32632;
        const double t[6] = {500000.0, kSpacing, 0, 5000000.0 + kSide * kSpacing, 0, -kSpacing};
        std::copy(t, t + 6, raster.Transform);
        raster.Value = [](int x, int y) { return HeightAt(x, y); };
        const std::string map = (folder_ / "hill.tif").string();
        gdaltest::WriteRaster(map, raster);
        app::TTerrainFileOptions options;
        options.HeightMap = map;
        app::TFormSettings settings;
        settings.OwnMap = app::LoadOwnTerrain(options);
        headless_ = std::make_unique<tools::THeadlessForm>(std::move(settings));
        app::TForm1& form = headless_->Form();
        form.LoadPreset(1);
        app::Parts(form).hudVisor->SetVisible(false);
        app::Parts(form).cylFundo->SetVisible(false);
    }
    void TearDown() override
    {
        headless_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    app::TForm1& Form() { return headless_->Form(); }
    // The world point on the ground over sample (column, row).
    scene::TVector4f Ground(double column, double row)
    {
        const auto w = Form().OwnPlacement()->SampleToWorld({column, row});
        scene::TVector4f p{float(w.X), 0.0f, float(w.Z), 1.0f};
        p.y = Form().GroundHeightAt(p);
        return p;
    }
    TPixel Project(const scene::TVector4f& p)
    {
        const scene::TGLSceneViewer& view = *app::Parts(Form()).viewer;
        const scene::TVector4f eye = scene::VectorTransform(p, app::Parts(Form()).camera->ViewMatrix());
        const scene::TVector4f clip =
            scene::VectorTransform(eye, app::Parts(Form()).camera->ProjectionMatrix(view.Width, view.Height));
        TPixel px;
        px.X = (clip.x / clip.w + 1.0) * 0.5 * view.Width;
        px.Y = (1.0 - clip.y / clip.w) * 0.5 * view.Height;
        px.InView = clip.w > 0 && px.X >= 2 && px.Y >= 2 && px.X < view.Width - 2 && px.Y < view.Height - 2;
        return px;
    }
    void Pose(const navigation::TCameraPose& pose)
    {
        navigation::ApplyPose(pose, *app::Parts(Form()).camera);
        app::Parts(Form()).cadencer->Progress(0.0, 0.0);
    }
    std::vector<std::uint8_t> Render()
    {
        headless_->RenderView();
        std::vector<std::uint8_t> colour;
        app::Parts(Form()).viewer->ReadViewPixels(colour); // rows top first
        return colour;
    }
    // Whether a pixel within one of p has the ruler's colour.
    bool RulerColourNear(const std::vector<std::uint8_t>& colour, TPixel p)
    {
        const int w = app::Parts(Form()).viewer->Width;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = int(std::lround(p.X)) + dx, y = int(std::lround(p.Y)) + dy;
                const std::uint8_t* c = &colour[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
                bool same = true;
                for (int k = 0; k < 3; ++k)
                    same = same && std::abs(c[k] - terrain::cRulerColour[k] * 255) < 30;
                if (same)
                    return true;
            }
        return false;
    }

    fs::path folder_;
    std::unique_ptr<tools::THeadlessForm> headless_;
};

TEST_F(RulerOnGroundTest, AClickMarksTheGroundPointSeenAtItsPixel)
{
    // Slantwise from the south-west, and straight down: the pixels of
    // ground points on the flat and on the hill's slope.
    const scene::TVector4f centre = Ground(64, 64);
    const navigation::TCameraPose poses[] = {
        {centre.x - 3000.0f, 4500.0f, centre.z + 3500.0f, 40.0f, -30.0f},
        {centre.x, 6000.0f, centre.z, 0.0f, -90.0f},
    };
    for (const navigation::TCameraPose& pose : poses) {
        SCOPED_TRACE(pose.Pitch);
        Pose(pose);
        for (const scene::TVector4f& p : {Ground(46, 80), Ground(54, 72), Ground(64, 64)}) {
            const TPixel px = Project(p);
            ASSERT_TRUE(px.InView) << p.x << ", " << p.z << ": " << px.X << ", " << px.Y;
            ASSERT_TRUE(Form().MarkRulerAtPixel(int(px.X), int(px.Y)));
            const int n = Form().Ruler().Points();
            const scene::TVector4f& hit = Form().Ruler().Point(n - 1);
            // Within a pixel's reach on the ground (a sample is 30 m, some 60 world units).
            EXPECT_NEAR(hit.x, p.x, 12.0);
            EXPECT_NEAR(hit.z, p.z, 12.0);
            EXPECT_NEAR(hit.y, Form().GroundHeightAt(hit), 2.0);
        }
    }
    // The sky marks nothing.
    Pose({centre.x, 3000.0f, centre.z + 20000.0f, 0.0f, 30.0f});
    EXPECT_FALSE(Form().MarkRulerAtPixel(10, 10));
}

TEST_F(RulerOnGroundTest, TheLineBetweenThePointsLiesOnTheGround)
{
    // Two clicks seen from above, across the hilltop from west to east.
    const scene::TVector4f centre = Ground(64, 64);
    Pose({centre.x, 6000.0f, centre.z, 0.0f, -90.0f});
    for (const scene::TVector4f& p : {Ground(24, 64), Ground(104, 64)}) {
        const TPixel px = Project(p);
        ASSERT_TRUE(Form().MarkRulerAtPixel(int(std::lround(px.X)), int(std::lround(px.Y))));
    }
    ASSERT_EQ(Form().Ruler().Points(), 2);
    const scene::TVector4f a = Form().Ruler().Point(0), b = Form().Ruler().Point(1);

    // Seen slantwise from the south, low: the line's pixels are those of
    // the ground between the ends, up and over the hill.
    Pose({centre.x, 2800.0f, centre.z + 4500.0f, 0.0f, -18.0f});
    const std::vector<std::uint8_t> colour = Render();
    const terrain::TRulerLineLayer& layer = Form().RulerLineLayer();
    ASSERT_GE(layer.VertexCount(), 2);
    for (int i = 0; i < layer.VertexCount(); ++i) {
        const float* v = layer.Vertex(i);
        ASSERT_NEAR(v[1], Form().GroundHeightAt({v[0], 0.0f, v[2], 1.0f}), 1e-3f);
    }
    for (double f : {0.0, 0.25, 0.4, 0.5, 0.6, 0.75, 1.0}) {
        SCOPED_TRACE(f);
        scene::TVector4f p{float(a.x + f * (b.x - a.x)), 0.0f, float(a.z + f * (b.z - a.z)), 1.0f};
        p.y = Form().GroundHeightAt(p);
        const TPixel px = Project(p);
        ASSERT_TRUE(px.InView);
        EXPECT_TRUE(RulerColourNear(colour, px)) << px.X << ", " << px.Y;
    }
    // The hilltop's straight chord, 600 m under the ground there: no line.
    scene::TVector4f chord{float(0.5 * (a.x + b.x)), float(0.5 * (a.y + b.y)), float(0.5 * (a.z + b.z)), 1.0f};
    EXPECT_FALSE(RulerColourNear(colour, Project(chord)));
    // Off the line, the ground.
    EXPECT_FALSE(RulerColourNear(colour, Project(Ground(64, 90))));
}

} // namespace
