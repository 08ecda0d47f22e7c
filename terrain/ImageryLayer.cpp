// The imagery layer's draw (ImageryLayer.h): the pages' uploads, the
// resolution each tile wants, texture-coordinate generation per page, the
// blend, the textures made and deleted for the pages, and the ground page
// (the ground's texture read back and bound in its place).
#include "terrain/ImageryLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "heightdata/HeightData.h"
#include "scene/GLContextState.h"
#include "scene/Texture.h"
#include "terrain/PixelErrorRule.h"
#include "terrain/ROAMPatch.h"

namespace terrain {

TImageryLayer::TImageryLayer(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight,
                             int tileSize, std::size_t budgetBytes, std::function<void(const std::string&)> message)
    : pages_(std::move(source), mapWidth, mapHeight, tileSize, budgetBytes, *this, std::move(message))
{
    leftOver_.reserve(TImageryPages::cTableSize);
}

TImageryLayer::~TImageryLayer() = default;

std::uint32_t TImageryLayer::Upload(const std::uint8_t* mips, int texels)
{
    // Made on the active unit, whose binding (in one pass, the ground's
    // colouring on unit 0) comes back afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    int level = 0;
    for (int n = texels; n >= 1; n /= 2, ++level) {
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, mips);
        mips += std::size_t(n) * n * 4;
    }
    glPopClientAttrib();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return texture;
}

std::uint32_t TImageryLayer::UploadGround(const std::uint8_t* mips, int texels)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    const std::uint32_t texture = Upload(mips, texels);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Sampled as the ground's own texture was.
    const TGroundSampling& g = groundSampling_;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, g.MinFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, g.MagFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, g.WrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, g.WrapT);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, g.Border);
    if (g.Anisotropy > 1.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, g.Anisotropy);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return texture;
}

void TImageryLayer::ReadBackGround(const TDrapedLayerContext& c)
{
    if (c.Selection.Patches.empty())
        return;
    GLint w = 0, h = 0, wrapS = 0, wrapT = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    if (w != h || w < TImageryPages::cMinTexels || w > 2048 || (w & (w - 1)) != 0 || wrapS == GL_REPEAT ||
        wrapT == GL_REPEAT)
        return;
    // The texture's s and t from local x and y: s = TexShift + TexScale
    // (local - tile origin), the same line for every tile of the map.
    const TGLROAMPatch& p = *c.Selection.Patches.front();
    const double as = p.TexScale.x, bs = p.TexShift.x - p.TexScale.x * double(p.Tile->OriginX);
    const double at = p.TexScale.y, bt = p.TexShift.y - p.TexScale.y * double(p.Tile->OriginY);
    if (!(as > 0) || at == 0)
        return;
    TPageRect rect;
    rect.X0 = -bs / as, rect.X1 = (1.0 - bs) / as;
    const double y0 = -bt / at, y1 = (1.0 - bt) / at; // at t = 0 and t = 1
    rect.Y0 = std::min(y0, y1), rect.Y1 = std::max(y0, y1);
    TGroundSampling& g = groundSampling_;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &g.MinFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &g.MagFilter);
    g.WrapS = wrapS, g.WrapT = wrapT;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, g.Border);
    g.Anisotropy = 1.0f;
    if (scene::CurrentGLContext().Extensions().EXT_texture_filter_anisotropic)
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &g.Anisotropy);
    std::vector<std::uint8_t> texels(std::size_t(w) * std::size_t(w) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPopClientAttrib();
    pages_.ComposeGround(std::move(texels), w, rect, at > 0, ground_->Builds());
}

void TImageryLayer::SetGroundPlanes()
{
    // The ground's own coordinates, s = TexShift + TexScale (local - tile
    // origin), one line for the whole map, made by texture-coordinate
    // generation too: switching between the ground and an opaque page then
    // changes planes and bindings, never how unit 0's coordinates are made
    // (which on llvmpipe makes the vertex processing again).
    groundPlanes_ = false;
    const TTerrainSelection& selection = context_->Selection;
    if (selection.Patches.empty())
        return;
    const TGLROAMPatch& p = *selection.Patches.front();
    const double as = p.TexScale.x, bs = p.TexShift.x - p.TexScale.x * double(p.Tile->OriginX);
    const double at = p.TexScale.y, bt = p.TexShift.y - p.TexScale.y * double(p.Tile->OriginY);
    // Object x, y are local less the fold shift plus half a tile (SetPlanes).
    const double ox = selection.ShiftX - p.GridSize * 0.5, oy = selection.ShiftY - p.GridSize * 0.5;
    groundS_[0] = GLfloat(as), groundS_[1] = 0.0f, groundS_[2] = 0.0f, groundS_[3] = GLfloat(as * ox + bs);
    groundT_[0] = 0.0f, groundT_[1] = GLfloat(at), groundT_[2] = 0.0f, groundT_[3] = GLfloat(at * oy + bt);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, groundS_);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, groundT_);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    groundPlanes_ = true;
}

void TImageryLayer::UseGroundPage(const TDrapedLayerContext& c)
{
    const scene::TGLTexture& t = *ground_;
    if (t.Disabled() || t.Handle() == 0)
        return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (GLuint(bound) != t.Handle())
        return; // another material's texture: nothing of this
    if (t.Builds() != groundBuilds_) {
        groundBuilds_ = t.Builds();
        ReadBackGround(c);
    }
    if (const TShownPage* page = pages_.GroundPage(groundBuilds_)) {
        glBindTexture(GL_TEXTURE_2D, page->Texture);
        groundOn_ = true;
    }
}

void TImageryLayer::Delete(std::uint32_t texture)
{
    const GLuint t = texture;
    glDeleteTextures(1, &t);
}

void TImageryLayer::StartFrame(const TDrapedLayerContext& c)
{
    context_ = &c;
    pages_.BeginFrame();
    // Texels a tile wants: its side over its distance, in pixels.
    perTangent_ = PixelsPerTangent(c.Camera.Clipping, c.Camera.Direction, c.Camera.ViewportHeight);
    if (!(perTangent_ > 0.0f))
        perTangent_ = 1000.0f;
    const scene::TVector4f& cam = c.Camera.Position;
    above_ = std::max(0.0, double(cam.y) - double(c.Ground.GroundHeightAt(cam)));
    bound_ = 0;
}

const TShownPage* TImageryLayer::PageOf(const TGLROAMPatch& p)
{
    const TDrapedLayerContext& c = *context_;
    const scene::TVector4f& cam = c.Camera.Position;
    const scene::TMatrix4f& a = c.Absolute;
    const heightdata::THeightData& tile = *p.Tile;
    const double T = p.GridSize;
    const double lx = tile.OriginX + T * 0.5 + c.Selection.ShiftX, ly = tile.OriginY + T * 0.5 + c.Selection.ShiftY;
    const double wx = lx * a.row[0].x + ly * a.row[1].x + a.row[3].x;
    const double wz = lx * a.row[0].z + ly * a.row[1].z + a.row[3].z;
    const double side = T * std::abs(double(c.Scale.x));
    const double across = std::max(0.0, std::hypot(wx - cam.x, wz - cam.z) - side * 0.7071);
    const double distance = std::max(std::hypot(across, above_), side * 0.05);
    const int texels = int(std::min(double(TImageryPages::cMaxTexels), side * perTangent_ / distance));
    return pages_.PageFor(tile.OriginX, tile.OriginY, texels);
}

void TImageryLayer::SetPlanes(const TShownPage& page, double tileSize) const
{
    // Object x, y are local x, y less the fold shift plus half a tile
    // (TerrainGLState.cpp): s from west to east, t from north to south.
    const TTerrainSelection& selection = context_->Selection;
    const double ox = selection.ShiftX - tileSize * 0.5, oy = selection.ShiftY - tileSize * 0.5;
    const TPageRect& r = page.Rect;
    const double w = r.X1 - r.X0, h = r.Y1 - r.Y0;
    const GLfloat sPlane[4] = {GLfloat(1.0 / w), 0.0f, 0.0f, GLfloat((ox - r.X0) / w)};
    const GLfloat tPlane[4] = {0.0f, GLfloat(-1.0 / h), 0.0f, GLfloat((r.Y1 - oy) / h)};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, sPlane);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, tPlane);
}

void TImageryLayer::Begin(const TDrapedLayerContext& c)
{
    StartFrame(c);
    unitOn_ = false;
    groundOn_ = false;
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (!(e.ARB_multitexture && e.ActiveTexture))
        return;
    // Unit 1: the page where its alpha says, else unit 0's colouring.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    e.ActiveTexture(GL_TEXTURE0_ARB);
    // The ground page is the picture unshaded: not with a shading.
    if (ground_ && !shading_)
        UseGroundPage(c);
    // Unit 0 may take an opaque page alone when what it shows is its
    // texture's colour as it is (decal or replace, its texturing on).
    GLint ground = 0, mode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &ground);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    groundTexture_ = std::uint32_t(ground);
    aloneOk_ = glIsEnabled(GL_TEXTURE_2D) && (mode == GL_DECAL || mode == GL_REPLACE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    if (aloneOk_)
        SetGroundPlanes();
    units_ = TUnits::Ground;
    e.ActiveTexture(GL_TEXTURE1_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
    unitOn_ = true;
    // Shaded: the relief on unit 1 multiplies an opaque page alone on unit
    // 0; every other patch with a page is left to the layer's own draw.
    leftOver_.clear();
    shadedPass_ = false;
    onePassDone_ = true;
    if (shading_) {
        shadedPass_ = true;
        // Without the relief set up nothing goes alone: all is left over.
        aloneOk_ = aloneOk_ && shading_->Begin(c);
        e.ActiveTexture(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
    }
}

void TImageryLayer::Patch(const TGLROAMPatch& p, TBufferedGround& buffered)
{
    if (!unitOn_)
        return;
    // Unit 1 stays the active unit between Begin and End; what is buffered
    // is drawn before the state it was meant for changes.
    const TShownPage* page = PageOf(p);
    // The ground page under it already holds the base page's picture.
    if (page && page->Base && groundOn_)
        page = nullptr;
    TUnits want = !page ? TUnits::Ground : page->Opaque && aloneOk_ ? TUnits::Alone : TUnits::Blend;
    if (shadedPass_ && want == TUnits::Blend) {
        // Drawn again with its page, shaded, by the layer's own draw.
        if (leftOver_.size() < leftOver_.capacity())
            leftOver_.push_back(const_cast<TGLROAMPatch*>(&p));
        want = TUnits::Ground;
    }
    if (want == units_ &&
        (want == TUnits::Ground || (page->Texture == bound_ && page->Rect.X0 == planes_.X0 &&
                                    page->Rect.Y0 == planes_.Y0 && page->Rect.X1 == planes_.X1 &&
                                    page->Rect.Y1 == planes_.Y1)))
        return;
    buffered.DrawBuffered();
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    // Out of the state before (unit 1 holds the page, or with a shading
    // the relief).
    if ((units_ == TUnits::Blend && want != TUnits::Blend) ||
        (shadedPass_ && units_ == TUnits::Alone && want != TUnits::Alone))
        glDisable(GL_TEXTURE_2D);
    if (units_ == TUnits::Alone && want != TUnits::Alone) {
        e.ActiveTexture(GL_TEXTURE0_ARB);
        if (groundPlanes_) {
            glTexGenfv(GL_S, GL_OBJECT_PLANE, groundS_);
            glTexGenfv(GL_T, GL_OBJECT_PLANE, groundT_);
        } else {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
        glBindTexture(GL_TEXTURE_2D, groundTexture_);
        e.ActiveTexture(GL_TEXTURE1_ARB);
    }
    // Into the one wanted.
    if (want == TUnits::Blend) {
        if (units_ != TUnits::Blend)
            glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, page->Texture);
        SetPlanes(*page, p.GridSize);
    } else if (want == TUnits::Alone) {
        // An opaque page hides the ground: it alone on unit 0, by texture-
        // coordinate generation instead of the ground's coordinates.
        e.ActiveTexture(GL_TEXTURE0_ARB);
        if (units_ != TUnits::Alone && !groundPlanes_) {
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        }
        glBindTexture(GL_TEXTURE_2D, page->Texture);
        SetPlanes(*page, p.GridSize);
        e.ActiveTexture(GL_TEXTURE1_ARB);
        if (shadedPass_ && units_ != TUnits::Alone)
            glEnable(GL_TEXTURE_2D); // the relief multiplying the page
    }
    units_ = want;
    bound_ = page ? page->Texture : 0;
    if (page)
        planes_ = page->Rect;
}

void TImageryLayer::End()
{
    if (unitOn_ && shadedPass_ && aloneOk_)
        shading_->End();
    if (unitOn_)
        glPopAttrib(); // unit 1's state, unit 0's binding and the active unit
    unitOn_ = false;
    groundOn_ = false;
    context_ = nullptr;
}

void TImageryLayer::Draw(const TDrapedLayerContext& c)
{
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_POLYGON_BIT |
                 GL_LIGHTING_BIT | GL_CURRENT_BIT);
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (e.ARB_multitexture && e.ActiveTexture) {
        e.ActiveTexture(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        e.ActiveTexture(GL_TEXTURE0_ARB);
    }
    // After a pass that drew this layer in the ground's own draw, only the
    // patches it left over, with the pages that pass chose from.
    const bool leftOnly = onePassDone_;
    onePassDone_ = false;
    if (leftOnly)
        context_ = &c;
    else
        StartFrame(c);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.0f, -1.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (shading_)
        shading_->Begin(c);

    GLuint bound = 0;
    for (TGLROAMPatch* p : leftOnly ? leftOver_ : c.Selection.Patches) {
        if (!p->FullResolution && !p->WasVisible)
            continue;
        const TShownPage* page = PageOf(*p);
        if (!page)
            continue;
        if (page->Texture != bound) {
            bound = page->Texture;
            glBindTexture(GL_TEXTURE_2D, bound);
        }
        SetPlanes(*page, p->GridSize);
        c.Triangles.DrawPatchAgain(*p);
    }
    if (shading_)
        shading_->End();
    glPopAttrib();
    context_ = nullptr;
}

} // namespace terrain
