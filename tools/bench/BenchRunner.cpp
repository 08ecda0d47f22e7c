// The benchmark's frame driver.
#include "tools/bench/BenchRunner.h"

#include <GL/gl.h>

#include <chrono>
#include <cstdint>

#include "tools/bench/AllocationCounter.h"

namespace tools {

// Hands the addresses of two member records to the form and to a static texture pointer, so this
// object must stay in place while they are attached. As TGLTexture::Statistics is a single static,
// a second runner would take the texture figures over from the first.
TBenchRunner::TBenchRunner(THeadlessForm& form) : form_(form)
{
    app::TForm1& f = form_.Form();
    floorQuad_ = f.AddToScene<TRasterFloorQuad>();
    floorQuad_->SetMaterial(&f.GroundMaterial());
    floorQuad_->SetVisible(false);
    f.SetGroundStatistics(&passStatistics_);
    scene::TGLTexture::Statistics = &textureStatistics_;
}

// Both pointers lead into this object and would dangle after it. The quad stays behind, since the
// scene owns it.
TBenchRunner::~TBenchRunner()
{
    form_.Form().SetGroundStatistics(nullptr);
    scene::TGLTexture::Statistics = nullptr;
}

void TBenchRunner::StartPreset(int preset)
{
    app::TForm1& f = form_.Form();
    f.LoadPreset(preset);
    f.PlaceCamera({{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}});
    // A press is sent only while mouse look is off, so loading further presets does not press
    // again. FlyFrame steers by offsets from the mouse-look centre.
    if (!f.MouseLookActive())
        f.viewerMouseDown(platform::TMouseButton::mbLeft, 370, 240);
}

template <typename Body>
TFrameSample TBenchRunner::Measure(Body&& body)
{
    using Clock = std::chrono::steady_clock;
    // These two records start from zero for each frame and are read directly afterwards. The wait,
    // remote and allocation totals keep running, so they are taken before and after and
    // subtracted.
    passStatistics_ = {};
    textureStatistics_ = {};
    const heightdata::THeightDataSource::TTileWaits waitsBefore =
        form_.Form().GroundTileWaits().value_or(heightdata::THeightDataSource::TTileWaits{});
    using TRemoteStatistics = heightdata::TRemoteTiles::TStatistics;
    const TRemoteStatistics remoteBefore = form_.Form().RemoteGroundStatistics().value_or(TRemoteStatistics{});
    // Read last before the clock starts and first after it stops, so that allocations made by the
    // other statistics queries stay out of the frame's counts.
    const TAllocationCounts before = AllocationCounts();
    const Clock::time_point start = Clock::now();
    body();
    const Clock::time_point issued = Clock::now();
    // Blocks until the GL work is complete. With issuing done at 4 ms and this returning at 10 ms,
    // IssueSeconds is 0.004 and Seconds 0.010.
    glFinish();
    const Clock::time_point end = Clock::now();
    const TAllocationCounts after = AllocationCounts();
    // The source of the frame's end: a preset change swaps it only between frames.
    const heightdata::THeightDataSource::TTileWaits waitsAfter = form_.Form().GroundTileWaits().value_or(waitsBefore);
    // Without a remote source now, the earlier figures stand in and the difference comes to 0.
    const TRemoteStatistics remoteAfter = form_.Form().RemoteGroundStatistics().value_or(remoteBefore);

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
    const std::int64_t g = form_.Form().GroundTileSize();
    // For G = 16 a full patch has 512 + 32 − 2 = 542 triangles, so three of them add 1626 to the
    // refined count.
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
    s.StandInTiles = remoteAfter.CoarseTiles - remoteBefore.CoarseTiles;
    s.TextureConvertSeconds = textureStatistics_.ConvertSeconds;
    s.TextureResampleSeconds = textureStatistics_.ResampleSeconds;
    s.TextureMipmapSeconds = textureStatistics_.MipmapSeconds;
    s.TextureWaitSeconds = textureStatistics_.WaitSeconds;
    s.TextureUploadSeconds = textureStatistics_.UploadSeconds;
    // Segment is still -1 here, because the measured body does not tell which segment it belongs
    // to.
    return s;
}

TFrameSample TBenchRunner::FlyFrame(const TFlightSegment& segment, std::vector<TCameraPose>* poses)
{
    app::TForm1& f = form_.Form();
    platform::FakeInputBackend& input = form_.Input();
    // The script's input for this frame, set before the clock ticks.
    input.keysDown.clear();
    input.keysDown.insert(segment.Keys.begin(), segment.Keys.end());
    const navigation::TScreenPoint centre = f.MouseLookCentre();
    // The offset is applied to the centre afresh, not added to the last cursor position: centre
    // 240 with CursorDY 10 gives 250 in each frame.
    input.cursorX = centre.X + segment.CursorDX;
    input.cursorY = centre.Y + segment.CursorDY;

    // Runs on across segments and presets; 60 frames add one second.
    time_ += cScriptDeltaTime;
    const TFrameSample s = Measure([&] {
        f.AdvanceClock(cScriptDeltaTime, time_);
        f.PaintView();
    });
    // Keeps the segment's keys from staying held in whatever is drawn next.
    input.keysDown.clear();
    // Recorded after the measurement, so growth of the vector is not counted as the frame's
    // allocations.
    if (poses)
        poses->push_back(CurrentPose());
    return s;
}

// Only forwards, as any work added here would enter the instruction count.
TFrameSample TBenchRunner::FlyMeasuredFrame(const TFlightSegment& segment, std::vector<TCameraPose>* poses)
{
    return FlyFrame(segment, poses);
}

// Neither the clock nor the input moves here, so only painting is timed. The camera stays at
// `pose`, and the caller must put it back with SetPose before flying on. FlyThrough matches
// neither branch and draws the normal view.
TFrameSample TBenchRunner::ReferenceFrame(TDrawMode mode, const TCameraPose& pose)
{
    app::TForm1& f = form_.Form();
    SetPose(pose);
    if (mode == TDrawMode::RasterFloor) {
        f.SetGroundVisible(false);
        floorQuad_->SetVisible(true);
    } else if (mode == TDrawMode::BruteForce) {
        f.SetFullResolutionEverywhere(true);
    }
    const TFrameSample s = Measure([&] { f.PaintView(); });
    // All three switches return to their normal state whichever mode was drawn, so the next
    // fly-through frame is unaffected.
    f.SetGroundVisible(true);
    floorQuad_->SetVisible(false);
    f.SetFullResolutionEverywhere(false);
    return s;
}

TCameraPose TBenchRunner::CurrentPose() const
{
    return const_cast<THeadlessForm&>(form_).Form().CameraPose();
}

void TBenchRunner::SetPose(const TCameraPose& pose)
{
    form_.Form().PlaceCamera(pose);
}

} // namespace tools
