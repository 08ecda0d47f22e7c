// The form's keys and what they do: FormKeyDown's table of keys, and the
// actions behind them that belong to no other part of the form: the cockpit
// (F4) and the heads-up display (F6) shown or hidden, F12's screenshot of
// the view, and the ruler's points (M, or a click on the view with the
// panel open) marked on the ground, world frame, +Y up.
#include "app/MainForm.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/Screenshot.h"
#include "platform/Exception.h"

namespace app {

void TForm1::FormKeyDown(int key)
{
    if (key == platform::VK_ESCAPE)
        platform::Application().Terminate();
    if (key >= 0x30 && key <= 0x39)
        LoadPreset(key - 0x30);
    if (key == platform::VK_F12)
        screenshotRequested_ = true;
    // Inspection: the live panel, the wireframe, the frozen level of detail.
    if (key == platform::VK_F1)
        SetPanelVisible(!PanelVisible());
    if (key == platform::VK_F2)
        terrainRenderer->Wireframe = !terrainRenderer->Wireframe;
    if (key == platform::VK_F3)
        terrainRenderer->FreezeDetail = !terrainRenderer->FreezeDetail;
    // Views and paths.
    if (key == platform::VK_F4)
        SetCockpitVisible(!CockpitVisible());
    if (key == platform::VK_F6)
        SetHudVisible(!HudVisible());
    if (key == platform::VK_F5)
        SaveView();
    if (key == platform::VK_F9)
        ToggleRecording();
    if (key == 'M')
        MarkRulerAtViewCentre();
}

bool TForm1::CockpitVisible() const
{
    return hudVisor->Visible();
}

void TForm1::SetCockpitVisible(bool visible)
{
    hudVisor->SetVisible(visible);
    window_->Invalidate();
}

bool TForm1::HudVisible() const
{
    return headUpDisplay->Visible();
}

void TForm1::SetHudVisible(bool visible)
{
    headUpDisplay->SetVisible(visible);
    window_->Invalidate();
}

void TForm1::SaveViewScreenshot()
{
    screenshotRequested_ = false;
    std::vector<std::uint8_t> rgb;
    viewer->ReadViewPixels(rgb);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    try {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::current_path(ec);
        if (ec)
            folder = ".";
        const std::filesystem::path path = SaveScreenshot(folder, local, viewer->Width, viewer->Height, rgb);
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "terrain-fly: screenshot not saved: %s\n", e.what());
    }
}

void TForm1::MarkRulerAtViewCentre()
{
    // The ground under the view's centre: the camera's ray along its direction.
    const scene::TVector4f from = camera->AbsolutePosition();
    const navigation::TCameraPose pose = navigation::PoseOfCamera(*camera);
    scene::TVector4f direction, up;
    navigation::PoseVectors(pose, direction, up);
    scene::TVector4f hit;
    if (terrainRenderer->IntersectRay(from, direction, &hit))
        MarkRuler(hit);
}

bool TForm1::MarkRulerAtPixel(int x, int y)
{
    // The pixel's centre at the near and far planes, back through the
    // projection and the view to the world.
    const int w = viewer->Width, h = viewer->Height;
    if (w <= 0 || h <= 0)
        return false;
    const scene::TMatrix4f back =
        scene::MatrixInvert(scene::MatrixMultiply(camera->ViewMatrix(), camera->ProjectionMatrix(w, h)));
    const float nx = 2.0f * (float(x) + 0.5f) / float(w) - 1.0f, ny = 1.0f - 2.0f * (float(y) + 0.5f) / float(h);
    scene::TVector4f nearPoint = scene::VectorTransform({nx, ny, -1.0f, 1.0f}, back);
    scene::TVector4f farPoint = scene::VectorTransform({nx, ny, 1.0f, 1.0f}, back);
    if (!(nearPoint.w != 0) || !(farPoint.w != 0))
        return false;
    const scene::TVector4f from = camera->AbsolutePosition();
    scene::TVector4f direction{farPoint.x / farPoint.w - nearPoint.x / nearPoint.w,
                               farPoint.y / farPoint.w - nearPoint.y / nearPoint.w,
                               farPoint.z / farPoint.w - nearPoint.z / nearPoint.w, 0.0f};
    scene::TVector4f hit;
    if (!terrainRenderer->IntersectRay(from, direction, &hit))
        return false;
    MarkRuler(hit);
    return true;
}

void TForm1::MarkRuler(const scene::TVector4f& ground)
{
    ruler_.Mark(
        ground, [this](double x, double z) { return double(terrainRenderer->GroundHeightAt({float(x), 0, float(z), 1})); },
        OwnPlacement());
    rulerLine_.Points = ruler_.Points();
    for (int i = 0; i < ruler_.Points(); ++i) {
        rulerLine_.X[i] = ruler_.Point(i).x;
        rulerLine_.Z[i] = ruler_.Point(i).z;
    }
    const heightdata::TMapPlacement* placement = OwnPlacement();
    rulerLine_.Step = placement ? std::min(placement->SpacingX(), placement->SpacingY())
                                : double(heightdata::TMapPlacement::cBuiltInSpacing);
    if (!rulerLineShown_) {
        terrainRenderer->AddDrapedLayer(&rulerLineLayer_);
        rulerLineShown_ = true;
    }
    window_->Invalidate();
    if (ruler_.Points() == 2) {
        const TRulerMeasure& m = ruler_.Measure();
        const char* unit = m.Metres ? " m" : "";
        std::printf("ruler: over the ground %.1f%s, straight %.1f%s, height difference %+.1f%s\n", m.Ground, unit,
                    m.Straight, unit, m.Rise, unit);
        std::fflush(stdout);
    }
}

} // namespace app
