// Linear device memory: buffers the holder allocates, or device memory of the
// host's that it wraps without owning.

#include <stdexcept>
#include <string>

#include "Cuda.h"

namespace kopravel::cuda {

using namespace driver;

// Allocates and owns `length` bytes and, when `buffer` is given, queues a copy from host memory on
// the holder's stream. Work queued later on that stream sees the filled buffer.
MemoryHolder::MemoryHolder(const void* stream, const void* buffer, std::size_t length,
                           TextureDesc::MemFlags /*flags: every allocation is device memory*/)
    : Context(stream), length_(length) {
    if (length == 0) {
        throw std::runtime_error("Device memory could not be allocated with size: " +
                                 std::to_string(length));
    }
    const Api& a = api();
    const Current current(*this);
    KPRV_CU(a.cuMemAlloc(&memobj_, length_));
    owner_ = true;
    if (buffer) {
        // A constructor that throws gets no destructor call, so the allocation has to be freed
        // here.
        try {
            KPRV_CU(a.cuMemcpyHtoDAsync(memobj_, buffer, length, get_cu_command_queue()));
        } catch (...) {
            (void)a.cuMemFree(memobj_);
            memobj_ = 0;
            throw;
        }
    }
}

// A bare device pointer carries no size, so the driver is asked for it; `base` is just a required
// output.
MemoryHolder::MemoryHolder(const void* stream, const void* device_memory)
    : Context(stream), memobj_(reinterpret_cast<CUdeviceptr>(device_memory)) {
    const Api& a = api();
    const Current current(*this);
    CUdeviceptr base = 0;
    KPRV_CU(a.cuMemGetAddressRange(&base, &length_, memobj_));
}

// Reads driver().api because api() throws when the driver is unavailable. The try block keeps an
// exception from the context switch from leaving a destructor, which would end the process.
MemoryHolder::~MemoryHolder() {
    if (!owner_ || !memobj_) return;
    const Api& a = driver::driver().api;
    if (!a.cuMemFree) return;
    try {
        const Current current(*this);
        (void)a.cuMemFree(memobj_);
    } catch (...) {
    }
}

// Copies the holder's own length, however large the buffer: a 4096-byte holder fills the first
// 4096 bytes of an 8192-byte buffer. Driver failures come back as an Error, not an exception.
Error MemoryHolder::get_bytes(void* buffer, std::size_t length) const {
    if (!memobj_) return Error(ErrorCode::gpu_memory_error, "Memory object is null");
    if (!buffer || length < get_length()) {
        return Error(ErrorCode::gpu_memory_error, "Buffer length not enough to copy memory object");
    }
    try {
        const Api& a = api();
        const Current current(*this);
        KPRV_CU(a.cuMemcpyDtoHAsync(buffer, memobj_, get_length(), get_cu_command_queue()));
        // The caller reads the bytes next: the copy must have landed.
        KPRV_CU(a.cuStreamSynchronize(get_cu_command_queue()));
    } catch (const std::exception& e) {
        return Error(ErrorCode::exception, e.what());
    }
    return Error();
}

}  // namespace kopravel::cuda
