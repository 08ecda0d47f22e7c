// The terrain's wireframe overlay: while it is on, every batch of terrain
// triangles is drawn a second time as lines in one dark colour over the
// textured ground, so that the refinement can be watched as one flies. The
// lines are pulled towards the eye by a polygon offset so that they lie on
// the ground instead of fighting with it for depth, and they do not write
// depth. Back faces stay culled, so only the visible side's edges show.
//
// The renderer switches the overlay for the length of its pass (its
// Wireframe property, copied into the ROAM context's Wireframe switch); the
// draw operations of the ROAM patch pass that switch in per batch. Off, it
// costs one test per batch; on, a push and pop of the GL attributes per
// batch.
#pragma once

namespace terrain {

// Colour of the lines (r, g, b in 0..1).
inline constexpr float cWireframeColor[3] = {0.08f, 0.08f, 0.1f};

// Runs `draw` (a function drawing the batch just drawn again) with the line
// state set, then puts back every GL state it changed. Nothing when `on` is
// false.
template <class TDraw>
void DrawWireframeOverlay(bool on, TDraw&& draw);

// The line state around the overlay's draw (WireframeOverlay.cpp).
void BeginWireframeLines();
void EndWireframeLines();

template <class TDraw>
void DrawWireframeOverlay(bool on, TDraw&& draw)
{
    if (!on)
        return;
    BeginWireframeLines();
    draw();
    EndWireframeLines();
}

} // namespace terrain
