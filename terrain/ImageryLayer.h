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
// patch (with a shading, see below). Given the
// ground's own texture (SetGroundTexture), the layer reads its texels back
// once each time they change and has the pages' worker lay the whole
// picture over them (ImageryPages.h: the ground page); once that is
// uploaded it stands for the ground's texture on unit 0 during the pass,
// and a tile that would show the base page shows it with unit 1 off: one
// texture for the fragments instead of two, the same picture at the
// ground texture's resolution (on llvmpipe a second texture unit is what
// the imagery costs a frame, not the pages' choice, binds or texture-
// coordinate generation). The ground's texture must cover the map once
// (not repeat), be square and at most 2048 texels a side. A tile's page
// that is opaque throughout hides the ground: it is bound on unit 0 in the
// ground's place (texture-coordinate generation there), unit 1 off, when
// unit 0 shows its texture's colour unchanged (decal or replace).
//
// Shading: the picture is drawn unlit, as it was photographed; a
// TImageryShading given to SetShading is called after the layer's state is
// set and may use texture unit 1 (say to multiply relief shading in). Both
// ground texturing and draped layer, a shaded layer draws its opaque pages
// alone on unit 0 in the ground's own draw, the shading on unit 1, and
// leaves the other patches with a page to its own draw after the ground.
//
// GL state: every state it changes is pushed and put back. The pages'
// textures belong to the context the layer draws in; the layer goes
// before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "terrain/DrapedLayer.h"
#include "terrain/GroundTexturing.h"
#include "terrain/ImageryPages.h"

namespace heightdata {
class TImagerySource;
}
namespace scene {
class TGLTexture;
}

namespace terrain {

class TImageryShading {
public:
    // After the layer's state is set, before its patches (GL state the
    // hook changes it puts back in End); false when it set nothing up
    // (then End is not called).
    virtual bool Begin(const TDrapedLayerContext& context) = 0;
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
    // The ground's own texture (the renderer's material's), or none; not
    // owned, it outlives the layer's draws.
    void SetGroundTexture(const scene::TGLTexture* ground) { ground_ = ground; }

    TImageryPages& Pages() { return pages_; }
    const TImageryPages& Pages() const { return pages_; }

private:
    std::uint32_t Upload(const std::uint8_t* mips, int texels) override;
    std::uint32_t UploadGround(const std::uint8_t* mips, int texels) override;
    // One pass: the ground page bound on unit 0 when it is there for the
    // ground's texels as they are now; a change of them read back and
    // handed to the worker. Unit 0 active, the ground's texture bound.
    void UseGroundPage(const TDrapedLayerContext& context);
    // One pass, unit 0 active: its ground coordinates made by texture-
    // coordinate generation from the map's one line (the first patch's).
    void SetGroundPlanes();
    // The bound ground texture's level 0 and sampling read back and given
    // to the pages to compose on, when it is one the ground page can be.
    void ReadBackGround(const TDrapedLayerContext& context);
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
    // One pass: what the units show for the patch being drawn — the ground's
    // texture alone (unit 1 off), a page blended on unit 1, or an opaque
    // page alone on unit 0.
    enum class TUnits { Ground, Blend, Alone };
    TUnits units_ = TUnits::Ground;
    std::uint32_t groundTexture_ = 0; // one pass: unit 0's binding for the ground (its texture or the ground page)
    bool aloneOk_ = false;            // one pass: unit 0 shows its texture's colour as it is
    bool groundPlanes_ = false;       // one pass: unit 0's ground coordinates by generation (SetGroundPlanes)
    bool shadedPass_ = false;         // one pass with a shading: the relief on unit 1 for opaque pages alone
    bool onePassDone_ = false;        // the ground's own draw drew this layer this frame
    std::vector<TGLROAMPatch*> leftOver_; // one pass, shaded: patches for the layer's own draw (fixed room)
    float groundS_[4] = {0, 0, 0, 0}, groundT_[4] = {0, 0, 0, 0}; // their planes
    bool unitOn_ = false;        // one-pass: unit 1's texturing enabled
    TPageRect planes_;           // one-pass: the rectangle the planes are set for

    // The ground page: the ground's texture read back, its sampling.
    struct TGroundSampling {
        int MinFilter = 0, MagFilter = 0, WrapS = 0, WrapT = 0;
        float Border[4] = {0, 0, 0, 0};
        float Anisotropy = 1.0f;
    };
    const scene::TGLTexture* ground_ = nullptr;
    unsigned groundBuilds_ = 0; // the ground texture's Builds() last read back
    bool groundOn_ = false;     // one-pass: the ground page stands for the base page this pass
    TGroundSampling groundSampling_;

    TImageryShading* shading_ = nullptr;
    TImageryPages pages_; // last: its worker stops before the rest goes
};

} // namespace terrain
