// The OpenCL device registry behind gpu_device_cache: platforms and devices
// enumerated once, one context per device with a pool of 16 command queues.

#include "kopravel/gpu/DeviceCache.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenCL.h"

namespace kopravel {

namespace clHelper {

// A snapshot of one device, taken by read_device. The sizes and counts are signed so that -1 can
// mark a value not yet read; a finished snapshot has them all overwritten, because a failed query
// throws instead of leaving the default. Pointers to this struct, not raw cl_device_id handles,
// are what the public methods hand out as opaque device pointers.
struct Device {
    std::size_t platform_index = 0;
    cl_device_id id = nullptr;
    std::string name;
    std::string vendor;
    std::int64_t globalMemSize = -1;
    std::int64_t globalCacheSize = -1;
    std::int64_t cacheLineSize = -1;
    std::int64_t localMemSize = -1;
    std::int64_t maxMemAllocSize = -1;
    std::int64_t maxComputeUnits = -1;
    std::int64_t maxWorkGroupSize = -1;
    std::int64_t vectorWidthInt = -1;
    double maxClockFrequency = -1.0;
};

// Shares its Device objects with the registry's flat list, so they outlive this struct, which is a
// local of the registry constructor's loop.
struct Platform {
    std::vector<std::shared_ptr<Device>> devices;
    cl_platform_id id = nullptr;
    std::string profile, version, vendor, name, extensions;
};

}  // namespace clHelper

namespace {

// The text is appended directly after the number, so it has to begin with a space: code -30 gives
// "opencl call returned error -30 in GetPlatformIDs(...)".
[[noreturn]] void fail(cl_int code, const char* what) {
    throw std::runtime_error("opencl call returned error " + std::to_string(code) + what);
}

void check(cl_int code, const char* what) {
    if (code != CL_SUCCESS) fail(code, what);
}

// The driver is offered 9999 of the 10000 zeroed bytes, so the last one stays zero and the
// conversion to a string always finds an end. Text that doesn't fit is not cut short: OpenCL
// answers with an error and check throws.
std::string platform_text(cl_platform_id id, cl_platform_info info, const char* what) {
    std::vector<char> buffer(10000, '\0');
    check(clGetPlatformInfo(id, info, buffer.size() - 1, buffer.data(), nullptr), what);
    return buffer.data();
}

// T has to be the exact type OpenCL documents for the query, since its size is what the driver is
// told it may write. A wider type would leave part of the value to the initial zero, a narrower
// one makes the query fail. The result is widened to int64_t so that the fields share one type
// with their -1 default.
template <typename T>
std::int64_t device_value(cl_device_id id, cl_device_info info, const char* what) {
    T value{};
    check(clGetDeviceInfo(id, info, sizeof value, &value, nullptr), what);
    return static_cast<std::int64_t>(value);
}

// Keeps the same spare terminating byte as platform_text and likewise throws on text too long for
// the buffer.
std::string device_text(cl_device_id id, cl_device_info info, const char* what) {
    std::vector<char> buffer(10000, '\0');
    check(clGetDeviceInfo(id, info, buffer.size() - 1, buffer.data(), nullptr), what);
    return buffer.data();
}

// Runs the queries one after another and throws at the first failure, so a device is registered
// with complete data or not at all, and one failing query ends the whole enumeration.
std::shared_ptr<clHelper::Device> read_device(std::size_t platform_index, cl_device_id id) {
    auto d = std::make_shared<clHelper::Device>();
    d->platform_index = platform_index;
    d->id = id;
    d->globalMemSize =
        device_value<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x101F, "
                               "sizeof(device->globalMemSize),&device->globalMemSize,0)");
    d->globalCacheSize =
        device_value<cl_ulong>(id, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x101E, "
                               "sizeof(device->globalCacheSize),&device->globalCacheSize,0)");
    d->localMemSize =
        device_value<cl_ulong>(id, CL_DEVICE_LOCAL_MEM_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x1023, "
                               "sizeof(device->localMemSize),&device->localMemSize,0)");
    d->maxMemAllocSize =
        device_value<cl_ulong>(id, CL_DEVICE_MAX_MEM_ALLOC_SIZE,
                               " in GetDeviceInfo(clDeviceID,0x1010, "
                               "sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)");
    d->maxComputeUnits = device_value<cl_uint>(
        id, CL_DEVICE_MAX_COMPUTE_UNITS,
        " in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
    // The driver reports whole megahertz; the stored value is that number times 2^20, so 1000
    // becomes 1048576000.0.
    d->maxClockFrequency = static_cast<double>(device_value<cl_uint>(
                               id, CL_DEVICE_MAX_CLOCK_FREQUENCY,
                               " in GetDeviceInfo(clDeviceID,0x100C, "
                               "sizeof(maxClockFrequency),&maxClockFrequency,0)")) *
                           1048576.0;
    d->vectorWidthInt = device_value<cl_uint>(
        id, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT,
        " in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
    d->cacheLineSize = device_value<cl_uint>(
        id, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE,
        " in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
    d->maxWorkGroupSize = device_value<std::size_t>(
        id, CL_DEVICE_MAX_WORK_GROUP_SIZE,
        " in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)");
    d->name =
        device_text(id, CL_DEVICE_NAME, " in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
    d->vendor =
        device_text(id, CL_DEVICE_VENDOR, " in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
    return d;
}

}  // namespace

namespace opencl {

// Owns one queue handle and releases it on destruction. Borrowers receive the bare handle without
// a reference of their own, so they give it back through return_command_queue and do not release
// it. The in_use flag is read and written under the mutex of the device item that holds this
// queue.
struct gpu_command_queue_item {
    bool in_use = false;
    cl_command_queue queue = nullptr;
    ~gpu_command_queue_item() {
        if (queue) clReleaseCommandQueue(queue);
    }
};

// One context with its fixed pool of queues. A device can have several of these: get_command_queue
// adds another when the existing pools are all lent out.
struct gpu_device_item {
    static constexpr int kQueues = 16;

    // Either builds the context and all 16 queues or throws with nothing left behind. The
    // destructor does not run for an object whose constructor threw, so the failure path below has
    // to release the context itself.
    explicit gpu_device_item(std::shared_ptr<clHelper::Device> d) : device(std::move(d)) {
        cl_int e = CL_SUCCESS;
        context = clCreateContext(nullptr, 1, &device->id, nullptr, nullptr, &e);
        if (e != CL_SUCCESS || !context) {
            throw std::runtime_error("Unable to create new OpenCL context for device: " +
                                     device->name);
        }
        for (int i = 0; i < kQueues; ++i) {
            auto item = std::make_shared<gpu_command_queue_item>();
            item->queue = clCreateCommandQueue(context, device->id, 0, &e);
            if (e != CL_SUCCESS || !item->queue) {
                // Cleared so that the item's destructor does not release a handle from a failed
                // call. The queues made so far then go before their context.
                item->queue = nullptr;
                queues.clear();
                clReleaseContext(context);
                throw std::runtime_error("Unable to create new OpenCL command queue for device: " +
                                         device->name);
            }
            queues.push_back(std::move(item));
        }
    }

    // The order matters: pooled memory is given up while the context handle is still valid, then
    // the queues, then the context they were created in.
    ~gpu_device_item() {
        release_pooled_memory(context);
        queues.clear();
        if (context) clReleaseContext(context);
    }

    std::shared_ptr<clHelper::Device> device;
    cl_context context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> queues;
    // Guards the in_use flags of this item's queues. The handles themselves do not change once the
    // constructor is done.
    std::mutex mutex;
};

}  // namespace opencl

namespace impl {

// The device list is filled by the constructor and not changed afterwards, so readers walk it
// without a lock. The item list can grow later and is read and extended under the mutex.
class gpu_device_cache {
public:
    gpu_device_cache() {
        cl_uint count = 0;
        check(clGetPlatformIDs(0, nullptr, &count), " in GetPlatformIDs(0,0,&numPlatforms)");
        std::vector<cl_platform_id> ids(count);
        // With no platforms the second call is left out, because OpenCL rejects a request for zero
        // entries into an array.
        if (count)
            check(clGetPlatformIDs(count, ids.data(), nullptr),
                  " in GetPlatformIDs(numPlatforms,clPlatformIDs,0)");
        for (cl_uint i = 0; i < count; ++i) {
            clHelper::Platform platform;
            platform.id = ids[i];
            platform.profile =
                platform_text(ids[i], CL_PLATFORM_PROFILE,
                              " in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
            platform.version =
                platform_text(ids[i], CL_PLATFORM_VERSION,
                              " in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
            platform.vendor =
                platform_text(ids[i], CL_PLATFORM_VENDOR,
                              " in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
            platform.name =
                platform_text(ids[i], CL_PLATFORM_NAME,
                              " in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
            platform.extensions =
                platform_text(ids[i], CL_PLATFORM_EXTENSIONS,
                              " in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");
            cl_uint device_count = 0;
            const cl_int e = clGetDeviceIDs(ids[i], CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count);
            // A platform without devices (an installed driver with no
            // hardware) is skipped, not fatal.
            if (e == CL_DEVICE_NOT_FOUND || (e == CL_SUCCESS && device_count == 0)) continue;
            check(e, " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
            std::vector<cl_device_id> device_ids(device_count);
            check(clGetDeviceIDs(ids[i], CL_DEVICE_TYPE_ALL, device_count, device_ids.data(),
                                 nullptr),
                  " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");
            // The index stored in a device counts skipped platforms too: if platform 0 has no
            // devices, the first device of platform 1 still carries index 1.
            for (cl_device_id id : device_ids) {
                auto device = read_device(i, id);
                platform.devices.push_back(device);
                devices.push_back(device);
            }
        }
        // Contexts are created after enumeration has succeeded for every platform, one item per
        // device and in the same order as the device list.
        for (const auto& device : devices)
            items.push_back(std::make_shared<opencl::gpu_device_item>(device));
    }

    std::vector<std::shared_ptr<clHelper::Device>> devices;
    // Starts with one item per device; extra pools are appended, so the same device may appear
    // more than once.
    std::vector<std::shared_ptr<opencl::gpu_device_item>> items;
    mutable std::mutex mutex;  // the item list; taken before an item's mutex
};

}  // namespace impl

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}

gpu_device_cache::~gpu_device_cache() = default;

// The id is the numeric value of the driver's handle, so it has meaning within the running process
// only. Null maps to the largest 64-bit value. The pointer must be one handed out by this cache,
// as it is cast to Device unchecked.
std::uint64_t gpu_device_cache::get_device_id(const void* device) {
    if (!device) return static_cast<std::uint64_t>(-1);
    return reinterpret_cast<std::uint64_t>(static_cast<const clHelper::Device*>(device)->id);
}

// Compares the whole bit field, not single bits: a device that reports the CPU bit together with
// another one counts as other, as do accelerators and devices whose query fails.
gpu_device_cache::DeviceType gpu_device_cache::get_device_type(const void* device) {
    if (!device) return other;
    cl_device_type type = 0;
    if (clGetDeviceInfo(static_cast<const clHelper::Device*>(device)->id, CL_DEVICE_TYPE,
                        sizeof type, &type, nullptr) != CL_SUCCESS) {
        return other;
    }
    if (type == CL_DEVICE_TYPE_CPU) return cpu;
    if (type == CL_DEVICE_TYPE_GPU) return gpu;
    return other;
}

std::string gpu_device_cache::get_device_name(const void* device) {
    return device ? static_cast<const clHelper::Device*>(device)->name : std::string();
}

// Keeps a device when its type shares a bit with the mask. The pointers are borrowed from the
// cache and stay valid while it lives.
std::vector<const void*> gpu_device_cache::get_device_list(std::uint32_t mask) const {
    std::vector<const void*> result;
    for (const auto& device : impl_->devices) {
        if (get_device_type(device.get()) & mask) result.push_back(device.get());
    }
    return result;
}

std::vector<const void*> gpu_device_cache::get_device_list() const {
    return get_device_list(gpu | cpu);
}

// Falls back to the wider mask when there is no GPU, so a machine with only a CPU driver still
// gets a device.
std::vector<const void*> gpu_device_cache::get_render_devices() const {
    auto list = get_device_list(gpu);
    return list.empty() ? get_device_list(all) : list;
}

const void* gpu_device_cache::get_device(std::uint64_t device_id) const {
    for (const auto& device : impl_->devices) {
        if (get_device_id(device.get()) == device_id) return device.get();
    }
    return nullptr;
}

// Takes the back of the item list: at first the device enumerated last, later the device that most
// recently got an extra pool.
const void* gpu_device_cache::get_default_device() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->items.empty()) return nullptr;
    return impl_->items.back()->device.get();
}

// Lends the first free queue of the device, looking through all its pools, and returns null for an
// unknown id. The list mutex is held throughout, so two threads cannot both find the pools full
// and both add one.
const void* gpu_device_cache::get_command_queue(std::uint64_t device_id) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& item : impl_->items) {
        if (get_device_id(item->device.get()) != device_id) continue;
        std::lock_guard item_lock(item->mutex);
        for (const auto& q : item->queues) {
            if (!q->in_use) {
                q->in_use = true;
                return q->queue;
            }
        }
    }
    // Reached when no queue was free. With one pool, the seventeenth simultaneous borrower gets a
    // queue from a new context, and memory objects of the first context cannot be used on it.
    for (const auto& device : impl_->devices) {
        if (get_device_id(device.get()) != device_id) continue;
        auto item = std::make_shared<opencl::gpu_device_item>(device);
        std::lock_guard item_lock(item->mutex);
        // Marked as lent before the item joins the list, so no other caller can see this queue as
        // free.
        item->queues.front()->in_use = true;
        const void* queue = item->queues.front()->queue;
        impl_->items.push_back(item);
        return queue;
    }
    return nullptr;
}

// The list mutex is not recursive; get_default_device has released it by the time
// get_command_queue locks it again.
const void* gpu_device_cache::get_default_command_queue() {
    const void* device = get_default_device();
    if (!device) return nullptr;
    return get_command_queue(get_device_id(device));
}

// A queue comes back with the borrower's work done, finished outside the locks. The next
// borrower starts on an idle queue, and a program that gives its queues back before it ends
// leaves nothing running in the driver: a driver still running a launch when the process exits
// crashes it (PoCL compiles a kernel for each new group shape with LLVM in a worker thread when
// the launch first runs, while exit tears LLVM's statics down; finishing in the exit handlers
// is too late, LLVM's statics made during the program go first).
bool gpu_device_cache::return_command_queue(const void* command_queue) {
    if (!command_queue) return false;
    // These shared pointers keep the pool and the queue alive while neither mutex is held.
    std::shared_ptr<opencl::gpu_device_item> owner;
    std::shared_ptr<opencl::gpu_command_queue_item> returned;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& item : impl_->items) {
            std::lock_guard item_lock(item->mutex);
            for (const auto& q : item->queues) {
                if (q->queue == command_queue) {
                    owner = item;
                    returned = q;
                }
            }
            if (returned) break;
        }
    }
    if (!returned) return false;
    // The in_use flag is still set here, so the queue cannot be lent again while its work drains,
    // and other threads can borrow and return queues during the wait.
    clFinish(returned->queue);
    // The item's mutex alone is enough for the flag. Taking the list mutex now, after the item's,
    // would reverse the lock order and could deadlock with get_command_queue.
    std::lock_guard item_lock(owner->mutex);
    returned->in_use = false;
    return true;
}

}  // namespace kopravel
