// TGLContextState: what the program keeps about one OpenGL context: the
// optional features and entry points its implementation reports
// (TGLExtensions, read once, at the first question asked while the context
// is current) and where its texture-coordinate array is routed
// (TTexCoordRouting). Whoever makes a context makes its state beside it and
// keeps it as long as the context (the form, beside its window); the viewer
// given a state (TGLSceneViewer::SetRenderTarget) makes it this thread's
// current one whenever it draws, and drawing code reaches it through
// CurrentGLContext().
//
// A context made without a state of its own (a bare context in a test, drawn
// into without a viewer) is served by one shared state that nobody owns,
// which keeps the features the first such context reported.
//
// What stays outside, because it belongs to the process rather than to a
// context: the spare texel buffers (TexelBuffers.h), plain memory that the
// frame thread and the preparation thread take from and give back, and the
// background thread that makes texture pixels (TexturePreparation.h), which
// serves every texture whichever context uploads it and starts when a
// picture changes, with no context current.
#pragma once

#include "scene/GLExtensions.h"
#include "scene/TexCoordRouting.h"

namespace scene {

class TGLContextState {
public:
    TGLContextState() = default;
    // Stops being this thread's current state when it was.
    ~TGLContextState();
    TGLContextState(const TGLContextState&) = delete;
    TGLContextState& operator=(const TGLContextState&) = delete;

    // This thread's current state from now on (its context being the one
    // current on this thread).
    void MakeCurrent();

    // The context's features, read at the first call made while a context is
    // current (read again until then); the first read also gives the texture
    // preparation the largest texture size (TexturePreparation.h).
    const TGLExtensions& Extensions();

    // The texture-coordinate routing (TexCoordRouting.h).
    int TexCoordRoutingUnits() const { return routing_.Units(); }
    // Sets the routing, clamped to the units the context offers; returns the
    // previous one.
    int SetTexCoordRouting(int units) { return routing_.Set(units, Extensions()); }
    void TexCoordPointer(const TTexPoint* data) const { routing_.TexCoordPointer(data); }
    void EnableTexCoordArray(bool enable) const { routing_.EnableTexCoordArray(enable); }

private:
    TGLExtensions extensions_;
    bool extensionsRead_ = false;
    TTexCoordRouting routing_;
};

// The state last made current on this thread and not destroyed since, else
// the shared state of contexts that have none of their own.
TGLContextState& CurrentGLContext();

} // namespace scene
