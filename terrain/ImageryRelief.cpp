// The relief shading's texture on texture unit 1 (ImageryRelief.h).
#include "terrain/ImageryRelief.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <utility>

#include "scene/GLContextState.h"
#include "terrain/ROAMPatch.h"

namespace terrain {

// Multiplies a grey map into whatever texture unit 0 draws, by way of texture unit 1. Begin
// uploads the greys when needed, sets up unit 1 and generates its coordinates from vertex
// positions; the patches are then drawn, and End switches the unit off again. SetGrey only swaps
// the memory copy and leaves the upload to the next Begin.
TImageryRelief::TImageryRelief(std::vector<std::uint8_t> grey, int width, int height, int mapWidth, int mapHeight)
    : grey_(std::move(grey)), width_(width), height_(height), mapWidth_(mapWidth), mapHeight_(mapHeight)
{
}

bool TImageryRelief::Begin(const TDrapedLayerContext& c)
{
    // Cleared first, so that after an early return below End leaves GL alone.
    active_ = false;
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    if (!e.ARB_multitexture || !e.ActiveTexture || c.Selection.Patches.empty())
        return false;
    e.ActiveTexture(GL_TEXTURE1_ARB);
    if (texture_ == 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // Rows are width_ single bytes without padding; under GL's default alignment of 4, a row 2
        // texels wide would be read as 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, width_, height_, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     grey_.data());
        glPopClientAttrib();
        // Only level 0 exists, and GL's default minifying filter expects mipmaps, which would
        // leave the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        texture_ = t;
        // The creation above already used the current grey_, including one set before the first
        // Begin.
        changed_ = false;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (changed_) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_LUMINANCE, GL_UNSIGNED_BYTE, grey_.data());
        glPopClientAttrib();
        changed_ = false;
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The whole map, as the imagery's base page: local x from -0.5 to
    // W - 0.5, local y (from the south) from -0.5 to H - 0.5; object x, y
    // are local less the fold shift plus half a tile (ImageryLayer.cpp),
    // the same for every patch of the pass.
    const double half = c.Selection.Patches.front()->GridSize * 0.5;
    const double ox = c.Selection.ShiftX - half, oy = c.Selection.ShiftY - half;
    const double x0 = -0.5, y1 = mapHeight_ - 0.5, w = mapWidth_, h = mapHeight_;
    // s = (local x + 0.5) / w: with w = 1024, local x -0.5 gives 0 and 1023.5 gives 1. t runs the
    // other way, 0 at the north edge and 1 at the south, to match rows stored from the north.
    const GLfloat sPlane[4] = {GLfloat(1.0 / w), 0.0f, 0.0f, GLfloat((ox - x0) / w)};
    const GLfloat tPlane[4] = {0.0f, GLfloat(-1.0 / h), 0.0f, GLfloat((y1 - oy) / h)};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, sPlane);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, tPlane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    e.ActiveTexture(GL_TEXTURE0_ARB);
    active_ = true;
    return true;
}

void TImageryRelief::SetGrey(std::vector<std::uint8_t> grey)
{
    // Another size is ignored and the old greys stay, because the upload reads width_ x height_
    // bytes from grey_.
    if (grey.size() != grey_.size())
        return;
    grey_ = std::move(grey);
    changed_ = true;
}

void TImageryRelief::End()
{
    if (!active_)
        return;
    const scene::TGLExtensions& e = scene::CurrentGLContext().Extensions();
    e.ActiveTexture(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    e.ActiveTexture(GL_TEXTURE0_ARB);
    active_ = false;
}

void TImageryRelief::Release()
{
    if (texture_ != 0) {
        const GLuint t = texture_;
        glDeleteTextures(1, &t);
        // With the handle at 0 a second call does nothing, and a later Begin makes the texture
        // again from grey_, which is kept.
        texture_ = 0;
    }
}

} // namespace terrain
