#pragma once
// The GPU work hierarchy: Command (a command queue and a wait flag) ->
// Function (one GPU kernel, found by name) -> Kernel (a function from a
// source texture to a destination texture with the standard launch).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kopravel/gpu/CommandEncoder.h"
#include "kopravel/gpu/TextureDesc.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel {

// The device's largest image of one type.
struct TextureInfo {
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 0;
};

// Why an image of the extent of `desc` cannot be made on a device whose largest images of its
// type are `limits` (a limit of 0 is not known and not held against it), or "" when it can:
// "The frame of 16385 x 4 pixels exceeds the device's image size of 16384 x 16384 pixels."
// `what` names the image.
std::string image_extent_fault(const TextureDesc& desc, const TextureInfo& limits,
                               const std::string& what);

// Throws texture::size_exception with that sentence when the device of the queue cannot hold a
// 2D image of this extent. A render checks its frame with it before it allocates anything.
void check_image_extent(const void* command_queue, std::size_t width, std::size_t height,
                        const std::string& what);

namespace impl {
class Command;
class Function;
}  // namespace impl

// The library-wide default of the wait flag.
inline constexpr bool kDefaultWaitUntilCompleted = false;
// Pixel format of every intermediate texture of the stages.
inline constexpr TextureDesc::PixelFormat kIntermediatePixelFormat = TextureDesc::rgba16float;

class Command : public std::enable_shared_from_this<Command> {
public:
    Command(const void* command_queue, bool wait_until_completed);
    virtual ~Command();

    virtual void set_wait_completed(bool wait);
    virtual bool get_wait_completed() const;
    virtual TextureInfo get_texture_info(TextureDesc::Type type) const;

    const void* get_command_queue() const;

    // A 4-channel 32-bit float read-write texture of that extent on this
    // command's queue (depth >= 2: 3D, height 1: 1D, else 2D).
    std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height,
                                                std::size_t depth = 1) const;
    // The same with the type given: a picture of one row that 2D kernels read
    // or write must be made with TextureDesc::i2d.
    std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height,
                                                std::size_t depth, TextureDesc::Type type) const;

protected:
    std::shared_ptr<impl::Command> command_;
};

class Function : public Command {
public:
    using Block = std::function<CommandEncoder::Size(CommandEncoder&)>;

    // Finds or builds the GPU kernel of that name; throws std::runtime_error.
    Function(const void* command_queue, const std::string& kernel_name,
             bool wait_until_completed = kDefaultWaitUntilCompleted,
             const std::string& library_path = {});
    ~Function() override;

    virtual std::size_t get_block_max_size() const;
    // The number of arguments the kernel takes.
    std::size_t get_argument_count() const;
    virtual CommandEncoder::ComputeSize ask_compute_size(
        const std::shared_ptr<TextureHolder>& texture) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(const CommandEncoder::Size& size) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                                         std::size_t depth) const;

    // One launch: under the GPU launch lock the block binds the arguments and
    // returns the extent to cover; the kernel is enqueued (and waited for when
    // the command waits). Failures throw std::runtime_error; with the launch check
    // on (kernel_argument_check), so does a block that binds the kernel's
    // arguments other than each of them once.
    void execute(const Block& block);

    const std::string& get_name() const;
    const std::string& get_library_path() const;

protected:
    std::shared_ptr<impl::Function> function_;
};

}  // namespace kopravel
