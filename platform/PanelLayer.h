// TPanelLayer: the immediate-mode panel layer over the main window, Dear
// ImGui with its SDL2 input backend and its fixed-function OpenGL drawing
// backend. It owns the panel's context for the window's lifetime; the
// panel's content is built by the caller between NewFrame and Render with
// ImGui's own calls (the layer knows nothing of what the panel shows).
//
// Input comes from the application's one event pump: the layer filters the
// window's events (TWindow::SetEventFilter) and, while visible, feeds them to
// the panel. A mouse button press on the panel (or while it drags) and a
// key press while a panel field is being edited are taken from the window's
// handlers; Escape and F1 always reach them. WantsMouse / WantsKeyboard tell
// the caller whether its own polling should ignore the mouse or the keys.
//
// Hidden, the layer does nothing: events pass untouched and no panel frame
// is begun. Render draws in window pixels ((0, 0) top-left) over whatever is
// in the frame buffer and leaves every GL state as it found it (attributes,
// matrices, viewport, scissor, texture binding and environment, client
// arrays and their pointers); DrawnArea says where it drew, so that the
// caller can clear what the panel left outside its own picture once it is
// hidden or moved. After the first frames (the font atlas, the
// panel's window and its storage) a panel frame makes no heap allocation.
#pragma once

#include <memory>

#include "platform/Window.h"

namespace platform {

class TPanelLayer : public IEventFilter {
public:
    // Makes the panel's context for `window` (not owned, outlives the layer),
    // whose GL context must exist and be current; installs the event filter.
    explicit TPanelLayer(TWindow& window);
    ~TPanelLayer() override;
    TPanelLayer(const TPanelLayer&) = delete;
    TPanelLayer& operator=(const TPanelLayer&) = delete;

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    // Begins a panel frame (visible only): window size, time step, mouse.
    void NewFrame();
    // Ends the frame begun by NewFrame and draws it into the current context.
    void Render();
    // The rectangle that holds everything the last Render drew (window
    // pixels, (0, 0) top-left, right and bottom exclusive, within the
    // window); false when it drew nothing.
    bool DrawnArea(int& left, int& top, int& right, int& bottom) const;

    // Whether the panel has the mouse (it is over the panel or dragging from
    // it) / the keyboard (a field is being edited), as of the last frame.
    bool WantsMouse() const;
    bool WantsKeyboard() const;

    // IEventFilter
    bool FilterEvent(const void* sdlEvent) override;

private:
    TWindow& window_;
    bool visible_ = false;
    bool frameBegun_ = false;
    // DrawnArea's rectangle; empty (right <= left) when nothing was drawn.
    int drawnLeft_ = 0, drawnTop_ = 0, drawnRight_ = 0, drawnBottom_ = 0;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
