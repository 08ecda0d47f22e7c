// TGLSprite: a rectangle with a material, described by its size, its
// rotation in its own plane, an overall opacity request and the switches
// for depth writes and mirrored texture coordinates. This program draws
// sprites only as cockpit overlays (TGLHUDSprite), which take their size in
// view pixels; the plain sprite holds the shared settings and draws nothing
// of its own.
//
// Every setter compares with the current value first; a change requests a
// redraw through the scene's change count.
#pragma once

#include "scene/SceneObject.h"

namespace hud {

class TGLSprite : public scene::TGLSceneObject {
public:
    // Size of the rectangle (units depend on the kind of sprite).
    float Width() const { return width_; }
    void SetWidth(float width);
    float Height() const { return height_; }
    void SetHeight(float height);
    // Degrees, counter-clockwise as seen by the viewer.
    float Rotation() const { return rotation_; }
    void SetRotation(float degrees);
    // Overall opacity request, 0..1; 1 means none.
    float AlphaChannel() const { return alphaChannel_; }
    void SetAlphaChannel(float alpha);
    bool NoZWrite() const { return noZWrite_; }
    void SetNoZWrite(bool noZWrite);
    bool MirrorU() const { return mirrorU_; }
    void SetMirrorU(bool mirror);
    bool MirrorV() const { return mirrorV_; }
    void SetMirrorV(bool mirror);

private:
    float width_ = 1.0f;
    float height_ = 1.0f;
    float rotation_ = 0.0f;
    float alphaChannel_ = 1.0f;
    bool noZWrite_ = false;
    bool mirrorU_ = false;
    bool mirrorV_ = false;
};

} // namespace hud
