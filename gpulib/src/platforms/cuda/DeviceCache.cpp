// The CUDA device registry behind gpu_device_cache: the machine's CUDA
// devices found once, one driver context per device with a pool of 16 streams
// that renders borrow and return. Without a driver or a device the cache is
// empty and every request returns nothing.

#include "kopravel/gpu/DeviceCache.h"

#include <mutex>
#include <stdexcept>

#include "Cuda.h"

namespace kopravel {

namespace cuda {

using namespace driver;

struct device_helper {
    DeviceRecord record;
};

struct gpu_command_queue_item {
    bool in_use = false;
    CUstream command_queue = nullptr;
};

inline constexpr int kStreamsPerItem = 16;

// One driver context on one device with its 16 streams.
struct gpu_device_item {
    explicit gpu_device_item(std::shared_ptr<device_helper> helper) : device(std::move(helper)) {
        const Api& a = api();
        KPRV_CU(a.cuDeviceGet(&ordinal, device->record.device_id));
        // The new context is current on this thread until the pop below.
        KPRV_CU(a.cuCtxCreate(&context, 0, ordinal));
        try {
            for (int i = 0; i < kStreamsPerItem; ++i) {
                auto q = std::make_shared<gpu_command_queue_item>();
                KPRV_CU(a.cuStreamCreate(&q->command_queue, 0));
                queues.push_back(q);
            }
            CUcontext popped = nullptr;
            KPRV_CU(a.cuCtxPopCurrent(&popped));
        } catch (...) {
            release();
            throw;
        }
    }
    ~gpu_device_item() { release(); }

    // Never raises: streams handed out and not returned go too.
    void release() noexcept {
        const Api& a = driver::driver().api;
        if (!context || !a.cuCtxDestroy) return;
        for (const auto& q : queues) {
            if (q->command_queue) (void)a.cuStreamDestroy(q->command_queue);
        }
        queues.clear();
        // Destroying a context also pops it from this thread's stack when current.
        (void)a.cuCtxDestroy(context);
        context = nullptr;
    }

    std::shared_ptr<device_helper> device;
    CUdevice ordinal = 0;
    CUcontext context = nullptr;
    std::vector<std::shared_ptr<gpu_command_queue_item>> queues;
    std::mutex mutex;  // the in_use flags
};

}  // namespace cuda

namespace impl {

class gpu_device_cache {
public:
    gpu_device_cache() {
        const auto& d = cuda::driver::driver();
        if (!d.available) return;
        int count = 0;
        if (d.api.cuDeviceGetCount(&count) != cuda::driver::CUDA_SUCCESS) count = 0;
        int most = 0;
        for (int i = 0; i < count; ++i) {
            auto helper = std::make_shared<cuda::device_helper>();
            helper->record.device_id = i;
            cuda::read_device_limits(i, helper->record);
            items.push_back(std::make_shared<cuda::gpu_device_item>(helper));
            if (helper->record.multiprocessors > most) {
                most = helper->record.multiprocessors;
                default_index = i;
            }
        }
    }

    std::vector<std::shared_ptr<cuda::gpu_device_item>> items;
    int default_index = 0;
    mutable std::mutex mutex;  // the item list; taken before an item's mutex
};

}  // namespace impl

namespace {
const cuda::gpu_device_item* item_of(const void* device) {
    return static_cast<const cuda::gpu_device_item*>(device);
}
}  // namespace

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}

gpu_device_cache::~gpu_device_cache() = default;

std::uint64_t gpu_device_cache::get_device_id(const void* device) {
    if (!device) return static_cast<std::uint64_t>(-1);
    return static_cast<std::uint64_t>(item_of(device)->device->record.device_id);
}

gpu_device_cache::DeviceType gpu_device_cache::get_device_type(const void* device) {
    return device ? gpu : other;
}

std::string gpu_device_cache::get_device_name(const void* device) {
    return device ? item_of(device)->device->record.name : std::string();
}

std::vector<const void*> gpu_device_cache::get_device_list(std::uint32_t mask) const {
    std::vector<const void*> result;
    if (!(mask & gpu)) return result;
    std::lock_guard lock(impl_->mutex);
    for (const auto& item : impl_->items) result.push_back(item.get());
    return result;
}

std::vector<const void*> gpu_device_cache::get_device_list() const {
    return get_device_list(gpu | cpu);
}

std::vector<const void*> gpu_device_cache::get_render_devices() const {
    return get_device_list(gpu);
}

const void* gpu_device_cache::get_device(std::uint64_t device_id) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& item : impl_->items) {
        if (get_device_id(item.get()) == device_id) return item.get();
    }
    return nullptr;
}

const void* gpu_device_cache::get_default_device() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->items.empty()) return nullptr;
    return impl_->items[std::size_t(impl_->default_index)].get();
}

const void* gpu_device_cache::get_command_queue(std::uint64_t device_id) {
    std::lock_guard lock(impl_->mutex);
    std::shared_ptr<cuda::device_helper> helper;
    for (const auto& item : impl_->items) {
        if (get_device_id(item.get()) != device_id) continue;
        if (!helper) helper = item->device;
        std::lock_guard item_lock(item->mutex);
        for (const auto& q : item->queues) {
            if (!q->in_use) {
                q->in_use = true;
                return q->command_queue;
            }
        }
    }
    if (!helper) return nullptr;
    // Every stream of the device is lent: a further context with 16 streams.
    auto item = std::make_shared<cuda::gpu_device_item>(helper);
    item->queues.front()->in_use = true;
    impl_->items.push_back(item);
    return item->queues.front()->command_queue;
}

const void* gpu_device_cache::get_default_command_queue() {
    const void* device = get_default_device();
    if (!device) return nullptr;
    return get_command_queue(get_device_id(device));
}

bool gpu_device_cache::return_command_queue(const void* command_queue) {
    if (!command_queue) return false;
    std::lock_guard lock(impl_->mutex);
    for (const auto& item : impl_->items) {
        std::lock_guard item_lock(item->mutex);
        bool found = false;
        for (const auto& q : item->queues) {
            if (q->command_queue == command_queue) {
                q->in_use = false;
                found = true;
            }
        }
        if (found) return true;
    }
    return false;
}

// The CUDA backend keeps no released memory.
void release_pooled_gpu_memory() {}

// The CUDA module is built with the plug-in: nothing to build ahead of renders.
void prepare_kernel_parts(const void*, const std::vector<std::string>&) {}
void finish_kernel_preparation() {}
void save_kernel_binaries_later(std::function<bool()>) {}

}  // namespace kopravel
