// The benchmark's frame driver.
#include "tools/bench/BenchRunner.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdint>

#include "tools/bench/AllocationCounter.h"

namespace tools {

namespace {
// Quality distance that puts every tile of the square at full resolution:
// beyond any far plane of the presets (world units).
constexpr float cBruteForceQualityDistance = 1.0e9f;
} // namespace

// The statistics records are members of this object and are handed out by address, to the terrain
// renderer and to the texture class as a whole, so the form has to outlive the runner. The quality
// distance is saved here because brute-force frames overwrite it.
TBenchRunner::TBenchRunner(THeadlessForm& form) : form_(form)
{
    app::TForm1& f = form_.Form();
    floorQuad_ = f.scene->Objects().AddNewChild<TRasterFloorQuad>();
    floorQuad_->SetMaterial(&f.terrainRenderer->Material());
    floorQuad_->SetVisible(false);
    f.terrainRenderer->Statistics = &passStatistics_;
    scene::TGLTexture::Statistics = &textureStatistics_;
    qualityDistance_ = f.terrainRenderer->QualityDistance;
}

TBenchRunner::~TBenchRunner()
{
    // Detaches both records before they are destroyed; otherwise later passes or texture builds
    // would write through dangling pointers. The floor quad stays behind in the scene, which owns
    // it.
    form_.Form().terrainRenderer->Statistics = nullptr;
    scene::TGLTexture::Statistics = nullptr;
}

void TBenchRunner::StartPreset(int preset)
{
    app::TForm1& f = form_.Form();
    f.LoadPreset(preset);
    f.camera->Position().SetPoint(0.0f, 0.0f, 0.0f);
    f.camera->Direction().SetVector(0.0f, 0.0f, -1.0f);
    f.camera->Up().SetVector(0.0f, 1.0f, 0.0f);
    // The click is sent only while mouse look is off, so calling this for one preset after another
    // leaves it on.
    if (!f.userInterface->MouseLookActive())
        f.viewerMouseDown(platform::TMouseButton::mbLeft, 370, 240);
}

// Runs `body` between two readings of the clock and of the running totals. The pass and texture
// records are zeroed first and read directly afterwards, while tile waits and allocations are
// totals that go on growing, so their differences are taken. Segment keeps its default of -1 here.
template <typename Body>
TFrameSample TBenchRunner::Measure(Body&& body)
{
    using Clock = std::chrono::steady_clock;
    passStatistics_ = {};
    textureStatistics_ = {};
    const heightdata::THeightDataSource* source = form_.Form().terrainRenderer->HeightDataSource();
    // Read before the allocation counts and the clock, so that asking the source is not charged to
    // the frame. With no source the waits start from zero.
    const heightdata::THeightDataSource::TTileWaits waitsBefore = source ? source->TileWaits() : heightdata::THeightDataSource::TTileWaits{};
    const TAllocationCounts before = AllocationCounts();
    const Clock::time_point start = Clock::now();
    body();
    const Clock::time_point issued = Clock::now();
    // GL may still be working when `body` returns. Waiting here puts that work into Seconds, while
    // IssueSeconds stops before it.
    glFinish();
    const Clock::time_point end = Clock::now();
    const TAllocationCounts after = AllocationCounts();
    // The source of the frame's end: a preset change swaps it only between frames.
    source = form_.Form().terrainRenderer->HeightDataSource();
    const heightdata::THeightDataSource::TTileWaits waitsAfter = source ? source->TileWaits() : waitsBefore;

    TFrameSample s;
    s.Seconds = std::chrono::duration<double>(end - start).count();
    s.IssueSeconds = std::chrono::duration<double>(issued - start).count();
    s.PassSeconds = passStatistics_.TotalSeconds;
    s.ScanSeconds = passStatistics_.ScanSeconds;
    s.RefineSeconds = passStatistics_.RefineSeconds;
    s.DrawSeconds = passStatistics_.DrawSeconds;
    // Counted here rather than read from TrianglesDrawn: a full-resolution
    // patch reports the triangles of its last draw, which may have been a
    // refined one, once its display list exists. The full grid of side G
    // is one strip of 2·G² + 2·G − 2 triangles.
    const std::int64_t g = form_.Form().terrainRenderer->TileSize();
    // With a tile size of 16 a full patch counts 512 + 32 - 2 = 542 triangles, so 1000 refined
    // triangles and 3 full patches give 2626.
    s.Triangles = passStatistics_.RefinedTriangles +
                  static_cast<std::int64_t>(passStatistics_.FullResolutionPatches) * (2 * g * g + 2 * g - 2);
    s.FullResolutionPatches = passStatistics_.FullResolutionPatches;
    s.TilesRequested = passStatistics_.TilesRequested;
    s.TilesDropped = passStatistics_.TilesDropped;
    s.PatchesCreated = passStatistics_.PatchesCreated;
    s.NewBlocks = after.NewBlocks - before.NewBlocks;
    s.MallocBlocks = after.MallocBlocks - before.MallocBlocks;
    s.OurBlocks = after.OurBlocks - before.OurBlocks;
    s.DriverBlocks = after.DriverBlocks - before.DriverBlocks;
    s.TileRequestSeconds = passStatistics_.TileRequestSeconds;
    s.PatchSetupSeconds = passStatistics_.PatchSetupSeconds;
    s.TileWaits = static_cast<int>(waitsAfter.Count - waitsBefore.Count);
    s.TileWaitSeconds = waitsAfter.Seconds - waitsBefore.Seconds;
    s.TextureConvertSeconds = textureStatistics_.ConvertSeconds;
    s.TextureResampleSeconds = textureStatistics_.ResampleSeconds;
    s.TextureMipmapSeconds = textureStatistics_.MipmapSeconds;
    s.TextureWaitSeconds = textureStatistics_.WaitSeconds;
    s.TextureUploadSeconds = textureStatistics_.UploadSeconds;
    return s;
}

// Input is set up outside the measured body, which then moves the camera through Progress and
// draws. The pose is taken after both, so it is the one this frame was drawn with and a reference
// frame can repeat the view.
TFrameSample TBenchRunner::FlyFrame(const TFlightSegment& segment, std::vector<TCameraPose>* poses)
{
    app::TForm1& f = form_.Form();
    platform::FakeInputBackend& input = form_.Input();
    // The script's input for this frame, set before the clock ticks.
    input.keysDown.clear();
    input.keysDown.insert(segment.Keys.begin(), segment.Keys.end());
    const navigation::TScreenPoint centre = f.userInterface->ScreenCentre();
    input.cursorX = centre.X + segment.CursorDX;
    input.cursorY = centre.Y + segment.CursorDY;

    time_ += cScriptDeltaTime;
    const TFrameSample s = Measure([&] {
        f.cadencer->Progress(cScriptDeltaTime, time_);
        f.viewer->Render();
    });
    // Keys are released so that nothing stays held between scripted frames.
    input.keysDown.clear();
    if (poses)
        poses->push_back(CurrentPose());
    return s;
}

// Draws without Progress, so neither the flight nor time_ advances. FlyThrough changes no setting
// and simply redraws the pose. Visibility and quality distance are put back whatever the mode, but
// the camera stays at `pose` until the caller moves it with SetPose.
TFrameSample TBenchRunner::ReferenceFrame(TDrawMode mode, const TCameraPose& pose)
{
    app::TForm1& f = form_.Form();
    SetPose(pose);
    if (mode == TDrawMode::RasterFloor) {
        f.terrainRenderer->SetVisible(false);
        floorQuad_->SetVisible(true);
    } else if (mode == TDrawMode::BruteForce) {
        f.terrainRenderer->QualityDistance = cBruteForceQualityDistance;
    }
    const TFrameSample s = Measure([&] { f.viewer->Render(); });
    f.terrainRenderer->SetVisible(true);
    floorQuad_->SetVisible(false);
    f.terrainRenderer->QualityDistance = qualityDistance_;
    return s;
}

TCameraPose TBenchRunner::CurrentPose() const
{
    // Form() is not const; the cast is only used to read positions.
    const app::TForm1& f = const_cast<THeadlessForm&>(form_).Form();
    // The order must match TCameraPose's fields: all four have the same type, so a swap would
    // still compile.
    return {f.camera->Position().AsVector(), f.camera->Direction().AsVector(), f.camera->Up().AsVector(),
            f.cylFundo->Position().AsVector()};
}

void TBenchRunner::SetPose(const TCameraPose& pose)
{
    app::TForm1& f = form_.Form();
    f.camera->Position().SetAsVector(pose.Position);
    f.camera->Direction().SetAsVector(pose.Direction);
    f.camera->Up().SetAsVector(pose.Up);
    f.cylFundo->Position().SetAsVector(pose.Panorama);
}

} // namespace tools
