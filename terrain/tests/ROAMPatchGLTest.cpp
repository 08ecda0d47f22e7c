// The patch's draw operations in a headless GL context: the compiled
// full-resolution list against the strip drawn directly, refined drawing
// through the shared buffers, and the visibility-query cycle.
#include "terrain/ROAMPatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/GLLoader.h"
#include "scene/GLContextState.h"
#include "terrain/tests/ROAMPatchTestTiles.h"

namespace terrain {
namespace {

using testing::TBuffers;
using testing::TRandomLandscape;

constexpr int cSize = 96; // view pixels
constexpr int cG = 16;

class ROAMPatchGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        context_ = std::make_unique<platform::OffscreenGLContext>(cSize, cSize);
        glViewport(0, 0, cSize, cSize);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);

        // A texture whose colour changes every texel, so that texture
        // coordinates show in the pixels.
        std::vector<unsigned char> texels(16 * 16 * 3);
        for (int i = 0; i < 16 * 16; ++i) {
            texels[i * 3 + 0] = static_cast<unsigned char>((i % 16) * 16);
            texels[i * 3 + 1] = static_cast<unsigned char>((i / 16) * 16);
            texels[i * 3 + 2] = static_cast<unsigned char>(((i % 16) ^ (i / 16)) * 16);
        }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);

        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);

        // Looking obliquely at the tile, so that heights change what is
        // visible. Vertices arrive shifted by the tile centre (G/2, G/2):
        // the translation takes the centre to the origin.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-50, 1, 0, 0);
        glScalef(1.9f / cG, 1.9f / cG, 0.00003f);
        glTranslatef(-float(cG), -float(cG), 0);

        land_ = std::make_unique<TRandomLandscape>(cG, 1, 1, 42);
        tile_ = land_->Tile(0, 0);
    }

    void TearDown() override
    {
        patch_.reset();
        glDeleteTextures(1, &texture_);
        context_.reset();
    }

    // A patch as the renderer makes it: centred, texture over the tile.
    TGLROAMPatch& MakePatch()
    {
        patch_ = std::make_unique<TGLROAMPatch>(roam_);
        patch_->AttachTile(tile_.get());
        patch_->VertexShift = {cG * 0.5f, cG * 0.5f, 0};
        patch_->TexScale = {1.0f / cG, -1.0f / cG, 1.0f / cG};
        patch_->TexShift = {0, 1, 0};
        patch_->BuildErrorTables(100);
        return *patch_;
    }

    static void Clear()
    {
        glClearColor(0.1f, 0.2f, 0.3f, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static std::vector<unsigned char> ReadPixels()
    {
        glFinish();
        std::vector<unsigned char> pixels(cSize * cSize * 4);
        glReadPixels(0, 0, cSize, cSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static int CoveredPixels(const std::vector<unsigned char>& pixels)
    {
        const std::vector<unsigned char> background = [] {
            Clear();
            return ReadPixels();
        }();
        int covered = 0;
        for (int i = 0; i < cSize * cSize; ++i)
            covered += pixels[i * 4] != background[i * 4] || pixels[i * 4 + 1] != background[i * 4 + 1] ||
                       pixels[i * 4 + 2] != background[i * 4 + 2];
        return covered;
    }

    // Draws the buffers' triangles directly (already shifted and mapped).
    static void DrawDirect(TBuffers& b, GLenum primitive)
    {
        glVertexPointer(3, GL_FLOAT, 0, b.Vertices.List());
        glTexCoordPointer(2, GL_FLOAT, 0, b.TexCoords.List());
        glDrawElements(primitive, b.Indices.Count(), GL_UNSIGNED_INT, b.Indices.List());
    }

    // Shift and texture mapping as the patch applies them when drawing.
    void Place(TBuffers& b) const
    {
        for (int i = 0; i < b.Vertices.Count(); ++i) {
            b.Vertices[i] = b.Vertices[i] + patch_->VertexShift;
            b.TexCoords[i] = {float(double(b.TexCoords[i].s) * patch_->TexScale.x + patch_->TexShift.x),
                              float(double(b.TexCoords[i].t) * patch_->TexScale.y + patch_->TexShift.y)};
        }
    }

    // A quad in front of the whole view, hiding the terrain.
    static void DrawOccluder()
    {
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 5);
        glVertex3f(1, -1, 5);
        glVertex3f(1, 1, 5);
        glVertex3f(-1, 1, 5);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glPopMatrix();
    }

    std::unique_ptr<platform::OffscreenGLContext> context_;
    GLuint texture_ = 0;
    std::unique_ptr<TRandomLandscape> land_;
    std::unique_ptr<heightdata::THeightData> tile_;
    TROAMContext roam_;
    std::unique_ptr<TGLROAMPatch> patch_;
};

TEST_F(ROAMPatchGL, CompiledGridMatchesTheStripDrawnDirectly)
{
    TGLROAMPatch& patch = MakePatch();
    patch.FullResolution = true;

    TBuffers direct;
    patch.AppendFullGrid(direct.Vertices, direct.Indices, direct.TexCoords);
    Place(direct);
    Clear();
    DrawDirect(direct, GL_TRIANGLE_STRIP);
    const std::vector<unsigned char> expected = ReadPixels();
    ASSERT_GT(CoveredPixels(expected), cSize * cSize / 4);

    TBuffers b;
    b.Vertices.SetCapacity(10); // too small: the grid grows it
    Clear();
    patch.DrawFullResolution(b.Vertices, b.Indices, false, b.TexCoords);
    EXPECT_EQ(ReadPixels(), expected);
    EXPECT_NE(patch.CompiledList.Handle(), 0u);
    EXPECT_EQ(patch.EmittedTriangles, 2 * cG * cG + 2 * cG - 2);
    EXPECT_EQ(b.Vertices.Count(), 0);
    EXPECT_EQ(b.Indices.Count(), 0);
    EXPECT_EQ(b.TexCoords.Count(), 0);

    // Later frames replay the list; a change of style does not rebuild it.
    const GLuint list = patch.CompiledList.Handle();
    Clear();
    patch.DrawFullResolution(b.Vertices, b.Indices, true, b.TexCoords);
    EXPECT_EQ(ReadPixels(), expected);
    EXPECT_EQ(patch.CompiledList.Handle(), list);
    EXPECT_EQ(b.Indices.Count(), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ROAMPatchGL, TessellatedListMatchesItsTrianglesDrawnDirectly)
{
    TGLROAMPatch& patch = MakePatch();
    patch.FullResolution = true;

    roam_.Pool.Reset(0);
    TBuffers direct;
    patch.ResetTree();
    patch.Refine();
    patch.AppendTriangles(direct.Vertices, direct.Indices, direct.TexCoords);
    Place(direct);
    Clear();
    DrawDirect(direct, GL_TRIANGLES);
    const std::vector<unsigned char> expected = ReadPixels();

    TBuffers b;
    Clear();
    patch.DrawFullResolution(b.Vertices, b.Indices, true, b.TexCoords);
    EXPECT_EQ(ReadPixels(), expected);
    EXPECT_EQ(patch.EmittedTriangles, direct.Indices.Count() / 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ROAMPatchGL, RefinedPatchBatchesUntilFlushed)
{
    TGLROAMPatch& patch = MakePatch();
    patch.Observer = {-3, 2, 10};

    roam_.Pool.Reset(100);
    TBuffers direct;
    patch.ResetTree();
    patch.Refine();
    patch.AppendTriangles(direct.Vertices, direct.Indices, direct.TexCoords);
    Place(direct);
    Clear();
    DrawDirect(direct, GL_TRIANGLES);
    const std::vector<unsigned char> expected = ReadPixels();
    ASSERT_GT(CoveredPixels(expected), cSize * cSize / 4);

    // Drawn the way the terrain pass draws: arrays pointing at the shared
    // buffers, no query, a threshold the patch stays below.
    TBuffers b;
    b.Vertices.SetCapacity(2 * (cG + 1) * (cG + 1));
    b.TexCoords.SetCapacity(2 * (cG + 1) * (cG + 1));
    glVertexPointer(3, GL_FLOAT, 0, b.Vertices.List());
    glTexCoordPointer(2, GL_FLOAT, 0, b.TexCoords.List());
    roam_.Pool.Reset(100);
    patch.ResetTree();
    patch.Refine();
    Clear();
    patch.DrawRefined(b.Vertices, b.Indices, 1 << 30, b.TexCoords);
    EXPECT_TRUE(patch.WasVisible);
    EXPECT_EQ(patch.EmittedTriangles, direct.Indices.Count() / 3);
    ASSERT_EQ(b.Indices.Count(), direct.Indices.Count()) << "kept for the batch";
    for (int i = 0; i < b.Vertices.Count(); ++i) {
        ASSERT_EQ(b.Vertices[i], direct.Vertices[i]);
        ASSERT_EQ(b.TexCoords[i].s, direct.TexCoords[i].s);
        ASSERT_EQ(b.TexCoords[i].t, direct.TexCoords[i].t);
    }
    TGLROAMPatch::FlushBuffers(b.Vertices, b.Indices, b.TexCoords);
    EXPECT_EQ(ReadPixels(), expected);
    EXPECT_EQ(b.Vertices.Count(), 0);
    EXPECT_EQ(b.Indices.Count(), 0);
    EXPECT_EQ(b.TexCoords.Count(), 0);

    // Past the threshold the patch flushes by itself.
    roam_.Pool.Reset(100);
    patch.ResetTree();
    patch.Refine();
    Clear();
    patch.DrawRefined(b.Vertices, b.Indices, 0, b.TexCoords);
    EXPECT_EQ(b.Indices.Count(), 0);
    EXPECT_EQ(ReadPixels(), expected);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A batch goes to GL with 16-bit indices while they can number its
// vertices: up to 65,536 vertices and as many indices. Past either it is
// drawn with its own 32-bit indices; a 16-bit copy of vertex 65,536 would
// name vertex 0, and a copy of more indices than the copy's room would
// write past it. The batches: a triangle on the last three of `vertices`
// (the others hidden far behind the view), its indices repeated `repeats`
// times; each is drawn as the same triangle drawn directly.
TEST_F(ROAMPatchGL, BatchesDrawTheSameWithIndicesOfEitherWidth)
{
    struct Case {
        int vertices;
        int repeats;
    };
    const Case cases[] = {{65536, 3}, {65537, 3}, {3, 21846}, {3, 21845}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.vertices << " vertices, " << 3 * c.repeats << " indices");
        TBuffers b;
        for (int i = 0; i < c.vertices - 3; ++i) {
            b.Vertices.Add({float(i % 7), float(i % 5), -1.0e9f});
            b.TexCoords.Add({0, 0});
        }
        const int first = b.Vertices.Count();
        b.Vertices.Add({2, 2, 0});
        b.Vertices.Add({30, 4, 0});
        b.Vertices.Add({16, 30, 0});
        b.TexCoords.Add({0.1f, 0.2f});
        b.TexCoords.Add({0.9f, 0.3f});
        b.TexCoords.Add({0.5f, 0.9f});
        for (int r = 0; r < c.repeats; ++r)
            for (int k = 0; k < 3; ++k)
                b.Indices.Add(first + k);

        Clear();
        DrawDirect(b, GL_TRIANGLES);
        const std::vector<unsigned char> expected = ReadPixels();
        ASSERT_GT(CoveredPixels(expected), cSize * cSize / 8);

        glVertexPointer(3, GL_FLOAT, 0, b.Vertices.List());
        glTexCoordPointer(2, GL_FLOAT, 0, b.TexCoords.List());
        Clear();
        TGLROAMPatch::FlushBuffers(b.Vertices, b.Indices, b.TexCoords);
        EXPECT_EQ(ReadPixels(), expected);
        EXPECT_EQ(b.Indices.Count(), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

class ROAMPatchGLQuery : public ROAMPatchGL {
protected:
    void SetUp() override
    {
        ROAMPatchGL::SetUp();
        if (!scene::CurrentGLContext().Extensions().HasOcclusionQuery())
            GTEST_SKIP() << "no visibility query in this GL implementation";
    }

    // One frame of a refined patch, behind the occluder or not; returns
    // whether the patch decided it was visible.
    bool Frame(TGLROAMPatch& patch, bool occluded)
    {
        glVertexPointer(3, GL_FLOAT, 0, b_.Vertices.List());
        glTexCoordPointer(2, GL_FLOAT, 0, b_.TexCoords.List());
        Clear();
        if (occluded)
            DrawOccluder();
        roam_.Pool.Reset(100);
        patch.ResetTree();
        patch.Refine();
        patch.DrawRefined(b_.Vertices, b_.Indices, 1 << 30, b_.TexCoords);
        if (patch.QueryInterval > 0) {
            EXPECT_EQ(b_.Indices.Count(), 0) << "a queried patch is flushed inside its query";
        }
        TGLROAMPatch::FlushBuffers(b_.Vertices, b_.Indices, b_.TexCoords);
        EXPECT_EQ(patch.EmittedTriangles > 0, patch.WasVisible);
        return patch.WasVisible;
    }

    TBuffers b_;
};

// A hidden patch issues no query and stays hidden while its countdown runs
// down; then it is drawn unconditionally and queried again. Once it shows
// pixels it is drawn and queried every frame.
TEST_F(ROAMPatchGLQuery, HiddenPatchIsRetestedWhenItsCountdownRunsOut)
{
    TGLROAMPatch& patch = MakePatch();
    patch.SetQueryInterval(3);
    const int stagger = patch.SerialNumber % 3;

    EXPECT_TRUE(Frame(patch, true)) << "the first draw is a forced retest";
    EXPECT_NE(patch.VisibilityQuery.Handle(), 0u);
    // Countdown after the first frame: -(serial mod 3) - 1 + 3.
    EXPECT_EQ(patch.QueryCountdown, 2 - stagger);
    for (int i = 0; i < 2 - stagger; ++i)
        EXPECT_FALSE(Frame(patch, true)) << "hidden frame " << i;
    EXPECT_TRUE(Frame(patch, true)) << "forced retest";
    EXPECT_FALSE(Frame(patch, true));
    EXPECT_FALSE(Frame(patch, true));
    EXPECT_TRUE(Frame(patch, false)) << "forced retest, now in sight";
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Frame(patch, false)) << "visible frame " << i;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Changing the interval drops the query: the next draw allocates a new one
// and is a forced visible frame. Interval 0 (from a negative value) stops
// the queries: every frame is drawn.
TEST_F(ROAMPatchGLQuery, ChangedIntervalRestartsAndZeroStopsTheQueries)
{
    TGLROAMPatch& patch = MakePatch();
    patch.SetQueryInterval(4);
    Frame(patch, true);
    while (patch.QueryCountdown <= 0)
        Frame(patch, true);
    ASSERT_FALSE(Frame(patch, true)) << "hidden with its countdown running";

    patch.SetQueryInterval(5);
    EXPECT_EQ(patch.VisibilityQuery.Handle(), 0u);
    EXPECT_TRUE(Frame(patch, true));
    EXPECT_NE(patch.VisibilityQuery.Handle(), 0u);
    EXPECT_LE(patch.QueryCountdown, 5);

    patch.SetQueryInterval(-2);
    EXPECT_EQ(patch.QueryInterval, 0);
    EXPECT_EQ(patch.VisibilityQuery.Handle(), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Frame(patch, true));
    EXPECT_EQ(patch.VisibilityQuery.Handle(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace terrain
