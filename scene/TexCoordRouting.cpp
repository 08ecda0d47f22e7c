// Texture-coordinate routing to one or two texture units.
#include "scene/TexCoordRouting.h"

#include <GL/gl.h>

#include "scene/GLExtensions.h"

namespace scene {

namespace {
// Repeats texture-coordinate array calls on each routed unit, the count being shared by the whole
// program. Disable the array before putting a smaller routing back, or unit 1 keeps it enabled.
int gUnits = 1;

template <typename F>
void ForEachRoutedUnit(F f)
{
    if (gUnits > 1) {
        const TGLExtensions& e = GLExtensions();
        // Counting down makes unit 0 the last one selected.
        for (int unit = gUnits - 1; unit >= 0; --unit) {
            e.ClientActiveTexture(GL_TEXTURE0_ARB + unit);
            f();
        }
    } else {
        f();
    }
}
} // namespace

int TexCoordRoutingUnits()
{
    return gUnits;
}

int SetTexCoordRouting(int units)
{
    const int previous = gUnits;
    const TGLExtensions& e = GLExtensions();
    const int available = e.ARB_multitexture ? (e.MaxTextureUnits < 2 ? e.MaxTextureUnits : 2) : 1;
    // With 8 units reported, available is 2 and a request for 4 becomes 2; without multitexture it
    // becomes 1.
    gUnits = units < 1 ? 1 : (units > available ? available : units);
    return previous;
}

void TexCoordPointer(const TTexPoint* data)
{
    ForEachRoutedUnit([data] { glTexCoordPointer(2, GL_FLOAT, 0, data); });
}

void EnableTexCoordArray(bool enable)
{
    ForEachRoutedUnit([enable] {
        if (enable)
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        else
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    });
}

} // namespace scene
