/*
 * Builds the objects that launch compute kernels on one command queue. A Command owns a backend
 * command made for that queue, and a Function adds a backend function made from the command, a
 * kernel name and a library path. Size queries go to the function's encoder. The wait flag lives
 * in the backend command and is read at each launch, so a change made between two launches affects
 * the next one. Two helpers compare an image's extent with the device limits.
 */
#include "kopravel/gpu/Command.h"

#include "ArgumentCheck.h"
#include "Backend.h"
#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

// Returns an empty string when the image fits, otherwise the full message. A limit of 0 is skipped
// rather than treated as a maximum. A 2D image of 5000 x 100 against 4096 x 4096 fails on its
// first axis, and the text then lists both axes of both sizes.
std::string image_extent_fault(const TextureDesc& desc, const TextureInfo& limits,
                               const std::string& what) {
    const int axes = desc.type == TextureDesc::i1d ? 1 : desc.type == TextureDesc::i3d ? 3 : 2;
    const std::size_t extent[3] = {desc.width, desc.height, desc.depth};
    const std::size_t largest[3] = {limits.width, limits.height, limits.depth};
    bool exceeds = false;
    for (int i = 0; i < axes; ++i) exceeds |= largest[i] != 0 && extent[i] > largest[i];
    if (!exceeds) return {};
    const auto sizes = [axes](const std::size_t* v) {
        std::string text = std::to_string(v[0]);
        for (int i = 1; i < axes; ++i) text += " x " + std::to_string(v[i]);
        return text;
    };
    return what + " of " + sizes(extent) + " pixels exceeds the device's image size of " +
           sizes(largest) + " pixels.";
}

// Makes a temporary, non-waiting Command only to read the queue's 2D limits, and turns a fault
// text into a size_exception. Depth keeps its default, since a 2D comparison reads two axes.
void check_image_extent(const void* command_queue, std::size_t width, std::size_t height,
                        const std::string& what) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.type = TextureDesc::i2d;
    const TextureInfo limits = Command(command_queue, false).get_texture_info(TextureDesc::i2d);
    if (const std::string fault = image_extent_fault(desc, limits, what); !fault.empty())
        throw texture::size_exception(fault);
}

Command::Command(const void* command_queue, bool wait_until_completed)
    : command_(impl::make_backend_command(command_queue, wait_until_completed)) {}

Command::~Command() = default;

void Command::set_wait_completed(bool wait) { command_->wait_until_completed = wait; }

bool Command::get_wait_completed() const { return command_->wait_until_completed; }

TextureInfo Command::get_texture_info(TextureDesc::Type type) const {
    return command_->get_texture_info(type);
}

const void* Command::get_command_queue() const { return command_->get_command_queue(); }

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height,
                                                     std::size_t depth) const {
    // The texture type follows from the extents here; call the other overload to force a type.
    return make_texture(width, height, depth, TextureDesc::type_for(width, height, depth));
}

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height,
                                                     std::size_t depth,
                                                     TextureDesc::Type type) const {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = depth;
    desc.type = type;
    return TextureHolder::Make(get_command_queue(), desc, nullptr);
}

Function::Function(const void* command_queue, const std::string& kernel_name,
                   bool wait_until_completed, const std::string& library_path)
    : Command(command_queue, wait_until_completed),
      function_(impl::make_backend_function(*command_, kernel_name, library_path)) {}

Function::~Function() = default;

std::size_t Function::get_block_max_size() const {
    return function_->get_encoder().get_block_max_size();
}

CommandEncoder::ComputeSize Function::ask_compute_size(
    const std::shared_ptr<TextureHolder>& texture) const {
    // A null texture is asked about as 0 x 0 x 0 instead of being dereferenced.
    if (!texture) return ask_compute_size(0, 0, 0);
    return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize Function::ask_compute_size(const CommandEncoder::Size& size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize Function::ask_compute_size(std::size_t width, std::size_t height,
                                                       std::size_t depth) const {
    return function_->get_encoder().ask_compute_size(width, height, depth);
}

std::size_t Function::get_argument_count() const {
    return function_->get_encoder().get_argument_count();
}

void Function::execute(const Block& block) {
    if (!kernel_argument_check()) {
        function_->execute(block, get_wait_completed());
        return;
    }
    function_->execute(
        [&](CommandEncoder& encoder) {
            // The block binds through the checking encoder, which wraps the real one. verify has
            // to come after the block, when its arguments have been bound, and before the size
            // goes back to the backend.
            impl::ArgumentCheck check(encoder, get_name());
            const auto size = block(check);
            check.verify();
            return size;
        },
        get_wait_completed());
}

const std::string& Function::get_name() const { return function_->name; }

const std::string& Function::get_library_path() const { return function_->library_path; }

}  // namespace kopravel
