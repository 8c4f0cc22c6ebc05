/*
 * Runs a list of kernels and nested filters in insertion order, each reading what the one before
 * it wrote. The settings, items and scratch textures live in one shared implementation object.
 * Between the source and the destination the passes alternate between two intermediate textures,
 * which are released when the run ends. A final copy brings the result to the destination when the
 * last pass did not write there. A run does nothing without a source.
 */
#include "kopravel/gpu/Filter.h"

namespace kopravel {

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl_(std::make_shared<impl::FilterImlp>()) {
    impl_->command_queue = command_queue;
    impl_->source = source;
    impl_->destination = destination;
    impl_->wait_until_completed = wait_until_completed;
    impl_->library_path = library_path;
}

Filter::~Filter() = default;

void Filter::process() { process(false); }

void Filter::process(const std::shared_ptr<TextureHolder>& source,
                     const std::shared_ptr<TextureHolder>& destination, bool emplace) {
    // Both textures stay set after the run, so a later process() without textures uses them again.
    set_source(source);
    set_destination(destination);
    process(emplace);
}

namespace {

TextureHolder::Ptr make_intermediate(const void* queue, TextureDesc d, const std::string& label) {
    d.mem_flags = TextureDesc::device_only;
    d.label = label;
    return TextureHolder::Make(queue, d, nullptr);
}

// Empties the ping-pong pair when the run ends, also when an item throws.
struct PairReset {
    std::shared_ptr<TextureHolder>* pair;
    ~PairReset() {
        pair[0].reset();
        pair[1].reset();
    }
};

}  // namespace

void Filter::process(bool emplace) {
    auto& s = *impl_;
    const auto source = s.source;
    const auto destination = s.destination;
    if (!source) return;

    // An empty chain is a plain copy, left out when there is no destination or it is the source
    // itself.
    if (s.items.empty()) {
        if (destination && destination != source) {
            PassKernel(s.command_queue, source, destination, s.wait_until_completed, s.library_path)
                .process();
        }
        return;
    }

    // Declared before the slots are filled, so its destructor covers each later exit from this
    // method.
    PairReset reset{s.pair};
    TextureDesc d = destination ? destination->get_desc() : source->get_desc();
    if (emplace) {
        // Both slots name one texture, so from the second pass on an item reads and writes the
        // same image. Without a destination the source itself is overwritten.
        s.pair[0] = s.pair[1] = destination ? destination : source;
    } else {
        // When the source is the smaller of the two by get_length, the intermediates take its
        // description instead of the destination's.
        if (destination && source->get_length() < destination->get_length()) d = source->get_desc();
        // Intermediates are device-only images of d; compare them as such.
        d.mem_flags = TextureDesc::device_only;
        if (!s.pair[0] || s.pair[0]->get_desc() != d) {
            s.pair[0] =
                make_intermediate(s.command_queue, d, "Filter[" + get_name() + "] ping texture");
        }
    }

    std::size_t enabled_count = 0;
    for (const auto& item : s.items) enabled_count += item->enabled ? 1 : 0;
    const bool all_enabled = enabled_count == s.items.size();
    const bool same_desc = destination && source->get_desc() == destination->get_desc();

    TextureHolder::Ptr current = source;
    std::size_t k = 0;
    bool copy_dropped = false;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const auto& item = s.items[i];
        if (!item->enabled) continue;
        TextureHolder::Ptr target = s.pair[k % 2];
        // The last pass can write straight into the destination, which saves the final copy, but
        // only if no item is disabled and source and destination share a description.
        if (i + 1 == s.items.size() && all_enabled && same_desc) {
            target = destination;
            copy_dropped = true;
        } else if (!target || target->get_desc() != d) {
            // Fills slot 1 when the chosen slot is empty or does not match d. Replacing a texture
            // here is harmless to the pass about to run, because current holds its own reference
            // to the input.
            s.pair[1] =
                make_intermediate(s.command_queue, d, "Filter[" + get_name() + "] pong texture");
            target = s.pair[1];
        }
        if (item->kernel) {
            item->kernel->process(current, target);
        } else if (item->filter) {
            // The emplace flag of an item matters only for nested filters; kernels ignore it.
            item->filter->process(current, target, item->emplace);
        }
        current = target;
        // Counts passes that ran, not list positions, so skipped items do not disturb the
        // alternation. With A, a disabled B, and C, A writes ping, C reads ping and writes pong,
        // and pong is then copied to the destination.
        ++k;
    }

    // The result is already in place. If every item was disabled, k is 0 and the source still has
    // to be copied below.
    if (emplace && k > 0) return;
    if (destination && !copy_dropped && current != destination) {
        PassKernel(s.command_queue, current, destination, s.wait_until_completed, s.library_path)
            .process();
    }
}

std::shared_ptr<TextureHolder> Filter::get_source() const { return impl_->source; }

std::shared_ptr<TextureHolder> Filter::get_destination() const { return impl_->destination; }

void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { impl_->source = source; }

void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    impl_->destination = destination;
}

// Appends the item, and its position becomes the index that set_enabled takes. Returning the
// filter allows chained calls.
Filter& Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace) {
    auto item = std::make_shared<impl::Item>();
    item->kernel = kernel;
    item->enabled = enabled;
    item->emplace = emplace;
    impl_->items.push_back(std::move(item));
    return *this;
}

Filter& Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace) {
    auto item = std::make_shared<impl::Item>();
    item->filter = filter;
    item->enabled = enabled;
    item->emplace = emplace;
    impl_->items.push_back(std::move(item));
    return *this;
}

bool Filter::set_enabled(int index, bool enabled) {
    if (index < 0 || index >= static_cast<int>(impl_->items.size())) return false;
    impl_->items[static_cast<std::size_t>(index)]->enabled = enabled;
    return true;
}

bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
    const int index = get_index(kernel);
    if (index < 0) return false;
    return set_enabled(index, enabled);
}

bool Filter::is_enabled(const std::shared_ptr<Kernel>& kernel) const {
    const int index = get_index(kernel);
    return index >= 0 && impl_->items[static_cast<std::size_t>(index)]->enabled;
}

int Filter::get_index(const std::shared_ptr<Kernel>& kernel) const {
    // Items that hold a filter have a null kernel, so a null argument would otherwise match the
    // first of them.
    if (!kernel) return -1;
    for (std::size_t i = 0; i < impl_->items.size(); ++i) {
        if (impl_->items[i]->kernel == kernel) return static_cast<int>(i);
    }
    return -1;
}

std::size_t Filter::size() const { return impl_->items.size(); }

std::string Filter::get_name() const {
    return name_.empty() ? std::string("kopravel::Filter") : name_;
}

const void* Filter::get_command_queue() const { return impl_->command_queue; }

}  // namespace kopravel
