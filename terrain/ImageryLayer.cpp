// The imagery layer's draw (ImageryLayer.h): the pages' uploads, the
// resolution each tile wants, texture-coordinate generation per page, the
// blend, and the textures made and deleted for the pages.
#include "terrain/ImageryLayer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "heightdata/HeightData.h"
#include "scene/GLContextState.h"
#include "terrain/PixelErrorRule.h"
#include "terrain/ROAMPatch.h"

namespace terrain {

TImageryLayer::TImageryLayer(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight,
                             int tileSize, std::size_t budgetBytes, std::function<void(const std::string&)> message)
    : pages_(std::move(source), mapWidth, mapHeight, tileSize, budgetBytes, *this, std::move(message))
{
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
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (!(e.ARB_multitexture && e.ActiveTexture))
        return;
    // Unit 1: the page where its alpha says, else unit 0's colouring.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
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
}

void TImageryLayer::Patch(const TGLROAMPatch& p, TBufferedGround& buffered)
{
    if (!unitOn_)
        return;
    // Unit 1 stays the active unit between Begin and End; what is buffered
    // is drawn before the state it was meant for changes.
    const TShownPage* page = PageOf(p);
    if (!page) {
        if (bound_ != 0) {
            buffered.DrawBuffered();
            glDisable(GL_TEXTURE_2D);
        }
        bound_ = 0;
        return;
    }
    const TPageRect& r = page->Rect;
    if (page->Texture == bound_ && r.X0 == planes_.X0 && r.Y0 == planes_.Y0 && r.X1 == planes_.X1 &&
        r.Y1 == planes_.Y1)
        return;
    buffered.DrawBuffered();
    if (page->Texture != bound_) {
        if (bound_ == 0)
            glEnable(GL_TEXTURE_2D);
        bound_ = page->Texture;
        glBindTexture(GL_TEXTURE_2D, bound_);
    }
    planes_ = r;
    SetPlanes(*page, p.GridSize);
}

void TImageryLayer::End()
{
    if (unitOn_)
        glPopAttrib(); // unit 1's state and the active unit
    unitOn_ = false;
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
    for (TGLROAMPatch* p : c.Selection.Patches) {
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
