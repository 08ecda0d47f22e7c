// What the benchmark records of one frame, and the summaries it prints:
// medians, nearest-rank percentiles, means and maxima over a run of frames.
// Times are seconds of std::chrono::steady_clock.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

struct TFrameSample {
    int Segment = -1;           // index of the script segment flown
    double Seconds = 0;         // flight handler + render + glFinish
    double IssueSeconds = 0;    //   of which before glFinish: the frame loop's thread issuing the frame
                                //   (the rest waits for llvmpipe's threads to raster what was issued)
    double PassSeconds = 0;     // the terrain pass, entry to return
    double ScanSeconds = 0;     //   tile scan and culling
    double RefineSeconds = 0;   //   ROAM refinement
    double DrawSeconds = 0;     //   emission and GL draws
    std::int64_t Triangles = 0; // drawn by the terrain pass
    int FullResolutionPatches = 0;
    int TilesRequested = 0;
    int TilesDropped = 0;
    int PatchesCreated = 0;     // tiles drawn for the first time since they were cached
    std::uint64_t NewBlocks = 0;    // operator new on the frame loop's thread
    std::uint64_t MallocBlocks = 0; // C allocations on that thread (new and GL driver included)
    std::uint64_t OurBlocks = 0;    // of all blocks, those the program's own code asked for
    std::uint64_t DriverBlocks = 0; // of all blocks, those other libraries (the GL driver) asked for
    // Where a frame's time went besides the pass's phases (preset changes):
    double TileRequestSeconds = 0;  // the pass asking the source for tiles (preparation included)
    double PatchSetupSeconds = 0;   // the pass making patches and their error tables
    // The frame thread waiting for tiles the height source's worker had not
    // yet read (the scan's requests and the ground queries alike):
    int TileWaits = 0;              //   requests that waited
    double TileWaitSeconds = 0;     //   time waited
    // A remote height map's tiles answered from its coarse picture (or flat)
    // during the frame, because their own samples had not arrived yet.
    std::int64_t StandInTiles = 0;
    // Texture builds: the making of the pixels, on whichever thread made
    // them (mostly the background thread, so not part of Seconds) ...
    double TextureConvertSeconds = 0;  //   picture to RGBA (redraw) and image alpha
    double TextureResampleSeconds = 0; //   power-of-two resampling
    double TextureMipmapSeconds = 0;   //   the smaller levels' texels
    // ... and the frame thread's own part of them.
    double TextureWaitSeconds = 0;     //   getting the pixels: waiting, or making them itself
    double TextureUploadSeconds = 0;   //   GL upload of every level
};

// Summary of one value over a run of frames.
struct TSummary {
    int Count = 0;
    double Mean = 0;
    double Median = 0;
    double P95 = 0; // nearest rank
    double P99 = 0; // nearest rank
    double Max = 0;
};

TSummary Summarise(std::vector<double> values);

// One value of every sample of `frames`, picked by `field`.
template <typename F>
std::vector<double> Column(const std::vector<TFrameSample>& frames, F field)
{
    std::vector<double> v;
    v.reserve(frames.size());
    for (const TFrameSample& f : frames)
        v.push_back(static_cast<double>(field(f)));
    return v;
}

} // namespace tools
