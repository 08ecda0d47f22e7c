// TPicture: a holder for one graphic (a decoded bitmap, remembering whether
// it came from a compressed JPEG or from an uncompressed bitmap) with a
// change notification, and the stretch-drawing of pictures into bitmaps.
//
// A graphic, once in a picture, is never modified: assigning one picture to
// another shares the decoded pixels (copy on write is never needed), so an
// assignment costs no pixel copy.
//
// OnChange fires after every change of the held graphic: Assign, SetGraphic
// and Clear, also when the new graphic equals the old one. It can be
// detached (SetOnChange(nullptr)) and re-attached; TPictureChangeDetach does
// this for a scope, re-attaching also when the scope is left by an exception.
#pragma once

#include "formats/Bitmap.h"

#include <functional>
#include <memory>

namespace formats {

// Where the held graphic came from.
enum class TGraphicKind {
    gkNone,   // empty picture
    gkBitmap, // an uncompressed device-independent bitmap (BMP)
    gkJpeg,   // a JPEG (compressed) image, decoded
};

class TPicture {
public:
    using TNotifyEvent = std::function<void()>;

    TPicture() = default;
    // Copies share the graphic; the copy has no OnChange of its own.
    TPicture(const TPicture& other);
    TPicture(TPicture&& other) noexcept;
    // Same as Assign: keeps this picture's OnChange and fires it.
    TPicture& operator=(const TPicture& other);
    ~TPicture() = default;

    // Pixel size of the graphic; 0 x 0 when empty.
    int Width() const;
    int Height() const;
    bool Empty() const { return !graphic_ || graphic_->Empty(); }

    TGraphicKind Kind() const { return kind_; }
    // True when the graphic came from a compressed format (JPEG).
    bool IsCompressed() const { return kind_ == TGraphicKind::gkJpeg; }

    // The decoded graphic; null when the picture holds none.
    const TBitmap* Bitmap() const { return graphic_.get(); }

    // Takes `other`'s graphic (shared, not copied), then fires OnChange.
    void Assign(const TPicture& other);
    // Holds `bitmap` as the graphic of the given kind, then fires OnChange.
    void SetGraphic(TBitmap bitmap, TGraphicKind kind = TGraphicKind::gkBitmap);
    // Drops the graphic, then fires OnChange.
    void Clear();

    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

private:
    void Changed();

    std::shared_ptr<const TBitmap> graphic_;
    TGraphicKind kind_ = TGraphicKind::gkNone;
    TNotifyEvent onChange_;
};

// Detaches a picture's OnChange for the lifetime of this object and puts the
// same handler back when it ends (normally or by an exception).
class TPictureChangeDetach {
public:
    explicit TPictureChangeDetach(TPicture& picture);
    ~TPictureChangeDetach();
    TPictureChangeDetach(const TPictureChangeDetach&) = delete;
    TPictureChangeDetach& operator=(const TPictureChangeDetach&) = delete;

private:
    TPicture& picture_; // not owned
    TPicture::TNotifyEvent saved_;
};

// Draws `source` stretched onto the pixel rectangle [left, right) x [top,
// bottom) of `dest` (rows counted from the top), clipped to `dest`. Nearest
// pixel sampling: destination pixel x takes source column
// floor((x - left + 0.5) * sourceWidth / (right - left)), likewise for rows,
// so an unstretched draw copies pixels unchanged.
// Colours convert to the destination's format: into pf8bit the index of the
// nearest palette entry of `dest` (least squared RGB distance, the lowest
// index on ties) is stored; for the identity grey palette that is the nearest
// grey. Into pf24bit/pf32bit the colour itself is stored (alpha 255).
// An empty source or an empty rectangle draws nothing.
void StretchDraw(TBitmap& dest, int left, int top, int right, int bottom, const TBitmap& source);
void StretchDraw(TBitmap& dest, int left, int top, int right, int bottom, const TPicture& source);

// A side x side pf8bit bitmap with the identity grey palette (GreyPalette())
// onto which `picture` is drawn stretched over the whole square (0, 0) -
// (side, side): each pixel holds the nearest grey to the picture's colour.
TBitmap StretchToGrey(const TPicture& picture, int side);

// A width x height pf24bit bitmap onto which `picture` is drawn stretched
// over the whole bitmap.
TBitmap StretchTo24Bit(const TPicture& picture, int width, int height);

} // namespace formats
