// THeightData: allocation, conversion between sample types, the accessors,
// interpolation and normals of one height tile.
#include "heightdata/HeightData.h"

#include <cmath>
#include <cstddef>

#include "heightdata/HeightDataSource.h"
#include "platform/Exception.h"

namespace heightdata {

namespace {

// Byte sample b on the common height scale: (b - 128) * 128.
inline int32_t ByteToHeight(uint8_t b) { return (static_cast<int32_t>(b) - 128) * 128; }

// A height R (an integer on the common scale) as a byte: R / 128 truncated
// toward zero, plus 128, low 8 bits kept.
inline uint8_t HeightToByte(int64_t r) { return static_cast<uint8_t>(r / 128 + 128); }

// A floating-point sample rounded to the nearest integer, halves to even.
inline int64_t RoundHalfEven(float f) { return std::llrint(static_cast<double>(f)); }

// Sizes the byte count kept in RasterBytes. hstNative has no element width of its own, so it
// raises here like an invalid value does.
int ElementBytes(THeightSampleType type)
{
    switch (type) {
    case hstByte: return 1;
    case hstSmallInt: return 2;
    case hstSingle: return 4;
    default: throw platform::EAssertionFailed();
    }
}

// Builds a table of pointers into `samples` without owning them, so the table is good only as long
// as that buffer lives. For a side of 3 the entries point at elements 0, 3 and 6.
template <typename T>
std::unique_ptr<T*[]> MakeRows(T* samples, int32_t side)
{
    std::unique_ptr<T*[]> rows(new T*[static_cast<std::size_t>(side)]);
    for (int32_t y = 0; y < side; ++y)
        rows[y] = samples + static_cast<std::ptrdiff_t>(y) * side;
    return rows;
}

// Puts a buffer of Side * Side samples with its row table into `samples`
// and `rows`: the spare one when there is one, else a new one.
template <typename T>
void TakeStorage(std::unique_ptr<T[]>& samples, std::unique_ptr<T*[]>& rows, std::unique_ptr<T[]>& spare,
                 std::unique_ptr<T*[]>& spareRows, int32_t side)
{
    // A spare carries no record of its size, so it is handed over unchecked. This relies on Reuse
    // dropping the spares whenever the side changes.
    if (spare) {
        // ReserveSpare passes the spare pair as both target and spare; a spare that already exists
        // then simply stays where it is.
        if (&spare != &samples) {
            samples = std::move(spare);
            rows = std::move(spareRows);
        }
        return;
    }
    // Held in a local until the row table exists: if the second allocation throws, this buffer is
    // freed and the caller's pair is unchanged. Moving the unique_ptr afterwards does not move the
    // array, so the row pointers stay valid.
    std::unique_ptr<T[]> made(new T[static_cast<std::size_t>(side) * static_cast<std::size_t>(side)]);
    rows = MakeRows(made.get(), side);
    samples = std::move(made);
}

// Moves a held buffer and its row table into the spares (nothing when none
// is held).
template <typename T>
void KeepStorage(std::unique_ptr<T[]>& samples, std::unique_ptr<T*[]>& rows, std::unique_ptr<T[]>& spare,
                 std::unique_ptr<T*[]>& spareRows)
{
    // Storing into the spare frees one already kept there, so a tile has at most one spare per
    // type. When nothing is held, the existing spare is left alone.
    if (samples) {
        spare = std::move(samples);
        spareRows = std::move(rows);
    }
    rows.reset();
}

} // namespace

THeightData::THeightData(THeightDataSource* source, int32_t originX, int32_t originY, int32_t side,
                         THeightSampleType sampleType)
    : Source(source), Side(side), OriginX(originX), OriginY(originY), SampleType(sampleType)
{
}

// Destructors are noexcept by default, and an assertion raised in one would end the program;
// noexcept(false) lets it reach the caller. The handler runs in the body, before the members are
// destroyed, so it can still read the samples.
THeightData::~THeightData() noexcept(false)
{
    platform::Assert(Source == nullptr, "You should *not* free a THeightData, use \"Release\" instead");
    if (OnDestroying)
        OnDestroying(this);
    // The buffers and row tables go with their unique_ptrs.
}

void THeightData::AddUse()
{
    ++UseCount;
}

void THeightData::Release()
{
    // Invalidate zeroes the count while clients may still hold the tile, so their later Release
    // calls arrive at 0 and must not take it negative.
    if (UseCount > 0)
        --UseCount;
    // Tests the count itself, not the step from 1 to 0, so a Release at 0 notifies the source
    // again. TileReleased has to cope with repeated calls for one tile.
    if (UseCount == 0 && Source)
        Source->TileReleased(this);
}

void THeightData::Invalidate()
{
    // The flag also ensures that repeated calls notify the source once.
    if (Dirty)
        return;
    // Dirty and the zero count are both set before the source is told, so TileReleased sees the
    // tile in its final condition.
    Dirty = true;
    UseCount = 0;
    if (Source)
        Source->TileReleased(this);
}

void THeightData::FreeSamples()
{
    KeepStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_);
    KeepStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_);
    KeepStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_);
    // AllocateSamples insists on a zero here before it will fill the tile again.
    RasterBytes = 0;
}

void THeightData::Retire()
{
    platform::Assert(Source == nullptr, "You should *not* free a THeightData, use \"Release\" instead");
    // The handler is moved to a local so that clearing the member cannot destroy the function
    // while it runs. A moved-from std::function has an unspecified value, hence the explicit null
    // that follows.
    TNotifyHeightDataEvent handler = std::move(OnDestroying);
    OnDestroying = nullptr;
    if (handler)
        handler(this);
    // Comes after the handler, which can therefore still read the samples.
    FreeSamples();
}

void THeightData::Reuse(THeightDataSource* source, int32_t originX, int32_t originY, int32_t side,
                        THeightSampleType sampleType)
{
    // Must run before Side is overwritten below. A spare made for side 17 holds 289 samples, and
    // TakeStorage would otherwise hand it out for a side of 33, which needs 1089.
    if (side != Side) {
        spareByteSamples_.reset();
        spareByteRows_.reset();
        spareSmallIntSamples_.reset();
        spareSmallIntRows_.reset();
        spareSingleSamples_.reset();
        spareSingleRows_.reset();
    }
    // From here on the fields return to their starting values. A field added to the class needs a
    // line here too, or a recycled tile carries over the value from its previous spot. Sample
    // buffers are not touched, so Retire must have emptied them first.
    Source = source;
    State.store(htsQueued);
    Side = side;
    OriginX = originX;
    OriginY = originY;
    UseCount = 0;
    SampleType = sampleType;
    RasterBytes = 0;
    TexCoordMode = htcDerived;
    TexCoordOffset = {0.0f, 0.0f};
    TexCoordScale = {1.0f, 1.0f};
    LibMaterialName.clear();
    ClientObject = nullptr;
    ClientTag = 0;
    OnDestroying = nullptr;
    Dirty = false;
    claimed_ = false;
    aheadRound_ = 0;
}

void THeightData::ReserveSpare(THeightSampleType type)
{
    // Live samples count as storage too, since they become the spare of their type when the tile
    // is retired.
    if (Side <= 0 || (StorageTypes() & (1u << type)) != 0)
        return;
    switch (type) {
    case hstByte: TakeStorage(spareByteSamples_, spareByteRows_, spareByteSamples_, spareByteRows_, Side); break;
    case hstSmallInt:
        TakeStorage(spareSmallIntSamples_, spareSmallIntRows_, spareSmallIntSamples_, spareSmallIntRows_, Side);
        break;
    case hstSingle:
        TakeStorage(spareSingleSamples_, spareSingleRows_, spareSingleSamples_, spareSingleRows_, Side);
        break;
    default: break;
    }
}

uint32_t THeightData::StorageTypes() const
{
    // Live and spare storage share one bit per type: byte samples in use plus a floating-point
    // spare give 1 + 4 = 5.
    uint32_t types = 0;
    if (ByteSamples || spareByteSamples_)
        types |= 1u << hstByte;
    if (SmallIntSamples || spareSmallIntSamples_)
        types |= 1u << hstSmallInt;
    if (SingleSamples || spareSingleSamples_)
        types |= 1u << hstSingle;
    return types;
}

void THeightData::AllocateSamples(THeightSampleType sampleType)
{
    platform::Assert(RasterBytes == 0 && sampleType != hstNative && Side > 0);
    // Multiplied in 64 bits because the product can pass the 32-bit range before it is checked.
    // For floating-point samples the largest side that passes is 23170 (2,147,395,600 bytes).
    const int64_t count = static_cast<int64_t>(Side) * Side;
    const int64_t bytes = count * ElementBytes(sampleType);
    platform::Assert(bytes <= INT32_MAX); // RasterBytes is a 32-bit count
    switch (sampleType) {
    case hstByte: TakeStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_, Side); break;
    case hstSmallInt:
        TakeStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_, Side);
        break;
    case hstSingle: TakeStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_, Side); break;
    default: break;
    }
    // Set only after the storage is in place, so a failed allocation leaves the type and byte
    // count as they were.
    SampleType = sampleType;
    RasterBytes = static_cast<int32_t>(bytes);
}

void THeightData::ChangeSampleType(THeightSampleType newType)
{
    const THeightSampleType old = SampleType;
    if (newType == old || newType == hstNative)
        return;
    // No samples to convert: an empty tile, a native one, or one whose
    // filling never allocated anything.
    if (State.load() == htsEmpty || old == hstNative || RasterBytes == 0) {
        SampleType = newType;
        return;
    }
    const auto n = static_cast<std::size_t>(Side) * static_cast<std::size_t>(Side);

    // Every conversion writes the buffer of the new width (the spare one,
    // or a fresh one) in increasing sample order and then lets the old one
    // go to the spares; narrowing conversions end with exactly the bytes an
    // in-place rewrite followed by a shrink would leave.
    if (old == hstByte && newType == hstSmallInt) {
        // The new buffer is taken while the old one is still held, because the loop reads from it;
        // the old one goes to the spares only afterwards. Byte 200 becomes (200 - 128) * 128 =
        // 9216, and the full result range is -16384 .. 16256, which fits 16 bits.
        TakeStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            SmallIntSamples[i] = static_cast<int16_t>(ByteToHeight(ByteSamples[i]));
        KeepStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_);
    } else if (old == hstByte && newType == hstSingle) {
        TakeStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            SingleSamples[i] = static_cast<float>(ByteToHeight(ByteSamples[i]));
        KeepStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_);
    } else if (old == hstSmallInt && newType == hstByte) {
        // Height 9216 gives 72 + 128 = 200, the byte it would have come from. Truncation toward
        // zero sends all of -127 .. 127 to byte 128. Heights outside the byte scale wrap: 20000
        // gives 156 + 128 = 284, kept as 28.
        TakeStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            ByteSamples[i] = HeightToByte(SmallIntSamples[i]);
        KeepStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_);
    } else if (old == hstSmallInt && newType == hstSingle) {
        TakeStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            SingleSamples[i] = static_cast<float>(SmallIntSamples[i]);
        KeepStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_);
    } else if (old == hstSingle && newType == hstByte) {
        TakeStorage(ByteSamples, ByteRows, spareByteSamples_, spareByteRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            ByteSamples[i] = HeightToByte(RoundHalfEven(SingleSamples[i]));
        KeepStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_);
    } else if (old == hstSingle && newType == hstSmallInt) {
        // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The step through
        // uint16_t keeps the low 16 bits, so 40000 comes out as -25536 and is not clamped.
        TakeStorage(SmallIntSamples, SmallIntRows, spareSmallIntSamples_, spareSmallIntRows_, Side);
        for (std::size_t i = 0; i < n; ++i)
            SmallIntSamples[i] = static_cast<int16_t>(static_cast<uint16_t>(RoundHalfEven(SingleSamples[i])));
        KeepStorage(SingleSamples, SingleRows, spareSingleSamples_, spareSingleRows_);
    } else {
        throw platform::EAssertionFailed(); // an invalid SampleType value
    }
    SampleType = newType;
    RasterBytes = static_cast<int32_t>(n) * ElementBytes(newType);
}

// Negative x or y compare as large unsigned numbers, so one test per axis
// catches both ends. A missing row table (a tile marked ready without
// samples) fails the same check rather than reading through null.
uint8_t THeightData::ByteAt(int32_t x, int32_t y) const
{
    platform::Assert(static_cast<uint32_t>(x) < static_cast<uint32_t>(Side) &&
                     static_cast<uint32_t>(y) < static_cast<uint32_t>(Side) && ByteRows);
    return ByteRows[y][x];
}

int16_t THeightData::SmallIntAt(int32_t x, int32_t y) const
{
    // Only the type held has a row table, so using the accessor of another type raises here.
    platform::Assert(static_cast<uint32_t>(x) < static_cast<uint32_t>(Side) &&
                     static_cast<uint32_t>(y) < static_cast<uint32_t>(Side) && SmallIntRows);
    return SmallIntRows[y][x];
}

float THeightData::SingleAt(int32_t x, int32_t y) const
{
    platform::Assert(static_cast<uint32_t>(x) < static_cast<uint32_t>(Side) &&
                     static_cast<uint32_t>(y) < static_cast<uint32_t>(Side) && SingleRows);
    return SingleRows[y][x];
}

float THeightData::HeightAt(int32_t x, int32_t y) const
{
    // Bounds are checked by the accessor called. Bytes and 16-bit values convert to float exactly.
    switch (SampleType) {
    case hstByte: return static_cast<float>(ByteToHeight(ByteAt(x, y)));
    case hstSmallInt: return static_cast<float>(SmallIntAt(x, y));
    case hstSingle: return SingleAt(x, y);
    default: throw platform::EAssertionFailed();
    }
}

float THeightData::InterpolatedHeightAt(float x, float y) const
{
    // An empty tile holds no samples, so HeightAt would raise on it.
    if (State.load() == htsEmpty)
        return 0.0f;
    const auto ix = static_cast<int32_t>(x); // truncated toward zero
    const auto iy = static_cast<int32_t>(y);
    const double fx = static_cast<double>(x) - ix;
    const double fy = static_cast<double>(y) - iy;
    // On the last column or row there is no further neighbour, so the sample stands in for it. The
    // fraction is 0 there, so the result is still that sample's height.
    const int32_t ix1 = (ix + 1 >= Side) ? ix : ix + 1;
    const int32_t iy1 = (iy + 1 >= Side) ? iy : iy + 1;

    double result;
    // The half with corners (ix, iy), (ix1, iy) and (ix1, iy1), measured from the middle one. With
    // heights 10, 20 and 40 there, fx = 0.75 and fy = 0.25: 20 + (10 - 20) * 0.25 + (40 - 20) *
    // 0.25 = 22.5.
    if (fx > fy) {
        const double h1 = HeightAt(ix1, iy);
        const double h2 = HeightAt(ix, iy);
        const double h3 = HeightAt(ix1, iy1);
        result = h1 + (h2 - h1) * (1.0 - fx) + (h3 - h1) * fy;
    } else {
        // The other half, measured from (ix, iy1). Points with fx == fy come here, but both
        // formulas agree on the diagonal, so the surface has no step across it.
        const double h1 = HeightAt(ix, iy1);
        const double h2 = HeightAt(ix1, iy1);
        const double h3 = HeightAt(ix, iy);
        result = h1 + (h2 - h1) * fx + (h3 - h1) * (1.0 - fy);
    }
    return static_cast<float>(result);
}

scene::TAffineVector THeightData::NormalAt(int32_t x, int32_t y, const scene::TAffineVector& scale) const
{
    // At the tile's borders the difference uses the sample itself in place of the neighbour
    // outside, so no read leaves the tile. Side must be at least 2, or the read at x + 1 raises.
    double dx;
    if (x <= 0)
        dx = static_cast<double>(HeightAt(x + 1, y)) - HeightAt(x, y);
    else if (x < Side - 1)
        dx = static_cast<double>(HeightAt(x + 1, y)) - HeightAt(x - 1, y);
    else
        dx = static_cast<double>(HeightAt(x, y)) - HeightAt(x - 1, y);
    dx = dx * scale.x * scale.z;

    double dy;
    if (y <= 0)
        dy = static_cast<double>(HeightAt(x, y + 1)) - HeightAt(x, y);
    else if (y < Side - 1)
        dy = static_cast<double>(HeightAt(x, y + 1)) - HeightAt(x, y - 1);
    else
        dy = static_cast<double>(HeightAt(x, y)) - HeightAt(x, y - 1);
    dy = dy * scale.y * scale.z;

    // The 1.0 under the root keeps the divisor at 1 or more, so level ground divides safely and
    // gives (0, 0, 1).
    const double inv = 1.0 / std::sqrt(dx * dx + dy * dy + 1.0);
    return {static_cast<float>(dx * inv), static_cast<float>(dy * inv), static_cast<float>(inv)};
}

} // namespace heightdata
