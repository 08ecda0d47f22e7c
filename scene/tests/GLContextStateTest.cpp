// A GL context's state: which features the extension string reports, the
// texture-coordinate routing kept per state and routed to every unit, which
// state is current on the thread, and the viewer making its own current.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>

#include "platform/GLLoader.h"
#include "scene/Camera.h"
#include "scene/GLContextState.h"
#include "scene/SceneViewer.h"
#include "scene/TexturePreparation.h"

using namespace scene;

TEST(GLExtensions, ANameIsReportedOnlyAsAWholeWordOfTheString)
{
    struct TCase {
        const char* extensions;
        const char* name;
        bool reported;
    };
    const TCase cases[] = {
        {"GL_A GL_B GL_C", "GL_A", true},
        {"GL_A GL_B GL_C", "GL_B", true},
        {"GL_A GL_B GL_C", "GL_C", true},
        {"GL_AB GL_C", "GL_A", false},         // the start of a longer name
        {"GL_XGL_A GL_C", "GL_A", false},      // the end of a longer name
        {"GL_AB GL_A", "GL_A", true},          // after a longer one of the same start
        {"GL_A ", "GL_A", true},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
        {"GL_A", "", false},
        {"GL_A", nullptr, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExtensionReported(c.extensions, c.name), c.reported)
            << '"' << (c.extensions ? c.extensions : "(null)") << "\" / " << (c.name ? c.name : "(null)");
}

TEST(GLContextState, TheCurrentStateIsTheOneLastMadeCurrentAndStillAlive)
{
    TGLContextState& unowned = CurrentGLContext();
    {
        TGLContextState first, second;
        first.MakeCurrent();
        EXPECT_EQ(&CurrentGLContext(), &first);
        second.MakeCurrent();
        EXPECT_EQ(&CurrentGLContext(), &second);
        first.MakeCurrent();
    }
    EXPECT_EQ(&CurrentGLContext(), &unowned) << "a destroyed state is no longer current";
    {
        TGLContextState other;
        other.MakeCurrent();
    }
    EXPECT_EQ(&CurrentGLContext(), &unowned);
}

namespace {

class GLContextStateGL : public ::testing::Test {
protected:
    platform::OffscreenGLContext context_{16, 16};
    TGLContextState state_;
};

// Whether GL_TEXTURE_COORD_ARRAY is on, and where its pointer is, for a unit.
struct TUnitArray {
    bool enabled;
    const void* pointer;
};
TUnitArray UnitArray(const TGLExtensions& e, int unit)
{
    if (e.ARB_multitexture)
        e.ClientActiveTexture(GL_TEXTURE0_ARB + unit);
    TUnitArray a{glIsEnabled(GL_TEXTURE_COORD_ARRAY) == GL_TRUE, nullptr};
    void* p = nullptr;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &p);
    a.pointer = p;
    if (e.ARB_multitexture)
        e.ClientActiveTexture(GL_TEXTURE0_ARB);
    return a;
}

} // namespace

TEST_F(GLContextStateGL, FeaturesAreReadOnceAndGiveThePreparationTheLargestTextureSize)
{
    const TGLExtensions& e = state_.Extensions();
    EXPECT_GT(e.MaxTextureSize, 0);
    GLint reported = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
    EXPECT_EQ(e.MaxTextureSize, reported);
    EXPECT_EQ(PreparationMaxTextureSize(), e.MaxTextureSize);
    EXPECT_EQ(&state_.Extensions(), &e);
}

// The routing is clamped to the units the context offers (two at most),
// each state keeps its own, and with two units routed both follow the array.
TEST_F(GLContextStateGL, RoutingIsClampedKeptPerStateAndFollowedByEveryRoutedUnit)
{
    const TGLExtensions& e = state_.Extensions();
    const int available = e.ARB_multitexture && e.MaxTextureUnits >= 2 ? 2 : 1;
    struct TCase {
        int asked, expected;
    };
    const TCase cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, available}, {5, available}};
    int previous = state_.TexCoordRoutingUnits();
    EXPECT_EQ(previous, 1);
    for (const TCase& c : cases) {
        EXPECT_EQ(state_.SetTexCoordRouting(c.asked), previous) << c.asked;
        EXPECT_EQ(state_.TexCoordRoutingUnits(), c.expected) << c.asked;
        previous = c.expected;
    }

    TGLContextState other;
    state_.SetTexCoordRouting(2);
    EXPECT_EQ(other.TexCoordRoutingUnits(), 1) << "another context's routing is its own";

    const TTexPoint points[3] = {{0, 0}, {1, 0}, {0, 1}};
    state_.EnableTexCoordArray(true);
    state_.TexCoordPointer(points);
    for (int unit = 0; unit < available; ++unit) {
        const TUnitArray a = UnitArray(e, unit);
        EXPECT_TRUE(a.enabled) << "unit " << unit;
        EXPECT_EQ(a.pointer, static_cast<const void*>(points)) << "unit " << unit;
    }
    if (e.ARB_multitexture) {
        GLint active = 0;
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &active);
        EXPECT_EQ(active, GL_TEXTURE0_ARB) << "unit 0 is left client-active";
    }

    // Back to one unit: only unit 0 is touched.
    state_.EnableTexCoordArray(false);
    state_.SetTexCoordRouting(1);
    state_.EnableTexCoordArray(true);
    EXPECT_TRUE(UnitArray(e, 0).enabled);
    if (available > 1) {
        EXPECT_FALSE(UnitArray(e, 1).enabled);
    }
    state_.EnableTexCoordArray(false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

class TOffscreenTarget : public platform::IRenderTarget {
public:
    TOffscreenTarget(int w, int h) : context(w, h) {}
    bool MakeCurrent() override
    {
        context.MakeCurrent();
        return true;
    }
    void SwapBuffers() override {}
    int SurfaceWidth() const override { return context.Width(); }
    int SurfaceHeight() const override { return context.Height(); }
    platform::OffscreenGLContext context;
};

} // namespace

TEST(GLContextStateView, TheViewMakesItsContextsStateCurrentWhenItDraws)
{
    TOffscreenTarget target(64, 48);
    TGLContextState targetState, elsewhere;
    TGLScene scene;
    TGLSceneViewer viewer;
    viewer.SetRenderTarget(&target, &targetState);
    viewer.Scene = &scene;
    viewer.Camera = scene.Objects().AddNewChild<TGLCamera>();
    viewer.Width = 64;
    viewer.Height = 48;

    elsewhere.MakeCurrent();
    viewer.Render();
    EXPECT_EQ(&CurrentGLContext(), &targetState);
    elsewhere.MakeCurrent();
    viewer.RenderScene();
    EXPECT_EQ(&CurrentGLContext(), &targetState);

    // A view given no state draws with whichever is current.
    viewer.SetRenderTarget(&target);
    elsewhere.MakeCurrent();
    viewer.Render();
    EXPECT_EQ(&CurrentGLContext(), &elsewhere);
}
