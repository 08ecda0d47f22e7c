// TGLBitmapHDS: the picture height source. It turns its Picture into a
// square 8-bit grey raster (side = the smallest power of two at least the
// picture's width; the picture is stretched to the square) and cuts tiles
// out of it, repeating the raster in every direction (InfiniteWrap) or
// leaving tiles whose origin lies outside it empty.
//
// Heights: grey g becomes byte sample g, i.e. (g - 128) * 128 on the common
// height scale (-16384 black .. 16256 white). Raster sample (c, r) is the
// pixel in column c, row r, row 0 being the picture's top row.
//
// Threads: tiles are prepared on whichever thread calls PrepareTile; the
// raster is rebuilt (picture change, MarkDirty, InfiniteWrap) on the thread
// that changes it, under the source's lock so that it never overlaps a
// preparation by the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "heightdata/HeightDataSource.h"
#include "formats/Bitmap.h"
#include "formats/Picture.h"

namespace heightdata {

class TGLBitmapHDS : public THeightDataSource {
public:
    // No raster until a picture with a width is assigned; InfiniteWrap true.
    TGLBitmapHDS();
    ~TGLBitmapHDS() override;

    // The height map. Assigning to it (here or through SetPicture) rebuilds
    // the raster; tiles in use keep their samples until released.
    formats::TPicture& Picture() { return *picture_; }
    const formats::TPicture& Picture() const { return *picture_; }
    void SetPicture(const formats::TPicture& picture) { picture_->Assign(picture); }

    bool InfiniteWrap() const { return infiniteWrap_; }
    // A change invalidates every tile and rebuilds the raster.
    void SetInfiniteWrap(bool value);

    // The raster's side while InfiniteWrap repeats it, else 0.
    int32_t RepeatPeriod() const override;

    // The grey raster (pf8bit, identity grey palette); null while Picture is empty.
    const formats::TBitmap* GreyRaster() const { return greyRaster_.get(); }

    void PrepareTile(THeightData* tile) override;
    using THeightDataSource::MarkDirty;
    // Invalidates the tiles of `area`, then rebuilds the raster.
    void MarkDirty(const TRect& area) override;

protected:
    // The picture's change notification: destroys every pooled tile that no
    // client uses and rebuilds the raster.
    void PictureChanged();
    void BuildGreyRaster(int width);
    void FreeGreyRaster();
    // Row y of the raster (0 <= y < side), its address fetched on first use.
    const uint8_t* RasterRow(int32_t y);

private:
    std::unique_ptr<formats::TPicture> picture_;
    std::unique_ptr<formats::TBitmap> greyRaster_;
    // Entry y: address of raster row y, or null until first used. Atomic
    // because preparations on different threads may fetch the same row.
    std::unique_ptr<std::atomic<const uint8_t*>[]> rowCache_;
    bool infiniteWrap_ = true; // written under the source's lock, read by preparations
};

} // namespace heightdata
