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

} // namespace scene
