// The texture pipeline in a headless GL context: what reaches the GL texture
// (rows bottom first, redrawn widths, colour key, power-of-two sizes, mipmap
// levels and parameters), the texture environment of each mode, when the
// texture is rebuilt, pixels made away from the frame thread, and pictures
// with nothing in them.
#include "scene/Texture.h"

#include <gtest/gtest.h>

#include <GL/glu.h>

#include <memory>
#include <string>

#include "platform/GLLoader.h"
#include "scene/GLContextState.h"
#include "scene/Material.h"
#include "scene/tests/TestPictures.h"

namespace scene {
namespace {

using formats::TGraphicKind;
using formats::TPixelFormat;
using testing::MakePicture;
using testing::ReadTexLevel;
using testing::TRGB;
using testing::TRGBA;
using testing::UniformPicture;

constexpr TRGB cMagenta{255, 0, 255};
constexpr TRGB cOther{10, 20, 30};

TEST(PowerOfTwoTextureSize, RoundsUpAndClamps)
{
    struct Case {
        int size, maxSize, expected;
    };
    const Case cases[] = {
        {0, 2048, 1},     {1, 2048, 1},     {2, 2048, 2},     {3, 2048, 4},       {480, 2048, 512},
        {512, 2048, 512}, {740, 2048, 1024}, {2048, 2048, 2048}, {2049, 2048, 2048}, {5000, 4096, 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PowerOfTwoTextureSize(c.size, c.maxSize), c.expected) << c.size << " max " << c.maxSize;
}

class TextureGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = std::make_unique<platform::OffscreenGLContext>(32, 32);
        texture_ = std::make_unique<TGLTexture>();
        texture_->SetDisabled(false);
    }
    void TearDown() override
    {
        texture_.reset();
        context_.reset();
    }

    // Builds (when needed) by one Apply / UnApply, as a frame would.
    void Draw()
    {
        texture_->Apply(rci_);
        texture_->UnApply(rci_);
    }

    std::unique_ptr<platform::OffscreenGLContext> context_;
    std::unique_ptr<TGLTexture> texture_;
    TRenderContextInfo rci_;
};

TRGB Gradient(int x, int y)
{
    return {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 60 + 1), static_cast<uint8_t>(7 + x + y)};
}

// A power-of-two picture goes to the GL texture unchanged: R, G, B in that
// order, the picture's bottom scan line as texel row 0, alpha 255.
TEST_F(TextureGL, PowerOfTwoBitmapUploadedUnchangedBottomRowFirst)
{
    for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        SCOPED_TRACE(format == TPixelFormat::pf24bit ? "24-bit" : "32-bit");
        texture_->Picture().Assign(MakePicture(8, 4, Gradient, format));
        Draw();
        EXPECT_EQ(texture_->TexWidth(), 8);
        EXPECT_EQ(texture_->TexHeight(), 4);
        const auto level = ReadTexLevel(texture_->Handle(), 0);
        ASSERT_EQ(level.width, 8);
        ASSERT_EQ(level.height, 4);
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 8; ++x) {
                const TRGB c = Gradient(x, 3 - row);
                EXPECT_EQ(level.At(x, row), (TRGBA{c.r, c.g, c.b, 255})) << x << "," << row;
            }
    }
}

// Pictures that are not 24/32-bit bitmaps with a width that is a multiple of
// 4 are redrawn at the width rounded up to a multiple of 4, stretched
// (column x of the redrawn picture takes source column (x + 0.5)·w / w4).
TEST_F(TextureGL, OtherPicturesRedrawnAtWidthRoundedUpToMultipleOf4)
{
    struct Case {
        const char* name;
        int width;
        TPixelFormat format;
        TGraphicKind kind;
    };
    const Case cases[] = {
        {"24-bit, width 6", 6, TPixelFormat::pf24bit, TGraphicKind::gkBitmap},
        {"32-bit, width 5", 5, TPixelFormat::pf32bit, TGraphicKind::gkBitmap},
        {"8-bit grey, width 8", 8, TPixelFormat::pf8bit, TGraphicKind::gkBitmap},
        {"JPEG, width 7", 7, TPixelFormat::pf24bit, TGraphicKind::gkJpeg},
        {"JPEG, width 8", 8, TPixelFormat::pf24bit, TGraphicKind::gkJpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool grey = c.format == TPixelFormat::pf8bit;
        auto colour = [grey](int x, int y) {
            const auto v = static_cast<uint8_t>(x * 25 + y * 7 + 3);
            return grey ? TRGB{v, v, v} : TRGB{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2)};
        };
        texture_->Picture().Assign(MakePicture(c.width, 4, colour, c.format, c.kind));
        Draw();
        const auto level = ReadTexLevel(texture_->Handle(), 0);
        ASSERT_EQ(level.width, 8);
        ASSERT_EQ(level.height, 4);
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 8; ++x) {
                const int sourceX = static_cast<int>((x + 0.5) * c.width / 8);
                const TRGB e = colour(sourceX, 3 - row);
                EXPECT_EQ(level.At(x, row), (TRGBA{e.r, e.g, e.b, 255})) << x << "," << row;
            }
    }
}

// The key is the colour of the picture's bottom-left pixel, matched exactly
// on all three channels. Opaque texels keep their colour; keyed ones take
// the colour of their nearest opaque texel (here always cOther).
TEST_F(TextureGL, ColourKeyFromBottomLeftPixelMatchedExactly)
{
    struct Case {
        const char* name;
        TRGB bottomLeft, topLeft, probe;
        uint8_t probeAlpha, topLeftAlpha;
    };
    const Case cases[] = {
        {"key colour", cMagenta, cMagenta, cMagenta, 0, 0},
        {"red one below", cMagenta, cMagenta, {254, 0, 255}, 255, 0},
        {"green one above", cMagenta, cMagenta, {255, 1, 255}, 255, 0},
        {"blue one below", cMagenta, cMagenta, {255, 0, 254}, 255, 0},
        {"black bottom-left keys black", {0, 0, 0}, cMagenta, {0, 0, 0}, 0, 255},
        {"black bottom-left leaves magenta", {0, 0, 0}, cMagenta, cMagenta, 255, 255},
    };
    texture_->SetImageAlpha(TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4 x 4, y from the top: (0, 3) bottom-left, (0, 0) top-left, (2, 1) the probe.
        texture_->Picture().Assign(MakePicture(4, 4, [&](int x, int y) {
            if (x == 0 && y == 3)
                return c.bottomLeft;
            if (x == 0 && y == 0)
                return c.topLeft;
            if (x == 2 && y == 1)
                return c.probe;
            return cOther;
        }));
        Draw();
        const auto level = ReadTexLevel(texture_->Handle(), 0);
        ASSERT_EQ(level.width, 4);
        auto rgba = [](TRGB rgb, uint8_t a) { return a == 0 ? TRGBA{cOther.r, cOther.g, cOther.b, 0}
                                                            : TRGBA{rgb.r, rgb.g, rgb.b, a}; };
        EXPECT_EQ(level.At(0, 0), rgba(c.bottomLeft, 0));
        EXPECT_EQ(level.At(0, 3), rgba(c.topLeft, c.topLeftAlpha));
        EXPECT_EQ(level.At(2, 2), rgba(c.probe, c.probeAlpha));
        EXPECT_EQ(level.At(3, 3), rgba(cOther, 255));
    }
}

// The panel's size: 740 x 480 becomes 1024 x 512, resampled.
TEST_F(TextureGL, PanelSizedPictureResampledToPowersOfTwo)
{
    texture_->SetMinFilter(TGLMinFilter::miLinear);
    texture_->Picture().Assign(UniformPicture(740, 480, {90, 160, 220}));
    Draw();
    EXPECT_EQ(texture_->TexWidth(), 1024);
    EXPECT_EQ(texture_->TexHeight(), 512);
    const auto level = ReadTexLevel(texture_->Handle(), 0);
    ASSERT_EQ(level.width, 1024);
    ASSERT_EQ(level.height, 512);
    for (auto [x, row] : {std::pair{0, 0}, {1023, 511}, {512, 256}, {1023, 0}})
        EXPECT_EQ(level.At(x, row), (TRGBA{90, 160, 220, 255})) << x << "," << row;
}

// Mipmap filters get the whole chain; the others only level 0. Wrapping is
// repeat both ways and magnification linear by default.
TEST_F(TextureGL, FiltersDecideMipmapLevels)
{
    struct Case {
        TGLMinFilter filter;
        GLint glFilter;
        bool mipmaps;
    };
    const Case cases[] = {
        {TGLMinFilter::miLinearMipmapLinear, GL_LINEAR_MIPMAP_LINEAR, true},
        {TGLMinFilter::miLinear, GL_LINEAR, false},
        {TGLMinFilter::miNearestMipmapNearest, GL_NEAREST_MIPMAP_NEAREST, true},
        {TGLMinFilter::miNearest, GL_NEAREST, false},
    };
    texture_->Picture().Assign(MakePicture(8, 4, Gradient));
    // Each case rebuilds the texture built by the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glFilter);
        texture_->SetMinFilter(c.filter);
        EXPECT_TRUE(texture_->ImageChanged());
        Draw();
        glBindTexture(GL_TEXTURE_2D, texture_->Handle());
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, format = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(minFilter, c.glFilter);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_REPEAT);
        EXPECT_EQ(wrapT, GL_REPEAT);
        EXPECT_EQ(format, GL_RGBA8);
        // 8 x 4, 4 x 2, 2 x 1, 1 x 1.
        const auto level1 = ReadTexLevel(texture_->Handle(), 1);
        const auto last = ReadTexLevel(texture_->Handle(), 3);
        EXPECT_EQ(level1.width, c.mipmaps ? 4 : 0);
        EXPECT_EQ(level1.height, c.mipmaps ? 2 : 0);
        EXPECT_EQ(last.width, c.mipmaps ? 1 : 0);
        EXPECT_EQ(last.height, c.mipmaps ? 1 : 0);
    }
}

// Each mode's environment, seen in the pixels of a quad drawn with the
// material colour (0.5, 0.5, 0.5) and an opaque texel (200, 100, 50).
TEST_F(TextureGL, TextureModeSetsEnvironment)
{
    struct Case {
        TGLTextureMode mode;
        GLint env;
        TRGB expected;
    };
    const Case cases[] = {
        {TGLTextureMode::tmDecal, GL_DECAL, {200, 100, 50}},
        {TGLTextureMode::tmReplace, GL_REPLACE, {200, 100, 50}},
        {TGLTextureMode::tmModulate, GL_MODULATE, {100, 50, 25}},
    };
    TGLMaterial material;
    material.FrontProperties.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Texture().SetDisabled(false);
    material.Texture().Picture().Assign(UniformPicture(4, 4, {200, 100, 50}));
    glViewport(0, 0, 32, 32);
    glDisable(GL_LIGHTING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        material.Texture().SetTextureMode(c.mode);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        material.Apply(rci_);
        GLint env = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        EXPECT_EQ(env, c.env);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        material.UnApply(rci_);
        const TRGB got = testing::ReadFrame(32, 32).At(16, 16);
        EXPECT_NEAR(got.r, c.expected.r, 1);
        EXPECT_NEAR(got.g, c.expected.g, 1);
        EXPECT_NEAR(got.b, c.expected.b, 1);
    }
}

// A steady frame only binds: the texture is built once and rebuilt only
// after the picture (or a setting) changed, with the key of the new picture.
TEST_F(TextureGL, RebuiltOnlyAfterPictureChanged)
{
    texture_->SetImageAlpha(TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    texture_->Picture().Assign(UniformPicture(4, 4, cMagenta));
    Draw();
    EXPECT_FALSE(texture_->ImageChanged());
    const GLuint handle = texture_->Handle();
    ASSERT_NE(handle, 0u);

    // Mark the GL texture behind the pipeline's back: a rebuild would undo it.
    const uint8_t marker[4] = {1, 2, 3, 4};
    glBindTexture(GL_TEXTURE_2D, handle);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, marker);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int frame = 0; frame < 3; ++frame)
        Draw();
    EXPECT_EQ(texture_->Handle(), handle);
    EXPECT_EQ(ReadTexLevel(handle, 0).At(1, 1), (TRGBA{1, 2, 3, 4}));

    // A new picture whose bottom-left is white: white is now the key.
    texture_->Picture().Assign(MakePicture(4, 4, [](int x, int y) {
        return (x == 0 && y == 3) || x == 3 ? TRGB{255, 255, 255} : cMagenta;
    }));
    EXPECT_TRUE(texture_->ImageChanged());
    Draw();
    EXPECT_FALSE(texture_->ImageChanged());
    const auto level = ReadTexLevel(texture_->Handle(), 0);
    EXPECT_EQ(level.At(1, 1), (TRGBA{255, 0, 255, 255}));
    EXPECT_EQ(level.At(3, 2), (TRGBA{255, 0, 255, 0})); // keyed, coloured like its opaque neighbour
}

// Keyed texels take the colour of the nearest opaque texel, so that linear
// filtering at the border of the opaque area has no key colour to mix in:
// magnified with linear filtering over a black background, the picture
// shows only its own colours, black and blends of the two, never the key.
TEST_F(TextureGL, KeyedTexelsTakeTheNearestOpaqueColour)
{
    // 8 x 8, y from the top: the key everywhere but a red block in the
    // left half and a blue column on the right edge.
    constexpr TRGB cRed{200, 30, 20}, cBlue{20, 40, 210};
    auto colour = [&](int x, int y) {
        if (x >= 1 && x <= 2 && y >= 2 && y <= 4)
            return cRed;
        if (x == 7 && y >= 1)
            return cBlue;
        return cMagenta;
    };
    texture_->SetImageAlpha(TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    texture_->SetMinFilter(TGLMinFilter::miLinear);
    texture_->Picture().Assign(MakePicture(8, 8, colour));
    Draw();
    const auto level = ReadTexLevel(texture_->Handle(), 0);
    ASSERT_EQ(level.width, 8);
    struct Probe {
        int x, yFromTop;
        TRGB expected;
    };
    for (const Probe& p : {Probe{0, 7, cRed}, Probe{3, 3, cRed}, Probe{0, 0, cRed}, Probe{6, 4, cBlue},
                           Probe{7, 0, cBlue}, Probe{5, 7, cBlue}}) {
        const TRGBA got = level.At(p.x, 7 - p.yFromTop);
        EXPECT_EQ(got, (TRGBA{p.expected.r, p.expected.g, p.expected.b, 0})) << p.x << "," << p.yFromTop;
    }
    EXPECT_EQ(level.At(1, 5), (TRGBA{cRed.r, cRed.g, cRed.b, 255}));

    // Drawn 4 times magnified with blending, as the cockpit panel is drawn.
    texture_->SetTextureMode(TGLTextureMode::tmReplace);
    glViewport(0, 0, 32, 32);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    texture_->Apply(rci_);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    texture_->UnApply(rci_);
    glDisable(GL_BLEND);
    std::vector<uint8_t> pixels(32 * 32 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 32, 32, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int tinted = 0, coloured = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        coloured += r + g + b > 0;
        // A blend of red or blue with black keeps green below both others;
        // the key (255, 0, 255) would lift red and blue together.
        tinted += r > 60 && b > 60;
    }
    EXPECT_GT(coloured, 32 * 32 / 8);
    EXPECT_EQ(tinted, 0);
}

// A picture with no pixels uploads nothing (an older texture is dropped) and
// texturing stays off; nothing fails.
TEST_F(TextureGL, EmptyPictureUploadsNothing)
{
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"no graphic", -1, -1}, {"zero height", 4, 0}, {"zero width", 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        texture_->Picture().Assign(UniformPicture(4, 4, cOther));
        Draw();
        const GLuint old = texture_->Handle();
        ASSERT_NE(old, 0u);

        if (c.width < 0)
            texture_->Picture().Clear();
        else
            texture_->Picture().SetGraphic(formats::TBitmap(c.width, c.height, TPixelFormat::pf24bit));
        texture_->Apply(rci_);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        texture_->UnApply(rci_);
        EXPECT_EQ(texture_->Handle(), 0u);
        EXPECT_FALSE(glIsTexture(old));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Every level of the bound texture as GL holds it.
std::vector<testing::TTexLevel> ReadAllLevels(GLuint texture)
{
    std::vector<testing::TTexLevel> levels;
    for (int level = 0;; ++level) {
        testing::TTexLevel l = ReadTexLevel(texture, level);
        if (l.width == 0)
            return levels;
        levels.push_back(std::move(l));
    }
}

void ExpectLevels(const std::vector<testing::TTexLevel>& actual, const std::vector<testing::TTexLevel>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].width, expected[i].width) << "level " << i;
        EXPECT_EQ(actual[i].height, expected[i].height) << "level " << i;
        EXPECT_TRUE(actual[i].texels == expected[i].texels) << "level " << i;
    }
}

std::vector<testing::TTexLevel> AsTexLevels(const TTextureImage& image)
{
    std::vector<testing::TTexLevel> levels;
    for (const TTextureLevel& l : image.Levels)
        levels.push_back({l.Width, l.Height, l.Texels});
    return levels;
}

// The levels GLU makes of the converted, keyed picture: gluScaleImage to
// powers of two, then gluBuild2DMipmaps, read back from GL.
std::vector<testing::TTexLevel> GluLevels(const formats::TPicture& picture, TGLTextureImageAlpha alpha)
{
    const TTextureLevel rgba = PictureToRGBA(picture, alpha);
    const int w = PowerOfTwoTextureSize(rgba.Width, 1 << 30), h = PowerOfTwoTextureSize(rgba.Height, 1 << 30);
    std::vector<uint8_t> scaled(std::size_t(w) * h * 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ(gluScaleImage(GL_RGBA, rgba.Width, rgba.Height, GL_UNSIGNED_BYTE, rgba.Texels.data(), w, h,
                            GL_UNSIGNED_BYTE, scaled.data()),
              0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, scaled.data());
    auto levels = ReadAllLevels(texture);
    glDeleteTextures(1, &texture);
    return levels;
}

// A keyed bitmap and a JPEG, neither of power-of-two size: the levels made
// without GL, and those the texture uploads from them (made on the
// background thread once the largest texture size is known), are GLU's.
TEST_F(TextureGL, PreparedLevelsAreGluLevels)
{
    CurrentGLContext().Extensions(); // the largest texture size is known from here on
    struct TCase {
        const char* name;
        formats::TPicture picture;
        TGLTextureImageAlpha alpha;
    };
    auto colour = [](int x, int y) {
        if (x > 20 && x < 60 && y > 10 && y < 30)
            return cMagenta;
        return TRGB{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x * y)};
    };
    const TCase cases[] = {
        {"keyed BMP 148 x 90", MakePicture(148, 90, [&](int x, int y) { return y == 89 && x == 0 ? cMagenta
                                                                                                 : colour(x, y); }),
         TGLTextureImageAlpha::tiaTopLeftPointColorTransparent},
        {"JPEG 75 x 45", MakePicture(75, 45, colour, TPixelFormat::pf24bit, TGraphicKind::gkJpeg),
         TGLTextureImageAlpha::tiaDefault},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = GluLevels(c.picture, c.alpha);
        ExpectLevels(AsTexLevels(PrepareTextureImage(c.picture, {c.alpha, true, CurrentGLContext().Extensions().MaxTextureSize})),
                     expected);
        texture_->SetImageAlpha(c.alpha);
        texture_->Picture().Assign(c.picture);
        Draw();
        ExpectLevels(ReadAllLevels(texture_->Handle()), expected);
    }
}

// Changes made while the pixels are on their way are not lost: a new
// picture, key or filter starts them again, and what is uploaded is made
// of the last picture with the last settings. A change that leaves the
// pixels alone (wrap) still rebuilds the texture, with the same pixels.
TEST_F(TextureGL, ChangesWhilePreparingAreNotLost)
{
    CurrentGLContext().Extensions();
    const auto first = MakePicture(700, 300, Gradient);
    const auto last = MakePicture(300, 70, [](int x, int y) {
        return x < 2 && y > 60 ? cMagenta : TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
    });
    const auto keyed = TGLTextureImageAlpha::tiaTopLeftPointColorTransparent;
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        texture_->SetImageAlpha(TGLTextureImageAlpha::tiaDefault);
        texture_->SetMinFilter(TGLMinFilter::miLinearMipmapLinear);
        texture_->Picture().Assign(first);
        if (order & 1) {
            texture_->SetImageAlpha(keyed);
            texture_->Picture().Assign(last);
        } else {
            texture_->Picture().Assign(last);
            texture_->SetImageAlpha(keyed);
        }
        if (order & 2)
            texture_->SetMinFilter(TGLMinFilter::miLinear);
        Draw();
        const bool mipmaps = (order & 2) == 0;
        const auto expected = AsTexLevels(PrepareTextureImage(last, {keyed, mipmaps, CurrentGLContext().Extensions().MaxTextureSize}));
        ExpectLevels(ReadAllLevels(texture_->Handle()), expected);

        texture_->SetTextureWrap(order & 1 ? TGLTextureWrap::twNone : TGLTextureWrap::twBoth);
        Draw();
        ExpectLevels(ReadAllLevels(texture_->Handle()), expected);
    }
}

// A texture that goes away while its pixels are being made leaves nothing
// behind that fails (the sanitizer builds watch the memory).
TEST_F(TextureGL, DestroyedWhilePreparing)
{
    CurrentGLContext().Extensions();
    const auto picture = MakePicture(900, 500, Gradient);
    for (int i = 0; i < 8; ++i) {
        auto texture = std::make_unique<TGLTexture>();
        texture->Picture().Assign(picture);
        if (i % 2)
            texture->SetImageAlpha(TGLTextureImageAlpha::tiaTopLeftPointColorTransparent);
    }
    texture_->Picture().Assign(picture);
    Draw();
    EXPECT_EQ(texture_->TexWidth(), 1024);
}

} // namespace
} // namespace scene
