// A height map's generated texture coloured on a thread of its own, so that
// the window and its GL context are made meanwhile: LoadOwnTerrain starts
// it (TTextureTiming::BesideTheWindow), the form takes it when it takes up
// the map (FinishOwnTexture), before its first frame. The texels are the
// ones the colouring at once gives (ReadColouringGrid, ColourGrid).
//
// The colouring holds the height file (shared), so it may outlive the map's
// source; dropping it unfinished waits for it.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/HeightColouring.h"
#include "formats/Bitmap.h"
#include "heightdata/HeightFile.h"

namespace app {

class TPendingTexture {
public:
    // Starts colouring `file`'s texture: `spacing` world units between
    // samples, `verticalScale` world units per sample step, `colouring` the
    // user's ramp and sun (unset: the landscape rules and the fixed sun);
    // `path` names the map in messages.
    TPendingTexture(std::shared_ptr<const heightdata::THeightFile> file, float spacing, float verticalScale,
                    std::optional<TGroundColouring> colouring, std::string path);
    ~TPendingTexture();
    TPendingTexture(const TPendingTexture&) = delete;
    TPendingTexture& operator=(const TPendingTexture&) = delete;

    // Waits for the colouring and hands over the texture and the heights it
    // was coloured from; once. Throws platform::Exception "PATH: not enough
    // memory ..." when the colouring ran out of memory.
    void Take(formats::TBitmap& texture, std::shared_ptr<const TColouringGrid>& grid);
    // Seconds the colouring took on its thread; 0 until taken.
    double Seconds() const { return seconds_; }

private:
    struct TColoured {
        formats::TBitmap Texture;
        std::shared_ptr<const TColouringGrid> Grid;
        double Seconds = 0;
    };
    std::future<TColoured> colouring_;
    double seconds_ = 0;
};

} // namespace app
