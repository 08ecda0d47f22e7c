// Drives the headless main form through the scripted flight and measures
// each frame: the real flight handler (through the frame clock's fixed-step
// Progress) and the real view's Render, followed by glFinish so that the
// GL driver's rasterisation is part of the frame.
//
// Three ways of drawing the same frames:
//   fly-through   the program as it is;
//   raster floor  the terrain renderer hidden and a full-screen quad with
//                 its material drawn instead (clear, panorama, one textured
//                 layer, cockpit panel): the frame with no terrain geometry;
//   brute force   every tile in the frustum at full resolution (the quality
//                 distance set beyond the far plane).
// The references replay the camera poses recorded during the fly-through
// segment just flown, so they draw exactly the same views; the camera is
// then put back where the fly-through left it.
#pragma once

#include <vector>

#include "scene/Texture.h"
#include "scene/VectorGeometry.h"
#include "terrain/TerrainRenderer.h"
#include "tools/bench/FlightScript.h"
#include "tools/bench/FrameStatistics.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/bench/RasterFloorQuad.h"

namespace tools {

enum class TDrawMode { FlyThrough, RasterFloor, BruteForce };

// Where the camera stood for one frame (world coordinates); the panorama
// follows it.
using TCameraPose = app::TViewPose;

class TBenchRunner {
public:
    // Adds the hidden floor quad to the form's scene and attaches the
    // statistics record to the terrain renderer. `form` is not owned.
    explicit TBenchRunner(THeadlessForm& form);
    ~TBenchRunner();
    TBenchRunner(const TBenchRunner&) = delete;
    TBenchRunner& operator=(const TBenchRunner&) = delete;

    // Loads a preset as its digit key would, puts the camera back at the
    // origin looking along -Z, and switches mouse look on (it stays on).
    void StartPreset(int preset);

    // One fly-through frame of `segment`; records the camera pose in `poses`
    // when given.
    TFrameSample FlyFrame(const TFlightSegment& segment, std::vector<TCameraPose>* poses = nullptr);
    // FlyFrame for the measured frames of the flight (not the warm-up, not
    // the first frame), never inlined, so that an instruction count can be
    // taken over them alone (tools/bench/frame-instructions.sh counts with
    // callgrind between its entry and return).
    [[gnu::noinline]] TFrameSample FlyMeasuredFrame(const TFlightSegment& segment,
                                                    std::vector<TCameraPose>* poses = nullptr);
    // One reference frame from a recorded pose.
    TFrameSample ReferenceFrame(TDrawMode mode, const TCameraPose& pose);
    // Puts the camera (and so the panorama) at a recorded pose.
    void SetPose(const TCameraPose& pose);
    TCameraPose CurrentPose() const;

    app::TForm1& Form() { return form_.Form(); }

private:
    template <typename Body>
    TFrameSample Measure(Body&& body);

    THeadlessForm& form_; // not owned
    TRasterFloorQuad* floorQuad_ = nullptr; // owned by the scene
    terrain::TTerrainPassStatistics passStatistics_;
    scene::TTextureBuildStatistics textureStatistics_;
    double time_ = 0;           // seconds of scripted flight so far
};

} // namespace tools
