// TGroundRecolourer: the generated texture of an own map coloured again for
// another sun or shading strength while the flight goes on (the live
// panel's sun controls). It keeps the grid of heights the texture was made
// from (TColouringGrid, HeightColouring.h), so a new colouring reads no
// file, and colours it on a thread of its own (started by the first
// request): Request hands it the latest
// sun and strength and returns at once; requests made while one is being
// coloured coalesce, only the latest is coloured next. The frame thread asks
// TakeColoured once a frame, which never waits: a texture is handed over
// only when one is done (while a slider is dragged, the one begun last).
//
// A sun from a time of day (--sun-time): TSunClock keeps the moment's date,
// its local clock's offset and the place the sun is seen from (the map's
// centre), so the panel can move the time of day and show the sun's
// azimuth and elevation it gives.
//
// Angles in degrees (azimuth clockwise from north, elevation above the
// horizon); the strength 0 (no shading) .. 1; times of day in hours of the
// local clock, 0 .. 24.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/HeightColouring.h"
#include "formats/Bitmap.h"
#include "heightdata/SunPosition.h"

namespace app {

// The sun of a day at a place, by the local time of day.
struct TSunClock {
    double MidnightJulianDay = 0; // local midnight that begins the day, as a Julian day of UT
    int OffsetMinutes = 0;        // the local clock's offset from UT, minutes
    double Latitude = 0, Longitude = 0; // degrees, north and east positive
    double StartHours = 0;        // the moment it was made for, hours of local time into the day

    // The clock of `moment` seen from `latitude`, `longitude`.
    static TSunClock ForMoment(const heightdata::TSunMoment& moment, double latitude, double longitude);
    // The local time of day of `moment`'s day, hours.
    double HoursOf(const heightdata::TSunMoment& moment) const;
    // The sun at `hours` of local time of this day, as relief shading's light.
    heightdata::THillshadeLight SunAt(double hours) const;
};

class TGroundRecolourer {
public:
    // `grid` and `colouring` are what the texture shown was made with.
    TGroundRecolourer(std::shared_ptr<const TColouringGrid> grid, TGroundColouring colouring);
    ~TGroundRecolourer();
    TGroundRecolourer(const TGroundRecolourer&) = delete;
    TGroundRecolourer& operator=(const TGroundRecolourer&) = delete;

    // The settings last asked for (or those of the start). Frame thread.
    const heightdata::THillshadeLight& Sun() const { return sun_; }
    float Shade() const { return shade_; }

    // Asks for the texture with this sun and strength; nothing when they
    // are the ones last asked for. Never waits for a colouring.
    void Request(const heightdata::THillshadeLight& sun, float shade);

    // The texture last coloured, once it is done and not yet taken: true
    // and `texture` taken, else false at once. After the last request's
    // colouring it is the texture of the settings last asked for.
    bool TakeColoured(formats::TBitmap& texture);

    // With --shade-imagery: each colouring also makes the imagery's
    // shading factors for the same sun and strength (ShadeFactors), taken
    // by TakeImageryShade; `spacingY`: world units between rows, as the
    // start's shading had them. Call before the first Request.
    void AlsoShadeImagery(float spacingY)
    {
        shadeImagery_ = true;
        shadeSpacingY_ = spacingY;
    }
    // The imagery's shading of the last colouring, once done and not yet
    // taken: true and `shade` taken, else false at once.
    bool TakeImageryShade(TImageryShadeGrid& shade);

    // Colourings finished so far (any thread; for tests).
    int Finished() const;
    // For tests: while held, the thread colours nothing (what it is at
    // finishes); Hold(false) lets it go on. WaitFinished waits until
    // `count` colourings are finished.
    void Hold(bool held);
    void WaitFinished(int count) const;

private:
    void Work(std::stop_token stop);

    const std::shared_ptr<const TColouringGrid> grid_;
    heightdata::THillshadeLight sun_; // frame thread: last asked for
    float shade_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    TGroundColouring colouring_;           // guarded: the ramp, and the latest sun and strength asked for
    std::uint64_t asked_ = 0;              // guarded: requests so far
    std::uint64_t started_ = 0;            // guarded: requests the thread has begun colouring
    std::optional<formats::TBitmap> done_; // guarded: the latest texture not yet taken
    std::atomic<bool> ready_{false};       // done_ holds a texture
    bool shadeImagery_ = false;            // set before the thread starts
    float shadeSpacingY_ = 0;              // likewise
    std::optional<TImageryShadeGrid> doneShade_; // guarded: the latest imagery shading not yet taken
    std::atomic<bool> shadeReady_{false};  // doneShade_ holds one
    int finished_ = 0;                     // guarded
    bool held_ = false;                    // guarded
    std::jthread thread_;                  // last: stopped and joined first
};

} // namespace app
