// Camera projection and field of view, the frame-rate figure, and one frame
// of the view drawn headless: background inside the view, black around it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "platform/GLLoader.h"
#include "scene/Camera.h"
#include "scene/SceneViewer.h"

using namespace scene;

TEST(Camera, FieldOfViewOf160DegreesOver740Pixels)
{
    TGLCamera camera;
    EXPECT_FLOAT_EQ(camera.FocalLength(), 50.0f);
    camera.SetNearPlaneBias(3);
    camera.SetFieldOfView(160, 740);
    EXPECT_EQ(camera.FocalLength(), 65.240982f); // to the last digit
    // near = F * 2 * 96 / (25.4 * 740) * 3 and tan(half horizontal opening) = 0.75026.
    const float near = camera.NearPlane(740, 480);
    EXPECT_NEAR(near, 1.9993f, 1e-3f);
    const TMatrix4f p = camera.ProjectionMatrix(740, 480);
    EXPECT_NEAR(1.0f / p.row[0].x, 0.75026f, 1e-4f);
    EXPECT_NEAR(std::atan(1.0f / p.row[1].y) * 2 / cDegToRad, 51.90f, 0.01f);
    // The near plane's corners: (±1.5, ±0.973) at 1.9993 ahead.
    EXPECT_NEAR(camera.NearPlaneCornerDistance(740, 480), std::sqrt(1.9993f * 1.9993f + 1.5f * 1.5f + 0.97297f * 0.97297f),
                1e-3f);
    // A field of view that gives no positive focal length leaves 1.
    camera.SetFieldOfView(180, 740);
    EXPECT_GT(camera.FocalLength(), 0.0f);
    camera.SetFieldOfView(200, 740);
    EXPECT_FLOAT_EQ(camera.FocalLength(), 1.0f);
}

TEST(Camera, FrustumPlanesSeparateInsideFromOutside)
{
    TGLCamera camera;
    camera.SetNearPlaneBias(3);
    camera.SetFocalLength(65.240982f);
    camera.SetDepthOfView(1000);
    TFrustumPlane planes[6];
    ExtractFrustum(MatrixMultiply(camera.ViewMatrix(), camera.ProjectionMatrix(740, 480)), planes);
    TClippingInfo clip;
    for (int i = 0; i < 6; ++i)
        clip.frustum[i] = planes[i];
    EXPECT_FALSE(clip.SphereOutside({0, 0, -100}, 1));   // ahead
    EXPECT_TRUE(clip.SphereOutside({0, 0, 100}, 1));     // behind
    EXPECT_TRUE(clip.SphereOutside({0, 0, -1200}, 1));   // past the far plane
    EXPECT_FALSE(clip.SphereOutside({0, 0, 100}, 150));  // big enough to reach in
    // Planes are normalised: the left plane's value is a distance.
    EXPECT_NEAR(std::hypot(planes[0].a, std::hypot(planes[0].b, planes[0].c)), 1.0f, 1e-5f);
}

TEST(SceneBuffer, FramesPerSecondIsFramesOverTheirSpan)
{
    TGLSceneBuffer buffer;
    EXPECT_EQ(buffer.FramesPerSecond(), 0.0f);
    // Three frames from t = 10.0 to the end of the last at t = 10.5.
    buffer.FrameStarted(10.0);
    buffer.FrameEnded(10.1);
    buffer.FrameStarted(10.2);
    buffer.FrameEnded(10.3);
    buffer.FrameStarted(10.4);
    buffer.FrameEnded(10.5);
    EXPECT_FLOAT_EQ(buffer.FramesPerSecond(), 6.0f);
    buffer.ResetPerformanceMonitor();
    EXPECT_EQ(buffer.FramesPerSecond(), 0.0f);
    EXPECT_EQ(buffer.FrameCount(), 0);
}

namespace {

// A render target over a hidden GL context larger than the view.
class OffscreenTarget : public platform::IRenderTarget {
public:
    OffscreenTarget(int w, int h) : context(w, h) {}
    bool MakeCurrent() override
    {
        context.MakeCurrent();
        return true;
    }
    void SwapBuffers() override {}
    int SurfaceWidth() const override { return context.Width(); }
    int SurfaceHeight() const override { return context.Height(); }
    platform::OffscreenGLContext context;
};

} // namespace

TEST(SceneViewerGL, ClearsTheViewToTheBackgroundAndTheSurroundToBlack)
{
    OffscreenTarget target(800, 600);
    TGLScene scene;
    TGLCamera* camera = scene.Objects().AddNewChild<TGLCamera>();
    TGLSceneViewer viewer;
    viewer.SetRenderTarget(&target);
    viewer.Scene = &scene;
    viewer.Camera = camera;
    viewer.Buffer.BackgroundColor = 0x997A4D; // RGB 77, 122, 153
    viewer.SetPosition(800 / 2 - 740 / 2, 600 / 2 - 480 / 2);
    viewer.Render();

    std::vector<unsigned char> px(800 * 600 * 4);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int yFromTop) {
        const unsigned char* p = &px[((599 - yFromTop) * 800 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> background{77, 122, 153}, black{0, 0, 0};
    EXPECT_EQ(at(30, 60), background);          // top-left pixel of the view
    EXPECT_EQ(at(769, 539), background);        // bottom-right pixel of the view
    EXPECT_EQ(at(29, 60), black);
    EXPECT_EQ(at(30, 59), black);
    EXPECT_EQ(at(770, 300), black);
    EXPECT_EQ(at(400, 540), black);
    EXPECT_EQ(viewer.Buffer.FrameCount(), 1);
}
