/*
 * Applies a print look to a picture through a 3D LUT that is itself made on the GPU. One kernel
 * runs an identity grid through the print model to make the LUT, and a second applies it to the
 * frame with an opacity. Between them sits a mutex-guarded, process-wide store, so kernels on the
 * same queue with matching print settings share a LUT. A state change or a frame first settles
 * which LUT is current, then the frame pass binds it.
 */
#include "kopravel/effects/FilmPrint.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "kopravel/effects/StageOptions.h"
#include "kopravel/gpu/CLut.h"

namespace kopravel {

namespace {

// The print LUTs of the last print settings used, by command queue, and one identity grid per
// queue. A render builds its film filter anew, so the LUT of an unchanged print outlives it here.
// The LUTs are bounded (kKept, about 4.4 MB each at 32-bit float) and handed out read-only:
// a stage that needs other settings makes a LUT of its own.
class PrintLuts {
public:
    // The bound counts the LUTs of all queues together: keeping a fifth drops the front entry,
    // whichever queue it belongs to.
    static constexpr std::size_t kKept = 4;

    TexturePtr find(const void* queue, const FilmPrintOptions& options) {
        std::lock_guard lock(mutex_);
        for (auto it = luts_.begin(); it != luts_.end(); ++it) {
            if (it->queue != queue || !it->options.same_lut(options)) continue;
            // Copied before the erase, which invalidates the iterator and destroys the element.
            // The loop never goes on with that iterator, since the function returns right after
            // the push.
            Entry entry = *it;  // the most recently used go last
            luts_.erase(it);
            luts_.push_back(entry);
            return entry.lut;
        }
        return nullptr;
    }

    void keep(const void* queue, const FilmPrintOptions& options, const TexturePtr& lut) {
        std::lock_guard lock(mutex_);
        luts_.push_back({queue, options, lut});
        if (luts_.size() > kKept) luts_.erase(luts_.begin());
    }

    // The grid is made under the lock, so two threads asking at once share one. `wait` and `path`
    // count only on the first call for a queue; later calls get the existing grid.
    std::shared_ptr<CLut3DIdentity> identity(const void* queue, bool wait,
                                             const std::string& path) {
        std::lock_guard lock(mutex_);
        auto& grid = identities_[queue];
        if (!grid)
            grid = std::make_shared<CLut3DIdentity>(
                queue, impl::FilmPrintKernelProfile::kLutSize, wait, path);
        return grid;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return luts_.size();
    }

    void clear() {
        std::vector<Entry> luts;
        std::map<const void*, std::shared_ptr<CLut3DIdentity>> identities;
        // Taken after the two locals are declared, so it is released before they are destroyed:
        // the swapped-out entries are let go outside the mutex.
        std::lock_guard lock(mutex_);
        luts.swap(luts_);
        identities.swap(identities_);
    }

private:
    struct Entry {
        const void* queue;
        FilmPrintOptions options;
        TexturePtr lut;
    };
    std::mutex mutex_;
    std::vector<Entry> luts_;  // oldest first
    std::map<const void*, std::shared_ptr<CLut3DIdentity>> identities_;
};

PrintLuts& print_luts() {
    static PrintLuts luts;
    return luts;
}

}  // namespace

namespace film_print {
void release_cached_luts() { print_luts().clear(); }
std::size_t cached_luts() { return print_luts().size(); }
}  // namespace film_print

namespace impl {

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state,
                                               bool wait_until_completed,
                                               const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_print_lut", state, nullptr, nullptr,
                  wait_until_completed, library_path) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process() {
    // A new output for each build: the previous texture may still be in the store or in use by
    // another stage, so it must not be written again.
    output_ = std::make_shared<CLut3DIdentity>(queue_, kLutSize, false, library_path_);
    set_source(print_luts().identity(queue_, false, library_path_)->get_texture());
    set_destination(output_->get_texture());
    Kernel::process();
}

void FilmPrintKernelProfile::process(const TexturePtr&, const TexturePtr&) { process(); }

TexturePtr FilmPrintKernelProfile::get_lut() const {
    return output_ ? output_->get_texture() : nullptr;
}

void FilmPrintKernelProfile::bind(ArgBinder& args) {
    const auto o = make_film_print_options(state_);
    args << o.effective_exposure << o.print_film_emulation << o.effective_contrast
         << o.print_density << o.color_density << o.model;
}

}  // namespace impl

FilmPrintKernel::FilmPrintKernel(const void* command_queue, const State& state,
                                 const TexturePtr& source, const TexturePtr& destination,
                                 bool wait_until_completed, const std::string& library_path)
    : StageKernel(command_queue, "kernel_film_print", state, source, destination,
                  wait_until_completed, library_path),
      profile_(std::make_shared<impl::FilmPrintKernelProfile>(
          command_queue, state, wait_until_completed, library_path)) {}

void FilmPrintKernel::set_state(const State& state) {
    StageKernel::set_state(state);
    // The profile needs the new state before rebuild() runs, or a LUT made from the old settings
    // would be stored under the new ones.
    profile_->set_state(state_);
    if (!stage::skips(make_film_print_options(state_))) rebuild();
}

void FilmPrintKernel::rebuild() {
    const auto o = make_film_print_options(state_);
    // Cheapest first: the LUT already held, then the shared store, then a GPU build. Only the last
    // raises `builds_`.
    if (lut_ && built_ && built_->same_lut(o)) return;
    lut_ = print_luts().find(queue_, o);
    if (!lut_) {
        profile_->process();
        lut_ = profile_->get_lut();
        print_luts().keep(queue_, o, lut_);
        ++builds_;
    }
    built_ = o;
}

void FilmPrintKernel::process() {
    if (stage::skips(make_film_print_options(state_))) {
        pass_source();
        return;
    }
    // The constructor makes no LUT, so a kernel that never had set_state() called gets its LUT
    // here; with unchanged settings this returns early.
    rebuild();
    Kernel::process();
}

void FilmPrintKernel::bind(ArgBinder& args) {
    args << lut_ << make_film_print_options(state_).opacity;
}

}  // namespace kopravel
