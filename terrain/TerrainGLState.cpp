// The terrain pass's GL state: set-up and restore.
#include "terrain/TerrainGLState.h"

#include <GL/gl.h>

#include "scene/GLContextState.h"
#include "terrain/TerrainRenderer.h"

namespace terrain {

TTerrainGLState::TTerrainGLState(double shiftX, double shiftY, int tileSize, const scene::TMatrix4f* cameraRelative)
    : savedRouting_(scene::CurrentGLContext().SetTexCoordRouting(2))
{
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glPushMatrix();
    if (cameraRelative) {
        glLoadMatrixf(&cameraRelative->row[0].x);
    } else {
        SetLocalTransform(shiftX, shiftY, tileSize);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    scene::CurrentGLContext().EnableTexCoordArray(true);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void TTerrainGLState::SetLocalTransform(double shiftX, double shiftY, int tileSize)
{
    // Raw samples to local heights; the half-tile shift undoes each patch's
    // VertexShift (a tile centre), so grid point (x, y) of the tile at
    // (OriginX, OriginY) lands at local (OriginX + x, OriginY + y).
    glScalef(1.0f, 1.0f, float(TGLTerrainRenderer::cLocalZPerSample));
    // Far out, patches are drawn at their folded place moved back by the
    // fold shift (whole multiples of 2^31 or so, exact in float).
    if (shiftX != 0.0 || shiftY != 0.0)
        glTranslatef(float(shiftX), float(shiftY), 0.0f);
    glTranslatef(-tileSize * 0.5f, -tileSize * 0.5f, 0.0f);
}

TTerrainGLState::~TTerrainGLState()
{
    scene::CurrentGLContext().SetTexCoordRouting(savedRouting_);
    RestoreArrays();
    RestoreMatrix();
}

void TTerrainGLState::RestoreArrays()
{
    if (arraysPushed_) {
        arraysPushed_ = false;
        glPopClientAttrib();
    }
}

void TTerrainGLState::RestoreMatrix()
{
    if (matrixPushed_) {
        matrixPushed_ = false;
        glPopMatrix();
    }
}

} // namespace terrain
