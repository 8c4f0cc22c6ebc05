/*
 * Declares the seam between the shared classes and a GPU backend. Factory functions return
 * abstract Command and Function objects and the public texture and memory holders. A Command is
 * made from a queue first, because make_backend_function needs one to create a Function.
 */
#pragma once
// What a GPU backend supplies to the backend-neutral classes: the context of a
// command queue, functions with their encoder and launch, textures and buffers.

#include <functional>
#include <memory>
#include <string>

#include "kopravel/gpu/Command.h"
#include "kopravel/gpu/CommandEncoder.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"

namespace kopravel::impl {

// Gives access to the queue and its texture limits by type. It is held through a shared pointer to
// this base.
class Command {
public:
    explicit Command(bool wait) : wait_until_completed(wait) {}
    virtual ~Command() = default;
    virtual const void* get_command_queue() const = 0;
    virtual TextureInfo get_texture_info(TextureDesc::Type type) const = 0;

    // Public and not const, so waiting can be switched after construction.
    bool wait_until_completed = false;
};

// The kernel name and library path are stored by value, so the caller's strings may go away. A
// launch goes through execute: its block receives the encoder, binds the arguments and returns the
// grid size.
class Function {
public:
    Function(std::string kernel_name, std::string path)
        : name(std::move(kernel_name)), library_path(std::move(path)) {}
    virtual ~Function() = default;
    // Returns a reference, so the caller must not delete the encoder.
    virtual CommandEncoder& get_encoder() = 0;
    // The launch contract: lock, bind, size, enqueue, wait when asked.
    virtual void execute(const std::function<CommandEncoder::Size(CommandEncoder&)>& block,
                         bool wait) = 0;

    std::string name;
    std::string library_path;
};

std::shared_ptr<Command> make_backend_command(const void* command_queue, bool wait_until_completed);
std::shared_ptr<Function> make_backend_function(const Command& command,
                                                const std::string& kernel_name,
                                                const std::string& library_path);
std::shared_ptr<kopravel::TextureHolder> make_backend_texture(const void* command_queue,
                                                              const TextureDesc& desc,
                                                              const void* from_memory,
                                                              bool is_device_buffer);
std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* buffer, std::size_t length,
                                                            TextureDesc::MemFlags flags);
// Has neither length nor flags, unlike the overload above, so the backend has to work from the
// device memory handle alone.
std::shared_ptr<kopravel::MemoryHolder> make_backend_memory(const void* command_queue,
                                                            const void* device_memory);

}  // namespace kopravel::impl
