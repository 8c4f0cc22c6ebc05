// Work on kernel programs off the renders' threads: builds of the carried program's parts started
// ahead of the first render (when the host creates a plug-in instance), so the host's thread goes
// on at once, and the taking of built programs' binaries for the caches where that comes after
// the build (CPU devices: one program at a time, under the launch lock and while the caller says
// no kernel runs). Up to kMostThreads parts build side by side; binaries are taken once no build
// waits. A thread ends when nothing is left to do, so an
// idle plug-in runs none. finish_carried_parts() (the plug-in's unload, and the end of the
// process) drops what has not started and joins the threads, each of which finishes the one
// build or binary it is at: a driver's compiler cannot be interrupted. A build that fails is
// not reported here: the render that needs the part builds it again and reports the driver's
// message.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OpenCL.h"
#include "kopravel/gpu/DeviceCache.h"
#include "kopravel/ofx/Identity.h"

namespace kopravel::opencl {

namespace {

constexpr unsigned kMostThreads = 4;

void wait_at_exit();

class Preparation {
public:
    Preparation() {
        // Made after the program caches (which the builds use), so it is destroyed first.
        (void)program_cache_stats();
    }
    ~Preparation() { finish(); }

    void add(const Context& ctx, const std::vector<std::size_t>& parts) {
        std::lock_guard lock(mutex_);
        for (std::size_t part : parts) {
            const auto same = [&](const Job& j) {
                return j.context == ctx.context && j.device == ctx.device && j.part == part;
            };
            if (carried_part_built(ctx, part) ||
                std::find_if(jobs_.begin(), jobs_.end(), same) != jobs_.end())
                continue;
            clRetainContext(ctx.context);
            jobs_.push_back({ctx.context, ctx.device, part});
        }
        reap();
        const unsigned most =
            std::max(1u, std::min(kMostThreads, std::thread::hardware_concurrency()));
        while (workers_.size() < most && workers_.size() - busy_ < jobs_.size()) start();
    }

    // Binaries of programs built from source wait to be taken while `quiet` says no kernel runs.
    void save(std::function<bool()> quiet) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        quiet_ = std::move(quiet);
        save_wanted_ = true;
        reap();
        if (workers_.empty()) start();
    }

    void finish() {
        std::list<Worker> running;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            save_wanted_ = false;
            for (const Job& job : jobs_) clReleaseContext(job.context);
            jobs_.clear();
            running.swap(workers_);
        }
        for (Worker& w : running) w.thread.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

    void set_gate(std::function<void()> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

    std::size_t threads() {
        std::lock_guard lock(mutex_);
        reap();
        return workers_.size();
    }

private:
    struct Job {
        cl_context context;
        cl_device_id device;
        std::size_t part;
    };
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    void start() {
        workers_.emplace_back();
        Worker& w = workers_.back();
        try {
            w.thread = std::thread([this, &w] { run(w); });
        } catch (...) {
            workers_.pop_back();
            throw;
        }
    }

    void run(Worker& w) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty()) {
                if (saving_ || !save_wanted_) break;
                save_wanted_ = false;
                saving_ = true;
                ++busy_;
                const auto quiet = quiet_;
                lock.unlock();
                try {
                    // Under the launch lock no kernel starts; `quiet` says none runs.
                    for (bool more = true; more && !stopping_;) {
                        std::lock_guard launch(launch_mutex());
                        more = quiet && quiet() && save_one_binary();
                    }
                } catch (...) {
                }
                lock.lock();
                saving_ = false;
                --busy_;
                continue;
            }
            const Job job = jobs_.front();
            jobs_.pop_front();
            ++busy_;
            const auto gate = gate_;
            lock.unlock();
            try {
                if (gate) gate();
                build_carried_part(Context(job.context, job.device), job.part);
            } catch (...) {
                // The render that needs the part builds it and reports what the driver says.
            }
            wait_at_exit();
            clReleaseContext(job.context);
            lock.lock();
            --busy_;
        }
        w.done = true;
    }

    // Joins the threads that have ended (under the lock).
    void reap() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::deque<Job> jobs_;
    std::list<Worker> workers_;
    std::size_t busy_ = 0;  // workers building or taking binaries now
    bool save_wanted_ = false;
    std::function<bool()> quiet_;
    bool saving_ = false;  // a worker takes binaries
    std::atomic<bool> stopping_{false};
    std::function<void()> gate_;
};

Preparation& preparation() {
    static Preparation p;
    return p;
}

// A process that ends without unloading the plug-in first waits for the builds running, before
// the statics the driver's compiler made at its first compile are destroyed (PoCL's LLVM ones:
// a compile running on past them crashes). Exit handlers run in the reverse order of their
// registration, so this one is registered after that first compile.
void wait_at_exit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { preparation().finish(); }); });
}

}  // namespace

void prepare_carried_parts(const Context& ctx, const std::vector<std::size_t>& parts) {
    preparation().add(ctx, parts);
}

void finish_carried_parts() { preparation().finish(); }

void save_binaries_later(std::function<bool()> quiet) { preparation().save(std::move(quiet)); }

std::size_t preparing_threads() { return preparation().threads(); }

void set_preparation_gate(std::function<void()> gate) { preparation().set_gate(std::move(gate)); }

}  // namespace kopravel::opencl

namespace kopravel {

void prepare_kernel_parts(const void* command_queue, const std::vector<std::string>& names) {
    const auto& parts = ofx::kernel_parts();
    std::vector<std::size_t> wanted;
    for (const std::string& name : names) {
        std::size_t i = 0;
        while (i < parts.size() && parts[i].name != name) ++i;
        if (i == parts.size())
            throw std::invalid_argument("The kernel program has no part named " + name);
        wanted.push_back(i);
    }
    opencl::prepare_carried_parts(opencl::Context(command_queue), wanted);
}

void finish_kernel_preparation() { opencl::finish_carried_parts(); }

void save_kernel_binaries_later(std::function<bool()> no_kernel_runs) {
    if (opencl::unsaved_binaries()) opencl::save_binaries_later(std::move(no_kernel_runs));
}

}  // namespace kopravel
