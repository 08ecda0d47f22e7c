// The imagery pages (ImageryPages.h): the page table (open addressing with
// linear probing, entries moved back on erase), the choice of the page to
// show, the budget's evictions, and the worker that reads and mipmaps.
#include "terrain/ImageryPages.h"

#include <algorithm>
#include <cmath>

#include "heightdata/ImagerySource.h"

namespace terrain {

namespace {

// Doubles from cMinTexels until the size reaches `texels` or `finest`, so the result is not below
// cMinTexels even for zero or negative input. Were the minimum 32, 100 texels would give 128.
int RoundUpTexels(int texels, int finest)
{
    int n = TImageryPages::cMinTexels;
    while (n < texels && n < finest)
        n *= 2;
    return n;
}

// Level after level, each a 2 x 2 box of the one before (alpha-weighted
// colour, so that transparent texels do not darken their neighbours).
void BuildMips(std::vector<std::uint8_t>& mips, int texels)
{
    // `mips` must already have PageBytes(texels) bytes with level 0 filled in, and `texels` must
    // be a power of two. For 4 texels, level 0 takes bytes 0 to 63, level 1 starts at 64 and the
    // single last texel at 80.
    std::size_t from = 0;
    for (int n = texels; n > 1; n /= 2) {
        const std::size_t to = from + std::size_t(n) * n * 4;
        const int m = n / 2;
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) {
                unsigned sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const std::uint8_t* t = &mips[from + ((std::size_t(2 * y + k / 2) * n) + 2 * x + k % 2) * 4];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += unsigned(t[c]) * t[3];
                    sum[3] += t[3];
                }
                std::uint8_t* out = &mips[to + (std::size_t(y) * m + x) * 4];
                // One texel of red 200 and alpha 255 beside three transparent ones sums to 51000
                // over 255, which keeps red at 200, while the alpha becomes (255 + 2) / 4 = 64.
                // Four transparent texels give black instead of a division by zero.
                for (int c = 0; c < 3; ++c)
                    out[c] = std::uint8_t(sum[3] ? (sum[c] + sum[3] / 2) / sum[3] : 0);
                out[3] = std::uint8_t((sum[3] + 2) / 4);
            }
        from = to;
    }
}

} // namespace

std::size_t TImageryPages::PageBytes(int texels)
{
    // Counts every level down to 1 x 1 in the layout BuildMips writes: 4 texels need 64 + 16 + 4 =
    // 84 bytes. The budget's accounts use the same sum.
    std::size_t bytes = 0;
    for (int n = texels; n >= 1; n /= 2)
        bytes += std::size_t(n) * n * 4;
    return bytes;
}

TImageryPages::TImageryPages(std::shared_ptr<const heightdata::TImagerySource> source, int mapWidth, int mapHeight,
                             int tileSize, std::size_t budgetBytes, TPageTextures& textures,
                             std::function<void(const std::string&)> message)
    : source_(std::move(source)), mapWidth_(mapWidth), mapHeight_(mapHeight), tileSize_(tileSize),
      budgetBytes_(budgetBytes), textures_(textures), message_(std::move(message)), table_(cTableSize),
      requests_(cRingSize), results_(cRingSize)
{
    // As many texels a tile as the warped grid has pixels over it.
    const double finest = source_->Density() * tileSize_;
    // The clamp comes before the conversion to int, so a very dense source cannot overflow it.
    finestTexels_ = RoundUpTexels(int(std::min(double(cMaxTexels), std::ceil(finest))), cMaxTexels);
    // The worker starts once the rings and the table exist. The base page, keyed by zero texels,
    // is asked for at once because PageFor falls back on it for every tile.
    worker_ = std::thread([this] { WorkerLoop(); });
    if (TEntry* base = Insert(0, 0, 0))
        Request(*base);
}

TImageryPages::~TImageryPages()
{
    {
        // Set under the mutex, so that the worker cannot miss the change between testing its
        // condition and going to sleep. A read in progress is finished before the join returns;
        // requests still queued are dropped.
        const std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
    for (TEntry& e : table_)
        if (e.State == TState::Resident)
            textures_.Delete(e.Shown.Texture);
    if (groundPage_.Texture != 0)
        textures_.Delete(groundPage_.Texture);
}

std::size_t TImageryPages::Slot(std::int32_t x, std::int32_t y, int texels) const
{
    // The casts to unsigned 32 bits keep a negative coordinate from spreading its sign through the
    // upper half. The later shift folds high bits into the low ones, which are what the mask
    // keeps; the mask needs cTableSize to be a power of two.
    std::uint64_t h = std::uint64_t(std::uint32_t(x)) * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(std::uint32_t(y)) * 0xC2B2AE3D27D4EB4Full + std::uint64_t(texels);
    h ^= h >> 29;
    return std::size_t(h) & (cTableSize - 1);
}

TImageryPages::TEntry* TImageryPages::Find(std::int32_t x, std::int32_t y, int texels)
{
    for (std::size_t i = Slot(x, y, texels), probes = 0; probes < std::size_t(cTableSize);
         i = (i + 1) & (cTableSize - 1), ++probes) {
        TEntry& e = table_[i];
        // A free slot ends the search because Erase leaves no gap inside a run. An entry in any
        // other state is returned, so callers must check State before using its texture.
        if (e.State == TState::Free)
            return nullptr;
        if (e.X == x && e.Y == y && e.Texels == texels)
            return &e;
    }
    return nullptr;
}

TImageryPages::TEntry* TImageryPages::Insert(std::int32_t x, std::int32_t y, int texels)
{
    // Does not look for an existing entry with this key: the caller must have tried Find first.
    // The limit is on the length of the probe, which keeps later searches bounded.
    for (std::size_t i = Slot(x, y, texels), probes = 0; probes < std::size_t(cTableSize) * 3 / 4;
         i = (i + 1) & (cTableSize - 1), ++probes) {
        TEntry& e = table_[i];
        if (e.State == TState::Free) {
            e = TEntry{};
            e.X = x, e.Y = y, e.Texels = std::int16_t(texels);
            e.State = TState::Requested;
            e.Shown.Rect = RectOf(x, y, texels);
            e.Shown.Base = texels == 0;
            // Zero texels is just the base page's key; its real side, needed for reading and for
            // counting bytes, is kept in Shown.Texels.
            e.Shown.Texels = texels == 0 ? cBaseTexels : texels;
            return &e;
        }
    }
    return nullptr; // the table is full enough: nothing new for now
}

void TImageryPages::Erase(TEntry* entry)
{
    // Linear probing's erase: later entries of the run move back into the hole.
    std::size_t hole = std::size_t(entry - table_.data());
    // The texture is not deleted here; MakeRoom does that beforehand. Since entries may move,
    // every TEntry pointer held across this call is stale.
    table_[hole].State = TState::Free;
    for (std::size_t i = (hole + 1) & (cTableSize - 1); table_[i].State != TState::Free;
         i = (i + 1) & (cTableSize - 1)) {
        const std::size_t home = Slot(table_[i].X, table_[i].Y, table_[i].Texels);
        // Whether the hole lies on the way from the entry's home to it.
        const bool between = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (between) {
            table_[hole] = table_[i];
            table_[i].State = TState::Free;
            hole = i;
        }
    }
}

TPageRect TImageryPages::RectOf(std::int32_t x, std::int32_t y, int texels) const
{
    if (texels == 0)
        return {-0.5, -0.5, mapWidth_ - 0.5, mapHeight_ - 0.5};
    return {double(x), double(y), double(x) + tileSize_, double(y) + tileSize_};
}

bool TImageryPages::Request(TEntry& entry)
{
    // Local to the map's grid: column x at grid x + 0.5, local row y (from
    // the south) at grid row H - 0.5 - y.
    const TPageRect& r = entry.Shown.Rect;
    // Grid rows count from the north, so the rectangle's upper edge Y1 gives the first row. The
    // base page, from -0.5 to H - 0.5, becomes rows 0 to H.
    TRequest q{entry.X, entry.Y, entry.Texels, r.X0 + 0.5, mapHeight_ - 0.5 - r.Y1, r.X1 + 0.5,
               mapHeight_ - 0.5 - r.Y0, entry.Shown.Texels};
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (requestCount_ == requests_.size()) {
            // With the ring full the entry is taken out again, so a later PageFor finds nothing
            // and can ask anew. `entry` must not be used after a false return.
            Erase(&entry);
            return false;
        }
        requests_[(requestHead_ + requestCount_++) % requests_.size()] = q;
    }
    // pending_ is changed on the calling thread, not by the worker. It goes down when a frame
    // takes the result, not when the read ends.
    ++pending_;
    wake_.notify_all();
    return true;
}

const TShownPage* TImageryPages::PageFor(std::int32_t originX, std::int32_t originY, int texels)
{
    // The returned pointer leads into the table or is null, and holds until an entry is next
    // erased, which another PageFor or BeginFrame may do. Use it before either call.
    const int wanted = RoundUpTexels(texels, finestTexels_);
    // Outside the picture's cover the base page (all transparent there) does.
    const double gx0 = originX + 0.5, gx1 = originX + tileSize_ + 0.5;
    const double gy0 = mapHeight_ - 0.5 - (originY + tileSize_), gy1 = mapHeight_ - 0.5 - originY;
    const bool covered = gx1 > source_->CoverX0() && gx0 < source_->CoverX1() && gy1 > source_->CoverY0() &&
                         gy0 < source_->CoverY1();
    auto shown = [this](TEntry* e) -> const TShownPage* {
        if (!e || e->State != TState::Resident)
            return nullptr;
        // The stamp gives MakeRoom its order of eviction, so a page counts as used even when it
        // merely stands in for another size.
        e->LastUsed = frame_;
        return &e->Shown;
    };
    if (covered) {
        TEntry* exact = Find(originX, originY, wanted);
        if (!exact) {
            if (TEntry* e = Insert(originX, originY, wanted))
                Request(*e);
        } else if (exact->State == TState::Dropped && frame_ - exact->LastUsed > std::uint32_t(cRetryFrames)) {
            // A dropped page had no room in the budget, and is read again once it has waited more
            // than cRetryFrames. A failed one stays in the table as it is, which keeps it from
            // being asked for again.
            exact->State = TState::Requested;
            if (!Request(*exact))
                exact = nullptr;
        } else if (const TShownPage* p = shown(exact)) {
            return p;
        }
        // One size finer is tried before the coarser ones, since it loses no detail. For 256
        // wanted and 1024 finest, the order is 256, 512, 128 and on down to cMinTexels, then the
        // base page.
        if (wanted < finestTexels_)
            if (const TShownPage* p = shown(Find(originX, originY, wanted * 2)))
                return p;
        for (int n = wanted / 2; n >= cMinTexels; n /= 2)
            if (const TShownPage* p = shown(Find(originX, originY, n)))
                return p;
    }
    return shown(Find(0, 0, 0));
}

bool TImageryPages::MakeRoom(std::size_t bytes)
{
    // Pages may have been evicted even when this returns false. Uploads run at the start of a
    // frame, before its PageFor calls, so the stamp test spares pages uploaded this frame, while
    // those drawn last frame can go if they are the oldest.
    while (residentBytes_ + bytes > budgetBytes_) {
        TEntry* oldest = nullptr;
        for (TEntry& e : table_)
            if (e.State == TState::Resident && e.Texels != 0 && e.LastUsed < frame_ &&
                (!oldest || e.LastUsed < oldest->LastUsed))
                oldest = &e;
        if (!oldest)
            return false;
        // The texture and its bytes are settled first, because Erase may put another entry where
        // `oldest` points.
        textures_.Delete(oldest->Shown.Texture);
        residentBytes_ -= PageBytes(oldest->Texels);
        ++evictions_;
        Erase(oldest);
    }
    return true;
}

void TImageryPages::Upload(TResult& result)
{
    TEntry* e = Find(result.X, result.Y, result.Texels);
    if (!e || e->State != TState::Requested)
        return;
    // A result counts as handled from here on, whether it is shown, dropped or failed; otherwise
    // Settled would not become true.
    --pending_;
    if (!result.Ok) {
        if (!reported_ && message_)
            message_(result.Error);
        reported_ = true;
        e->State = TState::Failed; // the ground keeps its colours there
        return;
    }
    const int texels = e->Shown.Texels;
    const std::size_t bytes = PageBytes(texels);
    // The base page always fits: it is counted, never evicted.
    if (e->Texels != 0) {
        const bool room = MakeRoom(bytes);
        e = Find(result.X, result.Y, result.Texels); // evictions move entries
        if (!room) {
            // The texels just read are thrown away. LastUsed now marks the moment of dropping,
            // from which PageFor measures the wait.
            e->State = TState::Dropped;
            e->LastUsed = frame_;
            return;
        }
    }
    e->Shown.Texture = textures_.Upload(result.Mips.data(), texels);
    e->Shown.Opaque = result.Opaque;
    e->State = TState::Resident;
    e->LastUsed = frame_;
    residentBytes_ += bytes;
    peakBytes_ = std::max(peakBytes_, residentBytes_);
    ++uploads_;
}

void TImageryPages::ComposeGround(std::vector<std::uint8_t> groundRgba, int texels, const TPageRect& rect,
                                  bool southFirst, std::uint32_t generation)
{
    // Kept outside the job so that UploadGround can tell a picture composed on an older ground.
    groundLatest_ = generation;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // A job the worker has not yet taken is overwritten, and the two count as one pending. If
        // the earlier one is already being composed, both will come back and each is counted.
        if (!groundWaiting_)
            ++pending_;
        groundAsked_.Texels = std::move(groundRgba);
        groundAsked_.Side = texels;
        groundAsked_.Rect = rect;
        groundAsked_.SouthFirst = southFirst;
        groundAsked_.Generation = generation;
        groundAsked_.Ok = true;
        groundAsked_.Error.clear();
        groundWaiting_ = true;
    }
    wake_.notify_all();
}

void TImageryPages::UploadGround()
{
    TGroundJob job;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!groundReady_)
            return;
        job = std::move(groundDone_);
        groundReady_ = false;
    }
    // The worker starts no further ground job while a finished one waits here, so it must hear
    // that the place is empty.
    wake_.notify_all();
    --pending_;
    if (!job.Ok) {
        if (!reported_ && message_)
            message_(job.Error);
        reported_ = true;
        return;
    }
    if (job.Generation != groundLatest_)
        return; // composed on a ground already replaced
    // The old ground page goes before room is sought, so its bytes are available to the new one.
    if (groundPage_.Texture != 0) {
        textures_.Delete(groundPage_.Texture);
        groundPage_.Texture = 0;
        residentBytes_ -= groundBytes_;
    }
    groundBytes_ = PageBytes(job.Side);
    if (!MakeRoom(groundBytes_))
        return; // the tiles' and the base page show it as before
    groundPage_.Texture = textures_.UploadGround(job.Texels.data(), job.Side);
    groundPage_.Rect = job.Rect;
    groundPage_.Texels = job.Side;
    groundPage_.Base = true;
    groundShown_ = job.Generation;
    residentBytes_ += groundBytes_;
    peakBytes_ = std::max(peakBytes_, residentBytes_);
    ++uploads_;
}

void TImageryPages::Compose(TGroundJob& job)
{
    const int n = job.Side;
    const TPageRect& r = job.Rect;
    // The picture is kept between jobs: when just the ground's texels change, it is blended again
    // without reading the source. Only the worker touches it, which is why no lock is held.
    if (groundPictureSide_ != n || r.X0 != groundPictureRect_.X0 || r.Y0 != groundPictureRect_.Y0 ||
        r.X1 != groundPictureRect_.X1 || r.Y1 != groundPictureRect_.Y1) {
        // Local to the map's grid as for a page (Request); texel row 0 north.
        groundPictureSide_ = 0;
        groundPicture_.assign(std::size_t(n) * n * 4, 0);
        if (!source_->ReadPage(r.X0 + 0.5, mapHeight_ - 0.5 - r.Y1, r.X1 + 0.5, mapHeight_ - 0.5 - r.Y0, n,
                               groundPicture_.data(), job.Error)) {
            // groundPictureSide_ is still 0 here, so the next job reads again instead of blending
            // a partly read picture.
            job.Ok = false;
            return;
        }
        groundPictureSide_ = n;
        groundPictureRect_ = r;
    }
    // The picture over the ground by its alpha, in the ground's row order.
    std::vector<std::uint8_t> mips(PageBytes(n));
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* g = &job.Texels[std::size_t(k) * n * 4];
        // The picture's row 0 is north. For a ground of 4 rows stored south first, row 0 takes the
        // picture's row 3.
        const std::uint8_t* p = &groundPicture_[std::size_t(job.SouthFirst ? n - 1 - k : k) * n * 4];
        std::uint8_t* out = &mips[std::size_t(k) * n * 4];
        for (int i = 0; i < n * 4; i += 4) {
            const unsigned a = p[i + 3];
            // Ground 100 under picture 200 at alpha 128 gives (12700 + 25600 + 127) / 255 = 150.
            // Alpha 0 returns the ground's value exactly, and 255 the picture's.
            for (int c = 0; c < 3; ++c)
                out[i + c] = std::uint8_t((g[i + c] * (255 - a) + p[i + c] * a + 127) / 255);
            out[i + 3] = g[i + 3];
        }
    }
    BuildMips(mips, n);
    // From here Texels holds the whole mip chain instead of the ground's level 0, as the upload
    // expects.
    job.Texels = std::move(mips);
}

void TImageryPages::BeginFrame()
{
    // Advanced before the uploads, so that new pages carry this frame's stamp and one upload does
    // not evict another from the same frame.
    ++frame_;
    for (int done = 0; done < cUploadsPerFrame; ++done) {
        TResult result;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (resultCount_ == 0)
                break;
            // Moved out under the lock and uploaded after it is released, so the worker is not
            // held up by the texture calls.
            result = std::move(results_[resultHead_]);
            resultHead_ = (resultHead_ + 1) % results_.size();
            --resultCount_;
        }
        wake_.notify_all(); // room in the results for the worker
        Upload(result);
    }
    UploadGround();
}

bool TImageryPages::Settled() const
{
    // Finished pages still waiting for upload count as pending, so this becomes true through
    // BeginFrame calls, not by waiting alone.
    return pending_ == 0;
}

void TImageryPages::WaitUntilIdle()
{
    std::unique_lock<std::mutex> hold(mutex_);
    // A full ring of finished pages holds the worker until a frame uploads
    // some: waiting longer would never end.
    wake_.wait(hold, [this] {
        // Idle means that the worker has nothing it can do now; its results may still need
        // BeginFrame. A ground job behind a finished one does not count, as the worker cannot
        // start it until a frame takes the first.
        return paused_ || stop_ || (requestCount_ == 0 && !busy_ && (!groundWaiting_ || groundReady_)) ||
               resultCount_ == results_.size();
    });
}

void TImageryPages::PauseWorker(bool paused)
{
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // Work already begun is finished; the pause holds back the next job.
        paused_ = paused;
    }
    wake_.notify_all();
}

void TImageryPages::WorkerLoop()
{
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] {
            // Room for the result is required before a request is taken. As no one else adds
            // results, that room is still there after the unlocked read.
            return stop_ || (!paused_ && ((requestCount_ > 0 && resultCount_ < results_.size()) ||
                                          (groundWaiting_ && !groundReady_)));
        });
        if (stop_)
            return;
        // The ground first: it stands for the base page on every tile.
        if (groundWaiting_ && !groundReady_) {
            TGroundJob job = std::move(groundAsked_);
            groundWaiting_ = false;
            // Set under the same lock that clears the waiting flag, so WaitUntilIdle cannot see a
            // moment with neither.
            busy_ = true;
            hold.unlock();
            Compose(job);
            hold.lock();
            busy_ = false;
            groundDone_ = std::move(job);
            groundReady_ = true;
            wake_.notify_all();
            continue;
        }
        const TRequest q = requests_[requestHead_];
        requestHead_ = (requestHead_ + 1) % requests_.size();
        --requestCount_;
        busy_ = true;
        hold.unlock();

        TResult result;
        result.X = q.X, result.Y = q.Y, result.Texels = q.Texels;
        result.Mips.resize(PageBytes(q.Size));
        result.Ok = source_->ReadPage(q.GridX0, q.GridY0, q.GridX1, q.GridY1, q.Size, result.Mips.data(),
                                      result.Error);
        if (result.Ok) {
            BuildMips(result.Mips, q.Size);
            result.Opaque = true;
            // Level 0 is enough to test: four alphas of 255 average to (1020 + 2) / 4 = 255, so
            // the smaller levels are opaque too.
            for (std::size_t i = 3, n = std::size_t(q.Size) * q.Size * 4; i < n && result.Opaque; i += 4)
                result.Opaque = result.Mips[i] == 255;
        }

        hold.lock();
        busy_ = false;
        // A failed read is handed back as well, so that its entry leaves the requested state and
        // pending_ goes down.
        results_[(resultHead_ + resultCount_++) % results_.size()] = std::move(result);
        wake_.notify_all();
    }
}

} // namespace terrain
