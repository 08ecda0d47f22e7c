// Texture-coordinate routing to one or two texture units.
#include "scene/TexCoordRouting.h"

namespace scene {

template <typename F>
void TTexCoordRouting::ForEachRoutedUnit(F f) const
{
    if (units_ > 1) {
        for (int unit = units_ - 1; unit >= 0; --unit) {
            clientActiveTexture_(GL_TEXTURE0_ARB + unit);
            f();
        }
    } else {
        f();
    }
}

int TTexCoordRouting::Set(int units, const TGLExtensions& extensions)
{
    const int previous = units_;
    const int available =
        extensions.ARB_multitexture ? (extensions.MaxTextureUnits < 2 ? extensions.MaxTextureUnits : 2) : 1;
    units_ = units < 1 ? 1 : (units > available ? available : units);
    clientActiveTexture_ = units_ > 1 ? extensions.ClientActiveTexture : nullptr;
    return previous;
}

void TTexCoordRouting::TexCoordPointer(const TTexPoint* data) const
{
    ForEachRoutedUnit([data] { glTexCoordPointer(2, GL_FLOAT, 0, data); });
}

void TTexCoordRouting::EnableTexCoordArray(bool enable) const
{
    ForEachRoutedUnit([enable] {
        if (enable)
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    });
}

} // namespace scene
