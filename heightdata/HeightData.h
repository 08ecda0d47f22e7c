// THeightData: one square tile of height samples cut out of a height
// source's height map, with its sample types, conversions between them,
// interpolation and surface normals.
//
// Frames and units:
//   - Height-map coordinates: column x grows to the right, row y grows
//     downwards, one step per sample; they may be negative.
//   - Tile-local sample (x, y) is height-map sample (OriginX + x, OriginY + y).
//   - The common height scale (what HeightAt answers): byte sample b means
//     (b - 128) * 128, 16-bit and floating-point samples mean their value.
//
// Ownership: the source that creates a tile owns it and is the only one that
// destroys it; clients register a use with AddUse and give it back with
// Release. ClientObject belongs to the client. The tile owns its samples.
//
// Storage reuse: a sample buffer the tile lets go (a type change, or the
// source retiring the tile) is kept with its row table as the tile's spare
// of that type and taken again by the next allocation of the same type, so
// a tile object that a source recycles for another spot fills it without
// touching the heap. Spares are private: the public buffers and row tables
// follow the rules below exactly as without them.
//
// Threads: a tile is filled on the thread that prepares it and read on the
// thread that renders. State is an atomic byte that a waiting requester polls
// without any lock; the preparing code stores htsReady (or htsEmpty) last,
// after the samples are complete. Everything else is touched by the
// rendering thread only, or under the source's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "scene/VectorGeometry.h"

namespace heightdata {

class THeightDataSource;

// Element type of a tile's samples.
enum THeightSampleType : uint8_t {
    hstByte = 0,     // unsigned 8-bit samples
    hstSmallInt = 1, // signed 16-bit samples
    hstSingle = 2,   // 32-bit IEEE floating-point samples
    hstNative = 3,   // whatever the source produces itself; a tile never holds samples of this type
};

// Progress of the filling of a tile. htsReady and htsEmpty are final.
enum THeightTileState : uint8_t {
    htsQueued = 0,    // created, waiting to be filled
    htsPreparing = 1, // being filled
    htsReady = 2,     // samples are valid
    htsEmpty = 3,     // the source has no data for this area; no samples held
};

// How the renderer finds the tile's texture coordinates.
enum THeightTexCoordMode : uint8_t {
    htcDerived = 0,  // from the tile's place in the landscape (default)
    htcExplicit = 1, // from TexCoordOffset and TexCoordScale
};

class THeightData;
using TNotifyHeightDataEvent = std::function<void(THeightData* sender)>;

class THeightData {
public:
    // Only a source creates tiles (through its TileClass factory). Allocates
    // no samples; State starts htsQueued.
    THeightData(THeightDataSource* source, int32_t originX, int32_t originY, int32_t side,
                THeightSampleType sampleType);
    // Only a source destroys a tile, after setting Source to null; a tile
    // destroyed while Source is still set raises EAssertionFailed ("You should
    // *not* free a THeightData, use "Release" instead"). Calls OnDestroying.
    virtual ~THeightData() noexcept(false);

    THeightData(const THeightData&) = delete;
    THeightData& operator=(const THeightData&) = delete;

    // UseCount + 1: a client that keeps the tile calls it once.
    void AddUse();
    // UseCount - 1 (never below 0); when it is then 0, tells the source
    // (TileReleased). The tile stays in the source's pool.
    void Release();
    // Marks the tile Dirty (never handed out again, destroyed at the next
    // pool trim), zeroes UseCount and tells the source. A Dirty tile is left alone.
    void Invalidate();

    // Allocates Side * Side samples of `sampleType` (contents undefined),
    // builds its row table and sets SampleType and RasterBytes. Requires that
    // no samples are held and sampleType is not hstNative (EAssertionFailed).
    virtual void AllocateSamples(THeightSampleType sampleType);
    // Converts the samples held to `newType` (hstNative and the current type
    // change nothing; an htsEmpty tile only changes SampleType).
    void ChangeSampleType(THeightSampleType newType);

    // Raw samples at tile-local (x, y), through the row table of the type.
    // x and y must lie in 0 .. Side - 1 (EAssertionFailed otherwise); the
    // caller uses the accessor of the tile's SampleType.
    uint8_t ByteAt(int32_t x, int32_t y) const;
    int16_t SmallIntAt(int32_t x, int32_t y) const;
    float SingleAt(int32_t x, int32_t y) const;

    // Sample at tile-local integer (x, y) on the common height scale.
    float HeightAt(int32_t x, int32_t y) const;
    // Height at a tile-local fractional point, 0 <= x, y <= Side - 1, on the
    // plane of the half cell (split along the diagonal from (ix, iy) to
    // (ix + 1, iy + 1)) that holds it; 0 on an htsEmpty tile.
    float InterpolatedHeightAt(float x, float y) const;
    // Unit surface normal (dx, dy, 1) / |..| at tile-local integer (x, y);
    // scale = (column spacing, row spacing, height scale).
    virtual scene::TAffineVector NormalAt(int32_t x, int32_t y, const scene::TAffineVector& scale) const;

    // ---- Fields, in declaration order ----

    // The source that owns the tile (not owned); set to null by the source
    // immediately before it destroys the tile.
    THeightDataSource* Source;
    // Progress of the filling; written last by the preparing code.
    std::atomic<THeightTileState> State{htsQueued};
    int32_t Side;    // samples along each side
    int32_t OriginX; // height-map column of sample (0, 0)
    int32_t OriginY; // height-map row of sample (0, 0)
    int32_t UseCount = 0; // clients that registered their use
    THeightSampleType SampleType;
    int32_t RasterBytes = 0; // bytes of the sample buffer held; 0 = none

    // Samples and row tables: while RasterBytes != 0 exactly the pair of
    // SampleType exists, the others are null. A buffer holds Side * Side
    // elements row after row; row table entry y points at the first element
    // of row y. Written only by AllocateSamples and ChangeSampleType (and the
    // sample values by the filling source).
    std::unique_ptr<uint8_t[]> ByteSamples;
    std::unique_ptr<uint8_t*[]> ByteRows;
    std::unique_ptr<int16_t[]> SmallIntSamples;
    std::unique_ptr<int16_t*[]> SmallIntRows;
    std::unique_ptr<float[]> SingleSamples;
    std::unique_ptr<float*[]> SingleRows;

    THeightTexCoordMode TexCoordMode = htcDerived;
    scene::TTexPoint TexCoordOffset{0.0f, 0.0f}; // (X, Y) in s, t; read in htcExplicit mode
    scene::TTexPoint TexCoordScale{1.0f, 1.0f};  // (X, Y) in s, t; read in htcExplicit mode
    std::string LibMaterialName; // empty = the renderer's own material

    // Kept for the client (not owned): the terrain renderer keeps the tile's
    // ROAM patch here, casts it back, and frees it itself (from OnDestroying
    // or when it drops the tile). The tile never touches what it points at.
    void* ClientObject = nullptr;
    int32_t ClientTag = 0; // kept for the client (the renderer's per-frame flag)
    // Called by the destructor with this tile, while the source's lock is held.
    TNotifyHeightDataEvent OnDestroying;
    // The samples are out of date: never handed out again, destroyed at the
    // source's next pool trim whatever UseCount says.
    bool Dirty = false;

private:
    friend class THeightDataSource;

    // Moves the buffer and row table held into the spares; RasterBytes 0.
    void FreeSamples();
    // The destruction a source performs when it keeps the object for reuse:
    // the same assertion and OnDestroying call as the destructor, then the
    // samples go to the spares. OnDestroying is cleared before it runs, so
    // a handler that raises leaves a tile that can be deleted safely.
    void Retire();
    // Makes a retired tile look freshly constructed for another spot
    // (spares of another side are dropped).
    void Reuse(THeightDataSource* source, int32_t originX, int32_t originY, int32_t side,
               THeightSampleType sampleType);
    // Gives the tile spare storage of `type` (Side * Side samples) unless it
    // has some; used by a source to reserve recycled tiles ahead of need.
    void ReserveSpare(THeightSampleType type);
    // Bit (1 << type) for each type of storage held, samples or spare.
    uint32_t StorageTypes() const;

    // Spare buffers and their row tables, made for Side samples a side.
    std::unique_ptr<uint8_t[]> spareByteSamples_;
    std::unique_ptr<uint8_t*[]> spareByteRows_;
    std::unique_ptr<int16_t[]> spareSmallIntSamples_;
    std::unique_ptr<int16_t*[]> spareSmallIntRows_;
    std::unique_ptr<float[]> spareSingleSamples_;
    std::unique_ptr<float*[]> spareSingleRows_;

    // Set (under the source's lock) by whichever thread takes on filling the
    // tile, so that the requesting thread and the worker never both fill it.
    bool claimed_ = false;
    // The source's queue-ahead round that last asked for the tile (under the
    // source's lock); 0: never queued ahead. See THeightDataSource::QueueAhead.
    uint32_t aheadRound_ = 0;
};

} // namespace heightdata
