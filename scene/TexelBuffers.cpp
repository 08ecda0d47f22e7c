// The spare texel buffers (TexelBuffers.h).
#include "scene/TexelBuffers.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace scene {

namespace {

// Enough for the levels of a few textures of the sizes the program uses.
constexpr std::size_t cMaxSpares = 48;
constexpr std::size_t cMaxSpareBytes = std::size_t(24) << 20;

struct TSpares {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> buffers; // guarded by mutex
    std::size_t bytes = 0;                          // their capacity in all; guarded by mutex
    std::vector<std::size_t> asked;  // sizes asked for since the last trim; guarded by mutex
    std::vector<std::size_t> needed; // sizes kept spares for, the most of each ever asked between trims; guarded by mutex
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
        auto best = spares.buffers.end();
        for (auto it = spares.buffers.begin(); it != spares.buffers.end(); ++it)
            if (it->capacity() >= bytes && (best == spares.buffers.end() || it->capacity() < best->capacity()))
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
    std::vector<std::vector<std::uint8_t>> freed; // freed outside the lock
    TSpares& spares = Spares();
    {
        const std::lock_guard lock(spares.mutex);
        // needed becomes, size by size, the larger count of needed and asked.
        std::sort(spares.asked.begin(), spares.asked.end());
        std::sort(spares.needed.begin(), spares.needed.end());
        std::vector<std::size_t> merged;
        merged.reserve(spares.needed.size() + spares.asked.size());
        auto a = spares.asked.begin(), n = spares.needed.begin();
        while (a != spares.asked.end() || n != spares.needed.end()) {
            if (n == spares.needed.end() || (a != spares.asked.end() && *a < *n))
                merged.push_back(*a++);
            else if (a == spares.asked.end() || *n < *a)
                merged.push_back(*n++);
            else {
                merged.push_back(*n);
                ++a;
                ++n;
            }
        }
        spares.needed = std::move(merged);
        spares.asked.clear();

        // The largest sizes first, each with the smallest spare that holds it.
        std::sort(spares.buffers.begin(), spares.buffers.end(),
                  [](const auto& x, const auto& y) { return x.capacity() < y.capacity(); });
        std::vector<bool> kept(spares.buffers.size(), false);
        for (auto size = spares.needed.rbegin(); size != spares.needed.rend(); ++size)
            for (std::size_t i = 0; i < spares.buffers.size(); ++i)
                if (!kept[i] && spares.buffers[i].capacity() >= *size) {
                    kept[i] = true;
                    break;
                }
        std::vector<std::vector<std::uint8_t>> keep;
        keep.reserve(cMaxSpares + 1);
        spares.bytes = 0;
        for (std::size_t i = 0; i < spares.buffers.size(); ++i) {
            if (kept[i]) {
                spares.bytes += spares.buffers[i].capacity();
                keep.push_back(std::move(spares.buffers[i]));
            } else {
                freed.push_back(std::move(spares.buffers[i]));
            }
        }
        spares.buffers = std::move(keep);
    }
}

std::size_t SpareTexelBytes()
{
    TSpares& spares = Spares();
    const std::lock_guard lock(spares.mutex);
    return spares.bytes;
}

} // namespace scene
