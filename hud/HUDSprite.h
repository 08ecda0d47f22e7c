// TGLHUDSprite: a textured rectangle laid over the 3D view in the view's own
// pixel space, ignoring the camera: the cockpit panel. It is drawn with the
// depth test and depth writes off, so it covers whatever was drawn before it
// wherever its texels are opaque and leaves nothing in the depth buffer. A
// material that blends (bmTransparency) makes it a blended object, drawn
// after the opaque objects of its level of the scene tree.
//
// Placement, in view pixels from the view's top-left corner with Y downward
// and f = render resolution / 96 (1 on screen):
//   Position.X, Position.Y  centre of the rectangle (times f);
//   Width, Height           its size (times f);
//   Position.Z              depth in normalised device units, -1 .. 1;
//   Rotation                degrees counter-clockwise on screen about the centre.
// The picture is repeated XTiles times across and YTiles times down; texture
// coordinate t = 0 lies at the bottom edge. NoZWrite, MirrorU and MirrorV
// have no effect on this sprite.
#pragma once

#include "hud/Sprite.h"

namespace hud {

class TGLHUDSprite : public TGLSprite {
public:
    // Width and Height 16 pixels, one tile each way.
    TGLHUDSprite();

    int XTiles() const { return xTiles_; }
    void SetXTiles(int tiles);
    int YTiles() const { return yTiles_; }
    void SetYTiles(int tiles);

    // Draws the rectangle (nothing, children included, when the context says
    // materials are ignored), then the children. Every matrix and enable bit
    // it changes is put back, except that depth writes are left enabled.
    void Render(scene::TRenderContextInfo& rci) override;

private:
    void DrawPass(scene::TRenderContextInfo& rci);

    int xTiles_ = 1;
    int yTiles_ = 1;
};

} // namespace hud
