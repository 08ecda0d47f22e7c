// The panel layer in a headless window (SDL's offscreen driver): a panel
// frame draws over what is in the frame buffer, in its own area only, and
// puts back every piece of GL state it touches, even state set to unusual
// values; hidden, the layer begins no frame, draws nothing and takes no
// event.
#include "platform/PanelLayer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// Draws one panel frame over a magenta 320 x 240 window and checks both the pixels and the GL
// state around it. The fixture's Frame() clears the buffer, sets awkward GL state, takes a
// snapshot, runs the layer, takes a second snapshot and reads the pixels back. The tests then
// compare the two snapshots, which belong to the latest Frame() call, and count pixels that are no
// longer magenta. Clearing has to come before the awkward state, and the snapshots have to enclose
// the layer's calls and nothing else.
constexpr int cWidth = 320, cHeight = 240;

// Every GL state the panel's drawing could disturb, read back by name.
struct TGLStateSnapshot {
    // Entries stay in the order they were added, since the comparison pairs two snapshots by index
    // and not by name.
    std::vector<std::pair<std::string, std::vector<double>>> values;

    void Integers(const char* name, GLenum e, int n)
    {
        // Sixteen elements hold the largest result asked for here, a 4 x 4 matrix; the query may
        // write more than one value, and the first n are kept.
        GLint v[16] = {};
        glGetIntegerv(e, v);
        values.emplace_back(name, std::vector<double>(v, v + n));
    }
    void Floats(const char* name, GLenum e, int n)
    {
        GLfloat v[16] = {};
        glGetFloatv(e, v);
        values.emplace_back(name, std::vector<double>(v, v + n));
    }
    void Enabled(const char* name, GLenum e) { values.emplace_back(name, std::vector<double>{double(glIsEnabled(e))}); }
    void Pointer(const char* name, GLenum e)
    {
        void* p = nullptr;
        glGetPointerv(e, &p);
        // Whole numbers up to 2^53 convert to double exactly, so different addresses in that range
        // stay different in the comparison.
        values.emplace_back(name, std::vector<double>{double(reinterpret_cast<std::uintptr_t>(p))});
    }

    static TGLStateSnapshot Take()
    {
        TGLStateSnapshot s;
        // Paired with capNames by position: a capability added here needs its name at the same
        // index there, because the loop runs to the length of this array.
        const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_COLOR_MATERIAL, GL_SCISSOR_TEST,
                               GL_TEXTURE_2D, GL_FOG, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_VERTEX_ARRAY,
                               GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY};
        const char* capNames[] = {"blend", "depth test", "cull face", "lighting", "colour material", "scissor test",
                                  "texture 2D", "fog", "alpha test", "stencil test", "vertex array",
                                  "texture coordinate array", "colour array", "normal array"};
        for (std::size_t i = 0; i < std::size(caps); ++i)
            s.Enabled(capNames[i], caps[i]);
        s.Integers("blend source", GL_BLEND_SRC, 1);
        s.Integers("blend destination", GL_BLEND_DST, 1);
        s.Integers("texture binding", GL_TEXTURE_BINDING_2D, 1);
        // Two values, front and back faces; ApplyUnusualState changes the back one alone, so
        // reading just the first would miss it.
        s.Integers("polygon mode", GL_POLYGON_MODE, 2);
        s.Integers("viewport", GL_VIEWPORT, 4);
        s.Integers("scissor box", GL_SCISSOR_BOX, 4);
        s.Integers("shade model", GL_SHADE_MODEL, 1);
        s.Integers("matrix mode", GL_MATRIX_MODE, 1);
        // The stack depths reveal a push without its pop even when the matrix on top happens to be
        // equal.
        s.Integers("modelview depth", GL_MODELVIEW_STACK_DEPTH, 1);
        s.Integers("projection depth", GL_PROJECTION_STACK_DEPTH, 1);
        s.Floats("modelview", GL_MODELVIEW_MATRIX, 16);
        s.Floats("projection", GL_PROJECTION_MATRIX, 16);
        s.Floats("current colour", GL_CURRENT_COLOR, 4);
        s.Integers("depth mask", GL_DEPTH_WRITEMASK, 1);
        s.Integers("active texture", GL_ACTIVE_TEXTURE, 1);
        s.Integers("client active texture", GL_CLIENT_ACTIVE_TEXTURE, 1);
        s.Integers("unpack row length", GL_UNPACK_ROW_LENGTH, 1);
        s.Integers("unpack alignment", GL_UNPACK_ALIGNMENT, 1);
        // The environment mode has a query function of its own, so it can't go through Integers.
        GLint env = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        s.values.emplace_back("texture environment", std::vector<double>{double(env)});
        s.Pointer("vertex pointer", GL_VERTEX_ARRAY_POINTER);
        s.Pointer("texture coordinate pointer", GL_TEXTURE_COORD_ARRAY_POINTER);
        s.Pointer("colour pointer", GL_COLOR_ARRAY_POINTER);
        return s;
    }
};

class PanelLayerTest : public ::testing::Test {
protected:
    PanelLayerTest() : window_("panel", cWidth, cHeight), layer_(window_) {}

    // Clears to magenta, then one panel frame with a little text at (20, 30).
    std::vector<std::uint8_t> Frame()
    {
        // GL calls act on the current context, so this precedes all the others.
        window_.MakeCurrent();
        glViewport(0, 0, cWidth, cHeight);
        // The scissor test also clips glClear; left on, part of the buffer would keep old pixels
        // and count as drawn.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ApplyUnusualState();
        before_ = TGLStateSnapshot::Take();
        layer_.NewFrame();
        // ImGui windows may be built only between a NewFrame and its Render, so a hidden layer,
        // which begins no frame, must skip this block. Render is still called, to show that it
        // draws nothing.
        if (layer_.Visible()) {
            ImGui::SetNextWindowPos(ImVec2(20, 30));
            ImGui::SetNextWindowSize(ImVec2(120, 80));
            ImGui::Begin("panel");
            ImGui::Text("triangles %d", 1234);
            ImGui::End();
        }
        layer_.Render();
        after_ = TGLStateSnapshot::Take();
        // Must follow the second snapshot, or this change would be reported as the layer's.
        glDisable(GL_SCISSOR_TEST);
        std::vector<std::uint8_t> rgb(std::size_t(cWidth) * cHeight * 3);
        // Rows are then packed without padding, 320 * 3 = 960 bytes each, which Magenta's index
        // arithmetic relies on.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, cWidth, cHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    // State a scene could leave behind, far from the panel's own.
    void ApplyUnusualState()
    {
        // Zero means not made yet; later frames bind the same texture again.
        if (!texture_)
            glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
        glEnable(GL_FOG);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        // Back faces alone, so the two polygon mode values differ from each other.
        glPolygonMode(GL_BACK, GL_LINE);
        glShadeModel(GL_FLAT);
        // With this viewport left in force the 120 x 80 panel would shrink to about 37 x 17
        // pixels, far below the number the test demands.
        glViewport(10, 20, 100, 50);
        glScissor(5, 6, 70, 80);
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(GL_FALSE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Neither matrix is the identity, so a layer that merely reloads the identity afterwards
        // is caught.
        glScalef(0.5f, 2.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
        glEnableClientState(GL_VERTEX_ARRAY);
        // GL keeps the address and not the data, so the array is a member that outlives this call.
        glVertexPointer(3, GL_FLOAT, 0, vertices_);
        // Colour off while vertex and normal are on: an array left enabled and one left disabled
        // both show up.
        glDisableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, vertices_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    }

    static bool Magenta(const std::vector<std::uint8_t>& rgb, int x, int yFromTop)
    {
        // glReadPixels returns the bottom row first, so y is flipped. The panel's corner (20, 30)
        // is in row 240 - 1 - 30 = 209, at byte (209 * 320 + 20) * 3 = 200700.
        const std::uint8_t* p = &rgb[(std::size_t(cHeight - 1 - yFromTop) * cWidth + x) * 3];
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    }

    // Declared before layer_, which is constructed from it; members are destroyed in reverse, so
    // the window also outlives the layer.
    TWindow window_;
    TPanelLayer layer_;
    GLuint texture_ = 0;
    float vertices_[9] = {};
    TGLStateSnapshot before_, after_;
};

TEST_F(PanelLayerTest, DrawsInItsAreaAndPutsBackEveryGLState)
{
    layer_.SetVisible(true);
    // The first frames build the font atlas and the panel's window.
    Frame();
    const std::vector<std::uint8_t> rgb = Frame();
    // Equal lengths make the shared index in the loop below valid.
    ASSERT_EQ(before_.values.size(), after_.values.size());
    for (std::size_t i = 0; i < before_.values.size(); ++i)
        EXPECT_EQ(before_.values[i].second, after_.values[i].second) << before_.values[i].first;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    int inside = 0, outside = 0;
    for (int y = 0; y < cHeight; ++y)
        for (int x = 0; x < cWidth; ++x) {
            // The area is half-open: x from 20 to 139 and y from 30 to 109, matching the position
            // and size set in Frame().
            const bool inPanel = x >= 20 && x < 140 && y >= 30 && y < 110;
            (inPanel ? inside : outside) += !Magenta(rgb, x, y);
        }
    // Half of the 9600 pixels is enough, which leaves the panel's style some freedom; outside it
    // not one pixel may change.
    EXPECT_GT(inside, 120 * 80 / 2);
    EXPECT_EQ(outside, 0);
}

TEST_F(PanelLayerTest, HiddenItBeginsNoFrameDrawsNothingAndTakesNoEvent)
{
    // One visible frame first, so that ImGui already knows a panel window that could wrongly be
    // drawn or take events once hidden.
    layer_.SetVisible(true);
    Frame();
    layer_.SetVisible(false);
    const int frames = ImGui::GetFrameCount();
    const std::vector<std::uint8_t> rgb = Frame();
    EXPECT_EQ(ImGui::GetFrameCount(), frames);
    // Every third pixel each way still puts 40 * 27 = 1080 samples inside the panel's area.
    for (int y = 0; y < cHeight; y += 3)
        for (int x = 0; x < cWidth; x += 3)
            ASSERT_TRUE(Magenta(rgb, x, y)) << x << ", " << y;

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // (40, 50) lies within the area the panel had while visible, where a shown panel would have
    // reason to claim the click.
    click.button.x = 40;
    click.button.y = 50;
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_UP;
    EXPECT_FALSE(layer_.FilterEvent(&click));
    EXPECT_FALSE(layer_.FilterEvent(&key));
    EXPECT_FALSE(layer_.WantsMouse());
    EXPECT_FALSE(layer_.WantsKeyboard());
}

} // namespace
} // namespace platform
