// TRemoteTiles: the tiles of a height map read from a server, fetched on a
// thread of their own so that no tile request ever waits for the network.
//
// A request for a tile (Fill) answers at once from memory:
//   - the tile's own samples when they have arrived;
//   - else the map's coarse picture (its whole extent read once, first
//     thing, at about cCoarseSide samples a side from the raster's
//     overviews), nearest sample;
//   - else, until that picture arrives, flat at the middle of the map's
//     range;
// and in the last two cases the tile is queued for fetching (the newest
// request first). A request dropped from a full queue (the view has moved
// on) has its tile's area told at the next Publish like an arrival's, so a
// tile still in view is asked for, and queued, again.
//
// No cracks: neighbouring tiles share their edge samples, so a sample must
// have one value whichever tile holds it. A tile answered from the stand-in
// therefore takes the samples it shares with its arrived neighbours (same
// side, origins side - 1 apart) from them: every sample is the file's own
// once any kept tile holding it has arrived, else the stand-in's.
//
// Arrivals wait until Publish: samples fetched (and the coarse picture) are
// set aside by the fetch thread and become what Fill answers only when the
// source publishes them, once a frame between two frames (its trim), and
// the Arrived callback is then told each area whose samples changed (the
// arrived tiles, and the tiles evicted from memory): the source marks its
// tiles there dirty, the trim that follows destroys them, and the next
// frame asks for them again. So the tiles of one frame are all answered
// from the same arrivals, and a tile that refines next to one that does
// not shows no crack in any frame. A frame drawn after a wait until no
// fetch is pending shows only arrived samples when it asked for no
// stand-in, nothing arrived awaits Publish, and no Publish told a change
// while it was drawn (Statistics: CoarseTiles, Unpublished, Publications):
// a stand-in answered before, and still held by the frame, is either
// pending, awaiting Publish, or was told at a Publish (its tile destroyed
// there, and asked for again).
//
// Samples and orientation are the height source's (THeightFileHDS.h): the
// tile's rows run north, the file's rows south; outside an unwrapped map,
// and where the file has no data, the map's lowest sample.
//
// Faults: a fetch that fails (server down, an HTTP error, a stall past the
// time-out, a cut response) leaves the tile as it is drawn and is tried
// again after a pause that doubles from cFirstRetrySeconds up to
// cLastRetrySeconds while fetches keep failing; the raster reports the
// first failure in one line. Offline (TDiskCache::Offline), a failed read
// is a tile the disk cache lacks: it stays drawn from the stand-in and is
// not asked for again (nor the coarse picture: flat then).
//
// Quitting: the destructor waits at most cQuitSeconds for the fetch in
// progress; a fetch that takes longer is left to finish on its own (the
// thread owns what it reads: the file and this record's shared part) and
// the program goes on quitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "heightdata/HeightDataSource.h"
#include "heightdata/HeightFile.h"

namespace heightdata {

class TRemoteTiles {
public:
    static constexpr int cCoarseSide = 512;
    static constexpr double cFirstRetrySeconds = 0.25, cLastRetrySeconds = 8;
    static constexpr double cQuitSeconds = 0.2;
    // Requests queued at most; the oldest are dropped beyond (the view has
    // moved on: told at the next Publish, they are asked for again if seen).
    static constexpr std::size_t cMaxQueued = 4096;
    // Samples of arrived tiles kept, bytes (the oldest go first).
    static constexpr std::int64_t cKeptBytes = std::int64_t(128) << 20;

    // What has been fetched and shown so far.
    struct TStatistics {
        std::int64_t CoarseTiles = 0;   // tiles answered from the coarse picture or flat
        std::int64_t FetchedTiles = 0;  // tiles whose samples arrived
        std::int64_t FailedFetches = 0; // fetches that failed (each retried)
        std::int64_t MissingTiles = 0;  // offline: tiles (and the coarse picture) not in the disk cache
        std::int32_t Pending = 0;       // tiles queued or being fetched
        std::int32_t Unpublished = 0;   // tiles (and the coarse picture) arrived, awaiting Publish
        std::int64_t Publications = 0;  // Publish calls that told a change (arrivals, dropped requests)
        bool CoarseReady = false;       // the coarse picture has arrived (published or not)
    };

    // lowest, highest: the map's range of samples (THeightFile::KnownSampleRange).
    TRemoteTiles(std::shared_ptr<const THeightFile> file, bool wrap, int16_t lowest, int16_t highest);
    ~TRemoteTiles();
    TRemoteTiles(const TRemoteTiles&) = delete;
    TRemoteTiles& operator=(const TRemoteTiles&) = delete;

    // Told each area (height-map samples, bounds inclusive) whose samples
    // changed; set before the first Fill. Called by Publish, on its thread.
    void SetArrived(std::function<void(const TRect&)> arrived);
    // Makes the arrivals set aside so far what Fill answers and tells their
    // areas (and those of tiles evicted to make room, and of requests
    // dropped from a full queue). No heap work when nothing changed.
    void Publish();
    // side x side samples of the tile at (originX, originY) into out (rows
    // `side` apart); true when they are the tile's own.
    bool Fill(int32_t originX, int32_t originY, int32_t side, int16_t* out);
    // Waits until no tile is pending and the coarse picture has arrived, at
    // most `seconds`; true when so (what arrived may still await Publish).
    bool WaitUntilSettled(double seconds);
    TStatistics Statistics() const;

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
    std::thread thread_; // holds shared_ too; joined, or left to finish at quitting
};

} // namespace heightdata
