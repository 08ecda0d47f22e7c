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
// request first). When a tile's samples arrive (or the coarse picture), the
// Arrived callback is told the area, on the fetch thread: the source marks
// its tiles there dirty, and the renderer asks for them again.
//
// Samples and orientation are the height source's (THeightFileHDS.h): the
// tile's rows run north, the file's rows south; outside an unwrapped map,
// and where the file has no data, the map's lowest sample.
//
// Faults: a fetch that fails (server down, an HTTP error, a stall past the
// time-out, a cut response) leaves the tile as it is drawn and is tried
// again after a pause that doubles from cFirstRetrySeconds up to
// cLastRetrySeconds while fetches keep failing; the raster reports the
// first failure in one line.
//
// Quitting: the destructor waits at most cQuitSeconds for the fetch in
// progress; a fetch that takes longer is left to finish on its own (the
// thread owns what it reads: the file and this record's shared part) and
// the program goes on quitting.
#pragma once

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
    // Samples of arrived tiles kept, bytes (the oldest go first).
    static constexpr std::int64_t cKeptBytes = std::int64_t(128) << 20;

    // What has been fetched and shown so far.
    struct TStatistics {
        std::int64_t CoarseTiles = 0;   // tiles answered from the coarse picture or flat
        std::int64_t FetchedTiles = 0;  // tiles whose samples arrived
        std::int64_t FailedFetches = 0; // fetches that failed (each retried)
        std::int32_t Pending = 0;       // tiles queued or being fetched
        bool CoarseReady = false;       // the coarse picture has arrived
    };

    // lowest, highest: the map's range of samples (THeightFile::KnownSampleRange).
    TRemoteTiles(std::shared_ptr<const THeightFile> file, bool wrap, int16_t lowest, int16_t highest);
    ~TRemoteTiles();
    TRemoteTiles(const TRemoteTiles&) = delete;
    TRemoteTiles& operator=(const TRemoteTiles&) = delete;

    // Told each area (height-map samples, bounds inclusive) whose samples
    // arrived; set before the first Fill. Called on the fetch thread.
    void SetArrived(std::function<void(const TRect&)> arrived);
    // side x side samples of the tile at (originX, originY) into out (rows
    // `side` apart); true when they are the tile's own.
    bool Fill(int32_t originX, int32_t originY, int32_t side, int16_t* out);
    // Waits until no tile is pending and the coarse picture has arrived, at
    // most `seconds`; true when so.
    bool WaitUntilSettled(double seconds);
    TStatistics Statistics() const;

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
    std::thread thread_; // holds shared_ too; joined, or left to finish at quitting
};

} // namespace heightdata
