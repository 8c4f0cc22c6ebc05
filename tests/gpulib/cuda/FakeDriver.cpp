// A stand-in for the CUDA driver (built as libcuda.so.1 for the tests that load it): one device
// with common limits and 8 GiB of memory, modules and kernels that exist by name. Contexts,
// streams, device memory, arrays and texture and surface objects are real objects of their own
// kind in host memory, so copies move bytes and a handle of the wrong kind, a freed one or a
// copy outside its memory is refused as the driver would. Launches are recorded for the test to
// read (kprv_fake_launches); kprv_fake_counts tells what is alive, kprv_fake_fail_next_copy makes
// a copy fail. The structures are the backend's declarations (Driver.h), which a test holds
// against the toolkit's cuda.h.

#include "FakeDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Driver.h"

namespace {

using namespace kopravel::cuda::driver;
using Handle = void*;

// Each entry point that touches shared state takes the one State mutex, checks its handles and
// sizes against the sets and maps in State, and reports through a CUresult, 0 being success. Every
// copy call describes its two ends as a Side and hands them to copy_rows, which resolves addresses
// through row_of and device_range. The stack of current contexts is kept per thread outside State;
// creating a stream, a device allocation or an array needs a context on it. Kernel lookup gives
// out the address of a stored name, which a launch turns back into text for the record.
constexpr CUresult kInvalidValue = 1;      // CUDA_ERROR_INVALID_VALUE
constexpr CUresult kOutOfMemory = 2;       // CUDA_ERROR_OUT_OF_MEMORY
constexpr CUresult kInvalidContext = 201;  // CUDA_ERROR_INVALID_CONTEXT
constexpr CUresult kInvalidHandle = 400;   // CUDA_ERROR_INVALID_HANDLE

// Texels are packed without padding: row after row, then slice after slice. A 5 x 3 picture of
// four 32-bit floats has row_bytes 80, rows 3 and slices 1, so 240 bytes. row_of relies on this
// layout.
struct Array {
    std::size_t row_bytes = 0;  // width x 4 channels x the format's bytes
    std::size_t rows = 0;       // height (1 for a 1D array)
    std::size_t slices = 0;     // depth (1 for a 1D or 2D array)
    std::vector<std::uint8_t> bytes;
};

// The mutex guards every other member. The helpers that take a State& do not lock, so their
// callers must hold it already; locking again inside one would deadlock, as the mutex is not
// recursive.
struct State {
    std::mutex mutex;
    std::vector<FakeLaunch> launches;
    int kernel_max_threads = 1024;
    // A set never moves its elements, so a name's address stays good while others are added. Names
    // are never removed, not even by a reset, which keeps handles given out earlier usable.
    std::set<std::string> kernel_names;  // a kernel handle: the address of its name here
    // Contexts and streams are handles never given twice, so that a handle the backend keeps
    // for a destroyed object never names a new one.
    std::uintptr_t last_handle = 0x10000;
    std::set<Handle> contexts;
    int contexts_created = 0;
    std::map<Handle, Handle> streams;                  // stream -> its context
    std::map<std::uint64_t, std::size_t> allocations;  // device pointer -> length
    // An array is owned here from cuArray3DCreate_v2 until cuArrayDestroy deletes it. The texture
    // and surface maps only point at arrays and own nothing.
    std::set<Array*> arrays;
    std::map<std::uint64_t, Array*> textures, surfaces;
    std::uint64_t next_object = 1;  // texture and surface objects
    int fail_next_copy = 0;
};

// Built on first use and shared by all threads of the process; the initialization of a function's
// static is itself thread-safe.
State& state() {
    static State s;
    return s;
}

// Streams the stand-in did not create (a host's, a test's) belong to this context.
int primary_context = 0;
// Only the address matters: every module load returns it, so all modules share one handle, and
// neither the file name nor the data given to a load is read.
int module_token = 0;

// Steps the counter by 16 and returns the new value, so the first handle is 0x10010. The numbers
// are only compared, never dereferenced. Contexts and streams draw from the same counter, so a
// stream's handle never equals a context's.
Handle new_handle(State& s) { return reinterpret_cast<Handle>(s.last_handle += 0x10); }

// Each thread's stack of current contexts.
std::vector<Handle>& current() {
    // Being per thread, the stack needs no lock, and a context pushed on one thread is not current
    // on another.
    thread_local std::vector<Handle> stack;
    return stack;
}

// Bytes of one channel. An unknown format gives 0, which makes the texel size 0 in
// cuArray3DCreate_v2 and so has the array refused.
std::size_t format_bytes(int format) {
    switch (format) {
        case CU_AD_FORMAT_UNSIGNED_INT8:
            return 1;
        case CU_AD_FORMAT_UNSIGNED_INT16:
            return 2;
        case CU_AD_FORMAT_UNSIGNED_INT32:
        case CU_AD_FORMAT_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Adds up linear allocations and arrays afresh on each call, so there is no running total to keep
// in step. Both kinds count against the same kFakeDeviceMemory limit.
std::size_t bytes_in_use(const State& s) {
    std::size_t n = 0;
    for (const auto& [pointer, length] : s.allocations) n += length;
    for (const Array* a : s.arrays) n += a->bytes.size();
    return n;
}

// The device memory of [address, address + length), or null when no allocation holds it all.
std::uint8_t* device_range(const State& s, std::uint64_t address, std::size_t length) {
    // upper_bound finds the first allocation that starts after the address, so the one before it
    // is the only candidate to hold it. With 1000 bytes allocated, 100 bytes from offset 900 end
    // exactly at the limit and pass; 101 bytes from there do not.
    auto it = s.allocations.upper_bound(address);
    if (it == s.allocations.begin()) return nullptr;
    --it;
    if (address + length > it->first + it->second) return nullptr;
    return reinterpret_cast<std::uint8_t*>(address);
}

// One side of a 2D or 3D copy.
struct Side {
    // The type selects which of host, device and array is read. x counts bytes, y rows and z
    // slices. Pitch and height lay out host and device memory only; an array uses its own
    // row_bytes and rows.
    CUmemorytype type;
    const void* host;
    CUdeviceptr device;
    CUarray array;
    std::size_t x, y, z, pitch, height;
};

// The address of row y of slice z of a side, checked to hold `width` bytes; null when it
// does not.
std::uint8_t* row_of(const State& s, const Side& side, std::size_t y, std::size_t z,
                     std::size_t width) {
    switch (side.type) {
        case CU_MEMORYTYPE_HOST: {
            // Whole slices are skipped first, then rows, then bytes. With pitch 64, height 4,
            // side.x 8, side.z 1 and the other origins 0, row 2 of slice 0 starts at (1 * 4 + 2) *
            // 64 + 8 = 392. Host memory has no recorded length, so this offset is not checked
            // against one.
            const std::size_t offset =
                ((side.z + z) * side.height + side.y + y) * side.pitch + side.x;
            return const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(side.host)) + offset;
        }
        case CU_MEMORYTYPE_DEVICE: {
            const std::size_t offset =
                ((side.z + z) * side.height + side.y + y) * side.pitch + side.x;
            // Only the `width` bytes of the row must lie in an allocation, not the full pitch, so
            // the last row may stop short of its padding.
            return device_range(s, side.device + offset, width);
        }
        case CU_MEMORYTYPE_ARRAY: {
            auto* a = reinterpret_cast<Array*>(side.array);
            // Membership is tested by address before the array is read, so a destroyed array or a
            // handle of another kind is refused without being dereferenced.
            if (!s.arrays.count(a)) return nullptr;
            if (side.x + width > a->row_bytes || side.y + y >= a->rows || side.z + z >= a->slices)
                return nullptr;
            return a->bytes.data() + ((side.z + z) * a->rows + side.y + y) * a->row_bytes + side.x;
        }
    }
    // Reached for a memory type that is none of the three; copy_rows turns the null into
    // kInvalidValue.
    return nullptr;
}

// Copies rows x slices rows of `width` bytes; checks every row before moving any.
CUresult copy_rows(State& s, const Side& from, const Side& to, std::size_t width, std::size_t rows,
                   std::size_t slices) {
    // The pending failure is taken before the sides are checked and cleared at once, so it hits
    // exactly one copy, even one that would have been refused anyway. A status of 0 means none is
    // pending.
    if (s.fail_next_copy) {
        const CUresult status = s.fail_next_copy;
        s.fail_next_copy = 0;
        return status;
    }
    // A first pass over all rows, so that a copy whose last row falls outside leaves the
    // destination untouched instead of half written.
    for (std::size_t z = 0; z < slices; ++z)
        for (std::size_t y = 0; y < rows; ++y)
            if (!row_of(s, from, y, z, width) || !row_of(s, to, y, z, width)) return kInvalidValue;
    for (std::size_t z = 0; z < slices; ++z)
        for (std::size_t y = 0; y < rows; ++y)
            std::memmove(row_of(s, to, y, z, width), row_of(s, from, y, z, width), width);
    return 0;
}

}  // namespace

// C linkage keeps the names unmangled and default visibility exports them, so that dlsym finds
// them by their plain names.
#define KPRV_FAKE extern "C" __attribute__((visibility("default")))

// ---- Controls ----

KPRV_FAKE std::size_t kprv_fake_launches(FakeLaunch* out, std::size_t capacity) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // Writes at most `capacity` records but returns the full count: with three launches and room
    // for one, the first is copied and 3 comes back. A test can thus tell that exactly one launch
    // was made.
    const std::size_t n = s.launches.size() < capacity ? s.launches.size() : capacity;
    for (std::size_t i = 0; i < n; ++i) out[i] = s.launches[i];
    return s.launches.size();
}
// Contexts, memory, kernel names and a pending copy failure all survive a reset; only the launch
// list and the thread limit change.
KPRV_FAKE void kprv_fake_reset(int max_threads_per_kernel) {
    State& s = state();
    std::lock_guard l(s.mutex);
    s.launches.clear();
    s.kernel_max_threads = max_threads_per_kernel;
}
KPRV_FAKE FakeCounts kprv_fake_counts() {
    State& s = state();
    std::lock_guard l(s.mutex);
    return {int(s.contexts.size()),    s.contexts_created,   int(s.streams.size()),
            int(s.allocations.size()), int(s.arrays.size()), int(s.textures.size()),
            int(s.surfaces.size()),    bytes_in_use(s)};
}
KPRV_FAKE void kprv_fake_fail_next_copy(int status) {
    State& s = state();
    std::lock_guard l(s.mutex);
    s.fail_next_copy = status;
}

// ---- Driver, device, context ----

KPRV_FAKE CUresult cuInit(unsigned) { return 0; }
KPRV_FAKE CUresult cuGetErrorName(CUresult status, const char** name) {
    switch (status) {
        case kInvalidValue:
            *name = "CUDA_ERROR_INVALID_VALUE";
            return 0;
        case kOutOfMemory:
            *name = "CUDA_ERROR_OUT_OF_MEMORY";
            return 0;
        case kInvalidContext:
            *name = "CUDA_ERROR_INVALID_CONTEXT";
            return 0;
        case kInvalidHandle:
            *name = "CUDA_ERROR_INVALID_HANDLE";
            return 0;
        case 700:
            *name = "CUDA_ERROR_ILLEGAL_ADDRESS";
            return 0;
        // A status without a name yields null and an error, which lets the copy test see how the
        // backend words one it cannot name, such as 999.
        default:
            *name = nullptr;
            return kInvalidValue;
    }
}
KPRV_FAKE CUresult cuDeviceGetCount(int* count) {
    *count = 1;
    return 0;
}
KPRV_FAKE CUresult cuDeviceGet(int* device, int ordinal) {
    *device = ordinal;
    return ordinal == 0 ? 0 : 101;
}
KPRV_FAKE CUresult cuDeviceGetAttribute(int* value, int attribute, int) {
    switch (attribute) {
        case CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK:
        case CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_X:
        case CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Y:
            *value = 1024;
            break;
        case CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Z:
            *value = 64;
            break;
        case CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT:
            *value = 40;
            break;
        case CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR:
            *value = 8;
            break;
        // The launch test depends on this value: it expects 32 x 32 blocks for a kernel without a
        // fixed group, so 100 x 50 texels make a grid of 4 x 2.
        case CU_DEVICE_ATTRIBUTE_MAX_BLOCKS_PER_MULTIPROCESSOR:
            *value = 32;
            break;
        default:
            *value = 65536;  // texture extents
    }
    return 0;
}
KPRV_FAKE CUresult cuDeviceGetName(char* name, int length, int) {
    std::strncpy(name, "Fake GPU", std::size_t(length));
    return 0;
}
KPRV_FAKE CUresult cuCtxCreate_v2(Handle* context, unsigned, int device) {
    if (device != 0) return 101;  // CUDA_ERROR_INVALID_DEVICE
    State& s = state();
    std::lock_guard l(s.mutex);
    const Handle c = new_handle(s);
    s.contexts.insert(c);
    ++s.contexts_created;
    current().push_back(c);  // a new context is current on the creating thread
    *context = c;
    return 0;
}
// Allocations and arrays are not tied to a context here, so they stay alive and counted. Only the
// calling thread's stack is purged, of every occurrence of the context.
KPRV_FAKE CUresult cuCtxDestroy_v2(Handle context) {
    State& s = state();
    std::lock_guard l(s.mutex);
    if (!s.contexts.erase(context)) return kInvalidContext;
    // Its streams go with it.
    std::erase_if(s.streams, [&](const auto& stream) { return stream.second == context; });
    std::erase(current(), context);
    return 0;
}
KPRV_FAKE CUresult cuCtxPushCurrent_v2(Handle context) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // The primary context is accepted though it is not in the set, because cuStreamGetCtx hands it
    // out for streams created elsewhere and a caller may then push it.
    if (context != &primary_context && !s.contexts.count(context)) return kInvalidContext;
    current().push_back(context);
    return 0;
}
KPRV_FAKE CUresult cuCtxPopCurrent_v2(Handle* context) {
    if (current().empty()) return kInvalidContext;
    if (context) *context = current().back();
    current().pop_back();
    return 0;
}
KPRV_FAKE CUresult cuCtxGetDevice(int* device) {
    if (current().empty()) return kInvalidContext;
    *device = 0;
    return 0;
}

// ---- Streams and events ----

KPRV_FAKE CUresult cuStreamCreate(Handle* stream, unsigned) {
    State& s = state();
    std::lock_guard l(s.mutex);
    if (current().empty()) return kInvalidContext;
    *stream = new_handle(s);
    // The stream belongs to the context on top of the calling thread's stack, which is what
    // cuStreamGetCtx reports later and what decides when it goes.
    s.streams.emplace(*stream, current().back());
    return 0;
}
KPRV_FAKE CUresult cuStreamDestroy_v2(Handle stream) {
    State& s = state();
    std::lock_guard l(s.mutex);
    return s.streams.erase(stream) ? 0 : kInvalidHandle;
}
// Never fails: a handle not in the map, even the address of a test's local int, gets the primary
// context.
KPRV_FAKE CUresult cuStreamGetCtx(Handle stream, Handle* context) {
    State& s = state();
    std::lock_guard l(s.mutex);
    const auto it = s.streams.find(stream);
    *context = it == s.streams.end() ? Handle(&primary_context) : it->second;
    return 0;
}
// Every operation completes when it is issued.
KPRV_FAKE CUresult cuStreamSynchronize(Handle) { return 0; }
// An event is just a heap int owned by its handle until cuEventDestroy_v2 deletes it. Events are
// not kept in State, so they need no lock and do not show in the counts.
KPRV_FAKE CUresult cuEventCreate(Handle* event, unsigned) {
    *event = new int(0);
    return 0;
}
KPRV_FAKE CUresult cuEventRecord(Handle, Handle) { return 0; }
KPRV_FAKE CUresult cuEventSynchronize(Handle) { return 0; }
KPRV_FAKE CUresult cuEventDestroy_v2(Handle event) {
    delete static_cast<int*>(event);
    return 0;
}

// ---- Memory ----

KPRV_FAKE CUresult cuMemAlloc_v2(CUdeviceptr* pointer, std::size_t length) {
    State& s = state();
    std::lock_guard l(s.mutex);
    if (current().empty()) return kInvalidContext;
    if (length == 0) return kInvalidValue;
    // The limit is checked before any memory is taken; a request that fills the 8 GiB exactly
    // still fits.
    if (bytes_in_use(s) + length > kFakeDeviceMemory) return kOutOfMemory;
    // The host address doubles as the device pointer, which is why device_range can cast it
    // straight back. The content is left uninitialized.
    void* p = std::malloc(length);
    if (!p) return kOutOfMemory;
    *pointer = reinterpret_cast<CUdeviceptr>(p);
    s.allocations.emplace(*pointer, length);
    return 0;
}
KPRV_FAKE CUresult cuMemFree_v2(CUdeviceptr pointer) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // Only the start of a live allocation is a key here, so an address inside one, or one already
    // freed, is refused before free sees it.
    if (!s.allocations.erase(pointer)) return kInvalidValue;
    std::free(reinterpret_cast<void*>(pointer));
    return 0;
}
KPRV_FAKE CUresult cuMemGetInfo_v2(std::size_t* free, std::size_t* total) {
    State& s = state();
    std::lock_guard l(s.mutex);
    *total = kFakeDeviceMemory;
    *free = kFakeDeviceMemory - bytes_in_use(s);
    return 0;
}
KPRV_FAKE CUresult cuMemGetAddressRange_v2(CUdeviceptr* base, std::size_t* length,
                                           CUdeviceptr pointer) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // Same search as in device_range, for a single address: any byte inside an allocation finds
    // its base and full length, while the address one past its end is refused.
    auto it = s.allocations.upper_bound(pointer);
    if (it == s.allocations.begin()) return kInvalidValue;
    --it;
    if (pointer >= it->first + it->second) return kInvalidValue;
    *base = it->first;
    *length = it->second;
    return 0;
}
KPRV_FAKE CUresult cuMemcpyHtoDAsync_v2(CUdeviceptr to, const void* from, std::size_t length,
                                        Handle) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // A linear copy is one row of one slice, with the length as pitch, so it shares the range
    // check and the injected failure of the larger copies.
    const Side host{CU_MEMORYTYPE_HOST, from, 0, nullptr, 0, 0, 0, length, 1};
    const Side device{CU_MEMORYTYPE_DEVICE, nullptr, to, nullptr, 0, 0, 0, length, 1};
    return copy_rows(s, host, device, length, 1, 1);
}
KPRV_FAKE CUresult cuMemcpyDtoHAsync_v2(void* to, CUdeviceptr from, std::size_t length, Handle) {
    State& s = state();
    std::lock_guard l(s.mutex);
    const Side device{CU_MEMORYTYPE_DEVICE, nullptr, from, nullptr, 0, 0, 0, length, 1};
    const Side host{CU_MEMORYTYPE_HOST, to, 0, nullptr, 0, 0, 0, length, 1};
    return copy_rows(s, device, host, length, 1, 1);
}
KPRV_FAKE CUresult cuMemcpy2DAsync_v2(const CUDA_MEMCPY2D* c, Handle) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // z is 0 and a single slice is copied, so the height given here is multiplied by zero and has
    // no effect on the offset.
    const Side from{c->srcMemoryType, c->srcHost, c->srcDevice, c->srcArray, c->srcXInBytes,
                    c->srcY,          0,          c->srcPitch,  c->Height};
    const Side to{c->dstMemoryType, c->dstHost, c->dstDevice, c->dstArray, c->dstXInBytes,
                  c->dstY,          0,          c->dstPitch,  c->Height};
    return copy_rows(s, from, to, c->WidthInBytes, c->Height, 1);
}
KPRV_FAKE CUresult cuMemcpy3DAsync_v2(const CUDA_MEMCPY3D* c, Handle) {
    State& s = state();
    std::lock_guard l(s.mutex);
    const Side from{c->srcMemoryType, c->srcHost, c->srcDevice, c->srcArray, c->srcXInBytes,
                    c->srcY,          c->srcZ,    c->srcPitch,  c->srcHeight};
    const Side to{c->dstMemoryType, c->dstHost, c->dstDevice, c->dstArray, c->dstXInBytes,
                  c->dstY,          c->dstZ,    c->dstPitch,  c->dstHeight};
    return copy_rows(s, from, to, c->WidthInBytes, c->Height, c->Depth);
}

// ---- Arrays, textures, surfaces ----

KPRV_FAKE CUresult cuArray3DCreate_v2(Handle* array, const CUDA_ARRAY3D_DESCRIPTOR* d) {
    State& s = state();
    std::lock_guard l(s.mutex);
    if (current().empty()) return kInvalidContext;
    const std::size_t texel = format_bytes(d->Format) * d->NumChannels;
    // A height of 0 means a 1D array and a depth of 0 a 2D one, but depth without height describes
    // nothing and is refused.
    if (texel == 0 || d->Width == 0 || (d->Depth > 0 && d->Height == 0)) return kInvalidValue;
    auto a = new Array;
    a->row_bytes = d->Width * texel;
    a->rows = d->Height ? d->Height : 1;
    a->slices = d->Depth ? d->Depth : 1;
    const std::size_t length = a->row_bytes * a->rows * a->slices;
    // The array is not in the set yet, so bytes_in_use does not count it and it has to be deleted
    // here by hand.
    if (bytes_in_use(s) + length > kFakeDeviceMemory) {
        delete a;
        return kOutOfMemory;
    }
    // resize fills with zeros, so an array that was never written reads back as zeros.
    a->bytes.resize(length);
    s.arrays.insert(a);
    *array = a;
    return 0;
}
KPRV_FAKE CUresult cuArrayDestroy(Handle array) {
    State& s = state();
    std::lock_guard l(s.mutex);
    auto* a = static_cast<Array*>(array);
    if (!s.arrays.erase(a)) return kInvalidHandle;
    delete a;
    return 0;
}
namespace {
// Takes no lock itself; both callers hold it. Textures and surfaces number from one counter, so an
// id is never in both maps and destroying a surface as a texture is refused. Ids start at 1 and
// are not reused.
CUresult make_object(std::map<std::uint64_t, Array*>& objects, std::uint64_t* object,
                     const CUDA_RESOURCE_DESC* r) {
    State& s = state();
    auto* a = reinterpret_cast<Array*>(r->res.array.hArray);
    if (r->resType != CU_RESOURCE_TYPE_ARRAY || !s.arrays.count(a)) return kInvalidValue;
    *object = s.next_object++;
    objects.emplace(*object, a);
    return 0;
}
}  // namespace
KPRV_FAKE CUresult cuTexObjectCreate(std::uint64_t* texture, const CUDA_RESOURCE_DESC* r,
                                     const CUDA_TEXTURE_DESC*, const void*) {
    State& s = state();
    std::lock_guard l(s.mutex);
    return make_object(s.textures, texture, r);
}
KPRV_FAKE CUresult cuTexObjectDestroy(std::uint64_t texture) {
    State& s = state();
    std::lock_guard l(s.mutex);
    return s.textures.erase(texture) ? 0 : kInvalidValue;
}
KPRV_FAKE CUresult cuSurfObjectCreate(std::uint64_t* surface, const CUDA_RESOURCE_DESC* r) {
    State& s = state();
    std::lock_guard l(s.mutex);
    return make_object(s.surfaces, surface, r);
}
KPRV_FAKE CUresult cuSurfObjectDestroy(std::uint64_t surface) {
    State& s = state();
    std::lock_guard l(s.mutex);
    return s.surfaces.erase(surface) ? 0 : kInvalidValue;
}

// ---- Modules and kernels ----

KPRV_FAKE CUresult cuModuleLoad(Handle* module, const char*) {
    *module = &module_token;
    return 0;
}
KPRV_FAKE CUresult cuModuleLoadData(Handle* module, const void*) {
    *module = &module_token;
    return 0;
}
KPRV_FAKE CUresult cuModuleGetFunction(Handle* function, Handle, const char* name) {
    State& s = state();
    std::lock_guard l(s.mutex);
    *function = const_cast<std::string*>(&*s.kernel_names.insert(name).first);
    return 0;
}
KPRV_FAKE CUresult cuFuncGetAttribute(int* value, int attribute, Handle) {
    State& s = state();
    std::lock_guard l(s.mutex);
    *value = attribute == CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK ? s.kernel_max_threads : 0;
    return 0;
}
// Every kernel takes one 4-byte parameter.
KPRV_FAKE CUresult cuFuncGetParamInfo(Handle, std::size_t index, std::size_t* offset,
                                      std::size_t* size) {
    // Index 0 is the only parameter, so a caller that asks for index after index gets its first
    // error at 1.
    if (index > 0) return kInvalidValue;
    *offset = 0;
    *size = 4;
    return 0;
}
KPRV_FAKE CUresult cuLaunchKernel(Handle function, unsigned gx, unsigned gy, unsigned gz,
                                  unsigned bx, unsigned by, unsigned bz, unsigned, Handle, void**,
                                  void**) {
    State& s = state();
    std::lock_guard l(s.mutex);
    // Zeroed first, and strncpy below leaves the last byte alone, so a name longer than 63
    // characters is cut but still terminated.
    FakeLaunch launch{};
    std::strncpy(launch.kernel, static_cast<const std::string*>(function)->c_str(),
                 sizeof launch.kernel - 1);
    launch.grid[0] = gx;
    launch.grid[1] = gy;
    launch.grid[2] = gz;
    launch.block[0] = bx;
    launch.block[1] = by;
    launch.block[2] = bz;
    s.launches.push_back(launch);
    return 0;
}
