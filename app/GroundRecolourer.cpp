// The re-colouring thread of an own map's generated texture and the sun of
// a time of day (GroundRecolourer.h).
#include "app/GroundRecolourer.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace app {

TSunClock TSunClock::ForMoment(const heightdata::TSunMoment& moment, double latitude, double longitude)
{
    // Julian days begin at noon: the local day's midnight is the local
    // Julian day's half day below it, back in UT.
    const double offsetDays = moment.OffsetMinutes / 1440.0;
    TSunClock clock;
    clock.MidnightJulianDay = std::floor(moment.JulianDay + offsetDays + 0.5) - 0.5 - offsetDays;
    clock.OffsetMinutes = moment.OffsetMinutes;
    clock.Latitude = latitude;
    clock.Longitude = longitude;
    clock.StartHours = clock.HoursOf(moment);
    return clock;
}

double TSunClock::HoursOf(const heightdata::TSunMoment& moment) const
{
    return (moment.JulianDay - MidnightJulianDay) * 24.0;
}

heightdata::THillshadeLight TSunClock::SunAt(double hours) const
{
    const heightdata::TSunPosition sun = heightdata::SunPositionAt(MidnightJulianDay + hours / 24.0, Latitude, Longitude);
    heightdata::THillshadeLight light;
    light.Azimuth = sun.Azimuth;
    light.Altitude = sun.Elevation;
    return light;
}

TGroundRecolourer::TGroundRecolourer(std::shared_ptr<const TColouringGrid> grid, TGroundColouring colouring)
    : grid_(std::move(grid)), sun_(colouring.Sun), shade_(colouring.Shade), colouring_(std::move(colouring))
{
}

TGroundRecolourer::~TGroundRecolourer()
{
    thread_.request_stop();
    changed_.notify_all();
}

void TGroundRecolourer::Request(const heightdata::THillshadeLight& sun, float shade)
{
    if (sun.Azimuth == sun_.Azimuth && sun.Altitude == sun_.Altitude && shade == shade_)
        return;
    sun_.Azimuth = sun.Azimuth;
    sun_.Altitude = sun.Altitude;
    shade_ = shade;
    {
        const std::lock_guard lock(mutex_);
        colouring_.Sun.Azimuth = sun.Azimuth;
        colouring_.Sun.Altitude = sun.Altitude;
        colouring_.Shade = shade;
        ++asked_;
        // The thread starts with the first request: a flight that never
        // changes the sun has none.
        if (!thread_.joinable())
            thread_ = std::jthread([this](std::stop_token stop) { Work(stop); });
    }
    changed_.notify_all();
}

bool TGroundRecolourer::TakeColoured(formats::TBitmap& texture)
{
    // A frame finds nothing most of the time: it does not even take the
    // lock, which the thread holds only to hand over.
    if (!ready_.load(std::memory_order_acquire))
        return false;
    const std::lock_guard lock(mutex_);
    ready_.store(false, std::memory_order_relaxed);
    texture = std::move(*done_);
    done_.reset();
    return true;
}

bool TGroundRecolourer::TakeImageryShade(TImageryShadeGrid& shade)
{
    if (!shadeReady_.load(std::memory_order_acquire))
        return false;
    const std::lock_guard lock(mutex_);
    shadeReady_.store(false, std::memory_order_relaxed);
    shade = std::move(*doneShade_);
    doneShade_.reset();
    return true;
}

int TGroundRecolourer::Finished() const
{
    const std::lock_guard lock(mutex_);
    return finished_;
}

void TGroundRecolourer::Hold(bool held)
{
    {
        const std::lock_guard lock(mutex_);
        held_ = held;
    }
    changed_.notify_all();
}

void TGroundRecolourer::WaitFinished(int count) const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ >= count; });
}

void TGroundRecolourer::Work(std::stop_token stop)
{
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this] { return asked_ > started_ && !held_; });
        if (stop.stop_requested())
            return;
        // The latest settings only: requests made since the last colouring
        // began are one colouring.
        started_ = asked_;
        const TGroundColouring colouring = colouring_;
        lock.unlock();
        std::optional<formats::TBitmap> texture;
        std::optional<TImageryShadeGrid> shade;
        try {
            texture = ColourGrid(*grid_, &colouring);
            if (shadeImagery_) {
                TGroundColouring c = colouring;
                c.SpacingY = shadeSpacingY_;
                shade = ShadeFactors(*grid_, std::move(c));
            }
        } catch (const std::exception& e) {
            // The ground keeps the colouring it has.
            std::fprintf(stderr, "terrain-fly: the ground could not be coloured for the new sun: %s\n", e.what());
        }
        lock.lock();
        if (texture) {
            done_ = std::move(texture);
            ready_.store(true, std::memory_order_release);
        }
        if (shade) {
            doneShade_ = std::move(shade);
            shadeReady_.store(true, std::memory_order_release);
        }
        ++finished_;
        lock.unlock();
        changed_.notify_all();
    }
}

} // namespace app
