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
// patch's VertexShift).
#pragma once

namespace terrain {

class TTerrainGLState {
public:
    // shiftX, shiftY: the selection's fold shift (local samples);
    // tileSize: samples per tile edge.
    TTerrainGLState(double shiftX, double shiftY, int tileSize);
    TTerrainGLState(const TTerrainGLState&) = delete;
    TTerrainGLState& operator=(const TTerrainGLState&) = delete;
    // Puts back whatever is still set.
    ~TTerrainGLState();

    // Puts the client arrays back as found (the matrix stays).
    void RestoreArrays();
    // Puts the modelview matrix back as found.
    void RestoreMatrix();

private:
    int savedRouting_;
    bool arraysPushed_ = true;
    bool matrixPushed_ = true;
};

} // namespace terrain
