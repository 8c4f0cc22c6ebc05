/*
 * Creates memory holders through the backend, from a buffer with a length or from a device memory
 * pointer alone, and reads a holder back into a vector.
 */
#include "kopravel/gpu/MemoryHolder.h"

#include "Backend.h"

namespace kopravel {

Error MemoryHolder::get_bytes(std::vector<std::uint8_t>& buffer) const {
    // Sized first, so the pointer overload gets room for the holder's whole length.
    buffer.resize(get_length());
    return get_bytes(buffer.data(), buffer.size());
}

MemoryHolder::Ptr MemoryHolder::Make(const void* command_queue, const void* buffer,
                                     std::size_t length, TextureDesc::MemFlags flags) {
    return impl::make_backend_memory(command_queue, buffer, length, flags);
}

MemoryHolder::Ptr MemoryHolder::Make(const void* command_queue, const void* device_memory) {
    return impl::make_backend_memory(command_queue, device_memory);
}

}  // namespace kopravel
