// Sprite settings: each setter stores only a different value and then asks
// for a redraw.
#include "hud/Sprite.h"

namespace hud {

namespace {

// Returns true only when the field took a new value, which is what lets the setters skip the
// redraw request for an unchanged setting. Both arguments must have the same type. A NaN equals
// nothing, not even itself, so storing one counts as a change each time.
template <typename T>
bool Store(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void TGLSprite::SetWidth(float width)
{
    if (Store(width_, width))
        NotifyChange();
}

void TGLSprite::SetHeight(float height)
{
    if (Store(height_, height))
        NotifyChange();
}

void TGLSprite::SetRotation(float degrees)
{
    if (Store(rotation_, degrees))
        NotifyChange();
}

void TGLSprite::SetAlphaChannel(float alpha)
{
    if (Store(alphaChannel_, alpha))
        NotifyChange();
}

void TGLSprite::SetNoZWrite(bool noZWrite)
{
    if (Store(noZWrite_, noZWrite))
        NotifyChange();
}

void TGLSprite::SetMirrorU(bool mirror)
{
    if (Store(mirrorU_, mirror))
        NotifyChange();
}

void TGLSprite::SetMirrorV(bool mirror)
{
    if (Store(mirrorV_, mirror))
        NotifyChange();
}

} // namespace hud
