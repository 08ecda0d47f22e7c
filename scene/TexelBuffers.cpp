// The spare texel buffers (TexelBuffers.h).
#include "scene/TexelBuffers.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <utility>

namespace scene {

namespace {

// Enough for the levels of a few textures of the sizes the program uses.
constexpr std::size_t cMaxSpares = 48;
constexpr std::size_t cMaxSpareBytes = std::size_t(24) << 20;

// A spare serves a size, and is kept for it, only if it is at most this much
// larger (a quarter): a much larger buffer, made when two preparations ran
// at once, would otherwise stay on as the spare of a small size whose own
// spare never had to exist, because its asks came one after another; and a
// small ask that took a much larger spare would leave the larger size that
// comes next without one, so that a buffer was made anew with every change
// of landscape and freed at its trim.
constexpr std::size_t cKeptSlackDivisor = 4;

// Landscapes whose asks a trim remembers: the three presets that a user
// switches between, so that each keeps its spares while they take turns.
constexpr std::size_t cLandscapesRemembered = 3;

struct TSpares {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> buffers; // guarded by mutex
    std::size_t bytes = 0;                          // their capacity in all; guarded by mutex
    std::vector<std::size_t> asked; // sizes asked for since the last trim; guarded by mutex
    // The sizes the last landscapes asked for, sorted, one list per trim
    // that saw any ask (a ring, `nextLandscape` the oldest); guarded by mutex.
    std::array<std::vector<std::size_t>, cLandscapesRemembered> landscapes;
    std::size_t nextLandscape = 0;
    std::vector<std::size_t> needed; // sizes kept spares for: the most of each any remembered landscape asked; guarded by mutex
    std::vector<std::size_t> merged; // the trim's working list; guarded by mutex

    // Room for the sizes of many landscapes' textures, so that a trim,
    // which runs in a frame, makes no block of its own.
    TSpares()
    {
        asked.reserve(cSizeListRoom);
        for (std::vector<std::size_t>& sizes : landscapes)
            sizes.reserve(cSizeListRoom);
        needed.reserve(cLandscapesRemembered * cSizeListRoom);
        merged.reserve(cLandscapesRemembered * cSizeListRoom);
    }
    static constexpr std::size_t cSizeListRoom = 256;
};

// Never destroyed: the background thread may still give back a buffer
// while the program's static objects are being destroyed.
TSpares& Spares()
{
    static TSpares* const spares = new TSpares;
    return *spares;
}

} // namespace

std::vector<std::uint8_t> TakeTexelBuffer(std::size_t bytes)
{
    std::vector<std::uint8_t> buffer;
    {
        TSpares& spares = Spares();
        const std::lock_guard lock(spares.mutex);
        spares.asked.push_back(bytes);
        // Only a spare that is not much larger: a much larger one is kept
        // for the size it stands for, which a later ask of the same
        // landscape would otherwise find taken and make anew.
        auto best = spares.buffers.end();
        for (auto it = spares.buffers.begin(); it != spares.buffers.end(); ++it)
            if (it->capacity() >= bytes && it->capacity() <= bytes + bytes / cKeptSlackDivisor &&
                (best == spares.buffers.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != spares.buffers.end()) {
            buffer = std::move(*best);
            spares.bytes -= buffer.capacity();
            *best = std::move(spares.buffers.back());
            spares.buffers.pop_back();
        }
    }
    buffer.resize(bytes);
    return buffer;
}

void GiveBackTexelBuffer(std::vector<std::uint8_t>&& buffer)
{
    if (buffer.capacity() == 0)
        return;
    TSpares& spares = Spares();
    const std::lock_guard lock(spares.mutex);
    if (spares.buffers.capacity() == 0)
        spares.buffers.reserve(cMaxSpares + 1);
    spares.bytes += buffer.capacity();
    spares.buffers.push_back(std::move(buffer));
    while (spares.buffers.size() > cMaxSpares || spares.bytes > cMaxSpareBytes) {
        const auto smallest = std::min_element(spares.buffers.begin(), spares.buffers.end(),
                                               [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        spares.bytes -= smallest->capacity();
        std::swap(*smallest, spares.buffers.back());
        spares.buffers.pop_back();
    }
}

void TrimTexelBuffers()
{
    TSpares& spares = Spares();
    const std::lock_guard lock(spares.mutex);
    // The asks since the last trim replace the oldest landscape's (a trim
    // that saw none forgets nothing). needed becomes, size by size, the
    // largest count among the remembered landscapes: the union of their
    // sorted lists, repeated sizes counted. A landscape whose asks were
    // counted twice, because its textures were still being made when the
    // last trim ran, so no longer keeps extra spares for good.
    if (!spares.asked.empty()) {
        std::sort(spares.asked.begin(), spares.asked.end());
        std::swap(spares.landscapes[spares.nextLandscape], spares.asked);
        spares.nextLandscape = (spares.nextLandscape + 1) % cLandscapesRemembered;
        spares.asked.clear();
    }
    spares.needed.clear();
    for (const std::vector<std::size_t>& sizes : spares.landscapes) {
        spares.merged.clear();
        std::set_union(spares.needed.begin(), spares.needed.end(), sizes.begin(), sizes.end(),
                       std::back_inserter(spares.merged));
        std::swap(spares.needed, spares.merged);
    }

    // The largest sizes first, each with the smallest spare that holds it
    // and is not much larger.
    // (There are never more than cMaxSpares spares.)
    std::sort(spares.buffers.begin(), spares.buffers.end(),
              [](const auto& x, const auto& y) { return x.capacity() < y.capacity(); });
    std::array<bool, cMaxSpares + 1> kept{};
    const std::size_t count = std::min(spares.buffers.size(), kept.size());
    for (auto size = spares.needed.rbegin(); size != spares.needed.rend(); ++size)
        for (std::size_t i = 0; i < count; ++i)
            if (!kept[i] && spares.buffers[i].capacity() >= *size &&
                spares.buffers[i].capacity() <= *size + *size / cKeptSlackDivisor) {
                kept[i] = true;
                break;
            }
    // The kept spares move to the front in order; the others are freed.
    std::size_t front = 0;
    spares.bytes = 0;
    for (std::size_t i = 0; i < spares.buffers.size(); ++i) {
        if (i < count && kept[i]) {
            spares.bytes += spares.buffers[i].capacity();
            if (front != i)
                spares.buffers[front] = std::move(spares.buffers[i]);
            ++front;
        } else {
            std::vector<std::uint8_t>().swap(spares.buffers[i]);
        }
    }
    spares.buffers.resize(front);
}

std::size_t SpareTexelBytes()
{
    TSpares& spares = Spares();
    const std::lock_guard lock(spares.mutex);
    return spares.bytes;
}

} // namespace scene
