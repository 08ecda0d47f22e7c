// The cockpit overlay: its settings and defaults, and its drawing in a
// headless 740 x 480 GL context with the pixels read back: placement in view
// pixels, coverage, the colour key over the scene (also with the built-in
// panels), tiling, rotation, draw order, GL state afterwards and drawing for
// picking.
#include "hud/HUDSprite.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/GLLoader.h"
#include "formats/Resources.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneViewer.h"
#include "scene/tests/TestPictures.h"

namespace hud {
namespace {

using scene::TBlendingMode;
using scene::TGLTextureImageAlpha;
using scene::testing::MakePicture;
using scene::testing::ReadFrame;
using scene::testing::TFrame;
using scene::testing::TRGB;
using scene::testing::UniformPicture;

constexpr int cViewW = 740;
constexpr int cViewH = 480;
constexpr TRGB cMagenta{255, 0, 255};
constexpr TRGB cBackground{1, 254, 3};       // a colour no panel uses
constexpr scene::TColor cBackgroundColor = 0x0003FE01; // $00BBGGRR of cBackground
constexpr TRGB cPanelColour{200, 180, 20};

// The settings the main form gives its cockpit panel.
void ConfigureAsPanel(TGLHUDSprite& sprite)
{
    sprite.Position().SetPoint(370.0f, 240.0f, 0.0f);
    sprite.SetWidth(740.0f);
    sprite.SetHeight(480.0f);
    sprite.Material().SetBlendingMode(TBlendingMode::bmTransparency);
    sprite.Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    sprite.Material().Texture().SetMinFilter(scene::TGLMinFilter::miLinear);
    sprite.Material().Texture().SetTextureMode(scene::TGLTextureMode::tmReplace);
    sprite.Material().Texture().SetDisabled(false);
}

// A panel picture: the left half is the key colour (its window), the right
// half opaque.
formats::TPicture HalfWindowPanel()
{
    return MakePicture(cViewW, cViewH, [](int x, int) { return x < cViewW / 2 ? cMagenta : cPanelColour; });
}

// Quadrants of distinct colours: top-left red, top-right blue, bottom-left
// green, bottom-right yellow. Not keyed (its bottom-left is green).
constexpr TRGB cRed{255, 0, 0}, cBlue{0, 0, 255}, cGreen{0, 255, 0}, cYellow{255, 255, 0};
formats::TPicture QuadrantPicture()
{
    return MakePicture(64, 64, [](int x, int y) {
        if (y < 32)
            return x < 32 ? cRed : cBlue;
        return x < 32 ? cGreen : cYellow;
    });
}

TEST(HUDSprite, ConstructorDefaultsAndRedrawRequests)
{
    TGLHUDSprite sprite;
    EXPECT_EQ(sprite.Width(), 16.0f);
    EXPECT_EQ(sprite.Height(), 16.0f);
    EXPECT_EQ(sprite.XTiles(), 1);
    EXPECT_EQ(sprite.YTiles(), 1);
    EXPECT_EQ(sprite.Rotation(), 0.0f);
    EXPECT_EQ(sprite.AlphaChannel(), 1.0f);
    EXPECT_FALSE(sprite.IsBlended());
    sprite.Material().SetBlendingMode(TBlendingMode::bmTransparency);
    EXPECT_TRUE(sprite.IsBlended());

    // Storing the same value requests nothing; a new one a redraw.
    struct Setting {
        const char* name;
        void (*same)(TGLHUDSprite&);
        void (*changed)(TGLHUDSprite&);
    };
    const Setting settings[] = {
        {"Width", [](TGLHUDSprite& s) { s.SetWidth(16); }, [](TGLHUDSprite& s) { s.SetWidth(740); }},
        {"Height", [](TGLHUDSprite& s) { s.SetHeight(16); }, [](TGLHUDSprite& s) { s.SetHeight(480); }},
        {"Rotation", [](TGLHUDSprite& s) { s.SetRotation(0); }, [](TGLHUDSprite& s) { s.SetRotation(90); }},
        {"XTiles", [](TGLHUDSprite& s) { s.SetXTiles(1); }, [](TGLHUDSprite& s) { s.SetXTiles(2); }},
        {"YTiles", [](TGLHUDSprite& s) { s.SetYTiles(1); }, [](TGLHUDSprite& s) { s.SetYTiles(3); }},
        {"Position", [](TGLHUDSprite& s) {}, [](TGLHUDSprite& s) { s.Position().SetPoint(370, 240, 0); }},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        TGLHUDSprite s;
        const unsigned before = s.ChangeCount();
        setting.same(s);
        EXPECT_EQ(s.ChangeCount(), before);
        setting.changed(s);
        EXPECT_GT(s.ChangeCount(), before);
    }
}

class HUDSpriteGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = std::make_unique<platform::OffscreenGLContext>(cViewW, cViewH);
        glViewport(0, 0, cViewW, cViewH);
        scene_ = std::make_unique<scene::TGLScene>();
        camera_ = scene_->Objects().AddNewChild<scene::TGLCamera>();
        viewer_.Scene = scene_.get();
        viewer_.Camera = camera_;
        viewer_.Width = cViewW;
        viewer_.Height = cViewH;
        viewer_.Buffer.BackgroundColor = cBackgroundColor;
        rci_.viewPortWidth = cViewW;
        rci_.viewPortHeight = cViewH;
    }
    void TearDown() override
    {
        scene_.reset();
        context_.reset();
    }

    TGLHUDSprite& AddPanel(const formats::TPicture& picture)
    {
        TGLHUDSprite* sprite = scene_->Objects().AddNewChild<TGLHUDSprite>();
        ConfigureAsPanel(*sprite);
        sprite->Material().Texture().Picture().Assign(picture);
        return *sprite;
    }

    // A whole frame through the view.
    TFrame DrawFrame()
    {
        viewer_.RenderScene();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return ReadFrame(cViewW, cViewH);
    }

    // Only the sprite, with the given context, over a cleared view and a
    // camera-like projection that the sprite must ignore.
    TFrame DrawSprite(TGLHUDSprite& sprite, scene::TRenderContextInfo& rci)
    {
        glClearColor(cBackground.r / 255.0f, cBackground.g / 255.0f, cBackground.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glAlphaFunc(GL_GREATER, 0.0f);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -0.65, 0.65, 2, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(3, -2, -50);
        sprite.Render(rci);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return ReadFrame(cViewW, cViewH);
    }

    std::unique_ptr<platform::OffscreenGLContext> context_;
    std::unique_ptr<scene::TGLScene> scene_;
    scene::TGLCamera* camera_ = nullptr; // not owned
    scene::TGLSceneViewer viewer_;
    scene::TRenderContextInfo rci_;
};

// With additive blending over black, a pixel drawn twice would show twice
// the colour and one missed would stay black.
TEST_F(HUDSpriteGL, PanelCoversEveryPixelOfTheViewExactlyOnce)
{
    viewer_.Buffer.BackgroundColor = 0;
    TGLHUDSprite& panel = AddPanel(UniformPicture(cViewW, cViewH, {60, 60, 60}));
    panel.Material().SetBlendingMode(TBlendingMode::bmAdditive);
    panel.Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaDefault);
    const TFrame frame = DrawFrame();
    int wrong = 0;
    for (int y = 0; y < cViewH; ++y)
        for (int x = 0; x < cViewW; ++x)
            wrong += frame.At(x, y) != TRGB{60, 60, 60};
    EXPECT_EQ(wrong, 0);
}

// The rectangle in view pixels (Y down), scaled by resolution / 96, turned
// about its centre; a depth outside -1 .. 1 is clipped away.
TEST_F(HUDSpriteGL, PlacedInViewPixels)
{
    struct Case {
        const char* name;
        float x, y, z, width, height, rotation, dpi;
        int left, top, right, bottom; // expected covered pixels [left, right) x [top, bottom)
    };
    const Case cases[] = {
        {"whole view", 370, 240, 0, 740, 480, 0, 96, 0, 0, 740, 480},
        {"small, off centre", 100, 50, 0, 40, 20, 0, 96, 80, 40, 120, 60},
        {"192 dpi doubles", 100, 50, 0, 40, 20, 0, 192, 160, 80, 240, 120},
        {"partly outside", 0, 0, 0, 100, 60, 0, 96, 0, 0, 50, 30},
        {"quarter turn", 370, 240, 0, 300, 100, 90, 96, 320, 90, 420, 390},
        {"depth inside", 200, 100, -0.9f, 40, 20, 0, 96, 180, 90, 220, 110},
        {"depth beyond", 370, 240, 2, 740, 480, 0, 96, 0, 0, 0, 0},
    };
    TGLHUDSprite& sprite = AddPanel(UniformPicture(64, 64, cPanelColour));
    sprite.Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaDefault);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sprite.Position().SetPoint(c.x, c.y, c.z);
        sprite.SetWidth(c.width);
        sprite.SetHeight(c.height);
        sprite.SetRotation(c.rotation);
        rci_.renderDPI = c.dpi;
        const TFrame frame = DrawSprite(sprite, rci_);
        int inside = 0, outside = 0;
        for (int y = 0; y < cViewH; ++y)
            for (int x = 0; x < cViewW; ++x) {
                const bool expected = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const TRGB want = expected ? cPanelColour : cBackground;
                (expected ? inside : outside) += frame.At(x, y) != want;
            }
        EXPECT_EQ(inside, 0) << "pixels of the rectangle not drawn";
        EXPECT_EQ(outside, 0) << "pixels drawn outside the rectangle";
    }
}

// Key-coloured texels are discarded, so what lies behind shows unchanged;
// the rest replaces it. Neither the opacity request nor lighting changes
// the pixels of a replacing texture.
TEST_F(HUDSpriteGL, KeyedWindowShowsTheSceneBehind)
{
    struct Case {
        float alphaChannel;
        bool lighting;
    };
    TGLHUDSprite& panel = AddPanel(HalfWindowPanel());
    for (const Case& c : {Case{1.0f, true}, Case{0.5f, true}, Case{0.5f, false}, Case{0.0f, false}}) {
        SCOPED_TRACE(::testing::Message() << "alpha " << c.alphaChannel << " lighting " << c.lighting);
        panel.SetAlphaChannel(c.alphaChannel);
        viewer_.Buffer.Lighting = c.lighting;
        const TFrame frame = DrawFrame();
        for (int y : {10, 240, 470}) {
            EXPECT_EQ(frame.At(5, y), cBackground);
            EXPECT_EQ(frame.At(185, y), cBackground);
            EXPECT_EQ(frame.At(360, y), cBackground);
            EXPECT_EQ(frame.At(380, y), cPanelColour);
            EXPECT_EQ(frame.At(555, y), cPanelColour);
            EXPECT_EQ(frame.At(735, y), cPanelColour);
        }
    }
}

// The built-in panels: wherever the picture's window area (its key colour)
// reaches a few pixels in every direction, the view behind shows through
// unchanged; well inside the painted parts it does not.
TEST_F(HUDSpriteGL, BuiltInPanelsShowTheViewThroughTheirWindows)
{
    TGLHUDSprite& panel = AddPanel(formats::TPicture());
    for (const char* name : {"PAN3", "PAN5", "PAN6"}) {
        SCOPED_TRACE(name);
        const formats::TPicture picture = formats::LoadBitmapResource(name);
        ASSERT_EQ(picture.Width(), cViewW);
        ASSERT_EQ(picture.Height(), cViewH);
        const formats::TBitmap& bitmap = *picture.Bitmap();
        panel.Material().Texture().Picture().Assign(picture);
        const TFrame frame = DrawFrame();

        // Per pixel: 1 when the key colour, then how many key pixels lie in
        // the 7 x 7 square around it (summed-area table).
        std::vector<int> sum((cViewW + 1) * (cViewH + 1), 0);
        auto S = [&](int x, int y) -> int& { return sum[y * (cViewW + 1) + x]; };
        for (int y = 0; y < cViewH; ++y)
            for (int x = 0; x < cViewW; ++x) {
                const auto c = bitmap.PixelColor(x, y);
                const int key = c.peRed == 255 && c.peGreen == 0 && c.peBlue == 255;
                S(x + 1, y + 1) = key + S(x, y + 1) + S(x + 1, y) - S(x, y);
            }
        int deepKey = 0, deepPainted = 0, keyWrong = 0, paintedWrong = 0;
        for (int y = 3; y < cViewH - 3; ++y)
            for (int x = 3; x < cViewW - 3; ++x) {
                const int keys = S(x + 4, y + 4) - S(x - 3, y + 4) - S(x + 4, y - 3) + S(x - 3, y - 3);
                const bool behind = frame.At(x, y) == cBackground;
                if (keys == 49) {
                    ++deepKey;
                    keyWrong += !behind;
                } else if (keys == 0) {
                    ++deepPainted;
                    paintedWrong += behind;
                }
            }
        EXPECT_GT(deepKey, cViewW * cViewH / 5);
        EXPECT_GT(deepPainted, cViewW * cViewH / 10);
        EXPECT_EQ(keyWrong, 0);
        EXPECT_EQ(paintedWrong, 0);
    }
}

// XTiles / YTiles repeat the picture across / down the rectangle.
TEST_F(HUDSpriteGL, TilesRepeatThePicture)
{
    TGLHUDSprite& sprite = AddPanel(QuadrantPicture());
    sprite.Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaDefault);
    struct Case {
        int xTiles, yTiles;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 1}, Case{1, 2}, Case{3, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.xTiles << " x " << c.yTiles);
        sprite.SetXTiles(c.xTiles);
        sprite.SetYTiles(c.yTiles);
        const TFrame frame = DrawFrame();
        // Sample the middle of every quadrant of every copy.
        for (int i = 0; i < 2 * c.xTiles; ++i)
            for (int j = 0; j < 2 * c.yTiles; ++j) {
                const int x = static_cast<int>((i + 0.5) * cViewW / (2 * c.xTiles));
                const int y = static_cast<int>((j + 0.5) * cViewH / (2 * c.yTiles));
                const bool left = i % 2 == 0, top = j % 2 == 0;
                const TRGB expected = top ? (left ? cRed : cBlue) : (left ? cGreen : cYellow);
                EXPECT_EQ(frame.At(x, y), expected) << "copy quadrant " << i << "," << j;
            }
    }
}

// Rotation turns the picture counter-clockwise on screen about the centre.
TEST_F(HUDSpriteGL, RotationTurnsCounterClockwise)
{
    TGLHUDSprite& sprite = AddPanel(QuadrantPicture());
    sprite.Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaDefault);
    sprite.SetWidth(200);
    sprite.SetHeight(200);
    struct Case {
        float degrees;
        TRGB topLeft, topRight, bottomLeft, bottomRight; // on screen
    };
    const Case cases[] = {
        {0, cRed, cBlue, cGreen, cYellow},
        {90, cBlue, cYellow, cRed, cGreen},
        {180, cYellow, cGreen, cBlue, cRed},
        {-90, cGreen, cRed, cYellow, cBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        sprite.SetRotation(c.degrees);
        const TFrame frame = DrawFrame();
        EXPECT_EQ(frame.At(320, 190), c.topLeft);
        EXPECT_EQ(frame.At(420, 190), c.topRight);
        EXPECT_EQ(frame.At(320, 290), c.bottomLeft);
        EXPECT_EQ(frame.At(420, 290), c.bottomRight);
    }
}

// GL state an object drawn after the sprite depends on.
struct TFollowingState {
    GLint matrixMode, modelviewDepth, projectionDepth, attribDepth, depthMask, binding, envMode;
    GLboolean depthTest, texture2D, blend, alphaTest, lighting, cullFace, fog;
    float modelview[16], projection[16];
    friend bool operator==(const TFollowingState&, const TFollowingState&) = default;
};

TFollowingState ReadFollowingState()
{
    TFollowingState s{};
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelviewDepth);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projectionDepth);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attribDepth);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &s.depthMask);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.envMode);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.texture2D = glIsEnabled(GL_TEXTURE_2D);
    s.blend = glIsEnabled(GL_BLEND);
    s.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.fog = glIsEnabled(GL_FOG);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    return s;
}

// Everything is as before, except that depth writes end up enabled; the
// depth buffer keeps no trace of the sprite.
TEST_F(HUDSpriteGL, LeavesStateAsFoundWithDepthWritesEnabled)
{
    TGLHUDSprite& panel = AddPanel(HalfWindowPanel());
    for (GLboolean depthWrites : {GL_TRUE, GL_FALSE}) {
        SCOPED_TRACE(depthWrites ? "depth writes on before" : "depth writes off before");
        // A frame's state in the middle of the scene: camera matrices,
        // depth test, lighting, culling and fog on.
        glClear(GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -0.65, 0.65, 2, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(30, 0, 1, 0);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glEnable(GL_FOG);
        glAlphaFunc(GL_GREATER, 0.0f);
        glDepthMask(depthWrites);
        rci_.fogEnabled = true;
        TFollowingState before = ReadFollowingState();

        panel.Render(rci_);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const TFollowingState after = ReadFollowingState();
        EXPECT_EQ(after.depthMask, GL_TRUE);
        before.depthMask = GL_TRUE;
        EXPECT_TRUE(after == before);

        std::vector<float> depth(cViewW * cViewH);
        glReadPixels(0, 0, cViewW, cViewH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        int written = 0;
        for (float d : depth)
            written += d != 1.0f;
        EXPECT_EQ(written, 0);
    }
}

// An opaque object that fills the view at a depth of its own.
class TOpaqueQuad : public scene::TGLSceneObject {
public:
    void BuildList(scene::TRenderContextInfo&) override
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0.5f);
        glVertex3f(1, -1, 0.5f);
        glVertex3f(1, 1, 0.5f);
        glVertex3f(-1, 1, 0.5f);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
};

// The panel blends, so the scene draws it after the opaque objects even
// when it comes first; the opaque object shows through the window and keeps
// its depth everywhere.
TEST_F(HUDSpriteGL, DrawnAfterOpaqueObjectsOverThem)
{
    AddPanel(HalfWindowPanel());
    auto* quad = scene_->Objects().AddNewChild<TOpaqueQuad>();
    quad->Material().FrontProperties.Diffuse = {0.2f, 0.4f, 0.6f, 1.0f};
    viewer_.Buffer.Lighting = false;
    const TFrame frame = DrawFrame();
    EXPECT_EQ(frame.At(185, 240), (TRGB{51, 102, 153}));
    EXPECT_EQ(frame.At(555, 240), cPanelColour);

    float windowDepth = 0, panelDepth = 0;
    glReadPixels(185, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &windowDepth);
    glReadPixels(555, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &panelDepth);
    EXPECT_NEAR(windowDepth, 0.75f, 1e-4f);
    EXPECT_EQ(panelDepth, windowDepth);
}

// Drawing for picking: neither the sprite nor its children draw anything.
TEST_F(HUDSpriteGL, NothingDrawnWhenMaterialsIgnored)
{
    TGLHUDSprite& panel = AddPanel(UniformPicture(64, 64, cPanelColour));
    TGLHUDSprite* child = panel.AddNewChild<TGLHUDSprite>();
    ConfigureAsPanel(*child);
    child->Material().Texture().Picture().Assign(UniformPicture(64, 64, cPanelColour));
    for (TGLHUDSprite* sprite : {&panel, child})
        sprite->Material().Texture().SetImageAlpha(TGLTextureImageAlpha::tiaDefault);

    rci_.ignoreMaterials = true;
    TFrame frame = DrawSprite(panel, rci_);
    int drawn = 0;
    for (int y = 0; y < cViewH; ++y)
        for (int x = 0; x < cViewW; ++x)
            drawn += frame.At(x, y) != cBackground;
    EXPECT_EQ(drawn, 0);

    // The same sprite drawn normally does cover the view (the child too).
    rci_.ignoreMaterials = false;
    panel.SetWidth(10);
    panel.SetHeight(10);
    frame = DrawSprite(panel, rci_);
    EXPECT_EQ(frame.At(0, 0), cPanelColour);
    EXPECT_EQ(frame.At(370, 240), cPanelColour);
}

// A panel without a picture still draws (untextured) and fails nothing.
TEST_F(HUDSpriteGL, PanelWithoutPictureDrawsWithoutError)
{
    TGLHUDSprite& panel = AddPanel(formats::TPicture());
    DrawFrame();
    panel.Material().Texture().Picture().SetGraphic(formats::TBitmap(740, 0, formats::TPixelFormat::pf24bit));
    DrawFrame();
    EXPECT_EQ(panel.Material().Texture().Handle(), 0u);
}

} // namespace
} // namespace hud
