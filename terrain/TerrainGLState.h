// TTerrainGLState: the GL state a terrain pass draws with, set in one place
// and put back in one place, so that whatever the scene had set before the
// pass is what it finds after it, also when a tile request or a handler
// raises in the middle.
//
// Set: texture coordinates routed to units 0 and 1 (where there are two);
// the client vertex-array state pushed, with the vertex and texture-
// coordinate arrays on and the colour and normal arrays off; the modelview
// matrix pushed and multiplied by the pass's local transform (raw samples to
// local heights, the fold shift, and the half-tile shift that undoes each
// patch's VertexShift), or replaced by a modelview made relative to the
// camera for a selection folded far from the origin.
#pragma once

#include "scene/VectorGeometry.h"

namespace terrain {

class TTerrainGLState {
public:
    // shiftX, shiftY: the selection's fold shift (local samples);
    // tileSize: samples per tile edge. With `cameraRelative` (not owned,
    // read here only) the modelview is loaded from it instead: vertex to eye
    // coordinates, shifts included.
    TTerrainGLState(double shiftX, double shiftY, int tileSize, const scene::TMatrix4f* cameraRelative = nullptr);
    TTerrainGLState(const TTerrainGLState&) = delete;
    TTerrainGLState& operator=(const TTerrainGLState&) = delete;
    // Puts back whatever is still set.
    ~TTerrainGLState();

    // Puts the client arrays back as found (the matrix stays).
    void RestoreArrays();
    // Puts the modelview matrix back as found.
    void RestoreMatrix();

private:
    // Multiplies the modelview by the pass's local transform.
    static void SetLocalTransform(double shiftX, double shiftY, int tileSize);

    int savedRouting_;
    bool arraysPushed_ = true;
    bool matrixPushed_ = true;
};

} // namespace terrain
