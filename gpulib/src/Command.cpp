#include "kopravel/gpu/Command.h"

#include "ArgumentCheck.h"
#include "Backend.h"
#include "kopravel/gpu/ArgBinder.h"

namespace kopravel {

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
