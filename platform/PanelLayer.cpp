// The panel layer on Dear ImGui's SDL2 and fixed-function OpenGL backends.
#include "platform/PanelLayer.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <imgui.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "platform/Exception.h"

namespace platform {

struct TPanelLayer::Impl {
    ImGuiContext* context = nullptr;
};

namespace {

// Whether window pixel (x, y) lies on one of the panel's windows as drawn
// last frame. The panel's own "has the mouse" comes from the position of
// the last frame, so a press right after the pointer moved onto the panel
// would slip through to the view without this.
bool OnPanelWindow(int x, int y)
{
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImVec2 point(static_cast<float>(x), static_cast<float>(y));
    for (const ImGuiWindow* w : g.Windows)
        if (w->WasActive && !w->Hidden && w->OuterRectClipped.Contains(point))
            return true;
    return false;
}

// The union of the draw commands' clip rectangles (everything a command
// draws lies inside its own), within the display: window pixels, right and
// bottom exclusive; empty when nothing is drawn.
void NoteDrawnArea(const ImDrawData& data, int& left, int& top, int& right, int& bottom)
{
    float x1 = data.DisplaySize.x, y1 = data.DisplaySize.y, x2 = 0.0f, y2 = 0.0f;
    for (int n = 0; n < data.CmdListsCount; ++n)
        for (const ImDrawCmd& cmd : data.CmdLists[n]->CmdBuffer) {
            if (cmd.ElemCount == 0)
                continue;
            x1 = std::min(x1, cmd.ClipRect.x - data.DisplayPos.x);
            y1 = std::min(y1, cmd.ClipRect.y - data.DisplayPos.y);
            x2 = std::max(x2, cmd.ClipRect.z - data.DisplayPos.x);
            y2 = std::max(y2, cmd.ClipRect.w - data.DisplayPos.y);
        }
    left = static_cast<int>(std::floor(std::max(x1, 0.0f)));
    top = static_cast<int>(std::floor(std::max(y1, 0.0f)));
    right = static_cast<int>(std::ceil(std::min(x2, data.DisplaySize.x)));
    bottom = static_cast<int>(std::ceil(std::min(y2, data.DisplaySize.y)));
}

} // namespace

TPanelLayer::TPanelLayer(TWindow& window) : window_(window), impl_(std::make_unique<Impl>())
{
    if (!window.SdlGLContext())
        throw Exception("The panel needs an OpenGL context");
    IMGUI_CHECKVERSION();
    impl_->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl_->context);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing written to the current folder, and the cursor is the
    // program's: mouse look hides it and must find it hidden.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(static_cast<SDL_Window*>(window.SdlWindow()), window.SdlGLContext());
    ImGui_ImplOpenGL2_Init();
    window_.SetEventFilter(this);
}

TPanelLayer::~TPanelLayer()
{
    window_.SetEventFilter(nullptr);
    ImGui::SetCurrentContext(impl_->context);
    // The font texture goes with the window's context.
    window_.MakeCurrent();
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(impl_->context);
}

void TPanelLayer::SetVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    if (!visible && frameBegun_) {
        ImGui::SetCurrentContext(impl_->context);
        ImGui::EndFrame();
        frameBegun_ = false;
    }
}

void TPanelLayer::NewFrame()
{
    if (!visible_ || frameBegun_)
        return;
    ImGui::SetCurrentContext(impl_->context);
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    frameBegun_ = true;
}

void TPanelLayer::Render()
{
    if (!frameBegun_)
        return;
    frameBegun_ = false;
    ImGui::SetCurrentContext(impl_->context);
    ImGui::Render();
    // The backend restores the attributes, matrices, viewport, scissor,
    // binding and environment of texture unit 0 itself; the client arrays
    // (their pointers too), the units and the current colour (undefined
    // after drawing from a colour array) are kept here.
    GLint activeUnit = GL_TEXTURE0, clientUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientUnit);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT | GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_CURRENT_BIT);
    ImDrawData* drawData = ImGui::GetDrawData();
    NoteDrawnArea(*drawData, drawnLeft_, drawnTop_, drawnRight_, drawnBottom_);
    ImGui_ImplOpenGL2_RenderDrawData(drawData);
    glPopAttrib();
    glPopClientAttrib();
    glClientActiveTexture(static_cast<GLenum>(clientUnit));
    glActiveTexture(static_cast<GLenum>(activeUnit));
}

bool TPanelLayer::DrawnArea(int& left, int& top, int& right, int& bottom) const
{
    if (drawnRight_ <= drawnLeft_ || drawnBottom_ <= drawnTop_)
        return false;
    left = drawnLeft_;
    top = drawnTop_;
    right = drawnRight_;
    bottom = drawnBottom_;
    return true;
}

bool TPanelLayer::WantsMouse() const
{
    if (!visible_)
        return false;
    ImGui::SetCurrentContext(impl_->context);
    return ImGui::GetIO().WantCaptureMouse;
}

bool TPanelLayer::WantsKeyboard() const
{
    if (!visible_)
        return false;
    ImGui::SetCurrentContext(impl_->context);
    return ImGui::GetIO().WantCaptureKeyboard;
}

bool TPanelLayer::FilterEvent(const void* sdlEvent)
{
    if (!visible_)
        return false;
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    ImGui::SetCurrentContext(impl_->context);
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
        return io.WantCaptureMouse || OnPanelWindow(e.button.x, e.button.y);
    case SDL_KEYDOWN:
        return io.WantCaptureKeyboard && e.key.keysym.scancode != SDL_SCANCODE_F1 &&
               e.key.keysym.scancode != SDL_SCANCODE_ESCAPE;
    default:
        return false;
    }
}

} // namespace platform
