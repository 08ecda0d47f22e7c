// The terrain pass in a headless GL context, drawn through the view as the
// program draws it (740 x 480, the main form's camera and terrain
// placement): the far-out scan, library materials per tile, the GL state left behind,
// matching tile borders, the wireframe and frozen-detail modes, the draped layers, and the crack check: over the built-in height map
// and a rougher generated one, from many camera poses, no background pixel
// shows where the ground must be seen. The selection itself (scan order,
// links, culling, full resolution, narrowing) is tested without GL in
// TerrainSelectionTest.cpp.
#include "terrain/TerrainRenderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "heightdata/BitmapHDS.h"
#include "platform/GLLoader.h"
#include "formats/Resources.h"
#include "scene/Camera.h"
#include "scene/GLContextState.h"
#include "scene/Scene.h"
#include "scene/SceneViewer.h"
#include "terrain/tests/TerrainRendererTestSupport.h"

namespace terrain {
namespace {

using heightdata::THeightData;
using testing::TFunctionSource;

constexpr int cWidth = 740, cHeight = 480;      // view pixels
constexpr scene::TColor cBackground = 0xFF00FF; // magenta: the terrain is never drawn in it
constexpr float cTileWorld = 32 * 64.0f;        // world units across a tile of the form's renderer

// The main form's scene, reduced to the terrain and the camera, drawn flat:
// lighting off and no texture, so every terrain pixel has the material's
// colour and every other pixel the background's.
class TerrainView : public ::testing::Test {
protected:
    TerrainView() : context_(cWidth, cHeight)
    {
        renderer = scene_.Objects().AddNewChild<TGLTerrainRenderer>();
        camera = scene_.Objects().AddNewChild<scene::TGLCamera>();
        testing::PlaceLikeTheForm(*renderer);
        renderer->SetTileSize(32);
        renderer->QualityDistance = 10;
        renderer->Material().FrontProperties.Diffuse = {0.1f, 0.5f, 0.2f, 1.0f};
        camera->SetDepthOfView(50000);
        camera->SetFocalLength(65.24f); // 740 / (2 tan 80°), what the form's resize sets
        camera->SetNearPlaneBias(3);
        viewer_.Scene = &scene_;
        viewer_.Camera = camera;
        viewer_.Width = cWidth;
        viewer_.Height = cHeight;
        viewer_.Buffer.BackgroundColor = cBackground;
        viewer_.Buffer.Lighting = false;
    }

    // A height map through the picture source, as the program has it: the
    // built-in one, or a rougher generated one.
    void UseMap(bool builtIn)
    {
        bitmap_ = std::make_unique<heightdata::TGLBitmapHDS>();
        bitmap_->SetPicture(builtIn ? formats::LoadBitmapResource("TERRAIN")
                                    : testing::GreyPicture(256, testing::LandscapeGrey));
        renderer->SetHeightDataSource(bitmap_.get());
    }
    void UseLandscape() { UseMap(false); }

    // World height of sample (c, r) of the current picture source's raster.
    float MapHeight(int c, int r) const { return (bitmap_->GreyRaster()->ScanLine(r)[c] - 128) * 3.2f; }

    // Camera at world (x, ground + altitude, z); heading in degrees from −Z
    // towards +X, pitch in degrees above the horizontal; no roll.
    void Pose(float x, float z, float altitude, float headingDeg, float pitchDeg)
    {
        const float ground = renderer->GroundHeightAt({x, 0, z, 1});
        const double h = headingDeg * 3.14159265358979 / 180, p = pitchDeg * 3.14159265358979 / 180;
        camera->Position().SetPoint(x, ground + altitude, z);
        camera->Up().SetVector(0, 1, 0);
        camera->Direction().SetVector(float(std::sin(h) * std::cos(p)), float(std::sin(p)),
                                      float(-std::cos(h) * std::cos(p)));
    }

    // One frame; the pixels bottom row first, RGB.
    const std::vector<std::uint8_t>& Render()
    {
        glViewport(0, 0, cWidth, cHeight);
        viewer_.RenderScene();
        glFinish();
        pixels_.resize(std::size_t(cWidth) * cHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, cWidth, cHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels_.data());
        return pixels_;
    }

    bool IsBackground(int px, int py) const
    {
        const std::uint8_t* p = &pixels_[(std::size_t(py) * cWidth + px) * 3];
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    }

    const std::uint8_t* Pixel(int px, int py) const { return &pixels_[(std::size_t(py) * cWidth + px) * 3]; }

    platform::OffscreenGLContext context_;
    std::unique_ptr<heightdata::TGLBitmapHDS> bitmap_;
    scene::TGLScene scene_;
    scene::TGLSceneViewer viewer_;
    std::vector<std::uint8_t> pixels_;
    TGLTerrainRenderer* renderer = nullptr; // owned by the scene
    scene::TGLCamera* camera = nullptr;     // owned by the scene
};

// ---- Recycled storage ----

// Tiles and patches that left the cache come back for other ground: the
// picture from a pose must not depend on whether its tiles and patches are
// fresh objects or recycled ones. Textured, so that a wrong texture mapping
// shows as well as wrong geometry.
TEST_F(TerrainView, RecycledTilesAndPatchesDrawTheSamePicture)
{
    UseLandscape();
    renderer->Material().Texture().Picture().Assign(
        testing::GreyPicture(256, [](int c, int r) { return static_cast<std::uint8_t>((c * 7 + r * 13) & 255); }));
    renderer->Material().Texture().SetDisabled(false);
    renderer->SetTilesPerTexture(4);
    struct TPose {
        float x, z, altitude, heading, pitch;
    };
    const TPose poses[] = {{0, 0, 150, 0, -10}, {1024, -1024, 1.5f, 30, -5}, {9000, -9000, 600, 225, -25}};
    std::vector<std::vector<std::uint8_t>> first;
    for (const TPose& p : poses) {
        Pose(p.x, p.z, p.altitude, p.heading, p.pitch);
        first.push_back(Render());
    }
    // Far away: every tile of the square leaves the cache with its patch,
    // and the ones made here come from the spares.
    Pose(4.0e6f, -4.0e6f, 300, 0, -20);
    Render();
    ASSERT_GT(bitmap_->SpareTileCount(), 0);
    for (std::size_t i = 0; i < std::size(poses); ++i) {
        const TPose& p = poses[i];
        Pose(p.x, p.z, p.altitude, p.heading, p.pitch);
        EXPECT_TRUE(Render() == first[i]) << "pose " << i;
    }
}

// ---- Scan order, links and the scanned square ----

// Far from the origin the landscape repeats every 16384 world units. The
// pass scans distinct tiles there and links no patch to itself, however far
// out; where a float places the camera exactly (a multiple of 64 world units
// up to 1e9), the picture is the one at the repetition near the origin:
// culling and drawing are made relative to the camera, so neither the
// frustum nor the modelview loses the float's precision out there.
TEST_F(TerrainView, FarOutTheScanStaysWholeAndTheLandscapeRepeats)
{
    UseLandscape();
    std::size_t drawn = 0;
    int duplicates = 0, selfLinks = 0;
    renderer->OnPatchPostRender = [&](scene::TRenderContextInfo&, const std::vector<TGLROAMPatch*>& list) {
        drawn = list.size();
        duplicates = int(list.size() - std::set<TGLROAMPatch*>(list.begin(), list.end()).size());
        selfLinks = 0;
        for (const TGLROAMPatch* p : list)
            selfLinks += p->LeftPatch == p || p->RightPatch == p || p->TopPatch == p || p->BottomPatch == p;
    };
    auto frame = [&](float x, float z) {
        Pose(x, z, 400, 30, -12);
        Render();
        return pixels_;
    };
    auto differing = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        int n = 0;
        for (std::size_t i = 0; i < a.size(); i += 3)
            n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    };

    const float homeX = 3008, homeZ = -5056; // multiples of 64: exact in a float out to 1e9
    const std::vector<std::uint8_t> home = frame(homeX, homeZ);
    const std::size_t homeDrawn = drawn;
    ASSERT_GT(homeDrawn, 50u);
    struct TFar {
        const char* name;
        int kx, kz; // repetitions out along world x and z
    };
    const TFar places[] = {
        {"1e7 north-east", 610, -610}, {"1e7 south-west", -610, 610}, {"1e7 south-east", 610, 610},
        {"1e8 north", 0, -6104},       {"1e8 east", 6104, 0},         {"1e9 north-west", -61035, -61035},
    };
    for (const TFar& at : places) {
        SCOPED_TRACE(at.name);
        const std::vector<std::uint8_t> far = frame(homeX + 16384.0f * at.kx, homeZ + 16384.0f * at.kz);
        EXPECT_NEAR(double(drawn), double(homeDrawn), homeDrawn / 10.0);
        EXPECT_EQ(duplicates, 0);
        EXPECT_EQ(selfLinks, 0);
        EXPECT_LT(differing(far, home), cWidth * cHeight / 100) << "not the same landscape";
    }
    // Farther out a float cannot place the camera finely (nor cull exactly),
    // but the pass stays sound.
    for (double far : {2e10, 3.3e10, 1e12, 3e20, -2e10, -1e12})
        for (const auto& [fx, fz] : {std::pair{1.0, 0.0}, {0.0, -1.0}, {0.6, 0.8}}) {
            SCOPED_TRACE(::testing::Message() << far << " × (" << fx << ", " << fz << ")");
            ASSERT_NO_THROW(frame(float(far * fx), float(far * fz)));
            EXPECT_EQ(duplicates, 0);
            EXPECT_EQ(selfLinks, 0);
        }
    renderer->SetHeightDataSource(nullptr);
}

TEST_F(TerrainView, LibraryMaterialsAreSwitchedPerTileAndTheOwnComesBack)
{
    TFunctionSource source([](int col, int row) { return 0; });
    source.material = [](int x, int y) { return x < 128 ? std::string("red") : std::string(); };
    scene::TGLMaterialLibrary library;
    library.Add("red").Material.FrontProperties.Diffuse = {1, 0, 0, 1};
    renderer->SetMaterialLibrary(&library);
    renderer->SetHeightDataSource(&source);
    renderer->QualityDistance = 3000; // a few tiles under the camera at full resolution

    // Straight down over local (128, 128); screen right is world +X.
    camera->Position().SetPoint(8192, 2500, -8192);
    camera->Up().SetVector(0, 0, -1);
    camera->Direction().SetVector(0, -1, 0);
    int fullResolution = 0;
    renderer->OnPatchPostRender = [&](scene::TRenderContextInfo&, const std::vector<TGLROAMPatch*>& list) {
        for (TGLROAMPatch* p : list)
            fullResolution += p->FullResolution;
    };
    Render();
    ASSERT_GT(fullResolution, 0);

    const std::uint8_t* left = Pixel(100, 240);
    const std::uint8_t* right = Pixel(640, 240);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[0], 26);
    EXPECT_EQ(right[1], 128);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f); // the renderer's own material was applied last
    renderer->SetHeightDataSource(nullptr);
}

TEST_F(TerrainView, ThePassLeavesTheGLStateAsFound)
{
    UseLandscape();
    Pose(1000, -1000, 200, 30, -20);
    const scene::TGLExtensions& extensions = scene::CurrentGLContext().Extensions();
    const bool multitexture = extensions.ARB_multitexture;
    if (multitexture)
        extensions.ClientActiveTexture(GL_TEXTURE1_ARB);
    glEnableClientState(GL_NORMAL_ARRAY);
    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);

    Render();
    EXPECT_GT(renderer->TrianglesDrawn(), 0);

    GLint depthAfter = 0, clientUnit = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    if (multitexture) {
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
        EXPECT_EQ(clientUnit, GL_TEXTURE1_ARB);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        extensions.ClientActiveTexture(GL_TEXTURE0_ARB);
    }
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDisableClientState(GL_NORMAL_ARRAY);
}

// The drawn geometry itself: along every tile border between two drawn
// patches both sides have exactly the same edges (no T-junction), read back
// from the frame's patches while their trees are still valid.
TEST_F(TerrainView, BordersBetweenDrawnPatchesHaveTheSameEdgesOnBothSides)
{
    UseLandscape();
    constexpr int T = 32;
    auto floorTile = [](int v) { return (v >= 0 ? v / T : -((-v + T - 1) / T)) * T; };
    int borderEdges = 0, unmatched = 0, fullResolution = 0;
    renderer->OnPatchPostRender = [&](scene::TRenderContextInfo&, const std::vector<TGLROAMPatch*>& list) {
        std::set<std::pair<int, int>> drawn;
        for (const TGLROAMPatch* p : list)
            drawn.insert({p->Tile->OriginX, p->Tile->OriginY});
        // Edges on tile borders, in landscape samples: ((x0, y0), (x1, y1)), ordered.
        std::map<std::array<int, 4>, int> edges;
        auto addEdge = [&](int ax, int ay, int bx, int by) {
            const bool vertical = ax == bx && ax % T == 0, horizontal = ay == by && ay % T == 0;
            if (!vertical && !horizontal)
                return;
            std::array<int, 4> e = std::make_pair(ax, ay) < std::make_pair(bx, by) ? std::array<int, 4>{ax, ay, bx, by}
                                                                                   : std::array<int, 4>{bx, by, ax, ay};
            ++edges[e];
        };
        scene::TAffineVectorList vertices;
        scene::TIntegerList indices;
        scene::TTexPointList texCoords;
        for (TGLROAMPatch* p : list) {
            const int ox = p->Tile->OriginX, oy = p->Tile->OriginY;
            if (p->FullResolution) {
                ++fullResolution;
                // Every sample along the border is a vertex of the full grid.
                for (int i = 0; i < T; ++i) {
                    addEdge(ox + i, oy, ox + i + 1, oy);
                    addEdge(ox + i, oy + T, ox + i + 1, oy + T);
                    addEdge(ox, oy + i, ox, oy + i + 1);
                    addEdge(ox + T, oy + i, ox + T, oy + i + 1);
                }
                continue;
            }
            vertices.Flush();
            indices.Flush();
            texCoords.Flush();
            p->AppendTriangles(vertices, indices, texCoords);
            for (int i = 0; i < indices.Count(); i += 3)
                for (int k = 0; k < 3; ++k) {
                    const scene::TAffineVector& a = vertices[indices[i + k]];
                    const scene::TAffineVector& b = vertices[indices[i + (k + 1) % 3]];
                    addEdge(ox + int(a.x), oy + int(a.y), ox + int(b.x), oy + int(b.y));
                }
        }
        for (const auto& [e, count] : edges) {
            // The two tiles the edge's border line separates.
            const bool vertical = e[0] == e[2];
            const std::pair<int, int> one = vertical ? std::make_pair(e[0] - T, floorTile(e[1]))
                                                     : std::make_pair(floorTile(e[0]), e[1] - T);
            const std::pair<int, int> other = vertical ? std::make_pair(e[0], floorTile(e[1]))
                                                       : std::make_pair(floorTile(e[0]), e[1]);
            if (!drawn.count(one) || !drawn.count(other))
                continue;
            ++borderEdges;
            unmatched += count != 2;
        }
    };

    struct TPlace {
        float x, z, altitude, heading, pitch, qualityDistance;
        TTerrainHighResStyle style;
    };
    for (const TPlace& at : {TPlace{1024, -1024, 200, 30, -20, 10, hrsFullGeometry},
                             TPlace{-5000, 7000, 300, 135, -30, 10, hrsFullGeometry},
                             TPlace{7000, -15000, 600, 250, -40, 3000, hrsTesselated},
                             TPlace{3000, 3000, 1500, 80, -60, 0, hrsFullGeometry}}) {
        renderer->QualityDistance = at.qualityDistance;
        renderer->SetQualityStyle(at.style);
        borderEdges = unmatched = 0;
        Pose(at.x, at.z, at.altitude, at.heading, at.pitch);
        Render();
        EXPECT_GT(borderEdges, 100) << at.x << ", " << at.z;
        EXPECT_EQ(unmatched, 0) << at.x << ", " << at.z;
    }
    EXPECT_GT(fullResolution, 0);
}

// The tiles the camera flies over are drawn at full resolution wherever it
// stands in them, so the ground near it is the full-resolution surface: a
// tile whose square, widened by one sample, holds the camera. Without a
// quality distance no tile is.
TEST_F(TerrainView, VisibilityQueriesRunOnlyWithAFrameSkip)
{
    UseLandscape();
    Pose(2000, -3000, 150, 60, -10);
    int refined = 0, withQuery = 0, hidden = 0;
    renderer->OnPatchPostRender = [&](scene::TRenderContextInfo&, const std::vector<TGLROAMPatch*>& list) {
        refined = withQuery = hidden = 0;
        for (TGLROAMPatch* p : list) {
            if (p->FullResolution)
                continue;
            ++refined;
            withQuery += p->VisibilityQuery.Handle() != 0;
            hidden += !p->WasVisible;
        }
    };
    Render();
    ASSERT_GT(refined, 0);
    EXPECT_EQ(withQuery, 0);
    EXPECT_EQ(hidden, 0);

    // Behind the hills some patches show no pixels and are skipped on the
    // next frames.
    renderer->SetOcclusionFrameSkip(4);
    for (int frame = 0; frame < 3; ++frame)
        Render();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(renderer->TrianglesDrawn(), 0);
    if (scene::CurrentGLContext().Extensions().HasOcclusionQuery()) {
        EXPECT_EQ(withQuery, refined);
        EXPECT_GT(hidden, 0);
    }
}

// ---- Inspection modes: wireframe and frozen detail ----

// Pixels drawn in the wireframe's line colour (the flat ground and the
// background are far from it).
int LinePixels(const std::vector<std::uint8_t>& rgb)
{
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        n += rgb[i] < 40 && rgb[i + 1] < 40 && rgb[i + 2] < 40;
    return n;
}

// Over the ground, near (full resolution) and far (refined) alike, the
// wireframe adds lines and only lines, every state it sets comes back, and
// switched off again the frame is the same as before, pixel for pixel.
TEST_F(TerrainView, WireframeDrawsLinesOverTheGroundAndLeavesNoTrace)
{
    UseLandscape();
    Pose(1000, -1000, 200, 30, -20);
    renderer->Material().Texture().SetDisabled(true);
    const std::vector<std::uint8_t> plain = Render();
    ASSERT_EQ(LinePixels(plain), 0);
    const int triangles = renderer->TrianglesDrawn();
    GLfloat colourAfterPlain[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colourAfterPlain);

    renderer->Wireframe = true;
    const std::vector<std::uint8_t> lined = Render();
    EXPECT_EQ(renderer->TrianglesDrawn(), triangles);
    // Lines everywhere on the ground, but it still shows between them.
    const int lines = LinePixels(lined);
    EXPECT_GT(lines, cWidth * cHeight / 50);
    EXPECT_LT(lines, cWidth * cHeight / 2);
    int changedToOtherColours = 0;
    for (std::size_t i = 0; i < plain.size(); i += 3) {
        const bool same = std::equal(&plain[i], &plain[i] + 3, &lined[i]);
        const bool line = lined[i] < 40 && lined[i + 1] < 40 && lined[i + 2] < 40;
        changedToOtherColours += !same && !line;
    }
    EXPECT_EQ(changedToOtherColours, 0);

    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_EQ(polygonMode[1], GL_FILL);
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_LINE));
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_TRUE(depthMask);
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_TRUE(std::equal(colour, colour + 4, colourAfterPlain));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    renderer->Wireframe = false;
    EXPECT_EQ(Render(), plain);
}

// ---- Draped layers ----

// A layer that records what it was given and draws the ground's triangles
// again in one flat colour where the ground was drawn (equal depth passes).
class TTintLayer : public TDrapedLayer {
public:
    TTintLayer(std::vector<int>& order, int id, std::array<std::uint8_t, 3> colour)
        : order_(order), id_(id), colour_(colour)
    {
    }

    void Draw(const TDrapedLayerContext& context) override
    {
        order_.push_back(id_);
        Selection = &context.Selection;
        CameraPosition = context.Camera.Position;
        GroundUnderCamera = context.Ground.GroundHeightAt(context.Camera.Position);
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDepthFunc(GL_LEQUAL);
        glColor3ub(colour_[0], colour_[1], colour_[2]);
        context.Triangles.DrawTrianglesAgain(context.Selection);
        glPopAttrib();
    }

    const TTerrainSelection* Selection = nullptr;
    scene::TVector4f CameraPosition{};
    float GroundUnderCamera = 0.0f;

private:
    std::vector<int>& order_;
    int id_;
    std::array<std::uint8_t, 3> colour_;
};

// Registered layers are drawn after the ground, in their order, each given
// the frame's selection, camera and ground query; the ground's triangles
// drawn again cover exactly the ground's pixels, refined on this thread or
// on the worker, near and far. Taken out, the frame is as before.
TEST_F(TerrainView, DrapedLayersDrawOnTheGroundInTheirOrder)
{
    UseLandscape();
    Pose(1000, -1000, 200, 30, -20);
    renderer->Material().Texture().SetDisabled(true);
    const std::vector<std::uint8_t> plain = Render();
    ASSERT_GT(renderer->LastSelection().Refined.size(), 0u);
    ASSERT_GT(renderer->LastSelection().FullResolution.size(), 0u);

    std::vector<int> order;
    TTintLayer first(order, 1, {255, 0, 0}), second(order, 2, {0, 0, 255});
    renderer->AddDrapedLayer(&first);
    renderer->AddDrapedLayer(&second);
    ASSERT_EQ(renderer->DrapedLayers().size(), 3u); // after the wireframe
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "refined on the worker" : "refined on this thread");
        renderer->RefineOnWorker = worker;
        order.clear();
        const std::vector<std::uint8_t> tinted = Render();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        int ground = 0, wrong = 0;
        for (std::size_t i = 0; i < plain.size(); i += 3) {
            const bool wasGround = !(plain[i] == 255 && plain[i + 1] == 0 && plain[i + 2] == 255);
            const bool blue = tinted[i] == 0 && tinted[i + 1] == 0 && tinted[i + 2] == 255;
            ground += wasGround;
            wrong += wasGround != blue;
        }
        EXPECT_GT(ground, cWidth * cHeight / 10);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(second.Selection, &renderer->LastSelection());
        const scene::TVector4f eye = camera->AbsolutePosition();
        EXPECT_EQ(second.CameraPosition.x, eye.x);
        EXPECT_EQ(second.CameraPosition.z, eye.z);
        EXPECT_EQ(second.GroundUnderCamera, renderer->GroundHeightAt(eye));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    renderer->RemoveDrapedLayer(&first);
    renderer->RemoveDrapedLayer(&second);
    renderer->RefineOnWorker = false;
    order.clear();
    EXPECT_EQ(Render(), plain);
    EXPECT_TRUE(order.empty());
}

// Frozen, the pass keeps the mesh of the frame it froze on: the camera flies
// away and turns, and the same tiles stay cached and the same triangles are
// drawn; thawed, the detail follows the camera again.
TEST_F(TerrainView, FrozenDetailKeepsTheMeshWhileTheCameraMoves)
{
    UseLandscape();
    // Visibility tests too: a patch hidden from the new camera is still held.
    renderer->SetOcclusionFrameSkip(2);
    Pose(1000, -1000, 200, 30, -20);
    Render();
    renderer->FreezeDetail = true;
    Render();
    // The passes after the first bring the rest of the square into the cache.
    for (int pass = 0, before = -1; pass < 30 && renderer->CachedTileCount() != before; ++pass) {
        before = renderer->CachedTileCount();
        Render();
    }
    const int triangles = renderer->TrianglesDrawn();
    const int tiles = renderer->CachedTileCount();
    ASSERT_GT(triangles, 0);

    const struct {
        float x, z, altitude, heading, pitch;
    } poses[] = {{1500, -1200, 400, 60, -30}, {-6000, 4000, 3000, 200, -40}, {1000, -1000, 50, 210, 5}};
    for (const auto& p : poses) {
        Pose(p.x, p.z, p.altitude, p.heading, p.pitch);
        Render();
        EXPECT_EQ(renderer->TrianglesDrawn(), triangles) << p.x << ", " << p.z;
        EXPECT_EQ(renderer->CachedTileCount(), tiles);
    }

    // Looking back at the frozen mesh from outside shows ground.
    Pose(-6000, 4000, 3000, 54, -20);
    Render();
    int ground = 0;
    for (int py = 0; py < cHeight; py += 4)
        for (int px = 0; px < cWidth; px += 4)
            ground += !IsBackground(px, py);
    EXPECT_GT(ground, 0);

    renderer->FreezeDetail = false;
    Render();
    EXPECT_NE(renderer->TrianglesDrawn(), triangles);
}

// ---- The refine worker ----

// Refined and emitted on the worker, the ground is drawn with the same
// triangles in the same draws: over a flight of frames across tiles of two
// library materials, textured, the pictures and the triangle counts are
// those of the frame thread's own pass, with the wireframe overlay and with
// frozen detail too. With visibility tests on, the pass stays on the frame
// thread.
TEST_F(TerrainView, TheRefineWorkerDrawsThePicturesOfTheFrameThreadsOwnPass)
{
    TFunctionSource source([](int c, int r) { return (int(testing::LandscapeGrey(c, r)) - 128) * 128; });
    source.material = [](int x, int) { return (x / 64) % 2 ? std::string("rock") : std::string(); };
    scene::TGLMaterialLibrary library;
    library.Add("rock").Material.FrontProperties.Diffuse = {0.6f, 0.3f, 0.1f, 1};
    renderer->SetMaterialLibrary(&library);
    renderer->SetHeightDataSource(&source);
    renderer->Material().Texture().Picture().Assign(
        testing::GreyPicture(256, [](int c, int r) { return static_cast<std::uint8_t>((c * 5 + r * 11) & 255); }));
    renderer->Material().Texture().SetDisabled(false);
    TTerrainPassStatistics stats;
    renderer->Statistics = &stats;

    for (int frame = 0; frame < 16; ++frame) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        Pose(500.0f + frame * 400, -500.0f - frame * 300, 150.0f + frame * 30, frame * 20.0f, -15);
        renderer->Wireframe = frame % 5 == 4;
        renderer->FreezeDetail = frame >= 12 && frame < 14;
        renderer->RefineOnWorker = false;
        const std::vector<std::uint8_t> own = Render();
        const int ownTriangles = renderer->TrianglesDrawn();
        const int workerPasses = stats.WorkerPasses;
        renderer->RefineOnWorker = true;
        EXPECT_TRUE(Render() == own);
        EXPECT_EQ(renderer->TrianglesDrawn(), ownTriangles);
        EXPECT_EQ(stats.WorkerPasses, workerPasses + 1);
    }

    renderer->FreezeDetail = false;
    renderer->SetOcclusionFrameSkip(2);
    const int workerPasses = stats.WorkerPasses;
    Render();
    EXPECT_EQ(stats.WorkerPasses, workerPasses);
    renderer->Statistics = nullptr;
    renderer->SetHeightDataSource(nullptr);
}

// ---- Cracks ----

// Counts, over the pixels where the ground must be seen, those that show
// the background. A pixel must show ground when its ray, from a near-plane
// point that lies above the ground drawn there, sinks below the lowest
// ground of the map before 0.9 of the view distance, inside the scanned
// square: a crack-free surface is continuous, so the ray meets it on the way.
class TCrackCounter {
public:
    // heightAt(c, r): world height of map sample (c, r); the map repeats every 256.
    explicit TCrackCounter(const std::function<float(int, int)>& heightAt)
    {
        heights_.resize(256 * 256);
        lowest_ = 1e30f;
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                heights_[r * 256 + c] = heightAt(c, r);
                lowest_ = std::min(lowest_, heights_[r * 256 + c]);
            }
        // Highest sample around each cell: the full-resolution surface over
        // a cell and its neighbours stays below it.
        localMax_.resize(256 * 256);
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                float m = -1e30f;
                for (int dr = -1; dr <= 2; ++dr)
                    for (int dc = -1; dc <= 2; ++dc)
                        m = std::max(m, heights_[((r + dr) & 255) * 256 + ((c + dc) & 255)]);
                localMax_[r * 256 + c] = m;
            }
    }

    struct TCount {
        int checked = 0;
        int background = 0;
    };

    // Height of the full-resolution surface at world (x, z): each cell is
    // split along its diagonal from (c, r) to (c + 1, r + 1), as the
    // full-resolution strip splits it.
    float SurfaceAt(float x, float z) const
    {
        const float lx = x / 64, ly = -z / 64;
        const float fc = std::floor(lx), fr = std::floor(ly);
        const float u = lx - fc, v = ly - fr;
        const int c = int(fc) & 255, r = int(fr) & 255;
        auto h = [&](int dc, int dr) { return heights_[((r + dr) & 255) * 256 + ((c + dc) & 255)]; };
        if (u >= v)
            return h(0, 0) + (h(1, 0) - h(0, 0)) * u + (h(1, 1) - h(1, 0)) * v;
        return h(0, 0) + (h(0, 1) - h(0, 0)) * v + (h(1, 1) - h(0, 1)) * u;
    }

    // Where the camera's own tile is drawn at full resolution (clearance 0)
    // the near-plane point must lie a world unit above that exact surface
    // (a surface touching the near plane is clipped there, which is no
    // crack). Elsewhere refinement may lift the drawn surface above the
    // samples: the point must lie `clearance` above the highest sample around.
    TCount Count(const scene::TGLCamera& camera, const std::function<bool(int, int)>& isBackground,
                 float clearance) const
    {
        const scene::TMatrix4f toClip =
            scene::MatrixMultiply(camera.ViewMatrix(), camera.ProjectionMatrix(cWidth, cHeight));
        const scene::TMatrix4f fromClip = scene::MatrixInvert(toClip);
        const scene::TVector4f eye = camera.AbsolutePosition();
        auto unproject = [&](float x, float y, float z) {
            const scene::TVector4f v = scene::VectorTransform({x, y, z, 1}, fromClip);
            return scene::TAffineVector{v.x / v.w, v.y / v.w, v.z / v.w};
        };
        TCount count;
        for (int py = 0; py < cHeight; ++py) {
            for (int px = 0; px < cWidth; ++px) {
                const float nx = (px + 0.5f) / cWidth * 2 - 1, ny = (py + 0.5f) / cHeight * 2 - 1;
                const scene::TAffineVector nearPoint = unproject(nx, ny, -1), farPoint = unproject(nx, ny, 1);
                if (nearPoint.y <= farPoint.y)
                    continue;
                const float t = (nearPoint.y - lowest_) / (nearPoint.y - farPoint.y);
                if (t > 0.9f)
                    continue;
                const scene::TAffineVector q = nearPoint + (farPoint - nearPoint) * t;
                if (std::fabs(q.x - eye.x) > 50000 || std::fabs(q.z - eye.z) > 50000)
                    continue;
                const int c = int(std::floor(nearPoint.x / 64)) & 255;
                const int r = int(std::floor(-nearPoint.z / 64)) & 255;
                const float below = clearance > 0 ? localMax_[r * 256 + c] + clearance
                                                  : SurfaceAt(nearPoint.x, nearPoint.z) + 0.3f;
                if (nearPoint.y <= below)
                    continue;
                ++count.checked;
                count.background += isBackground(px, py);
            }
        }
        return count;
    }

private:
    std::vector<float> heights_;
    std::vector<float> localMax_;
    float lowest_ = 0;
};

struct TCrackPose {
    const char* name;
    float x, z;         // world; tile centres lie at 1024 + 2048 k, −(1024 + 2048 k)
    float altitude;     // above the ground under the camera, world units
    float heading, pitch;
    bool ownTileFullResolution; // the camera stands at a tile centre
    float qualityDistance;
    TTerrainHighResStyle style;
};

const TCrackPose cCrackPoses[] = {
    {"start pose, a little higher", 0, 0, 150, 0, 0, false, 10, hrsFullGeometry},
    {"low at a tile centre", 1024, -1024, 1.5f, 0, 0, true, 10, hrsFullGeometry},
    {"low looking +X", 3072, -5120, 1.5f, 90, -5, true, 10, hrsFullGeometry},
    {"low looking back diagonally", 5120, -3072, 1.5f, 225, -10, true, 10, hrsFullGeometry},
    {"low grazing", 11264, -7168, 1.5f, 120, -3, true, 10, hrsFullGeometry},
    {"medium", 9000, -9000, 300, 45, -15, false, 10, hrsFullGeometry},
    {"medium, other side of the origin", -5000, 7000, 300, 135, -30, false, 10, hrsFullGeometry},
    {"high", 2000, -12000, 2000, 300, -20, false, 10, hrsFullGeometry},
    {"steep", 8192, -8192, 1500, 10, -70, false, 10, hrsFullGeometry},
    {"straight down", 4000, -4000, 800, 0, -90, false, 10, hrsFullGeometry},
    {"very high", 0, 0, 8000, 200, -35, false, 10, hrsFullGeometry},
    {"no full-resolution tiles", 6000, -2000, 100, 160, -25, false, 0, hrsFullGeometry},
    {"many full-resolution tiles", -3000, -3000, 200, 250, -12, false, 5000, hrsFullGeometry},
    {"tessellated full-resolution tiles", 1024, -9216, 120, 30, -8, true, 3000, hrsTesselated},
    {"steep over tessellated tiles", 7000, -15000, 1200, 95, -60, false, 3000, hrsTesselated},
};

class TerrainCracks : public TerrainView, public ::testing::WithParamInterface<std::tuple<TCrackPose, bool>> {};

TEST_P(TerrainCracks, NoBackgroundShowsWhereTheGroundMustBe)
{
    const TCrackPose pose = std::get<0>(GetParam());
    UseMap(std::get<1>(GetParam()));
    ASSERT_EQ(bitmap_->GreyRaster()->Width(), 256);
    renderer->QualityDistance = pose.qualityDistance;
    renderer->SetQualityStyle(pose.style);
    const TCrackCounter counter([this](int c, int r) { return MapHeight(c, r); });

    Pose(pose.x, pose.z, pose.altitude, pose.heading, pose.pitch);
    Render();
    const TCrackCounter::TCount n = counter.Count(
        *camera, [this](int px, int py) { return IsBackground(px, py); }, pose.ownTileFullResolution ? 0.0f : 30.0f);
    EXPECT_GT(n.checked, cWidth * cHeight / 20) << "too few pixels can be judged from this pose";
    EXPECT_EQ(n.background, 0) << n.checked << " pixels judged";
    EXPECT_GT(renderer->TrianglesDrawn(), 0);
}

INSTANTIATE_TEST_SUITE_P(Poses, TerrainCracks,
                         ::testing::Combine(::testing::ValuesIn(cCrackPoses), ::testing::Values(true, false)),
                         [](const ::testing::TestParamInfo<std::tuple<TCrackPose, bool>>& info) {
                             std::string name = std::get<1>(info.param) ? "BuiltInMap_" : "RoughMap_";
                             for (const char* p = std::get<0>(info.param).name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(TerrainView, CrackCounterSeesTheCracksOfTilesThatDisagreeOnTheirBorders)
{
    // Every other tile lifted by 24 world units: the surface tears along
    // the tile borders, and the tears show the background.
    TFunctionSource torn([](int c, int r) { return (testing::LandscapeGrey(c, r) - 128) * 128; });
    torn.tileOffset = [](int x, int y) { return ((x / 32 + y / 32) & 1) * 960; };
    renderer->SetHeightDataSource(&torn);
    const TCrackCounter counter([](int c, int r) { return (testing::LandscapeGrey(c, r) - 128) * 3.2f; });
    Pose(9000, -9000, 300, 45, -15);
    Render();
    const TCrackCounter::TCount n =
        counter.Count(*camera, [this](int px, int py) { return IsBackground(px, py); }, 60.0f);
    EXPECT_GT(n.background, 0);
    renderer->SetHeightDataSource(nullptr);
}

} // namespace
} // namespace terrain

