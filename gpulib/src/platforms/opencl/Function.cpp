/*
 * Binds arguments to an OpenCL kernel, works out its group and grid sizes, and launches it. A
 * Function looks up its kernel and builds one CommandEncoder, which reads the kernel's and
 * device's limits once and is reused for later launches. On execute, the caller's block sets
 * arguments through that encoder and returns the extent to cover; the encoder turns the extent
 * into a grid, and the kernel is enqueued. Arguments are state of the kernel object itself, so one
 * lock covers everything from setting them to the enqueue.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenCL.h"

namespace kopravel::opencl {

namespace {
std::string code_text(cl_int code) { return std::to_string(code); }
}  // namespace

// Reads members of the Function under construction, so the Function has to set its device and
// kernel before creating the encoder. A null kernel is accepted here and reported by the set
// methods.
CommandEncoder::CommandEncoder(cl_kernel kernel, const Function& function)
    : kernel_(kernel), function_(function) {
    // OpenCL gives the group size fixed in the kernel's source, or three zeros when there is none;
    // a failed query is treated as the latter.
    if (kernel_ && clGetKernelWorkGroupInfo(kernel_, function_.device,
                                            CL_KERNEL_COMPILE_WORK_GROUP_SIZE, sizeof required_,
                                            required_, nullptr) != CL_SUCCESS) {
        required_[0] = required_[1] = required_[2] = 0;
    }
    if (kernel_ && clGetKernelWorkGroupInfo(kernel_, function_.device, CL_KERNEL_WORK_GROUP_SIZE,
                                            sizeof group_items_, &group_items_,
                                            nullptr) != CL_SUCCESS) {
        // Zero marks an unknown limit, which get_block_max_size turns into an exception when a
        // launch needs it.
        group_items_ = 0;
    }
    // One side per work-item dimension of the device (at least three).
    std::size_t bytes = 0;
    if (clGetDeviceInfo(function_.device, CL_DEVICE_MAX_WORK_ITEM_SIZES, 0, nullptr, &bytes) ==
        CL_SUCCESS) {
        // The byte count gives the number of dimensions: 24 bytes with an 8-byte size_t are three
        // sides. If a check below fails, group_sides_ keeps the values it had.
        std::vector<std::size_t> sides(bytes / sizeof(std::size_t));
        if (sides.size() >= 2 &&
            clGetDeviceInfo(function_.device, CL_DEVICE_MAX_WORK_ITEM_SIZES, bytes, sides.data(),
                            nullptr) == CL_SUCCESS &&
            sides[0] > 0 && sides[1] > 0) {
            group_sides_[0] = sides[0];
            group_sides_[1] = sides[1];
        }
    }
    lanes_ = cpu_kernel_layout(function_.device) ? 16 : 1;
    cl_uint arguments = 0;
    if (kernel_ && clGetKernelInfo(kernel_, CL_KERNEL_NUM_ARGS, sizeof arguments, &arguments,
                                   nullptr) != CL_SUCCESS) {
        throw std::runtime_error("Unable to get the argument count of kernel " + function_.name);
    }
    arguments_ = arguments;
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width,
                                                             std::size_t height,
                                                             std::size_t depth) const {
    // A fixed size such as 8 x 8 x 1 takes the second path. Without one (0, 0, 0), or with a third
    // side other than 1, launch_rule picks the groups.
    if (required_[0] == 0 || required_[1] == 0 || required_[2] != 1) {
        return launch_rule(get_block_max_size(), group_sides_[0], group_sides_[1], width, height,
                           depth);
    }
    return fixed_group_launch(function_.name, required_[0], required_[1], get_block_max_size(),
                              group_sides_[0], group_sides_[1], width, height, depth);
}

// Rounds the extent up to whole groups, since a kernel with a fixed group size needs a grid
// divisible by it. An extent of 100 x 50 with groups of 8 x 8 gives 13 x 7 groups: a grid of 104 x
// 56 and a threads_in_grid of 91. The kernel therefore also runs for positions outside the extent.
// A width of 0 gives an empty grid.
CommandEncoder::ComputeSize CommandEncoder::fixed_group_launch(
    const std::string& name, std::size_t group_width, std::size_t group_height, std::size_t most,
    std::size_t max_width, std::size_t max_height, std::size_t width, std::size_t height,
    std::size_t depth) {
    // A fixed group cannot be shrunk to suit the device, so one that exceeds a limit is an error:
    // 16 x 16 needs 256 items and fails where 128 is the most.
    if (group_width * group_height > most || group_width > max_width ||
        group_height > max_height) {
        throw std::runtime_error("Kernel " + name + " works in groups of " +
                                 std::to_string(group_width) + " x " +
                                 std::to_string(group_height) + " items; the device runs at most " +
                                 std::to_string(most) + " of them in a group, at most " +
                                 std::to_string(max_width) + " x " + std::to_string(max_height));
    }
    ComputeSize result;
    result.block = {group_width, group_height, 1};
    const std::size_t across = (width + group_width - 1) / group_width;
    const std::size_t down = (height + group_height - 1) / group_height;
    result.grid = {across * group_width, down * group_height, depth};
    result.threads_in_grid = across * down;
    return result;
}

std::size_t CommandEncoder::get_block_max_size() const {
    if (group_items_ == 0)
        throw std::runtime_error("Unable to get work group size of kernel " + function_.name);
    return group_items_;
}

namespace {
template <std::size_t N>
void set_bool_vector(CommandEncoder& e, const std::array<bool, N>& v, unsigned int index) {
    // One 4-byte integer per component; a 3-vector is padded to four.
    constexpr std::size_t slots = N == 3 ? 4 : N;
    // Zero-initialised, so the padding slot of a 3-vector is passed as 0.
    cl_int values[slots] = {};
    for (std::size_t i = 0; i < N; ++i) values[i] = v[i] ? 1 : 0;
    e.set(static_cast<const void*>(values), sizeof values, index);
}
}  // namespace

void CommandEncoder::set(const std::array<bool, 4>& v, unsigned int index) {
    set_bool_vector(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 3>& v, unsigned int index) {
    set_bool_vector(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 2>& v, unsigned int index) {
    set_bool_vector(*this, v, index);
}

// A float3 kernel argument occupies 16 bytes in OpenCL C, like a float4; passing 12 would be
// refused as a wrong argument size.
void CommandEncoder::set(const arma::Col<float>::fixed<3>& v, unsigned int index) {
    const cl_float values[4] = {v[0], v[1], v[2], 0.0f};
    set(static_cast<const void*>(values), sizeof values, index);
}

void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<3>& v, unsigned int index) {
    const cl_int values[4] = {v[0], v[1], v[2], 0};
    set(static_cast<const void*>(values), sizeof values, index);
}

void CommandEncoder::set(const math::float3& v, unsigned int index) {
    const cl_float values[4] = {v[0], v[1], v[2], 0.0f};
    set(static_cast<const void*>(values), sizeof values, index);
}

// OpenCL C does not allow bool as a kernel argument, so the kernel declares an int and receives 0
// or 1.
void CommandEncoder::set(bool value, unsigned int index) {
    const cl_int v = value ? 1 : 0;
    set(static_cast<const void*>(&v), sizeof v, index);
}

// The driver copies the bytes during the call, which is why the overloads above can pass local
// arrays. The length must match the size of the kernel's parameter. Null is refused before it
// reaches OpenCL, where it would have a meaning of its own, such as reserving local memory.
void CommandEncoder::set(const void* bytes, std::size_t length, unsigned int index) {
    const std::string& name = function_.name;
    if (!kernel_) throw std::runtime_error("Unable to pass bytes to null kernel " + name);
    if (!bytes) {
        throw std::runtime_error("Unable to pass to kernel " + name +
                                 " the memory object at index: " + std::to_string(index));
    }
    const cl_int e = clSetKernelArg(kernel_, index, length, bytes);
    if (e != CL_SUCCESS) {
        throw std::runtime_error("Unable to pass to kernel " + name + " bytes at index: " +
                                 std::to_string(index) + ", error code: " + code_text(e));
    }
}

// OpenCL wants the address of the cl_mem handle, not the handle. The kernel takes no reference to
// the memory object, so the caller keeps it alive until the launch is enqueued.
void CommandEncoder::set(const std::shared_ptr<kopravel::MemoryHolder>& buffer,
                         unsigned int index) {
    const std::string& name = function_.name;
    if (!kernel_) throw std::runtime_error("Unable to pass memory to null kernel " + name);
    const void* handle = buffer ? buffer->get_memory() : nullptr;
    if (!handle || clSetKernelArg(kernel_, index, sizeof(cl_mem), &handle) != CL_SUCCESS) {
        throw std::runtime_error("Unable to pass to kernel " + name +
                                 " the memory object at index: " + std::to_string(index));
    }
}

void CommandEncoder::set(const std::shared_ptr<kopravel::TextureHolder>& texture,
                         unsigned int index) {
    const std::string& name = function_.name;
    if (!kernel_) throw std::runtime_error("Unable to pass texture to null kernel " + name);
    // A missing texture and one the driver rejects give different messages: "memory object" for
    // the first, "texture buffer" for the second.
    const void* handle = texture ? texture->get_memory() : nullptr;
    if (!handle) {
        throw std::runtime_error("Unable to pass to kernel " + name +
                                 " the memory object at index: " + std::to_string(index));
    }
    if (clSetKernelArg(kernel_, index, sizeof(cl_mem), &handle) != CL_SUCCESS) {
        throw std::runtime_error("Unable to pass to kernel " + name +
                                 " the texture buffer at index: " + std::to_string(index));
    }
}

Function::Function(const Context& ctx, const std::string& kernel_name,
                   const std::string& library_path)
    : impl::Function(kernel_name, library_path),
      queue(ctx.queue),
      device(ctx.device),
      context(ctx.context) {
    // The allocator setting has to be in place before launches allocate their tracing blocks, so
    // the guard runs ahead of the kernel lookup. The encoder comes last because it queries the
    // kernel.
    std::lock_guard lock(launch_mutex());
    guard_driver_diagnostics(device);
    kernel = find_kernel(ctx, kernel_name, library_path);
    encoder_ = std::make_unique<CommandEncoder>(kernel, *this);
}

void Function::execute(
    const std::function<kopravel::CommandEncoder::Size(kopravel::CommandEncoder&)>& block,
    bool wait) {
    // Held until return, including the wait, so a waiting launch holds back launches from other
    // threads. The mutex is recursive, so the block may itself create or run another Function on
    // this thread.
    std::lock_guard lock(launch_mutex());
    auto extent = block(*encoder_);
    if (extent.depth == 0) extent.depth = 1;
    const auto size = encoder_->ask_compute_size(extent);
    // Trailing dimensions of size 1 are dropped: 104 x 56 x 1 is launched as 2D, 100 x 1 x 1 in
    // groups one item high as 1D. The group's sides are checked too, so that a group more than one
    // item high keeps its dimension.
    cl_uint dimension = 2;
    if (size.grid.depth != 1 || size.block.depth != 1) {
        dimension = 3;
    } else if (size.grid.height == 1 && size.block.height == 1) {
        dimension = 1;
    }
    // Nothing to cover: an empty launch is not an error.
    if (size.grid.width == 0 || size.grid.height == 0 || size.grid.depth == 0) return;
    // OpenCL counts the global size in work items, not in groups.
    const std::size_t global[3] = {size.grid.width, size.grid.height, size.grid.depth};
    const std::size_t local[3] = {size.block.width, size.block.height, size.block.depth};
    cl_event event = nullptr;
    const cl_int e = clEnqueueNDRangeKernel(queue, kernel, dimension, nullptr, global, local, 0,
                                            nullptr, wait ? &event : nullptr);
    if (e != CL_SUCCESS) {
        throw std::runtime_error("Unable to enqueue kernel: " + name +
                                 " error code: " + code_text(e));
    }
    if (wait) {
        // The status is kept so that the event is released before a failure is thrown.
        const cl_int w = clWaitForEvents(1, &event);
        clReleaseEvent(event);
        if (w != CL_SUCCESS) {
            throw std::runtime_error("Unable to waiting execution of kernel: " + name +
                                     " error code: " + code_text(w));
        }
    }
}

}  // namespace kopravel::opencl
