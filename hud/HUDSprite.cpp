// The cockpit overlay's render operation: one quadrilateral in view pixels,
// drawn directly every frame (never compiled into a display list and never
// culled), with the depth test and depth writes off.
#include "hud/HUDSprite.h"

#include <GL/gl.h>

namespace hud {

TGLHUDSprite::TGLHUDSprite()
{
    SetWidth(16.0f);
    SetHeight(16.0f);
}

void TGLHUDSprite::SetXTiles(int tiles)
{
    if (tiles != xTiles_) {
        xTiles_ = tiles;
        NotifyChange();
    }
}

void TGLHUDSprite::SetYTiles(int tiles)
{
    if (tiles != yTiles_) {
        yTiles_ = tiles;
        NotifyChange();
    }
}

void TGLHUDSprite::Render(scene::TRenderContextInfo& rci)
{
    if (!Visible())
        return;
    // Drawing for picking: the overlay is not part of the picture.
    if (rci.ignoreMaterials)
        return;
    scene::TGLMaterial& material = Material();
    material.Apply(rci);
    do {
        // An empty viewport has no pixel space to draw in.
        if (rci.viewPortWidth > 0 && rci.viewPortHeight > 0)
            DrawPass(rci);
    } while (material.UnApply(rci));
    RenderChildren(rci);
}

void TGLHUDSprite::DrawPass(scene::TRenderContextInfo& rci)
{
    const float alpha = AlphaChannel();
    if (alpha != 1.0f) {
        const scene::TVector4f& diffuse = Material().FrontProperties.Diffuse;
        if (rci.lightingDisabledCounter > 0) {
            glColor4f(diffuse.x, diffuse.y, diffuse.z, alpha);
        } else {
            const GLfloat colour[4] = {diffuse.x, diffuse.y, diffuse.z, alpha};
            glMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
        }
    }

    // Modelview: view pixels (Y down from the top) to normalised device
    // coordinates, on top of the view's base projection.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(&rci.baseProjectionMatrix.row[0].x);
    const float f = rci.renderDPI == 96.0f ? 1.0f : rci.renderDPI / 96.0f;
    const float viewW = static_cast<float>(rci.viewPortWidth);
    const float viewH = static_cast<float>(rci.viewPortHeight);
    glScalef(2.0f / viewW, 2.0f / viewH, 1.0f);
    glTranslatef(f * Position().X() - 0.5f * viewW, 0.5f * viewH - f * Position().Y(), Position().Z());
    if (Rotation() != 0.0f)
        glRotatef(Rotation(), 0.0f, 0.0f, 1.0f);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);

    const float vx = -0.5f * Width() * f;
    const float vx1 = vx + Width() * f;
    const float vy = 0.5f * Height() * f;
    const float vy1 = vy - Height() * f;
    const float s = static_cast<float>(xTiles_);
    const float t = static_cast<float>(yTiles_);
    static const GLfloat normal[3] = {0.0f, 1.0f, 0.0f};
    glBegin(GL_QUADS);
    glNormal3fv(normal);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(vx, vy1); // bottom-left on screen
    glTexCoord2f(s, 0.0f);
    glVertex2f(vx1, vy1); // bottom-right
    glTexCoord2f(s, t);
    glVertex2f(vx1, vy); // top-right
    glTexCoord2f(0.0f, t);
    glVertex2f(vx, vy); // top-left
    glEnd();

    // Depth writes end up enabled whatever they were before.
    glDepthMask(GL_TRUE);
    glPopAttrib();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

} // namespace hud
