// Files of tracks and places: GPX tracks (segments kept apart), routes and
// waypoints with their elevations and times, KML and KMZ placemarks,
// GeoJSON in a projected system turned into latitude and longitude, times
// that go backwards or are missing set aside with a note, and files that
// cannot be used refused with one line naming them.
#include "heightdata/TrackFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cpl_vsi.h>

#include "platform/Exception.h"

namespace {

using heightdata::ReadTrackFile;
using heightdata::TTrackFile;

class TrackFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tf-tracks-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

std::string Gpx(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
           body + "</gpx>\n";
}

const char* const cKml = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>Hut</name><Point><coordinates>7.5,46.25,2100</coordinates></Point></Placemark>
<Placemark><name>Ridge</name><LineString><coordinates>7.5,46.25,2100 7.51,46.26,2200 7.52,46.27,2300</coordinates></LineString></Placemark>
</Document></kml>
)";

TEST_F(TrackFileTest, GpxKeepsSegmentsRoutesWaypointsElevationsAndTimes)
{
    const std::string path = Write("hike.gpx", Gpx(R"(
<wpt lat="46.5" lon="7.25"><ele>1500.5</ele><name>Spring</name></wpt>
<rte><name>Road</name>
 <rtept lat="46.0" lon="7.0"/><rtept lat="46.1" lon="7.1"/><rtept lat="46.2" lon="7.2"/>
</rte>
<trk><name>Morning</name>
 <trkseg>
  <trkpt lat="46.01" lon="7.01"><ele>1000</ele><time>2021-06-01T08:00:00Z</time></trkpt>
  <trkpt lat="46.02" lon="7.02"><ele>1010</ele><time>2021-06-01T08:00:10Z</time></trkpt>
 </trkseg>
 <trkseg>
  <trkpt lat="46.03" lon="7.03"><ele>1020</ele><time>2021-06-01T10:00:20+02:00</time></trkpt>
  <trkpt lat="46.04" lon="7.04"><ele>1030</ele><time>2021-06-01T08:00:30Z</time></trkpt>
  <trkpt lat="46.05" lon="7.05"><ele>1040</ele><time>2021-06-01T08:00:40.5Z</time></trkpt>
 </trkseg>
</trk>
)"));
    const TTrackFile file = ReadTrackFile(path);
    EXPECT_EQ(file.Path, path);
    EXPECT_TRUE(file.Notes.empty());
    ASSERT_EQ(file.Points.size(), 1u);
    EXPECT_EQ(file.Points[0].Name, "Spring");
    EXPECT_DOUBLE_EQ(file.Points[0].Latitude, 46.5);
    EXPECT_DOUBLE_EQ(file.Points[0].Longitude, 7.25);
    EXPECT_DOUBLE_EQ(file.Points[0].Elevation.value_or(0), 1500.5);

    // Two segments of the track, then the route.
    ASSERT_EQ(file.Lines.size(), 3u);
    EXPECT_EQ(file.Lines[0].Name, "Morning");
    EXPECT_EQ(file.Lines[1].Name, "Morning");
    EXPECT_EQ(file.Lines[2].Name, "Road");
    ASSERT_EQ(file.Lines[0].Points.size(), 2u);
    ASSERT_EQ(file.Lines[1].Points.size(), 3u);
    ASSERT_EQ(file.Lines[2].Points.size(), 3u);
    const auto& p = file.Lines[1].Points;
    EXPECT_DOUBLE_EQ(p[0].Latitude, 46.03);
    EXPECT_DOUBLE_EQ(p[0].Longitude, 7.03);
    EXPECT_DOUBLE_EQ(p[2].Elevation.value_or(0), 1040);
    // 2021-06-01T08:00:00Z is 1622534400 s; a time zone is taken off.
    EXPECT_DOUBLE_EQ(file.Lines[0].Points[0].Time.value_or(0), 1622534400.0);
    EXPECT_DOUBLE_EQ(p[0].Time.value_or(0), 1622534400.0 + 20);
    EXPECT_NEAR(p[2].Time.value_or(0), 1622534400.0 + 40.5, 1e-3);
    EXPECT_FALSE(file.Lines[2].Points[0].Time);
    EXPECT_FALSE(file.Lines[2].Points[0].Elevation);
}

// A line whose times go backwards or are missing at some points keeps no
// time at all, and a note names the file and the line; a line without any
// time is not remarked on.
TEST_F(TrackFileTest, BrokenTimesAreDroppedWithANote)
{
    struct TCase {
        const char* Times[3];
        const char* Note; // part of the note; nullptr for none
        bool TimesKept;
    };
    const TCase cases[] = {
        {{"2021-06-01T08:00:00Z", "2021-06-01T08:00:10Z", "2021-06-01T08:00:10Z"}, nullptr, true},
        {{"2021-06-01T08:00:00Z", "2021-06-01T08:00:10Z", "2021-06-01T07:59:00Z"}, "goes backwards at point 3", false},
        {{"2021-06-01T08:00:00Z", nullptr, "2021-06-01T08:00:20Z"}, "1 of its 3 points have no time", false},
        {{nullptr, nullptr, nullptr}, nullptr, false},
    };
    for (const TCase& c : cases) {
        std::string points;
        for (int i = 0; i < 3; ++i)
            points += "<trkpt lat=\"46.0" + std::to_string(i) + "\" lon=\"7\">" +
                      (c.Times[i] ? std::string("<time>") + c.Times[i] + "</time>" : std::string()) + "</trkpt>\n";
        const std::string path = Write("times.gpx", Gpx("<trk><name>T</name><trkseg>" + points + "</trkseg></trk>"));
        const TTrackFile file = ReadTrackFile(path);
        ASSERT_EQ(file.Lines.size(), 1u);
        for (const auto& p : file.Lines[0].Points)
            EXPECT_EQ(bool(p.Time), c.TimesKept) << points;
        if (c.Note) {
            ASSERT_EQ(file.Notes.size(), 1u) << points;
            EXPECT_NE(file.Notes[0].find(path + ": \"T\": "), std::string::npos) << file.Notes[0];
            EXPECT_NE(file.Notes[0].find(c.Note), std::string::npos) << file.Notes[0];
        } else {
            EXPECT_TRUE(file.Notes.empty()) << points;
        }
    }
}

TEST_F(TrackFileTest, KmlAndKmzPlacemarks)
{
    const std::string kml = Write("walk.kml", cKml);
    // A KMZ is a zip holding the KML.
    const std::string kmz = Path("walk.kmz");
    {
        VSILFILE* f = VSIFOpenL(("/vsizip/" + kmz + "/doc.kml").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        VSIFWriteL(cKml, 1, std::char_traits<char>::length(cKml), f);
        VSIFCloseL(f);
    }
    for (const std::string& path : {kml, kmz}) {
        const TTrackFile file = ReadTrackFile(path);
        ASSERT_EQ(file.Points.size(), 1u) << path;
        EXPECT_EQ(file.Points[0].Name, "Hut");
        EXPECT_DOUBLE_EQ(file.Points[0].Latitude, 46.25);
        EXPECT_DOUBLE_EQ(file.Points[0].Longitude, 7.5);
        EXPECT_DOUBLE_EQ(file.Points[0].Elevation.value_or(0), 2100);
        ASSERT_EQ(file.Lines.size(), 1u) << path;
        EXPECT_EQ(file.Lines[0].Name, "Ridge");
        ASSERT_EQ(file.Lines[0].Points.size(), 3u);
        EXPECT_DOUBLE_EQ(file.Lines[0].Points[2].Latitude, 46.27);
        EXPECT_DOUBLE_EQ(file.Lines[0].Points[2].Longitude, 7.52);
        EXPECT_DOUBLE_EQ(file.Lines[0].Points[2].Elevation.value_or(0), 2300);
    }
}

// GeoJSON in UTM zone 32 north: eastings and northings come back as
// latitude and longitude (not in the system's axis order), a polygon's
// ring is a line, a multi-point gives a point each.
TEST_F(TrackFileTest, GeoJsonInAProjectedSystemIsTransformed)
{
    // 500000 E on the zone's central meridian (9 E); 5000000 N is about
    // 45.1535 N there (5000000 / 0.9996 m of meridian arc).
    const std::string path = Write("utm.geojson", R"({"type":"FeatureCollection",
"crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},
"features":[
 {"type":"Feature","properties":{"name":"Path"},"geometry":{"type":"LineString","coordinates":[[500000,5000000],[501000,5001000]]}},
 {"type":"Feature","properties":{"Name":"Field"},"geometry":{"type":"Polygon","coordinates":[[[500000,5000000],[500100,5000000],[500100,5000100],[500000,5000000]]]}},
 {"type":"Feature","properties":{"name":"Posts"},"geometry":{"type":"MultiPoint","coordinates":[[500000,5000000,812.5],[500000,5010000,900]]}}
]})");
    const TTrackFile file = ReadTrackFile(path);
    ASSERT_EQ(file.Lines.size(), 2u);
    EXPECT_EQ(file.Lines[0].Name, "Path");
    EXPECT_EQ(file.Lines[1].Name, "Field");
    EXPECT_EQ(file.Lines[1].Points.size(), 4u);
    const auto& a = file.Lines[0].Points[0];
    EXPECT_NEAR(a.Longitude, 9.0, 1e-9);
    EXPECT_NEAR(a.Latitude, 45.1535, 1e-3);
    const auto& b = file.Lines[0].Points[1];
    EXPECT_GT(b.Longitude, 9.0); // east of the meridian
    EXPECT_GT(b.Latitude, a.Latitude);
    ASSERT_EQ(file.Points.size(), 2u);
    EXPECT_EQ(file.Points[0].Name, "Posts");
    EXPECT_DOUBLE_EQ(file.Points[0].Elevation.value_or(0), 812.5);
    EXPECT_DOUBLE_EQ(file.Points[1].Elevation.value_or(0), 900);
    // 10 km north is about 0.09 degrees of latitude.
    EXPECT_NEAR(file.Points[1].Latitude - file.Points[0].Latitude, 0.09, 2e-3);
}

// Files that cannot be used: one line naming the file and what is wrong.
TEST_F(TrackFileTest, UnusableFilesAreRefusedWithOneLine)
{
    const std::string fifo = Path("pipe.gpx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(Path("folder.gpx"));
    struct TCase {
        std::string Path;
        const char* What;
    };
    const TCase cases[] = {
        {Path("missing.gpx"), "no such file"},
        {fifo, "not a regular file"},
        {Path("folder.gpx"), "not a regular file"},
        {Write("empty.gpx", ""), "cannot be read as a file of tracks or places"},
        {Write("junk.gpx", "\x01\x02 this is no track\n"), "cannot be read as a file of tracks or places"},
        {Write("nothing.gpx", Gpx("<metadata><name>x</name></metadata>")), "holds no line or point"},
        {Write("one.gpx", Gpx("<trk><trkseg><trkpt lat=\"46\" lon=\"7\"/></trkseg></trk>")), "holds no line or point"},
        {Write("nothing.geojson", R"({"type":"FeatureCollection","features":[]})"), "holds no line or point"},
        {Write("engineering.geojson",
               R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"LOCAL_CS[\"site\",UNIT[\"metre\",1]]"}},
"features":[{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}}]})"),
         "cannot be transformed to latitude and longitude"},
        {Write("bad\nname.gpx", ""), "cannot be read"},
    };
    for (const TCase& c : cases) {
        try {
            ReadTrackFile(c.Path);
            ADD_FAILURE() << c.Path << " was accepted";
        } catch (const platform::Exception& e) {
            const std::string message = e.what();
            std::string shown = c.Path;
            if (const auto nl = shown.find('\n'); nl != std::string::npos)
                shown.replace(nl, 1, "\\n");
            EXPECT_EQ(message.rfind(shown + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.What), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// The limit on points: a file just at it is read, one point past it is
// refused without reading on.
TEST_F(TrackFileTest, PointLimit)
{
    std::string points;
    for (int i = 0; i < 10; ++i)
        points += "<trkpt lat=\"46." + std::to_string(i) + "\" lon=\"7\"/>";
    const std::string path = Write("long.gpx", Gpx("<wpt lat=\"46\" lon=\"7\"/><trk><trkseg>" + points + "</trkseg></trk>"));
    EXPECT_EQ(ReadTrackFile(path, 11).Lines.at(0).Points.size(), 10u);
    try {
        ReadTrackFile(path, 10);
        ADD_FAILURE() << "11 points read with a limit of 10";
    } catch (const platform::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("more than 10 points"), std::string::npos) << e.what();
    }
}

} // namespace
