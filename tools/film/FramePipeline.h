// The film tool's frames on their way from the frame thread to the outputs:
// a bounded ring of frame buffers and a pool of worker threads, so that
// rendering, PNG compression and video encoding overlap. The frame thread
// fills the next free buffer and submits it; a worker takes the next
// submitted frame, does each output's Prepare (a PNG's compression, several
// frames at once on several workers), then waits for its turn and adds the
// frame to every output in frame order, one worker at a time (a film's
// encoder runs there, beside the rendering of the next frames). At most
// `depth` frames are in flight: the frame thread waits for a free buffer.
//
// The first error of a worker stops the pipeline; the frame thread's next
// call rethrows it. Every output then holds the frames it added whole.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/film/FilmWriter.h"

namespace film {

class TFramePipeline {
public:
    // `sinks` outlive the pipeline; `workers` at least 1; `depth` at least
    // `workers` (frames: each holds a frame's RGB and its prepared bytes).
    TFramePipeline(std::vector<IFrameSink*> sinks, int workers, int depth);
    // Stops the workers (the frames not yet added are dropped).
    ~TFramePipeline();
    TFramePipeline(const TFramePipeline&) = delete;
    TFramePipeline& operator=(const TFramePipeline&) = delete;

    // The buffer for the next frame, once one is free. Rethrows a worker's error.
    std::vector<std::uint8_t>& NextFrame();
    // Hands the frame filled in NextFrame's buffer to the workers.
    void Submit();
    // Waits until every frame submitted is in every output. Rethrows a
    // worker's error.
    void Drain();
    // Stops and joins the workers; after it no output is touched (before
    // an output's Salvage).
    void Stop() noexcept;

    // Frames submitted so far.
    int Submitted() const;
    // The most frames submitted and not yet added at any one time.
    int MostInFlight() const;

    // Worker threads and ring depth for `sinks` on this machine: one worker
    // for a film alone (its encoder has threads of its own), `threads` (0:
    // the cores) where pictures are compressed.
    static int Workers(const std::vector<IFrameSink*>& sinks, int threads);
    static int Depth(int workers) { return workers + 4; }

private:
    struct TSlot {
        std::vector<std::uint8_t> Rgb;
        std::vector<std::vector<std::uint8_t>> Prepared; // one per sink
    };

    void Work();
    void RethrowLocked();

    std::vector<IFrameSink*> sinks_;
    std::vector<TSlot> slots_; // frame i in slot i % depth
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int submitted_ = 0; // frames handed over
    int claimed_ = 0;   // frames taken by a worker
    int added_ = 0;     // frames in every output
    int mostInFlight_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
};

} // namespace film
