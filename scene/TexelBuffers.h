// Spare texel buffers. The buffers of a texture image come back here once
// it is uploaded, and the next images are made in them, so that making a
// texture's pixels again writes into memory the program already holds
// instead of fresh pages that must first be faulted in (which, on the
// first frame after a preset change, cost more than the arithmetic). Any
// thread may take and give back; a mutex guards the spares. A bounded
// number and size of spares is kept: the smallest go first.
// The spares are the process's, not a GL context's: they are plain memory,
// taken by whichever thread makes a texture's pixels (the frame thread or
// the background thread of TexturePreparation.h) and given back after the
// upload into any context, so one set serves them all.
//
// How many buffers a change of landscape makes anew depends on timing: a
// texture prepared while the last one's buffers still wait for their
// upload cannot reuse them. So that such extras do not pile up among the
// spares, the spares are trimmed once a new landscape is up: one is kept
// for each buffer asked for (the most of each size any of the last three
// landscapes asked for), the rest are freed. Three, so that the presets
// keep their spares while they take turns, and a landscape whose asks were
// counted twice (its textures still being made at the last trim) holds its
// extras only until three more landscapes have come. A spare serves and
// stands for a size only when it is at most a quarter larger: a large extra
// buffer, made when two preparations ran at once, does not stay on as the
// spare of a small size whose asks came one after another, and a small ask
// does not take the spare that a larger size of the same landscape needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scene {

// A buffer of `bytes` bytes (contents undefined): the smallest spare that
// holds them and is at most a quarter larger, else a new one.
std::vector<std::uint8_t> TakeTexelBuffer(std::size_t bytes);

// Keeps `buffer` as a spare (or frees it when enough are kept).
void GiveBackTexelBuffer(std::vector<std::uint8_t>&& buffer);

// Frees the spares beyond one per buffer a landscape asks for (see above).
// Meant for when a landscape's textures are all uploaded.
void TrimTexelBuffers();

// The spares held now, in bytes of capacity.
std::size_t SpareTexelBytes();

} // namespace scene
