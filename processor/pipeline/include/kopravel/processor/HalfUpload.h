#pragma once
// Host RGBA float frames to and from 16-bit float textures without a device conversion pass.

#include <cstddef>
#include <cstdint>

#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::processor {

// Converts `count` floats to IEEE half floats, rounding to nearest even (infinities and NaN
// kept, overflow to infinity), as the device does when it writes a half-float image.
void floats_to_halves(const float* from, std::uint16_t* to, std::size_t count);

// How a frame goes between host floats and a half-float texture. `mapped`: the texture is
// mapped and converted in place on a few threads (one pass over each frame; on a device that
// works in host memory, such as a CPU device, mapping copies nothing). `banded`: bands of rows
// are converted while the device copies the previous band. `automatic` takes `mapped` when the
// queue's device shares host memory, else `banded`. The bytes are the same either way.
enum class HalfTransfer { automatic, mapped, banded };

// Whether the device of the queue works in host memory (CL_DEVICE_HOST_UNIFIED_MEMORY).
bool shares_host_memory(const void* command_queue);

// A width x height rgba16float texture (read-write, as the RGBA transfer makes it) holding the
// packed host RGBA float pixels: converted on the host and copied once, instead of a 32-bit
// staging copy and a conversion kernel on the device.
TextureHolder::Ptr upload_rgba_half(const void* command_queue, const float* pixels,
                                    std::size_t width, std::size_t height,
                                    HalfTransfer road = HalfTransfer::automatic);

// The same into an existing 2D rgba16float texture of the frame's size (e.g. one kept from the
// last frame); the pixels are packed rows of the texture's width and height.
void upload_rgba_half(const TextureHolder::Ptr& texture, const float* pixels,
                      HalfTransfer road = HalfTransfer::automatic);
// The same from rows `row_bytes` apart (padded rows; negative: rows run downwards in memory
// from `pixels`, the first row); a multiple of 4 at least the width's 16 bytes a pixel.
void upload_rgba_half(const TextureHolder::Ptr& texture, const float* pixels,
                      std::ptrdiff_t row_bytes, HalfTransfer road = HalfTransfer::automatic);

// Widens `count` half floats to floats (exact).
void halves_to_floats(const std::uint16_t* from, float* to, std::size_t count);

// Reads a packed rgba16float texture into host RGBA floats: the half bytes are read (half the
// bytes of the float frame) and widened on the host, without a conversion pass on the device.
// Returns the texture's read error, if any.
Error download_rgba_half(const TextureHolder::Ptr& texture, float* pixels,
                         HalfTransfer road = HalfTransfer::automatic);
// The same into rows `row_bytes` apart (as above); the bytes after each row are not touched.
Error download_rgba_half(const TextureHolder::Ptr& texture, float* pixels,
                         std::ptrdiff_t row_bytes, HalfTransfer road = HalfTransfer::automatic);

}  // namespace kopravel::processor
