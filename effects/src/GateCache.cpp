/*
 * Picks a random gate or perforation image from an overscan definition, decodes it, fits it to the
 * target and keeps the prepared textures for reuse. The source and state setters say what to draw
 * from, and a change to either empties the caches. A getter settles an index under the mutex, then
 * its build method looks the texture up by key and, on a miss, does the GPU work with the mutex
 * released. Entries are grouped by queue, target size and keep_height, and whole groups are
 * evicted, the longest unused first.
 */
#include "kopravel/effects/GateCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "kopravel/Hash.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/TextureInput.h"

namespace kopravel {

namespace {

std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

// A function-local static exists by the first log call, even one made during static
// initialisation. Hold log_mutex() while touching the sink.
GateCache::LogSink& log_sink() {
    static GateCache::LogSink sink = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    return sink;
}

// The sink runs with log_mutex() held, so lines from different threads are delivered one at a
// time. A sink must not call set_log_sink, which takes the same non-recursive mutex.
void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex());
    if (log_sink()) log_sink()(line);
}

// The FNV-1a hash of the key's 8 little-endian bytes.
std::uint64_t folded_key(std::uint64_t key) {
    unsigned char bytes[8];
    // Shifting fixes the byte order whatever the host's own is: 0x0102 gives 02, 01 and then six
    // zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(key >> (8 * i));
    return fnv1a64(bytes, sizeof bytes);
}

std::uint64_t queue_value(const void* command_queue) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(command_queue));
}

// The (queue, size) pair an entry is made for.
std::uint64_t group_of(const void* command_queue, const TextureDesc& target, bool keep_height) {
    // Each hash is handed to the next call, so the result depends on all four values; the queue
    // counts by its address.
    std::uint64_t h = fnv1a64(&target.width, sizeof target.width);
    h = fnv1a64(&target.height, sizeof target.height, h);
    const std::uint64_t q = queue_value(command_queue);
    h = fnv1a64(&q, sizeof q, h);
    const unsigned char k = keep_height ? 1 : 0;
    return fnv1a64(&k, 1, h);
}

constexpr float kPerforationSoftness = 1.3f;

}  // namespace

namespace gate_cache {

// Adds up weighted fields, wrapping modulo 2^64. For 1920 by 1080, index 3 and keep_height, the
// sum gets 19,200,000,000 + 108,000,000 + 30 + 1000 on top of the queue address, the folded key
// and the length term. The length is the encoded image's byte count.
std::uint64_t gate_key(const void* command_queue, bool keep_height, int index,
                       std::uint64_t gate_key, const TextureDesc& target, std::size_t length) {
    std::uint64_t q = queue_value(command_queue);
    if (keep_height) q += 1000u;
    return q + static_cast<std::uint64_t>(index) * 10u + folded_key(gate_key) +
           static_cast<std::uint64_t>(target.width) * 10'000'000u +
           static_cast<std::uint64_t>(target.height) * 100'000u +
           static_cast<std::uint64_t>(length) * 1'000'000'000u;
}

// Mode 0 gets a fixed offset, so the same index and length in the two perforation sets give
// different keys.
std::uint64_t perforation_key(const void* command_queue, bool keep_height, int index,
                              std::uint64_t key, const TextureDesc& target, std::size_t length,
                              int perforation_mode) {
    std::uint64_t k = gate_key(command_queue, keep_height, index, key, target, length);
    if (perforation_mode == 0) k += 10'000'000'000u;
    return k;
}

}  // namespace gate_cache

// ---- the cache's state (mutex held) ------------------------------------------------------

const GateStyle* impl::gates_cache::current_style() const {
    if (!definition) return nullptr;
    // Turning the exception into null lets callers treat a style that is not found like a missing
    // definition.
    try {
        return &definition->find_style(state.gate_shape_id);
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// Mode 0 selects the negative set and every other value the positive one. The result can be null
// even with a definition, so callers test it.
const ImageTable* impl::gates_cache::perforation_set() const {
    if (!definition) return nullptr;
    return state.perforation_mode == 0 ? definition->negative_perforation.images
                                       : definition->positive_perforation.images;
}

// Needs the mutex held. An index of -1 means that no gate is chosen yet, which makes get_gate
// accept its next pick even with static_gate set. Clearing the reported keys lets a lasting
// problem be logged again.
void impl::gates_cache::invalidate() {
    last_gate_index = -1;
    gate_textures.clear();
    perforation_textures.clear();
    recent_gate_groups.clear();
    recent_perforation_groups.clear();
    reported.clear();
    if (!definition) return;
    const GateStyle* style = current_style();
    if (!style || !style->images) return;
    const int frames = static_cast<int>(style->images->size());
    if (frames < 1) return;
    // The distribution's bounds are inclusive, so 5 images give 0 to 4. The test above keeps the
    // upper bound from falling below the lower.
    gate_picker = std::make_shared<std::uniform_int_distribution<int>>(0, frames - 1);
    const GatePerforation* perforation = nullptr;
    if (state.perforation_mode == 0) perforation = &definition->negative_perforation;
    if (state.perforation_mode == 1) perforation = &definition->positive_perforation;
    if (!perforation || !perforation->images || perforation->images->empty()) return;
    const int strips = static_cast<int>(perforation->images->size());
    perforation_picker = std::make_shared<std::uniform_int_distribution<int>>(0, strips - 1);
}

// Moves the group to the front of the recent list, then evicts from the far end. The group in use
// is never dropped, and its own bytes do not count against bytes_kept.
void impl::gates_cache::touch_group(std::vector<std::uint64_t>& recent,
                                    std::unordered_map<std::uint64_t, Entry>& textures,
                                    std::uint64_t group) const {
    if (const auto it = std::find(recent.begin(), recent.end(), group); it != recent.end())
        recent.erase(it);
    recent.insert(recent.begin(), group);
    std::unordered_map<std::uint64_t, std::size_t> bytes;
    std::size_t older = 0;
    for (const auto& [key, entry] : textures) {
        bytes[entry.group] += entry.bytes;
        if (entry.group != group) older += entry.bytes;
    }
    std::size_t kept = recent.size();
    // Say the current group is followed by B with 60 bytes and C with 70, and bytes_kept is 100.
    // The older bytes are 130, so C goes; 60 are left and B stays, provided kSizesKept allows two
    // groups.
    while (kept > 1 && (kept > kSizesKept || older > bytes_kept)) {
        --kept;
        // A group without stored textures, such as one whose build failed, counts as 0, because
        // operator[] creates the absent entry.
        older -= bytes[recent[kept]];
    }
    if (kept == recent.size()) return;
    recent.resize(kept);
    // This drops only the cache's reference; a split already handed out lives on with its holder.
    std::erase_if(textures, [&recent](const auto& item) {
        return std::find(recent.begin(), recent.end(), item.second.group) == recent.end();
    });
}

// ---- GateCache ------------------------------------------------------------------------------

GateCache::GateCache(std::size_t bytes_kept)
    : impl_(std::make_shared<impl::gates_cache>(bytes_kept)) {}

GateCache& GateCache::instance() {
    static GateCache cache;
    return cache;
}

// One sink serves every GateCache object. An empty one silences logging.
void GateCache::set_log_sink(LogSink sink) {
    std::lock_guard lock(log_mutex());
    log_sink() = std::move(sink);
}

void GateCache::update() {
    std::lock_guard lock(impl_->mutex);
    impl_->invalidate();
}

// Null is ignored, and so is a definition whose id hashes like the current one's, even if it is
// another object: the current definition and its textures then stay in place.
void GateCache::set_source(const std::shared_ptr<const OverscanBundleDefinition>& definition) {
    if (!definition) return;
    std::lock_guard lock(impl_->mutex);
    if (impl_->definition && fnv1a64(impl_->definition->id) == fnv1a64(definition->id)) return;
    impl_->definition = definition;
    impl_->invalidate();
}

// An equal state returns early, so setting it for every frame neither discards textures nor
// restarts the choice of gate.
void GateCache::set_state(const states::Overscan& state) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->state == state) return;
    impl_->state = state;
    impl_->invalidate();
}

std::size_t GateCache::gate_entries() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gate_textures.size();
}

std::size_t GateCache::perforation_entries() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->perforation_textures.size();
}

std::int32_t GateCache::last_gate_index() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_gate_index;
}

std::int32_t GateCache::last_perforation_index() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_perforation_index;
}

// Returns null while no gate picker exists. The index is copied under the mutex, which is released
// before build_gate locks it again.
std::shared_ptr<OverscanSplit> GateCache::get_gate(const void* command_queue,
                                                   const TextureDesc& target, bool keep_height) {
    int index = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->gate_picker) return nullptr;
        int i = (*impl_->gate_picker)(impl_->random);
        if (i == impl_->last_gate_index) {
            if (const GateStyle* style = impl_->current_style(); style && style->images) {
                const int n = static_cast<int>(style->images->size());
                // A repeated pick moves on to the next image and wraps round: with 5 images, a
                // last index of 4 and a pick of 4, it gives 0. A single image simply repeats.
                if (n > 0) i = (impl_->last_gate_index + 1) % n;
            }
        }
        // With static_gate the first pick after an invalidate sticks; later picks are drawn but
        // not used.
        if (!impl_->state.static_gate || impl_->last_gate_index < 0) impl_->last_gate_index = i;
        index = impl_->last_gate_index;
    }
    return build_gate(command_queue, target, keep_height, index);
}

// Needs both pickers. static_gate plays no part here: each call stores its new pick, stepping past
// a direct repeat as get_gate does.
std::shared_ptr<PerfSplit> GateCache::get_perforation(const void* command_queue,
                                                      const TextureDesc& target, bool keep_height) {
    int index = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->gate_picker || !impl_->perforation_picker) return nullptr;
        int i = (*impl_->perforation_picker)(impl_->random);
        if (i == impl_->last_perforation_index) {
            const int mode = impl_->state.perforation_mode;
            if ((mode == 0 || mode == 1) && impl_->perforation_set()) {
                const int n = static_cast<int>(impl_->perforation_set()->size());
                if (n > 0) i = (impl_->last_perforation_index + 1) % n;
            }
        }
        impl_->last_perforation_index = i;
        index = i;
    }
    return build_perforation(command_queue, target, keep_height, index);
}

// Locks the mutex itself, so call it without holding it. A texture already at the target's height
// comes back as the same object, not a copy. Null means that there is no definition or that the
// scaled size has a side below 1.
std::shared_ptr<TextureHolder> GateCache::resample_frame(
    const std::shared_ptr<TextureHolder>& texture, const TextureDesc& target, bool keep_height) {
    if (texture->get_height() == target.height) return texture;
    TextureDesc desc;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->definition) return nullptr;
        desc = impl_->definition->get_scaled_desc(impl_->state, target, texture->get_desc(),
                                                  keep_height);
    }
    if (desc.width < 1 || desc.height < 1) return nullptr;
    auto frame = TextureHolder::Make(texture->get_command_queue(), desc);
    ResampleKernel(texture->get_command_queue(), texture, frame, KPRV_Bilinear).process();
    return frame;
}

// Reads what it needs from the shared state under one lock, so that slow decoding and GPU work do
// not block other threads. A missing or undecodable image gives null and is logged once per key.
std::shared_ptr<OverscanSplit> GateCache::build_gate(const void* command_queue,
                                                     const TextureDesc& target, bool keep_height,
                                                     int index) {
    EncodedImage image;
    std::uint64_t key = 0;
    std::uint64_t group = 0;
    float defocus = 0.0f;
    float reference = 3840.0f;
    bool flip = false;
    std::string what;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->definition) return nullptr;
        const GateStyle* style = impl_->current_style();
        if (!style || !style->images) return nullptr;
        what = "gate " + impl_->definition->id + ", style " + style->preset.id + ", frame " +
               std::to_string(index);
        // The mutex was free after get_gate chose the index, so the style may have changed and the
        // index is checked against the present image list.
        if (index < 0 || static_cast<std::size_t>(index) >= style->images->size()) return nullptr;
        image = (*style->images)[static_cast<std::size_t>(index)];
        key = gate_cache::gate_key(command_queue, keep_height, index,
                                   fnv1a64(impl_->definition->id), target, image.size());
        group = group_of(command_queue, target, keep_height);
        if (image.empty()) {
            // insert reports true only for a key not yet in the set, so a frame requested over and
            // over logs once until invalidate.
            if (impl_->reported.insert(key).second)
                log_line(" **** Overscan: the " + what + " is missing; no gate is drawn.");
            return nullptr;
        }
        // Touching the group before the lookup makes a cache hit count as use too.
        impl_->touch_group(impl_->recent_gate_groups, impl_->gate_textures, group);
        if (const auto it = impl_->gate_textures.find(key); it != impl_->gate_textures.end())
            return it->second.gate;
        defocus = impl_->state.gate_defocus.value > 0.0f ? impl_->state.gate_defocus.map() : 0.0f;
        reference = style->preset.reference_size;
        flip = impl_->state.flip;
    }

    std::shared_ptr<OverscanSplit> split;
    try {
        TextureInput input(command_queue, TextureDesc::rgba32float);
        if (const Error error =
                input.load(reinterpret_cast<const char*>(image.data()), image.size());
            error) {
            std::lock_guard lock(impl_->mutex);
            if (impl_->reported.insert(key).second)
                log_line(" **** Overscan: the " + what + " does not decode (" +
                         error.get_message() + "); no gate is drawn.");
            return nullptr;
        }
        auto frame = resample_frame(input.get_texture(), target, keep_height);
        if (!frame) return nullptr;
        // Flipping before the crops makes left and right mean the sides of the frame as it is
        // drawn.
        if (flip) frame = TextureHolder::Flip(frame, flip_horizontal);
        if (defocus > 0.0f) {
            const float w = static_cast<float>(frame->get_width());
            const float h = static_cast<float>(frame->get_height());
            // The shorter side decides the scale: 1920 by 1080 with a reference of 3840 gives
            // max(2, 3.56) = 3.56, so a defocus of 8 becomes 2.25.
            const float s = std::max(reference / w, reference / h);
            FastBlur(frame->get_command_queue(), frame, frame, defocus / s, 1,
                     kDefaultWaitUntilCompleted, {})
                .process();
        }
        const float width = static_cast<float>(frame->get_width());
        // Rounds the cut down to a whole texel, so the pieces meet on a column boundary: width
        // 1001 gives 750 / 1001 instead of 0.75.
        const float c = std::floor(0.75f * width) / width;
        split = std::make_shared<OverscanSplit>();
        split->desc = frame->get_desc();
        // The fractions are trimmed from the left, right, top and bottom. At width 1920 c is 0.75,
        // so left and right keep the outer 480 columns each, while top and bottom keep the 960
        // between them, a quarter of the height each.
        split->left = TextureHolder::Crop(frame, 0.0f, c, 0.0f, 0.0f);
        split->right = TextureHolder::Crop(frame, c, 0.0f, 0.0f, 0.0f);
        split->top = TextureHolder::Crop(frame, 1.0f - c, 1.0f - c, 0.0f, 0.75f);
        split->bottom = TextureHolder::Crop(frame, 1.0f - c, 1.0f - c, 0.75f, 0.0f);
    } catch (const texture::memory_exception&) {
        // This handler comes first so that the exception reaches the caller instead of being
        // logged as a bad image.
        throw;
    } catch (const std::runtime_error& error) {
        std::lock_guard lock(impl_->mutex);
        if (impl_->reported.insert(key).second)
            log_line(" **** Overscan: the " + what + " cannot be prepared (" + error.what() +
                     "); no gate is drawn.");
        return nullptr;
    }

    std::lock_guard lock(impl_->mutex);
    std::size_t bytes = 0;
    for (const auto& piece : {split->left, split->right, split->top, split->bottom})
        if (piece) bytes += piece->get_length();
    // Another thread may have built the same key meanwhile. Assignment then replaces its entry,
    // and both splits stay alive for their holders.
    impl_->gate_textures[key] = {group, bytes, split, nullptr};
    // Another thread may have evicted this group while the mutex was free. Touching it again puts
    // it back in the recent list, without which the next eviction would erase the new entry.
    impl_->touch_group(impl_->recent_gate_groups, impl_->gate_textures, group);
    return split;
}

// Works like build_gate without flip, defocus or crops. It has no exception handler, so what
// decoding, resampling or blurring throws reaches the caller.
std::shared_ptr<PerfSplit> GateCache::build_perforation(const void* command_queue,
                                                        const TextureDesc& target, bool keep_height,
                                                        int index) {
    EncodedImage image;
    std::uint64_t key = 0;
    std::uint64_t group = 0;
    std::string what;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->definition) return nullptr;
        const ImageTable* set = impl_->perforation_set();
        if (!set || index < 0 || static_cast<std::size_t>(index) >= set->size()) return nullptr;
        image = (*set)[static_cast<std::size_t>(index)];
        what = "gate " + impl_->definition->id + ", perforation frame " + std::to_string(index);
        key = gate_cache::perforation_key(command_queue, keep_height, index,
                                          fnv1a64(impl_->definition->id), target, image.size(),
                                          impl_->state.perforation_mode);
        group = group_of(command_queue, target, keep_height);
        if (image.empty()) {
            if (impl_->reported.insert(key).second)
                log_line(" **** Overscan: the " + what + " is missing; no perforations are drawn.");
            return nullptr;
        }
        impl_->touch_group(impl_->recent_perforation_groups, impl_->perforation_textures, group);
        if (const auto it = impl_->perforation_textures.find(key);
            it != impl_->perforation_textures.end())
            return it->second.perforation;
    }

    TextureInput input(command_queue, TextureDesc::rgba32float);
    if (const Error error = input.load(reinterpret_cast<const char*>(image.data()), image.size());
        error) {
        std::lock_guard lock(impl_->mutex);
        if (impl_->reported.insert(key).second)
            log_line(" **** Overscan: the " + what + " does not decode (" + error.get_message() +
                     "); no perforations are drawn.");
        return nullptr;
    }
    auto split = std::make_shared<PerfSplit>();
    split->texture = resample_frame(input.get_texture(), target, keep_height);
    if (split->texture) {
        FastBlur(split->texture->get_command_queue(), split->texture, split->texture,
                 kPerforationSoftness, 0, kDefaultWaitUntilCompleted, {})
            .process();
    }

    std::lock_guard lock(impl_->mutex);
    // A frame that resample_frame turned down is still stored, with a null texture and 0 bytes, so
    // callers have to check the texture as well as the split.
    impl_->perforation_textures[key] = {group, split->texture ? split->texture->get_length() : 0,
                                        nullptr, split};
    impl_->touch_group(impl_->recent_perforation_groups, impl_->perforation_textures, group);
    return split;
}

}  // namespace kopravel
