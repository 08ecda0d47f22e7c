// TImageryPages: the texture pages of one imagery source (heightdata/
// ImagerySource.h) for the tiles of the ground, without GL. Each tile asks
// for a page at the resolution it needs on screen (texels a side, a power
// of two); the page is read and mipmapped on the pages' own worker thread,
// never on the frame thread, and handed back; the frame thread uploads a
// few finished pages a frame through a TPageTextures (GL in the imagery
// layer, a fake in tests) and shows for each tile the best page it holds:
// the one asked for, else a finer one, else a coarser one, else the base
// page (the whole map at low resolution, read first). Texture memory stays
// within a budget: before an upload, the least recently used pages not
// shown this frame are evicted; a page that does not fit then is dropped
// and asked for again only a while later.
//
// Frames: local coordinates are the terrain renderer's (x the column, y
// the row from the south, in samples); a tile page covers local
// [OriginX, OriginX + T] x [OriginY, OriginY + T], the base page the whole
// map. Texel rows run from the north.
//
// The ground under the picture: ComposeGround hands the worker the
// ground's own texture (its texels and the local rectangle it covers); the
// worker reads the picture on that texture's own texel grid once, lays it
// over the ground's texels by its alpha and mipmaps the result, which the
// frame thread uploads as the ground page: the ground's texture with the
// whole picture in it at the ground texture's resolution, for tiles that
// would show the base page (one texture where two were). A newer ground
// (another sun) is laid under the same picture texels without reading them
// again; the ground page of an older ground is never shown.
//
// Storage: a fixed table of pages and two fixed rings between the threads,
// made once; a steady frame (nothing new asked for) allocates nothing.
//
// Threads: every member but the worker's own runs on the frame thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace heightdata {
class TImagerySource;
}

namespace terrain {

// Makes and deletes the textures of pages (GL in the imagery layer).
class TPageTextures {
public:
    // A texture of `texels` x `texels` RGBA texels from `mips`: every level
    // from texels a side down to 1, one after another. Returns its handle
    // (not 0).
    virtual std::uint32_t Upload(const std::uint8_t* mips, int texels) = 0;
    virtual void Delete(std::uint32_t texture) = 0;
    // The ground page's texture (the ground's own filtering and wrap, where
    // they differ from a page's); by default made as a page.
    virtual std::uint32_t UploadGround(const std::uint8_t* mips, int texels) { return Upload(mips, texels); }

protected:
    ~TPageTextures() = default;
};

// A page's place on the ground, local samples (see above).
struct TPageRect {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // west, south, east, north
};

// What a tile is shown: a texture and the local rectangle it covers.
struct TShownPage {
    std::uint32_t Texture = 0;
    TPageRect Rect;
    int Texels = 0;
    bool Base = false;
    bool Opaque = false; // every texel's alpha 255: it hides the ground wholly
};

class TImageryPages {
public:
    static constexpr int cMinTexels = 16;         // the coarsest tile page, texels a side
    static constexpr int cMaxTexels = 1024;       // the finest
    static constexpr int cBaseTexels = 1024;      // the base page over the whole map
    static constexpr int cTableSize = 16384;      // pages known at once (a power of two)
    static constexpr int cRingSize = 256;         // requests or results between the threads
    static constexpr int cUploadsPerFrame = 4;    // pages uploaded a frame at most
    static constexpr int cRetryFrames = 60;       // frames before a dropped page is asked for again

    // Bytes of a page of `texels` a side with its mipmaps (4 bytes a texel).
    static std::size_t PageBytes(int texels);

    // Pages of `source` for a map of `mapWidth` x `mapHeight` samples in
    // tiles of `tileSize` samples, within `budgetBytes`; the base page is
    // asked for at once. `message` gets the one line about the first page
    // that cannot be read.
    TImageryPages(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight,
                  int tileSize, std::size_t budgetBytes, TPageTextures& textures,
                  std::function<void(const std::string&)> message);
    ~TImageryPages();
    TImageryPages(const TImageryPages&) = delete;
    TImageryPages& operator=(const TImageryPages&) = delete;

    // Starts a frame: the pages the worker finished are uploaded (a few),
    // evicting for them.
    void BeginFrame();
    // The page to show for the tile at local (originX, originY) that wants
    // `texels` a side (rounded up to a power of two within the limits);
    // asks for that page when it is not held. Null: nothing to show yet.
    const TShownPage* PageFor(std::int32_t originX, std::int32_t originY, int texels);
    // Lays the picture over the ground's own texture on the worker:
    // `groundRgba` its `texels` x `texels` level 0 (RGBA rows, GL's order),
    // covering local [x0, x1] x [y0, y1]; `southFirst` when its first row
    // is the southern one. `generation` names that ground; a later call
    // replaces one not yet composed.
    void ComposeGround(std::vector<std::uint8_t> groundRgba, int texels, const TPageRect& rect, bool southFirst,
                       std::uint32_t generation);
    // The ground page composed on the ground `generation` once it is
    // uploaded, else null.
    const TShownPage* GroundPage(std::uint32_t generation) const
    {
        return groundPage_.Texture != 0 && groundShown_ == generation ? &groundPage_ : nullptr;
    }
    // The texels a side the picture can give a tile at most (its density).
    int FinestTexels() const { return finestTexels_; }

    std::size_t ResidentBytes() const { return residentBytes_; }
    std::size_t BudgetBytes() const { return budgetBytes_; }
    std::size_t PeakResidentBytes() const { return peakBytes_; }
    int Evictions() const { return evictions_; }
    int Uploads() const { return uploads_; }
    // Nothing asked for in flight or waiting to be uploaded.
    bool Settled() const;
    // Blocks until the worker has read everything asked for, is paused, or
    // has filled the ring of finished pages (then a frame must upload some).
    void WaitUntilIdle();
    // Holds the worker before its next read (tests).
    void PauseWorker(bool paused);

private:
    enum class TState : std::uint8_t { Free, Requested, Resident, Failed, Dropped };
    struct TEntry {
        std::int32_t X = 0, Y = 0;
        std::int16_t Texels = 0; // 0: the base page
        TState State = TState::Free;
        std::uint32_t LastUsed = 0; // frame
        TShownPage Shown;
    };
    struct TRequest {
        std::int32_t X = 0, Y = 0;
        int Texels = 0;
        double GridX0 = 0, GridY0 = 0, GridX1 = 0, GridY1 = 0;
        int Size = 0; // texels a side read
    };
    struct TResult {
        std::int32_t X = 0, Y = 0;
        int Texels = 0;
        bool Ok = false;
        bool Opaque = false;
        std::string Error;
        std::vector<std::uint8_t> Mips;
    };

    TEntry* Find(std::int32_t x, std::int32_t y, int texels);
    TEntry* Insert(std::int32_t x, std::int32_t y, int texels);
    void Erase(TEntry* entry);
    std::size_t Slot(std::int32_t x, std::int32_t y, int texels) const;
    TPageRect RectOf(std::int32_t x, std::int32_t y, int texels) const;
    bool Request(TEntry& entry);
    bool MakeRoom(std::size_t bytes);
    struct TGroundJob {
        std::vector<std::uint8_t> Texels; // the ground's level 0, then the composed mips
        int Side = 0;
        TPageRect Rect;
        bool SouthFirst = false;
        std::uint32_t Generation = 0;
        bool Ok = true;
        std::string Error;
    };

    void Upload(TResult& result);
    void UploadGround();
    // Worker: the picture on the ground's texel grid (read once a
    // rectangle), laid over `job`'s ground, mipmapped.
    void Compose(TGroundJob& job);
    void WorkerLoop();

    std::shared_ptr<const heightdata::TImagerySource> source_;
    int mapWidth_ = 0, mapHeight_ = 0, tileSize_ = 16;
    int finestTexels_ = cMinTexels;
    std::size_t budgetBytes_ = 0, residentBytes_ = 0, peakBytes_ = 0;
    int evictions_ = 0, uploads_ = 0;
    std::uint32_t frame_ = 1;
    TPageTextures& textures_;
    std::function<void(const std::string&)> message_;
    bool reported_ = false;
    std::vector<TEntry> table_;
    int pending_ = 0; // requested, not yet uploaded or failed
    TShownPage groundPage_;         // the ground page uploaded (Texture 0: none)
    std::uint32_t groundShown_ = 0; // the ground generation it was composed on
    std::size_t groundBytes_ = 0;   // its bytes, counted in the resident ones
    std::uint32_t groundLatest_ = 0; // the ground generation last handed to the worker

    // Between the threads, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<TRequest> requests_;
    std::vector<TResult> results_;
    std::size_t requestHead_ = 0, requestCount_ = 0, resultHead_ = 0, resultCount_ = 0;
    TGroundJob groundAsked_, groundDone_; // a ground to compose, a composed one to upload
    bool groundWaiting_ = false, groundReady_ = false;
    // The worker's own: the picture on the last ground grid it read.
    std::vector<std::uint8_t> groundPicture_;
    TPageRect groundPictureRect_;
    int groundPictureSide_ = 0;
    bool busy_ = false, paused_ = false, stop_ = false;
    std::thread worker_; // last: started after everything it uses
};

} // namespace terrain
