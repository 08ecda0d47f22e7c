// The followed track in the program's own form (headless, as the film
// draws it) over a generated UTM map: at every frame of the chase the
// camera stands at least the clearance above the ground, the marker is on
// the moving point, and the heads-up display's elevation is the map's
// ground under the camera (the value it shows and the text it draws).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/FollowTrack.h"
#include "app/FormSettings.h"
#include "app/OwnTerrain.h"
#include "tools/bench/HeadlessForm.h"
#include "tools/film/tests/HikeFixture.h"

namespace {

namespace fs = std::filesystem;

TEST(FollowFormTest, TheChaseStaysAboveTheGroundAndTheDisplayShowsTheGroundsElevation)
{
    const fs::path folder = fs::temp_directory_path() / ("tf-follow-form-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string dem = (folder / "dem.tif").string(), gpx = (folder / "hike.gpx").string();
    hike::WriteDem(dem);
    hike::WriteGpx(gpx, true);

    app::TFormSettings settings;
    settings.Windowed = true;
    settings.WindowWidth = 320;
    settings.WindowHeight = 240;
    settings.Fill = true;
    settings.Cockpit = false;
    settings.Hud = true;
    app::TTerrainFileOptions terrain;
    terrain.HeightMap = dem;
    settings.OwnMap = app::LoadOwnTerrain(terrain);
    const heightdata::TMapPlacement placement = settings.OwnMap->Placement;
    app::TFollowOptions follow;
    follow.File = gpx;
    follow.Speedup = 60;
    // Low and close behind: over the ridge the plain chase would be in the slope.
    follow.ChaseDistance = 120;
    follow.ChaseHeight = 3;
    settings.Follow = app::LoadFollowTrack(follow, placement);
    tools::THeadlessForm headless(std::move(settings));
    app::TForm1& form = headless.Form();
    ASSERT_NE(form.FollowPath(), nullptr);
    const navigation::TFollowPath& path = *form.FollowPath();
    EXPECT_NEAR(path.Duration(), hike::cSeconds / 60, 1e-6);

    int lifted = 0;
    for (double t = 0; t <= path.Duration(); t += 0.5) {
        SCOPED_TRACE(t);
        form.ShowPathPose(path, t);
        const scene::TVector4f at = form.CameraPose().Position;
        const float ground = form.GroundHeightAt(at);
        ASSERT_GE(at.y, ground + form.GroundClearance() - 1e-3f);
        const navigation::TFollowSubject s = path.SubjectAt(t);
        if (at.y > s.Y + 3 * placement.WorldUnitsPerMetre() + 0.5)
            ++lifted;
        EXPECT_TRUE(form.FollowMarker().Shown);
        EXPECT_EQ(form.FollowMarker().X, s.X);

        // The map's own elevation at the camera's place: the UTM point
        // under it, from the sample it lies over.
        const heightdata::TSamplePoint sample = placement.WorldToSample({at.x, at.z});
        const double easting = hike::cWest + (sample.Column + 0.5) * hike::cCell;
        const double northing = hike::cNorth - (sample.Row + 0.5) * hike::cCell;
        const double elevation = hike::Elevation(easting, northing);
        const hud::THudReadout& r = form.HudReadout();
        ASSERT_NEAR(r.ElevationMetres, elevation, 1.0);
        char lines[hud::cHudLines][hud::cHudLineChars];
        ASSERT_GE(hud::FormatHudLines(r, lines), 1u);
        char expected[hud::cHudLineChars];
        std::snprintf(expected, sizeof expected, "ELEV %.0f M", r.ElevationMetres);
        EXPECT_STREQ(lines[0], expected);
        EXPECT_NEAR(r.HeightMetres, (at.y - ground) / placement.VerticalScale(), 0.01);
        EXPECT_TRUE(r.HasClock);
    }
    // The ridge made the lift work somewhere along the way.
    EXPECT_GT(lifted, 0);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace
