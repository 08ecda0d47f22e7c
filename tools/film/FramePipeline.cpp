// The film tool's ring of frame buffers and its workers.
#include "tools/film/FramePipeline.h"

#include <algorithm>

namespace film {

// Carries frames from one producing thread through a ring of slots to the sinks. NextFrame lends a
// slot, Submit publishes it, and Work claims it, prepares it alongside other workers, then adds it
// in turn. Three counters under one mutex drive this, with added_ <= claimed_ <= submitted_. Each
// NextFrame needs its Submit before the next, and Drain must precede Stop if no submitted frame is
// to be lost.
TFramePipeline::TFramePipeline(std::vector<IFrameSink*> sinks, int workers, int depth)
    : sinks_(std::move(sinks)), slots_(std::size_t(std::max({1, workers, depth})))
{
    for (TSlot& slot : slots_)
        slot.Prepared.resize(sinks_.size());
    const int threads = std::max(1, workers);
    workers_.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        workers_.emplace_back([this] { Work(); });
}

TFramePipeline::~TFramePipeline()
{
    Stop();
}

void TFramePipeline::Stop() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // A worker inside AddFrame finishes that frame before it sees stop_, so the join can take that
    // long.
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
    workers_.clear();
}

void TFramePipeline::RethrowLocked()
{
    if (error_)
        std::rethrow_exception(error_);
}

std::vector<std::uint8_t>& TFramePipeline::NextFrame()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const int depth = int(slots_.size());
    // With depth 5, 5 submitted and 0 added, this waits; once frame 0 is added, frame 5 reuses
    // slot 0.
    changed_.wait(lock, [&] { return error_ || submitted_ - added_ < depth; });
    RethrowLocked();
    return slots_[std::size_t(submitted_ % depth)].Rgb;
}

void TFramePipeline::Submit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        RethrowLocked();
        ++submitted_;
        mostInFlight_ = std::max(mostInFlight_, submitted_ - added_);
    }
    // Waiters with different conditions share changed_, so waking just one could pick a thread
    // that cannot proceed.
    changed_.notify_all();
}

void TFramePipeline::Drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return error_ || added_ == submitted_; });
    RethrowLocked();
}

int TFramePipeline::Submitted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return submitted_;
}

int TFramePipeline::MostInFlight() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mostInFlight_;
}

int TFramePipeline::Workers(const std::vector<IFrameSink*>& sinks, int threads)
{
    const bool prepares = std::any_of(sinks.begin(), sinks.end(), [](const IFrameSink* s) { return s->Prepares(); });
    if (!prepares)
        return 1;
    if (threads > 0)
        return threads;
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void TFramePipeline::Work()
{
    const int depth = int(slots_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stop_ || error_ || claimed_ < submitted_; });
        if (stop_ || error_)
            return;
        const int frame = claimed_++;
        TSlot& slot = slots_[std::size_t(frame % depth)];
        lock.unlock();
        try {
            for (std::size_t s = 0; s < sinks_.size(); ++s)
                sinks_[s]->Prepare(slot.Rgb, slot.Prepared[s]);
            lock.lock();
            // The outputs take the frames in order, one worker at a time.
            changed_.wait(lock, [&] { return stop_ || error_ || added_ == frame; });
            if (stop_ || error_)
                return;
            // Unlocked, yet exclusive: added_ equals this frame for no other worker until it is
            // incremented below.
            lock.unlock();
            for (std::size_t s = 0; s < sinks_.size(); ++s)
                sinks_[s]->AddFrame(slot.Rgb, slot.Prepared[s]);
            lock.lock();
            ++added_;
        } catch (...) {
            // Prepare and AddFrame throw with the mutex released; error_ needs it held.
            if (!lock.owns_lock())
                lock.lock();
            // A failed frame leaves added_ unchanged, so no later frame gets its turn.
            if (!error_)
                error_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

} // namespace film
