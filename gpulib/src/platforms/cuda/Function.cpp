// Kernel lookup in the prebuilt module, the argument encoder and the launch.

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Cuda.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::cuda {

using namespace driver;

namespace {

// Modules and kernels, per stream: every stream that runs a kernel for the
// first time loads its module into the stream's context once. Never emptied;
// modules stay loaded until the process ends.
struct FunctionCache {
    // Guards both maps; Function's constructor holds it from lookup to insertion.
    std::mutex mutex;
    // Stream, then kernel name, to the function handle.
    std::map<const void*, std::map<std::string, CUfunction>> kernels;
    // Stream, then module path, to the loaded module. Kernels from one path share a single load
    // per stream.
    std::map<const void*, std::map<std::string, CUmodule>> modules;
};

// Allocated with new and not deleted, so no destructor runs at process exit, when other static
// objects may still be in use.
FunctionCache& function_cache() {
    static FunctionCache* cache = new FunctionCache;
    return *cache;
}

}  // namespace

std::string default_module_path() { return ofx::get_gpu_lib_path(); }

// ---- Encoder ----

CommandEncoder::CommandEncoder(const Context& context, std::string kernel_name,
                               std::size_t kernel_max_threads, std::size_t argument_count,
                               Size group)
    : context_(context),
      kernel_name_(std::move(kernel_name)),
      kernel_max_threads_(kernel_max_threads),
      argument_count_(argument_count),
      group_(group) {}

std::size_t CommandEncoder::get_block_max_size() const {
    return context_.device().max_threads_per_block;
}

// Splits an extent in pixels into a grid of blocks. The block shape comes from the kernel's fixed
// group if it has one, otherwise from the device's block limit, cut down to what the kernel
// allows. Blocks are one deep, so the grid depth is the extent's depth unchanged.
CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
    ComputeSize result;
    if (group_.width > 0 && group_.height > 0) {
        // A kernel that works in fixed groups (local tiles, barriers) gets exactly its shape.
        result.block = {group_.width, group_.height, 1};
    } else {
        std::size_t edge = std::size_t(context_.device().max_blocks_per_multiprocessor);
        // An unknown device value of 0 would give empty blocks and a division by zero below.
        if (edge == 0) edge = 1;
        result.block = {edge, edge, 1};
        // A kernel that allows fewer threads (registers) gets blocks 16 wide within its
        // limit: 16 x 16 for 256 threads.
        const std::size_t limit =
            kernel_max_threads_ ? kernel_max_threads_ : context_.device().max_threads_per_block;
        // With an edge of 32 a block has 1024 threads: a limit of 1024 keeps 32 x 32, a limit of
        // 768 gives 16 x 48. The division rounds down, so 1000 gives 16 x 62 = 992, still within
        // the limit. Below 16 the block becomes a single row of `limit` threads.
        if (limit > 0 && edge * edge > limit) {
            result.block = limit >= 16 ? Size{16, limit / 16, 1} : Size{limit, 1, 1};
        }
    }
    const std::size_t bw = result.block.width, bh = result.block.height;
    result.grid = {(width + bw - 1) / bw, (height + bh - 1) / bh, depth};
    // Counts the blocks of one depth layer: 60 x 34 gives 2040.
    result.threads_in_grid = result.grid.width * result.grid.height;
    return result;
}

// Stores the address of the argument's value, not the value. What it points to must stay alive and
// unmoved until cuLaunchKernel has read it. Indices may arrive in any order; skipped slots stay
// null, and launch_arguments reports them.
void CommandEncoder::put(unsigned int index, const void* pointer) {
    if (args_.size() <= index) args_.resize(std::size_t(index) + 1, nullptr);
    args_[index] = const_cast<void*>(pointer);
}

namespace {
template <std::size_t N>
void set_flags(CommandEncoder& e, const std::array<bool, N>& v, unsigned int index) {
    // One 32-bit unsigned integer a component (uint2, uint3, uint4).
    std::uint32_t values[N] = {};
    for (std::size_t i = 0; i < N; ++i) values[i] = v[i] ? 1u : 0u;
    // The cast picks the raw-bytes overload, which copies `values` before this stack array goes
    // away. The sizes are 8, 12 and 16 bytes for two, three and four flags.
    e.set(static_cast<const void*>(values), sizeof values, index);
}
}  // namespace

void CommandEncoder::set(const std::array<bool, 4>& v, unsigned int index) {
    set_flags(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 3>& v, unsigned int index) {
    set_flags(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 2>& v, unsigned int index) {
    set_flags(*this, v, index);
}

void CommandEncoder::set(const void* bytes, std::size_t length, unsigned int index) {
    if (!bytes || length == 0) {
        throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                                 " bytes at index: " + std::to_string(index));
    }
    // The bytes get their own heap block, held by values_, so the address given to put stays valid
    // when values_ grows or the caller's variable goes out of scope.
    auto value = std::make_shared<std::vector<std::uint8_t>>(length);
    std::memcpy(value->data(), bytes, length);
    values_.push_back(value);
    put(index, value->data());
}

// Keeps only the address and does not retain the shared pointer, so the caller must hold the
// buffer until the launch. A null holder and a holder without memory are refused alike.
void CommandEncoder::set(const std::shared_ptr<kopravel::MemoryHolder>& buffer,
                         unsigned int index) {
    const void* ref = buffer ? buffer->get_memory_ref() : nullptr;
    if (!ref) {
        throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                                 " the memory object at index: " + std::to_string(index));
    }
    put(index, ref);
}

// Passes the texture's record as the parameter value. As with buffers, the holder is not retained
// and must outlive the launch.
void CommandEncoder::set(const std::shared_ptr<kopravel::TextureHolder>& texture,
                         unsigned int index) {
    const void* record = texture ? texture->get_memory() : nullptr;
    if (!record) {
        throw std::runtime_error("Unable to pass to kernel " + kernel_name_ +
                                 " the texture buffer at index: " + std::to_string(index));
    }
    put(index, record);
}

// Finds gaps between the indices that were set: with 0 and 2 set, slot 1 is null and is named in
// the error. A null slot would otherwise be read by the driver as the address of a value.
void** CommandEncoder::launch_arguments() {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (!args_[i]) {
            throw std::runtime_error("Unable to enqueue kernel: " + kernel_name_ + " argument " +
                                     std::to_string(i) + " is not set");
        }
    }
    return args_.empty() ? nullptr : args_.data();
}

const void* CommandEncoder::argument(unsigned int index) const {
    return index < args_.size() ? args_[index] : nullptr;
}

// ---- Function ----

Function::Function(const Command& command, const std::string& kernel_name,
                   const std::string& library_path)
    : impl::Function(kernel_name, library_path), command_(command) {
    const Api& a = api();
    // Modules load into the context that is current, so this must come before the driver calls
    // below and stay in scope until they are done.
    const Current current(command_);
    const void* stream = command_.get_cu_command_queue();
    FunctionCache& cache = function_cache();
    // Held across the module load, so two threads asking for the same kernel on one stream do not
    // load the module twice.
    std::lock_guard lock(cache.mutex);
    auto& kernels = cache.kernels[stream];
    if (const auto it = kernels.find(kernel_name); it != kernels.end()) {
        kernel_ = it->second;
    } else {
        const std::string path = library_path.empty() ? default_module_path() : library_path;
        if (path.empty()) {
            throw std::runtime_error("Could not find path to CUDA module for '" + kernel_name +
                                     "'");
        }
        // operator[] inserts a null handle for a new path, and null is what marks a module as not
        // loaded yet.
        CUmodule& module = cache.modules[stream][path];
        if (!module) {
            try {
                KPRV_CU(a.cuModuleLoad(&module, path.c_str()));
            } catch (const std::runtime_error& e) {
                // Makes the entry read as not loaded, so the next attempt tries again instead of
                // using a bad handle.
                module = nullptr;
                throw std::runtime_error(std::string(e.what()) + " module: " + path);
            }
        }
        try {
            KPRV_CU(a.cuModuleGetFunction(&kernel_, module, kernel_name.c_str()));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(e.what()) + " kernel: " + kernel_name);
        }
        // Reached only after a successful lookup, so a failed name is not cached.
        kernels.emplace(kernel_name, kernel_);
    }
    // Called without KPRV_CU because failure is tolerated: kernel_max_threads_ is then left as it
    // was, and ask_compute_size falls back to the device limit when it is 0.
    int max_threads = 0;
    if (a.cuFuncGetAttribute(&max_threads, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, kernel_) ==
            CUDA_SUCCESS &&
        max_threads > 0) {
        kernel_max_threads_ = std::size_t(max_threads);
    }
    std::size_t offset = 0, size = 0;
    // Probes parameter indices until the driver refuses one. For a kernel with three parameters,
    // 0, 1 and 2 succeed and 3 fails, leaving a count of 3. The offsets and sizes are not used.
    while (a.cuFuncGetParamInfo(kernel_, argument_count_, &offset, &size) == CUDA_SUCCESS)
        ++argument_count_;
    if (const GroupShape* shape = fixed_group_shape(kernel_name.c_str())) {
        group_ = {shape->x, shape->y, 1};
        const std::size_t threads = std::size_t(shape->x) * shape->y;
        // A fixed group cannot be shrunk to fit, so the mismatch is reported here, before a launch
        // is tried: 32 x 32 needs 1024 threads and fails against a limit of 768.
        if (kernel_max_threads_ > 0 && threads > kernel_max_threads_) {
            throw std::runtime_error("Kernel " + kernel_name + " works in groups of " +
                                     std::to_string(shape->x) + " x " + std::to_string(shape->y) +
                                     " threads; the device runs at most " +
                                     std::to_string(kernel_max_threads_) + " of them in a block");
        }
    }
    encoder_ = std::make_unique<CommandEncoder>(command_, name, kernel_max_threads_,
                                                argument_count_, group_);
}

// Runs the kernel once. The callback sets the arguments on a fresh encoder and returns the extent
// to cover, so nothing set for one run carries over to the next. Without `wait` the work is merely
// queued on the stream when this returns.
void Function::execute(
    const std::function<kopravel::CommandEncoder::Size(kopravel::CommandEncoder&)>& block,
    bool wait) {
    const Api& a = api();
    const Current current(command_);
    CommandEncoder encoder(command_, name, kernel_max_threads_, argument_count_, group_);
    auto extent = block(encoder);
    // A two-dimensional extent may leave depth at 0, which would otherwise count as nothing to do.
    if (extent.depth == 0) extent.depth = 1;
    const auto size = encoder.ask_compute_size(extent);
    // Nothing to cover: an empty launch is not an error.
    if (size.grid.width == 0 || size.grid.height == 0 || size.grid.depth == 0) return;
    void** arguments = encoder.launch_arguments();
    // The 0 after the block sizes asks for no dynamic shared memory, and the final null is the
    // unused alternative way of passing parameters. The driver copies the parameter values during
    // this call, so the encoder may be destroyed on return even when the kernel has not run.
    KPRV_CU_KERNEL(name,
                   a.cuLaunchKernel(kernel_, unsigned(size.grid.width), unsigned(size.grid.height),
                                    unsigned(size.grid.depth), unsigned(size.block.width),
                                    unsigned(size.block.height), unsigned(size.block.depth), 0,
                                    command_.get_cu_command_queue(), arguments, nullptr));
    if (wait) KPRV_CU_KERNEL(name, a.cuStreamSynchronize(command_.get_cu_command_queue()));
}

}  // namespace kopravel::cuda
