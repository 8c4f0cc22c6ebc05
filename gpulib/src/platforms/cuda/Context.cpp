// The binding of a stream to its driver context, device and limits, cached per
// stream, and the backend's factory functions.

#include <mutex>
#include <unordered_map>

#include "Cuda.h"

namespace kopravel::cuda {

using namespace driver;

namespace {

// Stream handle -> what Context reads for it. Entries stay for the life of the
// process: a stream that the host destroys and a later one given the same
// handle value share an entry, which holds only the context and device
// limits of that value's last owner's device (the host reuses handles within
// one context in practice).
struct StreamCache {
    // Held from the lookup through the driver queries to the insertion, so two threads that meet a
    // new stream together query it once; the second waits and finds the entry.
    std::mutex mutex;
    std::unordered_map<const void*, DeviceRecord> records;
};

StreamCache& stream_cache() {
    static StreamCache* cache = new StreamCache;  // used by objects destroyed at unload
    return *cache;
}

// A failed query counts as 0 rather than an error, so one attribute a driver does not know leaves
// the other limits readable.
int attribute(const Api& a, CUdevice_attribute what, CUdevice device) {
    int value = 0;
    if (a.cuDeviceGetAttribute(&value, what, device) != CUDA_SUCCESS) value = 0;
    return value;
}

}  // namespace

// Leaves context and device_id to the caller. On success only the extents a texture type has are
// written, so a fresh record keeps its default 1 in the rest: a 1D width of 1000 gives {1000, 1,
// 1}. When the device cannot be opened, all extents become 0 instead.
void read_device_limits(int ordinal, DeviceRecord& r) {
    const Api& a = api();
    CUdevice device = 0;
    if (a.cuDeviceGet(&device, ordinal) != CUDA_SUCCESS) {
        r.compute_capability_5_or_later = false;
        r.max_threads_per_block = 0;
        for (int i = 0; i < 3; ++i) {
            r.max_threads_dim[i] = r.max_texture_1d[i] = r.max_texture_2d[i] = r.max_texture_3d[i] =
                0;
        }
        return;
    }
    // A failed query gives 0, which is below 5, so the flag falls to false.
    r.compute_capability_5_or_later =
        attribute(a, CU_DEVICE_ATTRIBUTE_COMPUTE_CAPABILITY_MAJOR, device) >= 5;
    r.max_threads_per_block =
        std::size_t(attribute(a, CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, device));
    r.max_threads_dim[0] = attribute(a, CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_X, device);
    r.max_threads_dim[1] = attribute(a, CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Y, device);
    r.max_threads_dim[2] = attribute(a, CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Z, device);
    r.max_texture_1d[0] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE1D_WIDTH, device);
    r.max_texture_2d[0] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE2D_WIDTH, device);
    r.max_texture_2d[1] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE2D_HEIGHT, device);
    r.max_texture_3d[0] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE3D_WIDTH, device);
    r.max_texture_3d[1] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE3D_HEIGHT, device);
    r.max_texture_3d[2] = attribute(a, CU_DEVICE_ATTRIBUTE_MAXIMUM_TEXTURE3D_DEPTH, device);
    r.max_blocks_per_multiprocessor =
        attribute(a, CU_DEVICE_ATTRIBUTE_MAX_BLOCKS_PER_MULTIPROCESSOR, device);
    r.multiprocessors = attribute(a, CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT, device);
    // The driver is told one byte less than the zeroed buffer holds, so the last byte stays 0 and
    // the name is terminated even when it is cut.
    char name[256] = {};
    if (a.cuDeviceGetName(name, int(sizeof name) - 1, device) == CUDA_SUCCESS) r.name = name;
}

Context::Context(const void* stream) : stream_(static_cast<CUstream>(const_cast<void*>(stream))) {
    const Api& a = api();
    StreamCache& cache = stream_cache();
    std::lock_guard lock(cache.mutex);
    // A hit copies the record into this object and makes no driver call.
    if (const auto it = cache.records.find(stream); it != cache.records.end()) {
        device_ref_ = it->second;
        return;
    }
    KPRV_CU(a.cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context));
    // cuCtxGetDevice answers for the current context, so the stream's context, stored just above,
    // has to be pushed first.
    push();
    try {
        KPRV_CU(a.cuCtxGetDevice(&device_ref_.device_id));
    } catch (...) {
        // A second failure while popping is swallowed so that the caller gets the error that
        // started the unwinding.
        try {
            pop();
        } catch (...) {
        }
        throw;
    }
    pop();
    read_device_limits(device_ref_.device_id, device_ref_);
    // Reached only once the context and device are known: a throw above leaves no entry, and the
    // next Context on this stream asks the driver again.
    cache.records.emplace(stream, device_ref_);
}

// The driver's context stack belongs to the calling thread, so each push needs a pop on the same
// thread; Current pairs them for a scope.
void Context::push() const { KPRV_CU(api().cuCtxPushCurrent(get_command_context())); }

void Context::pop() const {
    CUcontext popped = nullptr;
    KPRV_CU(api().cuCtxPopCurrent(&popped));
}

// Does not push: the driver reports on whatever context is current, so the caller makes this one
// current first. The driver takes free before total, the reverse of this signature.
void Context::get_memory_info(std::size_t& total, std::size_t& free) const {
    total = free = 0;
    if (api().cuMemGetInfo(&free, &total) != CUDA_SUCCESS) total = free = 0;
}

// Unused dimensions come from the record as they are, normally 1; a type outside the three cases
// gets {1, 1, 1}.
TextureInfo Context::texture_info(TextureDesc::Type type) const {
    const int* limits = nullptr;
    switch (type) {
        case TextureDesc::i1d:
            limits = device_ref_.max_texture_1d;
            break;
        case TextureDesc::i2d:
            limits = device_ref_.max_texture_2d;
            break;
        case TextureDesc::i3d:
            limits = device_ref_.max_texture_3d;
            break;
        default:
            return {1, 1, 1};
    }
    return {std::size_t(limits[0]), std::size_t(limits[1]), std::size_t(limits[2])};
}

}  // namespace kopravel::cuda

namespace kopravel::impl {

std::shared_ptr<Command> make_backend_command(const void* command_queue,
                                              bool wait_until_completed) {
    return std::make_shared<cuda::Command>(command_queue, wait_until_completed);
}

// The cast throws std::bad_cast for a command of another backend. Function has a reference member
// for its command, so the command must outlive the returned object.
std::shared_ptr<Function> make_backend_function(const Command& command,
                                                const std::string& kernel_name,
                                                const std::string& library_path) {
    const auto& context = dynamic_cast<const cuda::Command&>(command);
    return std::make_shared<cuda::Function>(context, kernel_name, library_path);
}

// The holder is itself a Context, so building it resolves the stream through the cache and throws
// when that fails.
std::shared_ptr<kopravel::TextureHolder> make_backend_texture(const void* command_queue,
                                                              const TextureDesc& desc,
                                                              const void* from_memory,
                                                              bool is_device_buffer) {
    return std::make_shared<cuda::TextureHolder>(command_queue, desc, from_memory,
                                                 is_device_buffer);
}

std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* buffer, std::size_t length,
                                                            TextureDesc::MemFlags flags) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, buffer, length, flags);
}

std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* device_memory) {
    return std::make_shared<cuda::MemoryHolder>(command_queue, device_memory);
}

}  // namespace kopravel::impl
