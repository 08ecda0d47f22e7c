// TImageryLayer: a georeferenced picture draped on the ground, a draped
// layer (DrapedLayer.h) drawn after the ground. Every patch the pass drew
// is drawn again with its tile's imagery page (ImageryPages.h), the page's
// texture coordinates made from the vertices by texture-coordinate
// generation, blended by the page's alpha over the elevation colouring at
// equal depth: where the picture does not reach, or its page is not read
// yet and no coarser one is held, the ground keeps its colours. A tile
// wants about one texel per pixel: its side in world units times the
// view's pixels per unit of tangent over its distance from the camera.
//
// Shading: the picture is drawn unlit, as it was photographed; a
// TImageryShading given to SetShading is called after the layer's state is
// set and may use texture unit 1 (say to multiply relief shading in).
//
// GL state: every state it changes is pushed and put back. The pages'
// textures belong to the context the layer draws in; the layer goes
// before it.
#pragma once

#include <memory>
#include <string>

#include "terrain/DrapedLayer.h"
#include "terrain/ImageryPages.h"

namespace heightdata {
class TImagerySource;
}

namespace terrain {

class TImageryShading {
public:
    // After the layer's state is set, before its patches (GL state the
    // hook changes it puts back in End).
    virtual void Begin(const TDrapedLayerContext& context) = 0;
    virtual void End() = 0;

protected:
    ~TImageryShading() = default;
};

class TImageryLayer : public TDrapedLayer, private TPageTextures {
public:
    // Drapes `source` on a map of `mapWidth` x `mapHeight` samples, tiles of
    // `tileSize`, within `budgetBytes` of texture memory; `message` gets
    // the one line about a page that cannot be read.
    TImageryLayer(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight, int tileSize,
                  std::size_t budgetBytes, std::function<void(const std::string&)> message);
    ~TImageryLayer() override;

    void Draw(const TDrapedLayerContext& context) override;
    void SetShading(TImageryShading* shading) { shading_ = shading; }

    TImageryPages& Pages() { return pages_; }
    const TImageryPages& Pages() const { return pages_; }

private:
    std::uint32_t Upload(const std::uint8_t* mips, int texels) override;
    void Delete(std::uint32_t texture) override;

    TImageryShading* shading_ = nullptr;
    TImageryPages pages_; // last: its worker stops before the rest goes
};

} // namespace terrain
