// The film tool's pipeline of frames: every output gets every frame in
// order with what it prepared for it, however many workers prepare them;
// with an output that does not keep up, the frame thread never gets more
// than the ring's depth ahead; an output's error reaches the frame thread
// and no frame is added after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "tools/film/FramePipeline.h"

namespace {

// Frames of 64 bytes, each filled with its index (mod 256).
constexpr std::size_t cFrameBytes = 64;

// Records what it is given; Prepare sums the frame's bytes (with the
// frame's first byte, so that a frame prepared from another's pixels shows).
class TRecordingSink : public film::IFrameSink {
public:
    bool prepares = true;
    int failAt = -1; // AddFrame of this frame throws
    std::function<void(int)> onAdd;
    std::vector<int> added;        // first byte of each frame added
    std::vector<int> preparedSums; // its prepared value

    bool Prepares() const override { return prepares; }
    void Prepare(const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& prepared) const override
    {
        const int sum = std::accumulate(rgb.begin(), rgb.end(), 0);
        prepared.assign({std::uint8_t(sum & 0xff), std::uint8_t(sum >> 8), rgb[0]});
    }
    void AddFrame(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& prepared) override
    {
        const int frame = int(added.size());
        if (onAdd)
            onAdd(frame);
        if (frame == failAt)
            throw std::runtime_error("cannot write frame " + std::to_string(frame));
        added.push_back(rgb[0]);
        preparedSums.push_back(prepared.size() == 3 && prepared[2] == rgb[0] ? prepared[0] | prepared[1] << 8 : -1);
    }
    void Finish() override {}
    std::string Salvage() noexcept override { return {}; }
};

void Fill(std::vector<std::uint8_t>& frame, int index)
{
    frame.assign(cFrameBytes, std::uint8_t(index));
}

TEST(FramePipelineTest, EveryOutputGetsEveryFrameInOrderWithWhatItPrepared)
{
    constexpr int cFrames = 200;
    for (int workers : {1, 2, 8}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TRecordingSink pictures, film;
        film.prepares = false;
        film::TFramePipeline pipeline({&pictures, &film}, workers, film::TFramePipeline::Depth(workers));
        for (int i = 0; i < cFrames; ++i) {
            Fill(pipeline.NextFrame(), i);
            pipeline.Submit();
        }
        pipeline.Drain();
        ASSERT_EQ(pictures.added.size(), std::size_t(cFrames));
        ASSERT_EQ(film.added.size(), std::size_t(cFrames));
        for (int i = 0; i < cFrames; ++i) {
            ASSERT_EQ(pictures.added[std::size_t(i)], i % 256) << "frame " << i;
            ASSERT_EQ(film.added[std::size_t(i)], i % 256) << "frame " << i;
            ASSERT_EQ(pictures.preparedSums[std::size_t(i)], int(cFrameBytes) * (i % 256)) << "frame " << i;
        }
    }
}

TEST(FramePipelineTest, TheFrameThreadWaitsWhenTheRingIsFull)
{
    constexpr int cFrames = 40, cDepth = 6;
    // The film does not take its first frame until the test lets it.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false;
    TRecordingSink film;
    film.prepares = false;
    std::atomic<int> mostAhead{0};
    film::TFramePipeline* running = nullptr;
    film.onAdd = [&](int frame) {
        if (frame == 0) {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateChanged.wait(lock, [&] { return open; });
        }
        // Frames handed over and not yet added, this one included.
        mostAhead = std::max(mostAhead.load(), running->Submitted() - frame);
    };
    film::TFramePipeline pipeline({&film}, 1, cDepth);
    running = &pipeline;
    std::thread frames([&] {
        for (int i = 0; i < cFrames; ++i) {
            Fill(pipeline.NextFrame(), i);
            pipeline.Submit();
        }
    });
    // The ring fills while the film is held ...
    while (pipeline.Submitted() < cDepth)
        std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateChanged.notify_all();
    frames.join();
    pipeline.Drain();
    // ... and no further.
    EXPECT_EQ(mostAhead.load(), cDepth);
    EXPECT_EQ(pipeline.MostInFlight(), cDepth);
    ASSERT_EQ(film.added.size(), std::size_t(cFrames));
    for (int i = 0; i < cFrames; ++i)
        EXPECT_EQ(film.added[std::size_t(i)], i);
}

TEST(FramePipelineTest, AnOutputsErrorReachesTheFrameThreadAndStopsTheOthers)
{
    for (int workers : {1, 4}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        TRecordingSink pictures, film;
        film.failAt = 5;
        std::string error;
        film::TFramePipeline pipeline({&pictures, &film}, workers, film::TFramePipeline::Depth(workers));
        try {
            for (int i = 0; i < 100; ++i) {
                Fill(pipeline.NextFrame(), i);
                pipeline.Submit();
            }
            pipeline.Drain();
        } catch (const std::exception& e) {
            error = e.what();
        }
        pipeline.Stop();
        EXPECT_EQ(error, "cannot write frame 5");
        // The pictures had frame 5 before the film failed on it; nothing after.
        EXPECT_EQ(film.added.size(), 5u);
        EXPECT_EQ(pictures.added.size(), 6u);
    }
}

} // namespace
