// Textures: a CUDA array with a texture object (sampled by kernels) and a
// surface object (written by kernels), described to kernels by a record whose
// leading bytes are the kernel's texture parameter.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Cuda.h"

namespace kopravel::cuda {

using namespace driver;

// The launch copies these records to kernels as raw bytes, so their offsets are a binary contract
// with the compiled module. A field that moved would still compile but be misread on the device;
// these checks stop the build instead.
static_assert(sizeof(nvcc::texture1d) == 48 && offsetof(nvcc::texture1d, mem) == 40);
static_assert(offsetof(nvcc::texture1d, texture) == 8 && offsetof(nvcc::texture1d, width) == 24 &&
              offsetof(nvcc::texture1d, normalized) == 32);
static_assert(sizeof(nvcc::texture2d) == 64 && offsetof(nvcc::texture2d, height) == 32 &&
              offsetof(nvcc::texture2d, normalized) == 40 &&
              offsetof(nvcc::texture2d, is_half) == 41 &&
              offsetof(nvcc::texture2d, element_size) == 48 &&
              offsetof(nvcc::texture2d, mem) == 56);
static_assert(sizeof(nvcc::texture3d) == 72 && offsetof(nvcc::texture3d, depth) == 40 &&
              offsetof(nvcc::texture3d, normalized) == 48 &&
              offsetof(nvcc::texture3d, is_half) == 49 &&
              offsetof(nvcc::texture3d, element_size) == 56 &&
              offsetof(nvcc::texture3d, mem) == 64);

// Output is cut at 1023 characters, since vsnprintf keeps room for the terminator. The arguments
// must match the format's specifiers, because nothing converts them.
std::string format_message(const char* format, ...) {
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Decides how a pixel format is stored and read. array_bytes is the size of a texel in the CUDA
// array and host_bytes its size in the caller's memory; they differ only for 1D half floats, which
// are widened from 8 to 16 bytes on the way in and narrowed on the way out. 32-bit float keeps the
// TexelLayout defaults.
TexelLayout texel_layout(const TextureDesc& desc, bool /*compute_capability_5_or_later*/) {
    // Every device the module is built for has compute capability 7.5 or later, so
    // 16-bit floats are always kept as such (as 32-bit floats in a 1D picture,
    // whose record has no half flag).
    TexelLayout l;
    switch (desc.pixel_format) {
        case TextureDesc::rgba16float:
            if (desc.type == TextureDesc::i1d) {
                l.format = CU_AD_FORMAT_FLOAT;
                l.array_bytes = 16;
                l.host_bytes = 8;
                l.half_as_float = true;
            } else {
                l.format = CU_AD_FORMAT_UNSIGNED_INT16;
                l.array_bytes = l.host_bytes = 8;
                l.is_half = true;
                // The array holds raw half bit patterns under an integer format, so hardware
                // interpolation would blend the patterns and not the values they encode.
                l.filter = false;
            }
            break;
        case TextureDesc::rgba8uint:
            l.format = CU_AD_FORMAT_UNSIGNED_INT8;
            l.array_bytes = l.host_bytes = 4;
            break;
        case TextureDesc::rgba16uint:
            l.format = CU_AD_FORMAT_UNSIGNED_INT16;
            l.array_bytes = l.host_bytes = 8;
            break;
        case TextureDesc::rgba32uint:
            l.format = CU_AD_FORMAT_UNSIGNED_INT32;
            l.array_bytes = l.host_bytes = 16;
            // Linear filtering exists only for textures that return floats, so integer reads go
            // with point sampling.
            l.filter = false;
            l.read_as_integer = true;
            break;
        case TextureDesc::rgba32float:
        default:
            break;
    }
    // Comes after the switch so that it overrides the format's choice: 1D textures are point
    // sampled whatever they hold.
    if (desc.type == TextureDesc::i1d) l.filter = false;
    return l;
}

namespace {

// IEEE half <-> single, round to nearest even (1D half pictures only).
std::uint16_t to_half(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, 4);
    const std::uint32_t sign = (f >> 16) & 0x8000u;
    const std::uint32_t exponent = (f >> 23) & 0xffu;
    std::uint32_t mantissa = f & 0x7fffffu;
    // Infinity keeps a zero mantissa. A NaN gets its top mantissa bit set, since dropping the low
    // bits could otherwise turn it into infinity.
    if (exponent == 0xff) return std::uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0));
    // Moves the exponent from the single bias of 127 to the half bias of 15: 1.0 has 127 and
    // becomes 15.
    const int e = int(exponent) - 127 + 15;
    // Too large for a half: 65536 has exponent 143, so e is 31 and the result is infinity.
    if (e >= 31) return std::uint16_t(sign | 0x7c00u);
    if (e <= 0) {
        // Below 2^-25, less than half the smallest subnormal (2^-24), so it rounds to a signed
        // zero.
        if (e < -10) return std::uint16_t(sign);
        // Subnormal results have no implicit leading 1, so it is made explicit and shifted down
        // with the rest. For 2^-15, e is 0, the shift is 14 and 0x800000 becomes 0x200.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    std::uint32_t half = (std::uint32_t(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // A carry out of the mantissa runs into the exponent, which is the right result: 65520 starts
    // as 0x7bff with a remainder of exactly half, is odd, and rounds up to 0x7c00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return std::uint16_t(sign | half);
}

float from_half(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1fu;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t f;
    if (exponent == 0) {
        if (mantissa == 0) {
            f = sign;
        } else {
            // A subnormal half is a normal single, so the mantissa is shifted until its leading 1
            // reaches bit 10, lowering the exponent at each step. 0x0001 takes ten shifts, from
            // 113 to 103, which is 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            f = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        // Exponent 31 is infinity with a zero mantissa and NaN otherwise; the shifted mantissa
        // keeps that distinction.
        f = sign | 0x7f800000u | (mantissa << 13);
    } else {
        f = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &f, 4);
    return value;
}

}  // namespace

// Creates the array and its objects and optionally fills them from host or device memory. An image
// that is too large raises size_exception; a runtime_error while creating or filling becomes a
// memory_exception that includes the device's memory figures.
TextureHolder::TextureHolder(const void* stream, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : kopravel::TextureHolder(desc), Context(stream) {
    // create, copy_array and copy_out all read layout_, so it has to be set first.
    layout_ = texel_layout(desc_, compute_capability_5_or_later());
    // An image beyond the device's texture size is named as such, not as a lack of memory.
    if (const std::string fault = image_extent_fault(desc_, texture_info(desc_.type), "The image");
        !fault.empty())
        throw texture::size_exception(fault);
    const Current current(*this);
    try {
        create(from_memory, is_device_buffer);
    } catch (const std::runtime_error& e) {
        // The destructor does not run for a constructor that throws, so whatever create had made
        // is released here, before the free memory is queried.
        release();
        std::size_t total = 0, free = 0;
        get_memory_info(total, free);
        // Shifting by 20 turns bytes into MB: 8589934592 bytes gives 8192.
        throw texture::memory_exception(format_message(
            "GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. "
            "\r\nPlease lower Project resolution, turn on Proxy Mode or upgrade your hardware",
            e.what(), device().name.c_str(), int(total >> 20), int(free >> 20)));
    }
}

TextureHolder::~TextureHolder() { release(); }

// Copes with a partly built texture, since each handle is tested on its own. The texture and
// surface objects refer to the array and so go first. Clearing the handles makes a second call
// harmless, and the statuses are dropped because nothing can be raised from here.
void TextureHolder::release() noexcept {
    const Api& a = driver::driver().api;
    if (texture_ && a.cuTexObjectDestroy) (void)a.cuTexObjectDestroy(texture_);
    if (surface_ && a.cuSurfObjectDestroy) (void)a.cuSurfObjectDestroy(surface_);
    if (array_ && a.cuArrayDestroy) (void)a.cuArrayDestroy(array_);
    texture_ = surface_ = 0;
    array_ = nullptr;
}

// create fills the three records alike; this picks the one whose layout matches the texture's
// dimensions.
const void* TextureHolder::record() const {
    switch (desc_.type) {
        case TextureDesc::i1d:
            return &r1_;
        case TextureDesc::i3d:
            return &r3_;
        default:
            return &r2_;
    }
}

// Works in a fixed order: array, surface object, texture object, records, then contents. The two
// objects are made from the array, and the records copy the finished handles. A failure midway
// throws and leaves the cleanup to the constructor.
void TextureHolder::create(const void* from_memory, bool is_device_buffer) {
    const Api& a = api();
    const std::size_t width = desc_.width;
    const std::size_t height = desc_.type == TextureDesc::i1d ? 1 : desc_.height;
    const std::size_t depth = desc_.type == TextureDesc::i3d ? desc_.depth : 1;

    CUDA_ARRAY3D_DESCRIPTOR ad{};
    ad.Width = width;
    // cuArray3DCreate takes the dimensionality from the zeros: height and depth 0 mean a 1D array,
    // depth 0 alone a 2D one. A height of 1 here would create a 2D array.
    ad.Height = desc_.type == TextureDesc::i1d ? 0 : height;
    ad.Depth = desc_.type == TextureDesc::i3d ? depth : 0;
    ad.Format = layout_.format;
    ad.NumChannels = 4;
    // Without this flag a surface object cannot be created on the array.
    ad.Flags = CUDA_ARRAY3D_SURFACE_LDST;
    if (desc_.type == TextureDesc::i2d) {
        try {
            KPRV_CU(a.cuArray3DCreate(&array_, &ad));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(error_message("texture: %ix%i type: %i %s\n", int(width),
                                                   int(height), layout_.is_half ? 1 : 0, e.what()));
        }
    } else {
        KPRV_CU(a.cuArray3DCreate(&array_, &ad));
    }

    CUDA_RESOURCE_DESC rd{};
    rd.resType = CU_RESOURCE_TYPE_ARRAY;
    rd.res.array.hArray = array_;
    KPRV_CU(a.cuSurfObjectCreate(&surface_, &rd));

    CUDA_TEXTURE_DESC td{};
    // 3D pictures are lookup tables: clamped to the edge on every axis, so a colour above 1
    // reads the table's edge (kernels/cuda/texture3d.h, and OpenCL's lut_sampler).
    if (desc_.type == TextureDesc::i3d) {
        td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = CU_TR_ADDRESS_MODE_CLAMP;
    } else {
        // Coordinates outside 0 to 1 reflect back into the picture. CUDA supports mirror and wrap
        // only with normalised coordinates, so this depends on the flag set below.
        td.addressMode[0] = td.addressMode[1] = CU_TR_ADDRESS_MODE_MIRROR;
        td.addressMode[2] = CU_TR_ADDRESS_MODE_WRAP;
    }
    td.filterMode = layout_.filter ? CU_TR_FILTER_MODE_LINEAR : CU_TR_FILTER_MODE_POINT;
    td.flags =
        CU_TRSF_NORMALIZED_COORDINATES | (layout_.read_as_integer ? CU_TRSF_READ_AS_INTEGER : 0);
    KPRV_CU(a.cuTexObjectCreate(&texture_, &rd, &td, nullptr));

    r1_.texture = r2_.texture = r3_.texture = texture_;
    r1_.surface = r2_.surface = r3_.surface = surface_;
    r1_.width = r2_.width = r3_.width = width;
    r2_.height = r3_.height = height;
    r3_.depth = depth;
    r2_.is_half = r3_.is_half = layout_.is_half ? 1 : 0;
    r2_.element_size = r3_.element_size = layout_.array_bytes;
    r1_.mem = r2_.mem = r3_.mem = array_;

    // With no source the array's contents stay undefined until something writes them.
    if (!from_memory) return;
    std::vector<float> widened;
    if (layout_.half_as_float) {
        if (is_device_buffer) {
            throw std::runtime_error("A 1D half-float texture cannot be filled from device memory");
        }
        const auto* halves = static_cast<const std::uint16_t*>(from_memory);
        widened.resize(width * 4);
        // Four channels a texel: a width of 256 gives 1024 halves, 2048 bytes in and 4096 out.
        for (std::size_t i = 0; i < widened.size(); ++i) widened[i] = from_half(halves[i]);
        from_memory = widened.data();
    }
    // Bytes in one row of the source as it now stands: a 256-wide 1D half texture has been widened
    // to 16 bytes a texel, so 4096 and not 2048.
    const std::size_t source_pitch = width * (layout_.half_as_float ? 16 : layout_.host_bytes);
    const CUmemorytype source_type = is_device_buffer ? CU_MEMORYTYPE_DEVICE : CU_MEMORYTYPE_HOST;
    // The const is cast away because copy_array serves both directions; with `true` it just reads
    // from this pointer.
    copy_array(true, const_cast<void*>(from_memory), source_type, source_pitch);
    // The widened copy must be staged before it goes out of scope.
    if (!widened.empty()) KPRV_CU(a.cuStreamSynchronize(get_cu_command_queue()));
}

// Queues a copy between the array and linear memory, host or device, in the direction given by
// into_array. `pitch` is the row size on the linear side. The copy is asynchronous, so callers
// using host memory must synchronise before they read it or free it.
void TextureHolder::copy_array(bool into_array, void* linear, CUmemorytype type,
                               std::size_t pitch) const {
    const Api& a = api();
    const std::size_t width_bytes = desc_.width * layout_.array_bytes;
    const std::size_t height = desc_.type == TextureDesc::i1d ? 1 : desc_.height;
    // Generic because the 2D and 3D descriptors share these field names. Both the host and the
    // device pointer are set from the same address; the driver uses the one that the memory type
    // selects. Offsets stay 0 from the descriptor's initialisation.
    const auto fill = [&](auto& c) {
        if (into_array) {
            c.srcMemoryType = type;
            c.srcHost = linear;
            c.srcDevice = reinterpret_cast<CUdeviceptr>(linear);
            c.srcPitch = pitch;
            c.dstMemoryType = CU_MEMORYTYPE_ARRAY;
            c.dstArray = array_;
        } else {
            c.srcMemoryType = CU_MEMORYTYPE_ARRAY;
            c.srcArray = array_;
            c.dstMemoryType = type;
            c.dstHost = linear;
            c.dstDevice = reinterpret_cast<CUdeviceptr>(linear);
            c.dstPitch = pitch;
        }
        c.WidthInBytes = width_bytes;
        c.Height = height;
    };
    if (desc_.type == TextureDesc::i3d) {
        CUDA_MEMCPY3D c{};
        fill(c);
        (into_array ? c.srcHeight : c.dstHeight) = height;
        // Slices are packed without gaps: the linear side's rows per slice, set just above, equal
        // the texture's height.
        c.Depth = desc_.depth;
        KPRV_CU(a.cuMemcpy3DAsync(&c, get_cu_command_queue()));
    } else {
        CUDA_MEMCPY2D c{};
        fill(c);
        KPRV_CU(a.cuMemcpy2DAsync(&c, get_cu_command_queue()));
    }
}

// Copies the texture out to host or device memory, narrowing 1D half floats through a temporary.
// For a device target, success means the copy is queued, not finished; later work on the same
// stream runs after it. Driver failures throw, and the two public callers turn them into an Error.
Error TextureHolder::copy_out(void* buffer, bool to_device) const {
    const Api& a = api();
    const Current current(*this);
    const std::size_t width = desc_.width;
    std::vector<float> wide;
    void* target = buffer;
    if (layout_.half_as_float) {
        if (to_device) {
            return Error(ErrorCode::exception,
                         "A 1D half-float texture cannot be copied to device memory");
        }
        wide.resize(width * 4);
        target = wide.data();
    }
    const std::size_t pitch = width * (layout_.half_as_float ? 16 : layout_.host_bytes);
    const CUmemorytype target_type = to_device ? CU_MEMORYTYPE_DEVICE : CU_MEMORYTYPE_HOST;
    copy_array(false, target, target_type, pitch);
    // Host memory is read by the caller next: the copy must have landed.
    if (!to_device) KPRV_CU(a.cuStreamSynchronize(get_cu_command_queue()));
    // Must follow the synchronisation, because `wide` is filled by the queued copy. That wait has
    // happened whenever `wide` is in use: a device target with this layout returned earlier.
    if (!wide.empty()) {
        auto* halves = static_cast<std::uint16_t*>(buffer);
        for (std::size_t i = 0; i < wide.size(); ++i) halves[i] = to_half(wide[i]);
    }
    return Error();
}

// The buffer must hold the whole texture; a longer one is accepted and its tail left untouched.
// Returns once the bytes have arrived.
Error TextureHolder::get_bytes(void* buffer, std::size_t length) const {
    if (!buffer || length < get_length()) {
        return Error(ErrorCode::gpu_memory_error, "Texture length greater then buffer length");
    }
    try {
        return copy_out(buffer, false);
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
}

// Gets no length to check, so the caller must supply device memory with room for the whole
// texture, rows packed without padding. It must stay allocated until the queued copy has run.
Error TextureHolder::copy_to_device(const void* device_buffer) const {
    if (!device_buffer) return Error(ErrorCode::gpu_memory_error, "Target buffer undefined");
    try {
        return copy_out(const_cast<void*>(device_buffer), true);
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
}

}  // namespace kopravel::cuda
