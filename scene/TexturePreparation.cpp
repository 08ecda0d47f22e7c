// The background thread of texture preparations and the hand-over of their
// results (TexturePreparation.h).
#include "scene/TexturePreparation.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <stop_token>
#include <thread>
#include <utility>

namespace scene {

namespace {

// The one thread that makes queued texture images, oldest first. It starts
// with the first image queued; at destruction it is asked to stop and
// joined (an image it is making is finished first, queued ones dropped).
class TPreparationThread {
public:
    void Queue(std::shared_ptr<TTexturePreparation> preparation)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(preparation));
            // Checked under the mutex, so two callers queueing at once cannot both start the
            // thread.
            if (!thread_.joinable())
                thread_ = std::jthread([this](std::stop_token stop) { Work(stop); });
        }
        wake_.notify_one();
    }

private:
    void Work(std::stop_token stop)
    {
        for (;;) {
            std::shared_ptr<TTexturePreparation> next;
            {
                std::unique_lock lock(mutex_);
                // A stop request also ends this wait, so the join at destruction does not hang on
                // an empty queue.
                wake_.wait(lock, stop, [this] { return !queue_.empty(); });
                // Tested before the queue is touched: after a stop the queue may be empty, and
                // front() on it would be undefined.
                if (stop.stop_requested())
                    return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs with the queue's mutex released, so Queue does not block while an image is
            // made. An entry already claimed by Take, or abandoned, returns at once.
            next->RunIfQueued();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::shared_ptr<TTexturePreparation>> queue_; // guarded by mutex_
    std::jthread thread_; // last: stopped and joined before the rest goes
};

TPreparationThread& PreparationThread()
{
    static TPreparationThread thread;
    return thread;
}

// Relaxed order is enough: the number stands alone and no other data is published through it.
std::atomic<int> gMaxTextureSize{0};

} // namespace

int PreparationMaxTextureSize()
{
    return gMaxTextureSize.load(std::memory_order_relaxed);
}

void SetPreparationMaxTextureSize(int texels)
{
    gMaxTextureSize.store(texels, std::memory_order_relaxed);
}

std::shared_ptr<TTexturePreparation> TTexturePreparation::Start(const formats::TPicture& picture,
                                                                const TTextureImageSettings& settings)
{
    auto preparation = std::make_shared<TTexturePreparation>(picture, settings);
    PreparationThread().Queue(preparation);
    return preparation;
}

TTexturePreparation::TTexturePreparation(const formats::TPicture& picture, const TTextureImageSettings& settings)
    : picture_(picture), settings_(settings)
{
}

// Testing and changing the state under one lock lets a single caller win, so Run executes at most
// once per preparation.
bool TTexturePreparation::Claim()
{
    const std::lock_guard lock(mutex_);
    if (state_ != TState::Queued)
        return false;
    state_ = TState::Running;
    return true;
}

void TTexturePreparation::Run()
{
    // An exception leaving the background thread's function would end the program. Kept here, it
    // still leads to Done, so a waiting Take wakes and rethrows it.
    try {
        image_ = PrepareTextureImage(picture_, settings_, &times_);
    } catch (...) {
        error_ = std::current_exception();
    }
    {
        // The results are written before this lock without holding it; setting Done under the
        // mutex makes them visible to whoever then sees Done.
        const std::lock_guard lock(mutex_);
        state_ = TState::Done;
    }
    done_.notify_all();
}

void TTexturePreparation::RunIfQueued()
{
    if (Claim())
        Run();
}

// Also true after a failed preparation, whose exception Take then throws.
bool TTexturePreparation::Ready()
{
    const std::lock_guard lock(mutex_);
    return state_ == TState::Done;
}

void TTexturePreparation::Abandon()
{
    const std::lock_guard lock(mutex_);
    if (state_ == TState::Queued)
        state_ = TState::Abandoned;
}

// Must not follow an Abandon that caught the preparation still queued: that state never becomes
// Done, so the wait would not end.
TTextureImage TTexturePreparation::Take(TTextureImageTimes& times)
{
    RunIfQueued();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return state_ == TState::Done; });
    times = times_;
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return std::move(image_);
}

} // namespace scene
