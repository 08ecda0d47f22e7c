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
// In one pass: given to the renderer as its ground texturing
// (GroundTexturing.h) instead of as a layer, the same pages go on texture
// unit 1 as the ground's patches are drawn, combined with the elevation
// colouring on unit 0 by the page's alpha (GL_INTERPOLATE of
// texture_env_combine): the same picture without a second draw of every
// patch. The shading hook is for the layer's own draw only.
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
#include "terrain/GroundTexturing.h"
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

class TImageryLayer : public TDrapedLayer, public TGroundTexturing, private TPageTextures {
public:
    // Drapes `source` on a map of `mapWidth` x `mapHeight` samples, tiles of
    // `tileSize`, within `budgetBytes` of texture memory; `message` gets
    // the one line about a page that cannot be read.
    TImageryLayer(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight, int tileSize,
                  std::size_t budgetBytes, std::function<void(const std::string&)> message);
    ~TImageryLayer() override;

    void Draw(const TDrapedLayerContext& context) override;
    // TGroundTexturing: the pages on unit 1 within the ground's own draw.
    void Begin(const TDrapedLayerContext& context) override;
    void Patch(const TGLROAMPatch& patch, TBufferedGround& buffered) override;
    void End() override;
    void SetShading(TImageryShading* shading) { shading_ = shading; }

    TImageryPages& Pages() { return pages_; }
    const TImageryPages& Pages() const { return pages_; }

private:
    std::uint32_t Upload(const std::uint8_t* mips, int texels) override;
    void Delete(std::uint32_t texture) override;
    // The frame's view for choosing pages (set at the start of a draw).
    void StartFrame(const TDrapedLayerContext& context);
    // The page shown on `patch` this frame, or none.
    const TShownPage* PageOf(const TGLROAMPatch& patch);
    // Texture-coordinate generation from the vertices of a patch of
    // `tileSize` samples onto `page`.
    void SetPlanes(const TShownPage& page, double tileSize) const;

    // The frame's view (StartFrame).
    const TDrapedLayerContext* context_ = nullptr;
    float perTangent_ = 1000.0f; // pixels per unit of tangent
    double above_ = 0.0;         // the camera's height above the ground, world units
    std::uint32_t bound_ = 0;    // the texture bound on the unit the pages go to
    bool unitOn_ = false;        // one-pass: unit 1's texturing enabled
    TPageRect planes_;           // one-pass: the rectangle the planes are set for

    TImageryShading* shading_ = nullptr;
    TImageryPages pages_; // last: its worker stops before the rest goes
};

} // namespace terrain
