// Device memory of released textures and buffers, kept a short while for the next request of
// the same kind on the same queue.
//
// Stages make working textures and buffers for a frame and release them at its end. A fresh
// allocation is expensive on every device: a driver call on a GPU and, on a device that
// shares host memory, fresh pages that the kernel writing them first touches one by one (about
// 45 ms of a 3840 x 2160 halation frame on the CPU device went to that). Released memory
// therefore waits here for a request of exactly the same queue, kind, flags and size: commands
// of an in-order queue run in order, so the new owner's commands follow the old owner's. What
// the memory holds is undefined, as with a fresh allocation. Entries leave after a few seconds
// without use, the oldest first beyond a total size, and all of a context before the context
// is released; a failed allocation empties the pool and is tried once more.

#include <chrono>
#include <list>

#include "OpenCL.h"

namespace kopravel::opencl {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPooledBytes = std::size_t{512} << 20;
constexpr auto kMaxIdle = std::chrono::seconds(3);

struct Entry {
    PoolKey key;
    cl_mem memory = nullptr;
    Clock::time_point since;
};

class Pool {
public:
    cl_mem take(const PoolKey& key) {
        std::lock_guard lock(mutex_);
        expire(Clock::now());
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                cl_mem memory = it->memory;
                bytes_ -= it->key.bytes;
                clReleaseCommandQueue(it->key.queue);
                entries_.erase(it);
                return memory;
            }
        }
        return nullptr;
    }

    void give(const PoolKey& key, cl_mem memory) {
        if (key.bytes > kMaxPooledBytes || clRetainCommandQueue(key.queue) != CL_SUCCESS) {
            clReleaseMemObject(memory);
            return;
        }
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        expire(now);
        entries_.push_back(Entry{key, memory, now});
        bytes_ += key.bytes;
        while (bytes_ > kMaxPooledBytes) drop(entries_.begin());
    }

    void clear(cl_context context) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!context || it->key.context == context) {
                it = drop(it);
            } else {
                ++it;
            }
        }
    }

    std::size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    std::list<Entry>::iterator drop(std::list<Entry>::iterator it) {
        bytes_ -= it->key.bytes;
        clReleaseMemObject(it->memory);
        clReleaseCommandQueue(it->key.queue);
        return entries_.erase(it);
    }

    void expire(Clock::time_point now) {
        while (!entries_.empty() && now - entries_.front().since > kMaxIdle) drop(entries_.begin());
    }

    std::mutex mutex_;
    std::list<Entry> entries_;  // oldest first
    std::size_t bytes_ = 0;
};

// Never destroyed: the driver may be gone when static objects are torn down at exit.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

}  // namespace

cl_mem take_pooled_memory(const PoolKey& key) { return pool().take(key); }

void give_pooled_memory(const PoolKey& key, cl_mem memory) { pool().give(key, memory); }

void release_pooled_memory(cl_context context) { pool().clear(context); }

std::size_t pooled_memory_bytes() { return pool().bytes(); }

}  // namespace kopravel::opencl

namespace kopravel {

void release_pooled_gpu_memory() { opencl::release_pooled_memory(nullptr); }

std::size_t pooled_gpu_memory_bytes() { return opencl::pooled_memory_bytes(); }

}  // namespace kopravel
