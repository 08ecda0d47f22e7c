// TGLBitmapHDS: grey raster building from the picture and tile filling with
// wrap-around.
#include "heightdata/BitmapHDS.h"

#include "platform/Exception.h"

namespace heightdata {

TGLBitmapHDS::TGLBitmapHDS()
    : picture_(std::make_unique<formats::TPicture>())
{
    picture_->SetOnChange([this] { PictureChanged(); });
}

TGLBitmapHDS::~TGLBitmapHDS()
{
    // Partners let go and the worker stops before anything of ours goes.
    BeginDestroy();
    DiscardAllTiles();
    FreeGreyRaster();
    picture_.reset();
}

void TGLBitmapHDS::SetInfiniteWrap(bool value)
{
    // The worker reads the flag while it prepares tiles under the lock.
    std::lock_guard<std::recursive_mutex> lock(TilesLock());
    if (value == infiniteWrap_)
        return;
    infiniteWrap_ = value;
    MarkDirty();
}

int32_t TGLBitmapHDS::RepeatPeriod() const
{
    return infiniteWrap_ && greyRaster_ ? greyRaster_->Width() : 0;
}

void TGLBitmapHDS::PictureChanged()
{
    {
        // Drop every ready tile nobody uses: budget 0 for one trim.
        const int32_t savedBudget = MaxPoolSize();
        struct TRestore {
            TGLBitmapHDS& self;
            int32_t value;
            ~TRestore() { self.SetMaxPoolSize(value); }
        } restore{*this, savedBudget};
        SetMaxPoolSize(0);
        TrimPool();
    }
    std::lock_guard<std::recursive_mutex> lock(TilesLock());
    FreeGreyRaster();
    if (picture_->Width() > 0)
        BuildGreyRaster(picture_->Width());
}

void TGLBitmapHDS::BuildGreyRaster(int width)
{
    std::lock_guard<std::recursive_mutex> lock(TilesLock());
    int side = 1;
    while (side < width)
        side *= 2;
    auto raster = std::make_unique<formats::TBitmap>(side, side, formats::TPixelFormat::pf8bit);
    raster->SetPalette(formats::GreyPalette());
    {
        // Drawing must not notify us of a change; the handler comes back
        // also when drawing fails.
        formats::TPictureChangeDetach detach(*picture_);
        formats::StretchDraw(*raster, 0, 0, side, side, *picture_);
    }
    rowCache_.reset(new std::atomic<const uint8_t*>[static_cast<std::size_t>(side)]);
    for (int y = 0; y < side; ++y)
        rowCache_[y].store(nullptr, std::memory_order_relaxed);
    greyRaster_ = std::move(raster);
}

void TGLBitmapHDS::FreeGreyRaster()
{
    std::lock_guard<std::recursive_mutex> lock(TilesLock());
    rowCache_.reset();
    greyRaster_.reset();
}

const uint8_t* TGLBitmapHDS::RasterRow(int32_t y)
{
    const uint8_t* row = rowCache_[y].load(std::memory_order_relaxed);
    if (!row) {
        row = greyRaster_->ScanLine(y);
        rowCache_[y].store(row, std::memory_order_relaxed);
    }
    return row;
}

void TGLBitmapHDS::PrepareTile(THeightData* tile)
{
    if (!greyRaster_)
        return;
    tile->State.store(htsPreparing);
    const int32_t w = greyRaster_->Width();
    const int32_t mask = w - 1;
    if (!infiniteWrap_ &&
        (tile->OriginX >= w || tile->OriginX < 0 || tile->OriginY >= w || tile->OriginY < 0)) {
        tile->State.store(htsEmpty);
        return;
    }
    const THeightSampleType requested = tile->SampleType;
    const int32_t side = tile->Side;
    // Two's-complement coordinates masked repeat the raster in every
    // direction, negative ones included (-1 -> w - 1); summed as unsigned
    // 32-bit values, so a tile at the top of the origin range wraps too.
    const auto originX = static_cast<uint32_t>(tile->OriginX);
    const auto originY = static_cast<uint32_t>(tile->OriginY);
    const auto umask = static_cast<uint32_t>(mask);
    if (requested == hstSmallInt) {
        // What the renderer asks for: the bytes converted on the way in,
        // (g - 128) * 128, the same samples the byte fill and ChangeSampleType
        // give, in one pass and one buffer.
        tile->AllocateSamples(hstSmallInt);
        for (int32_t y = 0; y < side; ++y) {
            const uint8_t* src = RasterRow(static_cast<int32_t>((originY + uint32_t(y)) & umask));
            int16_t* dst = tile->SmallIntRows[y];
            for (int32_t x = 0; x < side; ++x)
                dst[x] = static_cast<int16_t>((static_cast<int32_t>(src[(originX + uint32_t(x)) & umask]) - 128) * 128);
        }
        THeightDataSource::PrepareTile(tile);
        return;
    }
    tile->AllocateSamples(hstByte);
    for (int32_t y = 0; y < side; ++y) {
        const uint8_t* src = RasterRow(static_cast<int32_t>((originY + uint32_t(y)) & umask));
        uint8_t* dst = tile->ByteRows[y];
        for (int32_t x = 0; x < side; ++x)
            dst[x] = src[(originX + uint32_t(x)) & umask];
    }
    if (requested == hstSmallInt || requested == hstSingle)
        tile->ChangeSampleType(requested);
    THeightDataSource::PrepareTile(tile);
}

void TGLBitmapHDS::MarkDirty(const TRect& area)
{
    THeightDataSource::MarkDirty(area);
    std::lock_guard<std::recursive_mutex> lock(TilesLock());
    FreeGreyRaster();
    if (picture_->Width() > 0)
        BuildGreyRaster(picture_->Width());
}

} // namespace heightdata
