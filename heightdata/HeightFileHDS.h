// THeightFileHDS: the height source for a height map of the user's (a
// heightdata::THeightFile: PNG, BMP, JPEG, .hgt or raw). Beside the picture
// source, but it keeps every sample's full 16 bits: tiles are filled with
// signed 16-bit samples (hstSmallInt) straight from the file's rows, so a
// sample s stands at s on the common height scale and at local z = s / 128
// in the terrain renderer.
//
// Orientation: the file's rows run north to south (row 0 is its northern
// edge), the tiles' rows run the other way: local row y holds file row
// H - 1 - y (local x is the file's column). So local y grows northwards as
// x grows eastwards, and the map, placed with local y along world -Z, is
// seen the right way round from above (north ahead at heading 0, east on
// the right), not mirrored, with the renderer's winding unchanged.
//
// Outside the map: with Wrap the map repeats for ever in both directions
// (any width and height, not only powers of two); without it every sample
// outside is the map's lowest height, so the ground there is flat at that
// height.
//
// No data (.hgt samples of -32768): such a sample takes the lowest valid
// height of the 64 x 64-sample block of the map that holds it (blocks
// aligned to the file's first row and column), or the map's lowest height when the whole
// block is without data. The rule depends only on the sample's place, so
// neighbouring tiles agree on the samples they share.
//
// Texture: tiles carry explicit texture coordinates that stretch one
// texture over the whole map, also a map that is not square (TextureSpan.h).
//
// Threads: PrepareTile reads the file (safe from any thread: a GDAL raster
// serves one read at a time under its own lock) and its own constant fields
// only, so the worker prepares tiles with the pool's lock released
// (SetPreparesUnlocked): the rendering thread's requests for ready tiles and
// its ground queries never wait for a read in progress. Filling a 33 x 33
// tile from a file read in place costs about as much as from the built-in
// picture (a copy of 33 short row pieces), so the default keeps preparation
// on the requesting thread like the other sources; the program gives maps
// read through GDAL (a windowed read that may decode compressed blocks) to
// the worker (WorkerBudget) and queues their tiles ahead of the scan.
//
// A map on a server (TGdalRaster::Remote) is never read by PrepareTile: its
// tiles are answered from memory by TRemoteTiles (RemoteTiles.h: the
// tile's own samples once fetched, the map's coarse picture or flat ground
// until then), which fetches on its own thread; what arrived is published
// at the pool's trim (between frames), which marks the tiles it touches
// dirty, neighbours included (they share edge samples: no cracks), so that
// they are asked for again and refine.
// Its samples without data take the map's lowest height.
#pragma once

#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "heightdata/HeightDataSource.h"
#include "heightdata/HeightFile.h"
#include "heightdata/RemoteTiles.h"

namespace heightdata {

class THeightFileHDS : public THeightDataSource {
public:
    // Side of the blocks that no-data samples take their height from, samples.
    static constexpr int32_t cNoDataBlock = 64;

    // Takes the file. Its lowest and highest heights are found by a pass over
    // the whole map, on a thread of its own, started the first time they
    // are asked for: the ground outside an unwrapped map and blocks wholly
    // without data need them; a large map seen from its middle never waits
    // for them, and the pass never competes with its first picture.
    THeightFileHDS(std::unique_ptr<heightdata::THeightFile> file, bool wrap);
    ~THeightFileHDS() override;

    const heightdata::THeightFile& File() const { return *file_; }
    // The file, for work on it that may outlive the source (a texture
    // coloured on a thread of its own).
    std::shared_ptr<const heightdata::THeightFile> SharedFile() const { return file_; }
    // The fetching of a remote map's tiles; null for a local map.
    TRemoteTiles* Remote() const { return remote_.get(); }
    bool Wrap() const { return wrap_; }
    // Lowest and highest valid sample of the map (common height scale);
    // 0 and 0 for a map without any valid sample. Start the pass if need be
    // and wait for it.
    int16_t Lowest();
    int16_t Highest();

    void PrepareTile(THeightData* tile) override;
    // A remote map's arrived samples become its tiles' (TRemoteTiles::Publish).
    void PublishArrivals() override;
    // With Wrap, a period common to both sides of the map (their least
    // common multiple) when it fits below 2^30 samples; otherwise 0.
    int32_t RepeatPeriod() const override;

private:
    // Lowest valid sample of no-data block (bx, by).
    int16_t BlockLowest(int32_t bx, int32_t by);
    // Map row or column for a height-map coordinate: wrapped into the map,
    // or -1 when outside an unwrapped map.
    int64_t MapIndex(int64_t v, int32_t size) const;
    // The file's row for a local map row (MapIndex's), -1 for -1.
    int64_t FileRow(int64_t localRow) const;

    // The pass for the lowest and highest heights, in pieces of rows; a stop
    // request ends it early (the source is going).
    void ScanHeights(std::stop_token stop);
    void WaitForScan();

    std::shared_ptr<heightdata::THeightFile> file_; // shared with a remote map's fetch thread
    bool wrap_;
    std::unique_ptr<TRemoteTiles> remote_;
    int16_t lowest_ = 0;  // written by the scan before scanned_, read after it
    int16_t highest_ = 0;
    std::mutex scanLock_;
    std::condition_variable scanDone_;
    bool scanStarted_ = false;         // guarded by scanLock_
    bool scanned_ = false;             // guarded by scanLock_
    std::jthread scan_;                // started under scanLock_ by the first WaitForScan
};

} // namespace heightdata
