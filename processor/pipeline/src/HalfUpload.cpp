/*
 * Moves RGBA frames between 32-bit floats in host memory and 16-bit half-float OpenCL images,
 * converting on the CPU in both directions. A transfer takes one of two roads: the image is mapped
 * and its rows are converted in place by a few threads, or the frame goes band by band through two
 * small buffers that alternate between device and host. A failed map falls through to the bands.
 * Both roads end in the same range converters, which use F16C instructions where the CPU has them
 * and bit arithmetic otherwise. Downloads report failure in the returned Error, uploads by
 * throwing.
 */
#include "kopravel/processor/HalfUpload.h"

#include <CL/cl.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kopravel::processor {
namespace {

// Rounds to nearest with ties to even, the mode the F16C path asks for. One buffer can be
// converted partly by each, so the two must keep agreeing.
std::uint16_t half_of(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    const std::uint32_t abs = f & 0x7fffffffu;
    if (abs >= 0x7f800000u)  // infinity or NaN (quiet, top payload bits kept)
        return static_cast<std::uint16_t>(sign | 0x7c00u |
                                          (abs > 0x7f800000u ? 0x200u | ((abs >> 13) & 0x3ffu) : 0u));
    // 0x477ff000 is 65520, halfway between the largest half, 65504, and 65536. The tie goes to
    // infinity while 65519 still gives 65504. This test also keeps the rounding at the end from
    // carrying into the infinity pattern.
    if (abs >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past max
    if (abs < 0x38800000u) {  // half subnormal or zero: value / 2^-24, rounded to nearest even
        if (abs < 0x33000000u) return static_cast<std::uint16_t>(sign);  // at most 2^-25
        const std::uint32_t mant = (abs & 0x7fffffu) | 0x800000u;
        // For 1.5 * 2^-24 the exponent field is 103, so shift is 23 and q is 1. The remainder
        // 0x400000 is exactly halfway and q is odd, so the result is 2. A carry up to 0x400 is
        // still right, as that is the smallest normal half.
        const int shift = 126 - static_cast<int>(abs >> 23);  // 14..24
        const std::uint32_t q = mant >> shift;
        const std::uint32_t rem = mant & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        const std::uint32_t r = q + (rem > halfway || (rem == halfway && (q & 1u)) ? 1u : 0u);
        return static_cast<std::uint16_t>(sign | r);
    }
    // Exponent and mantissa are shifted down as one number: 1.0 is 0x3f800000, which leaves
    // 0x07800000 and then 0x3c00. A mantissa that rounds up past its ten bits therefore carries
    // into the exponent and gives the next half.
    const std::uint32_t base = abs - 0x38000000u;  // rebias 127 -> 15
    const std::uint32_t q = base >> 13;
    const std::uint32_t rem = base & 0x1fffu;
    const std::uint32_t r = q + (rem > 0x1000u || (rem == 0x1000u && (q & 1u)) ? 1u : 0u);
    return static_cast<std::uint16_t>(sign | r);
}

void convert_scalar(const float* from, std::uint16_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = half_of(from[i]);
}

// The attribute lets the compiler use these instructions in this function alone, so it may be
// called only after the CPU check in convert_range.
__attribute__((target("avx,f16c"))) void convert_f16c(const float* from, std::uint16_t* to,
                                                      std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(from + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), h);
    }
    // The last 0 to 7 values go one by one, since a full vector would read and write past the end
    // of the buffers.
    convert_scalar(from + i, to + i, count - i);
}

void convert_range(const float* from, std::uint16_t* to, std::size_t count) {
    // Tested once and kept; initialising a local static is thread-safe, which matters because
    // split calls this from several threads.
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    if (f16c)
        convert_f16c(from, to, count);
    else
        convert_scalar(from, to, count);
}

float float_of(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exp = (h >> 10) & 0x1fu;
    std::uint32_t mant = h & 0x3ffu;
    std::uint32_t f;
    if (exp == 0x1fu) {
        f = sign | 0x7f800000u | (mant << 13);
    } else if (exp != 0) {
        f = sign | ((exp + 112u) << 23) | (mant << 13);
    } else if (mant == 0) {
        f = sign;
    } else {  // subnormal: normalise
        // 113 is the exponent field of 2^-14, the smallest normal half. For the bit pattern 1, ten
        // shifts bring the mantissa to 0x400 and e to 103, which is 2^-24. Zero was handled above,
        // so the loop ends.
        int e = 113;
        while (!(mant & 0x400u)) {
            mant <<= 1;
            --e;
        }
        f = sign | (std::uint32_t(e) << 23) | ((mant & 0x3ffu) << 13);
    }
    float value;
    std::memcpy(&value, &f, sizeof value);
    return value;
}

__attribute__((target("avx,f16c"))) void widen_f16c(const std::uint16_t* from, float* to,
                                                    std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm256_storeu_ps(to + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i) to[i] = float_of(from[i]);
}

void widen_range(const std::uint16_t* from, float* to, std::size_t count) {
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    if (f16c) return widen_f16c(from, to, count);
    for (std::size_t i = 0; i < count; ++i) to[i] = float_of(from[i]);
}

// Runs fn(begin, end) over [0, count) split into a few parts on their own threads.
template <class Fn>
void split(std::size_t count, Fn fn) {
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    // One thread per started 2^20 values, at most four and no more than the hardware reports; that
    // report may be 0, hence the max. An empty or small range runs directly on the caller's
    // thread.
    const std::size_t threads =
        std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()),
                               (count + kChunk - 1) / kChunk});
    if (threads <= 1) return fn(std::size_t(0), count);
    // Rounded up to a multiple of 8 so that only the last part can leave a tail for the scalar
    // code. With 3000001 values on three threads, part is 1000000 and the last part takes the
    // 1000001 that remain.
    const std::size_t part = (count / threads + 7) / 8 * 8;
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t begin = std::min(count, t * part);
        const std::size_t end = t + 1 == threads ? count : std::min(count, begin + part);
        try {
            pool.emplace_back(fn, begin, end);
        } catch (const std::system_error&) {
            fn(begin, end);  // no thread to be had: this part on the caller's thread
        }
    }
    fn(std::size_t(0), std::min(count, part));
    // The callables passed in hold references to their caller's locals, so no thread may outlive
    // this call. fn must not throw: leaving with an unjoined thread would terminate the program.
    for (auto& thread : pool) thread.join();
}

cl_command_queue queue_of(const TextureHolder::Ptr& texture) {
    return static_cast<cl_command_queue>(const_cast<void*>(texture->get_command_queue()));
}

cl_mem image_of(const TextureHolder::Ptr& texture) {
    return static_cast<cl_mem>(const_cast<void*>(texture->get_memory()));
}

// An explicit request for mapping skips the device query; any value other than mapped or automatic
// selects the banded copy.
bool use_mapped(const TextureHolder::Ptr& texture, HalfTransfer road) {
    return road == HalfTransfer::mapped ||
           (road == HalfTransfer::automatic && shares_host_memory(texture->get_command_queue()));
}

// The whole image mapped for the host while it lives; empty when the map fails.
class MappedImage {
public:
    // Neither handle is retained here, so the texture must outlive this object.
    MappedImage(const TextureHolder::Ptr& texture, cl_map_flags flags)
        : queue_(queue_of(texture)), image_(image_of(texture)) {
        const std::size_t origin[3] = {0, 0, 0};
        const std::size_t region[3] = {texture->get_width(), texture->get_height(), 1};
        cl_int e = CL_SUCCESS;
        pointer_ = clEnqueueMapImage(queue_, image_, CL_TRUE, flags, origin, region, &pitch_,
                                     nullptr, 0, nullptr, nullptr, &e);
        if (e != CL_SUCCESS) pointer_ = nullptr;
    }
    // Unmapped and waited for, so the device sees the written bytes before its next command.
    ~MappedImage() {
        if (!pointer_) return;
        cl_event done = nullptr;
        if (clEnqueueUnmapMemObject(queue_, image_, pointer_, 0, nullptr, &done) == CL_SUCCESS &&
            done) {
            clWaitForEvents(1, &done);
            clReleaseEvent(done);
        }
    }
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;

    explicit operator bool() const { return pointer_ != nullptr; }
    // Rows are pitch_ bytes apart, as reported by the map, which can be more than the width needs;
    // stepping by width would drift into the padding.
    std::uint16_t* row(std::size_t y) const {
        return reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(pointer_) + y * pitch_);
    }

private:
    cl_command_queue queue_;
    cl_mem image_;
    void* pointer_ = nullptr;
    std::size_t pitch_ = 0;
};

// Runs fn(y) for every row, the rows split into a few parts on their own threads.
template <class Fn>
void split_rows(std::size_t width, std::size_t height, Fn fn) {
    split(width * height * 4, [&](std::size_t begin, std::size_t end) {
        // Parts are whole multiples of 8 values; a row belongs to the part holding its start.
        const std::size_t row = width * 4;
        // Rounding begin up leaves a row cut by a boundary to the earlier part, so no row is done
        // twice or missed. With rows of 4000 values and a part of 1001000, the first part does
        // rows 0 to 250 and the second starts at 251.
        for (std::size_t y = (begin + row - 1) / row; y * row < end && y < height; ++y) fn(y);
    });
}

// Rows of RGBA floats `row_bytes` apart: whole floats, none overlapping the next.
bool valid_rows(std::ptrdiff_t row_bytes, std::size_t width) {
    // A negative stride is accepted for bottom-up frames: pixels then points at row 0 and later
    // rows lie at lower addresses. A width of 1920 needs a span of at least 30720 bytes.
    const std::size_t span = row_bytes < 0 ? std::size_t(-row_bytes) : std::size_t(row_bytes);
    return row_bytes % 4 == 0 && span >= width * 16;
}

}  // namespace

// A null queue or a failed query counts as not shared, which sends automatic transfers down the
// banded road.
bool shares_host_memory(const void* command_queue) {
    cl_device_id device = nullptr;
    cl_bool unified = CL_FALSE;
    return command_queue &&
           clGetCommandQueueInfo(static_cast<cl_command_queue>(const_cast<void*>(command_queue)),
                                 CL_QUEUE_DEVICE, sizeof device, &device, nullptr) == CL_SUCCESS &&
           clGetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof unified, &unified,
                           nullptr) == CL_SUCCESS &&
           unified == CL_TRUE;
}

// The two buffers must not overlap, because parts are read and written at the same time.
void halves_to_floats(const std::uint16_t* from, float* to, std::size_t count) {
    split(count, [&](std::size_t begin, std::size_t end) {
        widen_range(from + begin, to + begin, end - begin);
    });
}

// Rows per band of the banded transfers: about 1 MB of half floats, so the band stays in the
// cache between the device copy and the conversion and no frame-sized buffer is made.
std::size_t band_rows(std::size_t width) {
    // A width of 1920 has 7680 values per row, giving 68 rows. The inner max avoids dividing by
    // zero, and the outer one keeps at least one row for very wide images so the band loops
    // advance.
    return std::max<std::size_t>(1, (std::size_t(1) << 19) / std::max<std::size_t>(1, width * 4));
}

Error download_rgba_half(const TextureHolder::Ptr& texture, float* pixels, HalfTransfer road) {
    return download_rgba_half(texture, pixels,
                              static_cast<std::ptrdiff_t>(texture->get_width() * 16), road);
}

// The texture is expected to hold four half floats per pixel, since its rows are read as width * 4
// 16-bit values. After an error, part of the output may already have been written.
Error download_rgba_half(const TextureHolder::Ptr& texture, float* pixels,
                         std::ptrdiff_t row_bytes, HalfTransfer road) {
    const std::size_t w = texture->get_width(), h = texture->get_height();
    if (!valid_rows(row_bytes, w))
        return Error(ErrorCode::exception, "The frame's rows are shorter than its width or not aligned.");
    const auto row_of = [&](std::size_t y) {
        return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(pixels) +
                                        static_cast<std::ptrdiff_t>(y) * row_bytes);
    };
    if (use_mapped(texture, road)) {
        // The blocking map waits for the commands before it, which write the frame.
        if (const MappedImage mapped{texture, CL_MAP_READ}) {
            split_rows(w, h, [&](std::size_t y) { widen_range(mapped.row(y), row_of(y), w * 4); });
            return {};
        }
    }
    const std::size_t rows = std::min(h, band_rows(w));
    auto queue = static_cast<cl_command_queue>(const_cast<void*>(texture->get_command_queue()));
    auto image = static_cast<cl_mem>(const_cast<void*>(texture->get_memory()));
    // Two bands in turn: the device fills one while the host widens the other.
    std::vector<std::uint16_t> band[2] = {std::vector<std::uint16_t>(rows * w * 4),
                                          std::vector<std::uint16_t>(rows * w * 4)};
    cl_event ready[2] = {nullptr, nullptr};
    auto enqueue = [&](std::size_t y, int slot) {
        const std::size_t origin[3] = {0, y, 0};
        const std::size_t region[3] = {w, std::min(rows, h - y), 1};
        return clEnqueueReadImage(queue, image, CL_FALSE, origin, region, 0, 0, band[slot].data(),
                                  0, nullptr, &ready[slot]);
    };
    cl_int e = enqueue(0, 0);
    int slot = 0;
    for (std::size_t y = 0; e == CL_SUCCESS && y < h; y += rows, slot ^= 1) {
        // The next band is requested before waiting for this one, so the device works during the
        // widening below. The other slot is free by now: its data was widened in the previous
        // round. At height 1080 with 68 rows per band, the sixteenth and last read covers 60 rows.
        if (y + rows < h) e = enqueue(y + rows, slot ^ 1);
        const cl_int waited = clWaitForEvents(1, &ready[slot]);
        clReleaseEvent(ready[slot]);
        ready[slot] = nullptr;
        // Checked after the wait so that this slot's event is released even when queuing the next
        // band failed.
        if (e != CL_SUCCESS || waited != CL_SUCCESS) {
            e = e != CL_SUCCESS ? e : waited;
            break;
        }
        for (std::size_t k = 0; k < std::min(rows, h - y); ++k)
            widen_range(band[slot].data() + k * w * 4, row_of(y + k), w * 4);
    }
    // A read may still be pending after an early exit, and it writes into a band that is freed on
    // return, so it has to finish first.
    for (auto& event : ready)
        if (event) {
            clWaitForEvents(1, &event);
            clReleaseEvent(event);
        }
    if (e != CL_SUCCESS) return Error(ErrorCode::exception, "Texture could not be read");
    return {};
}

void floats_to_halves(const float* from, std::uint16_t* to, std::size_t count) {
    // Large frames are split over a few threads: the conversion is memory-bound.
    split(count, [&](std::size_t begin, std::size_t end) {
        convert_range(from + begin, to + begin, end - begin);
    });
}

// A null result from Make is caught by the overload called below, which throws invalid_argument.
TextureHolder::Ptr upload_rgba_half(const void* command_queue, const float* pixels,
                                    std::size_t width, std::size_t height, HalfTransfer road) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.depth = 1;
    d.channels = 4;
    d.pixel_format = TextureDesc::rgba16float;
    d.type = TextureDesc::i2d;
    d.mem_flags = TextureDesc::read_write;
    auto texture = TextureHolder::Make(command_queue, d, nullptr);
    upload_rgba_half(texture, pixels, road);
    return texture;
}

void upload_rgba_half(const TextureHolder::Ptr& texture, const float* pixels, HalfTransfer road) {
    if (!texture) throw std::invalid_argument("The frame has no texture to go into.");
    upload_rgba_half(texture, pixels, static_cast<std::ptrdiff_t>(texture->get_width() * 16), road);
}

void upload_rgba_half(const TextureHolder::Ptr& texture, const float* pixels,
                      std::ptrdiff_t row_bytes, HalfTransfer road) {
    if (!texture || texture->get_pixel_format() != TextureDesc::rgba16float ||
        texture->get_type() != TextureDesc::i2d)
        throw std::invalid_argument("The frame can only be uploaded into a 2D half-float texture.");
    const std::size_t width = texture->get_width(), height = texture->get_height();
    if (!valid_rows(row_bytes, width))
        throw std::invalid_argument("The frame's rows are shorter than its width or not aligned.");
    const auto row_of = [&](std::size_t y) {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(pixels) +
                                              static_cast<std::ptrdiff_t>(y) * row_bytes);
    };
    if (use_mapped(texture, road)) {
        // Invalidating tells the driver that the old contents are not needed, which is valid only
        // because every row is overwritten.
        if (const MappedImage mapped{texture, CL_MAP_WRITE_INVALIDATE_REGION}) {
            split_rows(width, height, [&](std::size_t y) {
                convert_range(row_of(y), mapped.row(y), width * 4);
            });
            // Leaving the scope unmaps the image and waits for that, so the caller gets the
            // texture back ready for device use.
            return;
        }
    }
    auto queue = static_cast<cl_command_queue>(const_cast<void*>(texture->get_command_queue()));
    auto image = static_cast<cl_mem>(const_cast<void*>(texture->get_memory()));
    const std::size_t rows = std::min(height, band_rows(width));
    // Two bands in turn: the host converts one while the device copies the other in.
    std::vector<std::uint16_t> band[2] = {std::vector<std::uint16_t>(rows * width * 4),
                                          std::vector<std::uint16_t>(rows * width * 4)};
    cl_event done[2] = {nullptr, nullptr};
    cl_int e = CL_SUCCESS;
    int slot = 0;
    for (std::size_t y = 0; y < height; y += rows, slot ^= 1) {
        // The slot's earlier write must have ended before its buffer is overwritten, or the device
        // could copy rows of the wrong band. The first two rounds find no event and go straight
        // on.
        if (done[slot]) {
            e = clWaitForEvents(1, &done[slot]);
            clReleaseEvent(done[slot]);
            done[slot] = nullptr;
            if (e != CL_SUCCESS) break;
        }
        const std::size_t n = std::min(rows, height - y);
        // Converting row by row drops any source padding or reversed order; the band itself is
        // tightly packed, matching the zero pitch given to the write.
        for (std::size_t k = 0; k < n; ++k)
            convert_range(row_of(y + k), band[slot].data() + k * width * 4, width * 4);
        const std::size_t origin[3] = {0, y, 0};
        const std::size_t region[3] = {width, n, 1};
        // Non-blocking: the device may read the band until the event completes, so the buffer
        // stays untouched until then.
        e = clEnqueueWriteImage(queue, image, CL_FALSE, origin, region, 0, 0, band[slot].data(), 0,
                                nullptr, &done[slot]);
        if (e != CL_SUCCESS) break;
    }
    // Up to two writes can be in flight here, also after an early exit. Both bands are freed on
    // leaving, so their events are waited for before success or failure is reported.
    for (auto& event : done)
        if (event) {
            clWaitForEvents(1, &event);
            clReleaseEvent(event);
        }
    if (e != CL_SUCCESS)
        throw std::runtime_error("Unable to upload the frame: " + std::to_string(e));
}

}  // namespace kopravel::processor
