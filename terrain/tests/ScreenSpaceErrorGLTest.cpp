// The screen-space error of a whole terrain pass, drawn in a headless GL
// context with the main form's placement and camera: flat ground with one
// raised sample that the refinement skips, seen from straight ahead three
// tiles away. The error there is the raised height projected, worked out by
// hand from the camera's settings; full-resolution patches add nothing.
#include "terrain/ScreenSpaceError.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "platform/GLLoader.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneViewer.h"
#include "terrain/TerrainRenderer.h"
#include "terrain/tests/TerrainRendererTestSupport.h"

namespace terrain {
namespace {

constexpr int cWidth = 740, cHeight = 480; // view pixels
constexpr float cFocalLength = 65.24f;     // what the form's resize sets
constexpr int cSpikeX = 19, cSpikeY = 13;  // local samples, inside the tile at (0, 0)
constexpr int cSpikeRaw = 4000;            // raw samples: 4000 / 128 · 3.2 = 100 world units
constexpr int cDistanceSamples = 96;       // three tiles: 96 · 64 = 6144 world units

class ScreenSpaceErrorPass : public ::testing::Test {
protected:
    ScreenSpaceErrorPass()
        : context_(cWidth, cHeight),
          source_([](int c, int r) { return c == cSpikeX && r == cSpikeY ? cSpikeRaw : 0; })
    {
        renderer = scene_.Objects().AddNewChild<TGLTerrainRenderer>();
        camera = scene_.Objects().AddNewChild<scene::TGLCamera>();
        testing::PlaceLikeTheForm(*renderer);
        renderer->SetTileSize(32);
        renderer->QualityDistance = 10;
        renderer->SetHeightDataSource(&source_);
        camera->SetDepthOfView(50000);
        camera->SetFocalLength(cFocalLength);
        camera->SetNearPlaneBias(3);
        viewer_.Scene = &scene_;
        viewer_.Camera = camera;
        viewer_.Width = cWidth;
        viewer_.Height = cHeight;
        viewer_.Buffer.Lighting = false;
    }
    ~ScreenSpaceErrorPass() override { renderer->SetHeightDataSource(nullptr); }

    // Camera `distance` samples before the spike (towards lower local y),
    // 50 world units above the ground, looking level along −Z at it.
    void LookAtSpikeFrom(int distance)
    {
        camera->Position().SetPoint(cSpikeX * 64.0f, 50.0f, -(cSpikeY - distance) * 64.0f);
        camera->Direction().SetVector(0, 0, -1);
        camera->Up().SetVector(0, 1, 0);
    }

    TPixelErrorTally DrawAndMeasure()
    {
        glViewport(0, 0, cWidth, cHeight);
        viewer_.RenderScene();
        glFinish();
        TPixelErrorTally tally;
        meter_.AddLastPass(*renderer, ViewProjection(*renderer, *camera, cWidth, cHeight), tally);
        return tally;
    }

    platform::OffscreenGLContext context_;
    testing::TFunctionSource source_;
    scene::TGLScene scene_;
    scene::TGLSceneViewer viewer_;
    TScreenSpaceErrorMeter meter_;
    TGLTerrainRenderer* renderer = nullptr;
    scene::TGLCamera* camera = nullptr;
};

TEST_F(ScreenSpaceErrorPass, SkippedSpikeErrorIsItsHeightProjected)
{
    // A precision so coarse that no error survives it: every refined patch
    // keeps its two roots, and the spike is never a vertex.
    renderer->SetCLODPrecision(1 << 30);
    LookAtSpikeFrom(cDistanceSamples);
    const TPixelErrorTally tally = DrawAndMeasure();

    // The view's vertical scale (projection row 1): near / top of the
    // frustum = FocalLength · 2 · 96 / 25.4 / (height / 2). A height h at
    // distance D stands h / D · scale of the half-height above the centre.
    const double scale = cFocalLength * 2.0 * 96.0 / 25.4 / (cHeight / 2.0);
    const double expected = 100.0 / (cDistanceSamples * 64.0) * scale * (cHeight / 2.0);
    EXPECT_NEAR(tally.Largest(), expected, expected * 1e-3);
    // Everything else is flat ground drawn exactly.
    EXPECT_GT(tally.Count(), 1000);
    EXPECT_EQ(tally.Percentile(0.999), 0.0);
}

TEST_F(ScreenSpaceErrorPass, SpikeInAFullResolutionTileAddsNothing)
{
    // From within the spike's own tile that tile is drawn whole: the only
    // error of the landscape is drawn exactly and not counted.
    renderer->SetCLODPrecision(1 << 30);
    LookAtSpikeFrom(8);
    const TPixelErrorTally tally = DrawAndMeasure();
    EXPECT_GT(tally.Count(), 0);
    EXPECT_EQ(tally.Largest(), 0.0);
}

} // namespace
} // namespace terrain
