// The background thread of texture preparations and the hand-over of their
// results (TexturePreparation.h).
#include "scene/TexturePreparation.h"

#include <deque>
#include <thread>
#include <utility>

namespace scene {

namespace {

// The one thread that makes queued texture images, oldest first.
class TPreparationThread {
public:
    ~TPreparationThread()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void Queue(std::shared_ptr<TTexturePreparation> preparation)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(preparation));
            if (!thread_.joinable())
                thread_ = std::thread([this] { Work(); });
        }
        wake_.notify_one();
    }

private:
    void Work()
    {
        for (;;) {
            std::shared_ptr<TTexturePreparation> next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next->RunIfQueued();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TTexturePreparation>> queue_; // guarded by mutex_
    bool stopping_ = false;                                  // guarded by mutex_
    std::thread thread_;
};

TPreparationThread& PreparationThread()
{
    static TPreparationThread thread;
    return thread;
}

} // namespace

std::shared_ptr<TTexturePreparation> TTexturePreparation::Start(const platform::TPicture& picture,
                                                                const TTextureImageSettings& settings)
{
    auto preparation = std::make_shared<TTexturePreparation>(picture, settings);
    PreparationThread().Queue(preparation);
    return preparation;
}

TTexturePreparation::TTexturePreparation(const platform::TPicture& picture, const TTextureImageSettings& settings)
    : picture_(picture), settings_(settings)
{
}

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
    try {
        image_ = PrepareTextureImage(picture_, settings_, &times_);
    } catch (...) {
        error_ = std::current_exception();
    }
    {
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

void TTexturePreparation::Abandon()
{
    const std::lock_guard lock(mutex_);
    if (state_ == TState::Queued)
        state_ = TState::Abandoned;
}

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
