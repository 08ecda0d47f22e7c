// TPicture and stretch-drawing of bitmaps (nearest pixel, nearest palette
// colour when drawing into a palettised bitmap).
#include "formats/Picture.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace formats {

// Holds a shared, read-only bitmap with its kind and a change handler, and scales bitmaps into
// others by picking one source pixel for each destination pixel. Assign, SetGraphic and Clear
// first bring graphic_ and kind_ up to date and then call Changed, so a handler sees the new
// state. The picture overload of StretchDraw and the two StretchTo functions all end in the bitmap
// overload, which clips, samples and converts colours, using NearestPaletteIndex when the
// destination has a palette.
TPicture::TPicture(const TPicture& other) : graphic_(other.graphic_), kind_(other.kind_) {}

TPicture::TPicture(TPicture&& other) noexcept
    : graphic_(std::move(other.graphic_)), kind_(other.kind_), onChange_(std::move(other.onChange_))
{
    // Moving empties the shared pointer but not the enum; without this the source would report a
    // kind with no graphic.
    other.kind_ = TGraphicKind::gkNone;
}

// No move assignment is declared, so assigning from a temporary also comes here and shares the
// graphic.
TPicture& TPicture::operator=(const TPicture& other)
{
    Assign(other);
    return *this;
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::Assign(const TPicture& other)
{
    // Take a local copy first: `other` may be this picture.
    std::shared_ptr<const TBitmap> graphic = other.graphic_;
    const TGraphicKind kind = other.kind_;
    graphic_ = std::move(graphic);
    kind_ = kind;
    Changed();
}

void TPicture::SetGraphic(TBitmap bitmap, TGraphicKind kind)
{
    // Built before anything changes: if the allocation throws, the old graphic and kind stay and
    // no event fires.
    graphic_ = std::make_shared<const TBitmap>(std::move(bitmap));
    // A picture that holds a graphic must not report gkNone, so that kind becomes gkBitmap.
    kind_ = kind == TGraphicKind::gkNone ? TGraphicKind::gkBitmap : kind;
    Changed();
}

void TPicture::Clear()
{
    // Drops only this picture's share; the pixels live on while another picture holds them.
    graphic_.reset();
    kind_ = TGraphicKind::gkNone;
    Changed();
}

void TPicture::Changed()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (onChange_)
        onChange_();
}

// saved_ must copy the handler before the body clears it, since OnChange() returns a reference to
// the picture's own member.
TPictureChangeDetach::TPictureChangeDetach(TPicture& picture) : picture_(picture), saved_(picture.OnChange())
{
    picture_.SetOnChange(nullptr);
}

TPictureChangeDetach::~TPictureChangeDetach()
{
    // Overwrites a handler set during the scope, and changes made meanwhile are not reported
    // afterwards. The picture must outlive this object. Nested detaches work: the inner one
    // restores null, the outer one the real handler.
    picture_.SetOnChange(std::move(saved_));
}

namespace {

// Picks the index of the palette entry nearest to a colour: least squared
// RGB distance, the lowest index on ties. The identity grey palette has a
// closed form; other palettes are searched once per distinct colour.
class NearestPaletteIndex {
public:
    // The palette is kept by reference and compared with the grey one only here, so it must
    // outlive this object and stay unchanged.
    explicit NearestPaletteIndex(const TPalette& palette)
        : palette_(palette), grey_(palette == GreyPalette()) {}

    uint8_t operator()(uint8_t r, uint8_t g, uint8_t b)
    {
        // A sum of 61 gives 62 / 3 = 20, a sum of 62 gives 21, and white gives 766 / 3 = 255,
        // which still fits a byte.
        if (grey_)
            // (r+g+b)/3 never ends in exactly one half, so this is the nearest grey.
            return static_cast<uint8_t>((r + g + b + 1) / 3);
        const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        auto found = cache_.find(key);
        if (found != cache_.end())
            return found->second;
        int best = 0;
        // Above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always taken
        // first.
        int bestDistance = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            const int dr = int(palette_[i].peRed) - r;
            const int dg = int(palette_[i].peGreen) - g;
            const int db = int(palette_[i].peBlue) - b;
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        cache_.emplace(key, static_cast<uint8_t>(best));
        return static_cast<uint8_t>(best);
    }

private:
    const TPalette& palette_; // not owned
    bool grey_;
    std::unordered_map<uint32_t, uint8_t> cache_;
};

} // namespace

void StretchDraw(TBitmap& dest, int left, int top, int right, int bottom, const TBitmap& source)
{
    // Widened before subtracting, because the difference of two ints may not fit an int.
    const int64_t dw = int64_t(right) - left;
    const int64_t dh = int64_t(bottom) - top;
    if (source.Empty() || dest.Empty() || dw <= 0 || dh <= 0)
        return;
    const int x0 = std::max(left, 0);
    const int x1 = int(std::min<int64_t>(right, dest.Width()));
    const int y0 = std::max(top, 0);
    const int y1 = int(std::min<int64_t>(bottom, dest.Height()));
    if (x0 >= x1 || y0 >= y1)
        return;

    const int sw = source.Width();
    const int sh = source.Height();
    // Source column for each destination column, computed once.
    std::vector<int> columns(static_cast<std::size_t>(x1 - x0));
    // Integer form of sampling at pixel centres: shrinking 4 columns to 2 gives 1 * 4 / 4 = 1 and
    // 3 * 4 / 4 = 3. The offset counts from `left`, not x0, so clipping does not shift the
    // picture, and the result stays below sw because x is below `right`.
    for (int x = x0; x < x1; ++x)
        columns[x - x0] = int(((2 * (int64_t(x) - left) + 1) * sw) / (2 * dw));

    const TPixelFormat sf = source.PixelFormat();
    const int sbpp = source.BytesPerPixel();
    const TPixelFormat df = dest.PixelFormat();
    const int dbpp = dest.BytesPerPixel();

    // Source pixels resolved to B, G, R through the source palette if needed.
    auto colourAt = [&](const uint8_t* row, int sx, uint8_t& r, uint8_t& g, uint8_t& b) {
        const uint8_t* p = row + std::size_t(sx) * sbpp;
        if (sf == TPixelFormat::pf8bit) {
            const TPaletteEntry& e = source.Palette()[*p];
            r = e.peRed; g = e.peGreen; b = e.peBlue;
        } else {
            b = p[0]; g = p[1]; r = p[2];
        }
    };

    if (df == TPixelFormat::pf8bit) {
        NearestPaletteIndex nearest(dest.Palette());
        // An 8-bit source maps through a 256-entry table of its palette.
        std::vector<uint8_t> map;
        // Matching the 256 source entries up front turns each pixel into a table lookup. For other
        // source formats the map stays empty and is not read.
        if (sf == TPixelFormat::pf8bit) {
            map.resize(256);
            for (int i = 0; i < 256; ++i) {
                const TPaletteEntry& e = source.Palette()[i];
                map[i] = nearest(e.peRed, e.peGreen, e.peBlue);
            }
        }
        for (int y = y0; y < y1; ++y) {
            const int sy = int(((2 * (int64_t(y) - top) + 1) * sh) / (2 * dh));
            const uint8_t* srow = source.ScanLine(sy);
            uint8_t* drow = dest.ScanLine(y);
            for (int x = x0; x < x1; ++x) {
                const int sx = columns[x - x0];
                if (sf == TPixelFormat::pf8bit) {
                    drow[x] = map[srow[sx]];
                } else {
                    uint8_t r, g, b;
                    colourAt(srow, sx, r, g, b);
                    drow[x] = nearest(r, g, b);
                }
            }
        }
        // The loop below writes at least three bytes per pixel, so a one-byte destination must not
        // reach it.
        return;
    }

    for (int y = y0; y < y1; ++y) {
        const int sy = int(((2 * (int64_t(y) - top) + 1) * sh) / (2 * dh));
        const uint8_t* srow = source.ScanLine(sy);
        uint8_t* drow = dest.ScanLine(y);
        for (int x = x0; x < x1; ++x) {
            uint8_t r, g, b;
            colourAt(srow, columns[x - x0], r, g, b);
            uint8_t* d = drow + std::size_t(x) * dbpp;
            d[0] = b; d[1] = g; d[2] = r;
            if (dbpp == 4)
                d[3] = 255;
        }
    }
}

void StretchDraw(TBitmap& dest, int left, int top, int right, int bottom, const TPicture& source)
{
    // A picture without a graphic leaves `dest` untouched.
    if (const TBitmap* bitmap = source.Bitmap())
        StretchDraw(dest, left, top, right, bottom, *bitmap);
}

TBitmap StretchToGrey(const TPicture& picture, int side)
{
    TBitmap raster(side, side, TPixelFormat::pf8bit);
    // Must come before the draw, which matches colours against the palette `dest` has at that
    // moment; this one also selects the closed form instead of the search.
    raster.SetPalette(GreyPalette());
    StretchDraw(raster, 0, 0, side, side, picture);
    return raster;
}

TBitmap StretchTo24Bit(const TPicture& picture, int width, int height)
{
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    StretchDraw(bitmap, 0, 0, width, height, picture);
    return bitmap;
}

} // namespace formats
