#pragma once
// GPU buffers behind a backend-neutral interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "kopravel/Error.h"
#include "kopravel/gpu/TextureDesc.h"

namespace kopravel {

class MemoryHolder : public std::enable_shared_from_this<MemoryHolder> {
public:
    using Ptr = std::shared_ptr<MemoryHolder>;

    virtual std::size_t get_length() const = 0;
    // The backend buffer handle.
    virtual const void* get_memory() = 0;
    virtual const void* get_memory() const = 0;
    // Address of the handle, null when there is no buffer.
    virtual const void* get_memory_ref() = 0;
    virtual const void* get_memory_ref() const = 0;
    // Reads the whole buffer into host memory (blocking).
    virtual Error get_bytes(void* buffer, std::size_t length) const = 0;
    // Resizes the vector to get_length() bytes, then reads into it.
    virtual Error get_bytes(std::vector<std::uint8_t>& buffer) const;
    virtual ~MemoryHolder() = default;

    // A new device buffer of `length` bytes, filled from host `buffer` when
    // given. Throws std::runtime_error when length is 0 or allocation fails.
    static Ptr Make(const void* command_queue, const void* buffer, std::size_t length,
                    TextureDesc::MemFlags flags = TextureDesc::read_write);
    // Wraps an existing device buffer without owning it.
    static Ptr Make(const void* command_queue, const void* device_memory);

protected:
    MemoryHolder() = default;
};

}  // namespace kopravel
