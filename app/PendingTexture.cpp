// The generated texture coloured on a thread of its own.
#include "app/PendingTexture.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileName.h"

namespace app {

TPendingTexture::TPendingTexture(std::shared_ptr<const heightdata::THeightFile> file, float spacing,
                                 float verticalScale, std::optional<TGroundColouring> colouring, std::string path)
{
    // std::launch::async starts a thread now; the default policy could put the work off until Take
    // asks for it. The lambda owns its inputs and captures no `this`, so the thread touches no
    // member.
    colouring_ = std::async(std::launch::async, [file = std::move(file), spacing, verticalScale,
                                                 colouring = std::move(colouring), path = std::move(path)] {
        const auto start = std::chrono::steady_clock::now();
        TColoured c;
        try {
            auto grid = std::make_shared<const TColouringGrid>(
                ReadColouringGrid(*file, spacing, verticalScale, colouring ? colouring->SpacingY : 0.0f));
            // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
            c.Texture = ColourGrid(*grid, colouring ? &*colouring : nullptr,
                                   int(std::max(1u, std::thread::hardware_concurrency())));
            c.Grid = std::move(grid);
        } catch (const std::bad_alloc&) {
            // The future stores this exception, and get() in Take rethrows it on the caller's
            // thread.
            throw platform::Exception(platform::EscapedFileName(path) +
                                      ": not enough memory to read the height map and colour its texture");
        }
        c.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return c;
    });
}

TPendingTexture::~TPendingTexture()
{
    // After Take the future is no longer valid and must not be waited on. wait() does not rethrow,
    // so the failure of an untaken colouring is dropped here.
    if (colouring_.valid())
        colouring_.wait();
}

void TPendingTexture::Take(formats::TBitmap& texture, std::shared_ptr<const TColouringGrid>& grid)
{
    // If get() throws, `texture` and `grid` keep their old contents.
    TColoured c = colouring_.get();
    texture = std::move(c.Texture);
    grid = std::move(c.Grid);
    seconds_ = c.Seconds;
}

} // namespace app
