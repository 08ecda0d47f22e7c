// TImageryRelief: the relief shading multiplied into draped imagery
// (--shade-imagery), a TImageryShading (ImageryLayer.h). One grey texture
// over the whole map, each texel the factor (1 - strength + strength x
// grey / 255) of the ground's own shading, texel row 0 along the map's
// north row; the layer's pages are modulated by it on texture unit 1, its
// coordinates made from the vertices by texture-coordinate generation.
//
// GL: the texture is made at the first Begin, in the context the layers
// draw in, and deleted by Release in that context (the form calls it while
// its context is current). Begin and End allocate nothing.
//
// The factors follow the ground's sun: the form hands new ones (SetGrey)
// when the live panel's re-colouring made them.
#pragma once

#include <cstdint>
#include <vector>

#include "terrain/ImageryLayer.h"

namespace terrain {

class TImageryRelief : public TImageryShading {
public:
    // `grey`: `width` x `height` factors 0..255 (255: unshaded), row by row
    // from the north; both sides powers of two. `mapWidth` x `mapHeight`:
    // the map's samples, which the texture covers.
    TImageryRelief(std::vector<std::uint8_t> grey, int width, int height, int mapWidth, int mapHeight);

    bool Begin(const TDrapedLayerContext& context) override;
    void End() override;
    // New factors of the same size (a new sun or strength from the live
    // panel): uploaded at the next Begin.
    void SetGrey(std::vector<std::uint8_t> grey);
    // Deletes the texture (the context it was made in current).
    void Release();

private:
    std::vector<std::uint8_t> grey_;
    int width_ = 0, height_ = 0, mapWidth_ = 0, mapHeight_ = 0;
    std::uint32_t texture_ = 0;
    bool active_ = false; // Begin set unit 1 up
    bool changed_ = false; // grey_ not yet uploaded to the texture made
};

} // namespace terrain
