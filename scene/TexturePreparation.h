// TTexturePreparation: one texture image (TextureImage.h) being made away
// from the frame thread. Start queues it for the program's one background
// thread; Take hands the result to the frame thread, waiting while the
// background thread is still at it, or making it right there when the
// background thread has not begun it yet (so a frame never waits behind a
// queue). A preparation holds its own copy of the picture, which shares the
// picture's immutable graphic, so the texture may change or go away
// meanwhile: an abandoned preparation that has not begun is skipped, one
// that has begun finishes and is dropped.
//
// The background thread starts with the first preparation and is joined
// when the program's static objects are destroyed. It is the process's, not
// a GL context's: it makes no GL call, serves every texture whichever
// context uploads it, and is started when a picture changes, when no context
// need be current; so is the largest texture size it makes pixels for,
// which the first read of a context's features sets (GLContextState.h).
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "scene/TextureImage.h"

namespace scene {

// The largest texture size (texels per side) a context reported, for the
// preparations that a change of picture starts; 0 until a context's
// features were read. Any thread.
int PreparationMaxTextureSize();
void SetPreparationMaxTextureSize(int texels);

class TTexturePreparation {
public:
    // Queues the preparation of `picture` with `settings` (MaxTextureSize
    // above 0).
    static std::shared_ptr<TTexturePreparation> Start(const formats::TPicture& picture,
                                                      const TTextureImageSettings& settings);

    TTexturePreparation(const formats::TPicture& picture, const TTextureImageSettings& settings);

    // What it was started with.
    const formats::TPicture& Picture() const { return picture_; }
    const TTextureImageSettings& Settings() const { return settings_; }

    // The prepared image and the time each step took (on whichever thread
    // made it); an exception of the preparation is thrown here. Once only.
    TTextureImage Take(TTextureImageTimes& times);

    // Whether the image is made (Take would not wait); never waits itself.
    bool Ready();

    // The result is not wanted: a preparation not yet begun is skipped.
    void Abandon();

    // Makes the image on the calling thread unless somebody else already
    // did or does (the background thread's part).
    void RunIfQueued();

private:
    enum class TState { Queued, Running, Done, Abandoned };

    // Claims a queued preparation for the calling thread.
    bool Claim();
    void Run();

    const formats::TPicture picture_;
    const TTextureImageSettings settings_;

    std::mutex mutex_;
    std::condition_variable done_;
    TState state_ = TState::Queued; // guarded by mutex_
    // Written by the thread that claimed it, read after Done under mutex_.
    TTextureImage image_;
    TTextureImageTimes times_;
    std::exception_ptr error_;
};

} // namespace scene
