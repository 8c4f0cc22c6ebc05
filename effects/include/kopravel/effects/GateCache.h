#pragma once
// The process-wide cache of film-gate textures: for a picture size it decodes one
// frame of the chosen gate style (resampled, mirrored and softened as the overscan
// record asks) and cuts it into the four edge pieces the gate assembly composes,
// and likewise the perforation strips. Every request picks a frame at random,
// never the one handed out last unless the gate is static, so the gate edge and
// the perforations flicker like film running through a projector.
//
// Textures stay until the gate, the style or an overscan setting changes (or
// `update`): every frame of every (command queue, size) pair in use, so a host
// that moves between a few render sizes never decodes a frame twice. Pairs not used
// for a while go when more than kSizesKept are held or when the older pairs' textures
// pass the cache's byte budget (the pair in use is always kept whole), so a host that
// keeps changing the render size does not make the cache grow.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kopravel/assets/Gates.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/states/Records.h"

namespace kopravel {

// The gate pieces of one frame: the left and right edge strips (the outer quarter of
// the width, full height) and the top and bottom strips between them.
struct OverscanSplit {
    TextureDesc desc;  // the resampled gate frame
    std::shared_ptr<TextureHolder> left, right, top, bottom;
};

struct PerfSplit {
    std::shared_ptr<TextureHolder> texture;  // the resampled, softened perforation frame
};

namespace impl {

class gates_cache {
public:
    // How many (command queue, target size) pairs of each map keep their textures, and how
    // many bytes of textures each map keeps beyond those of the pair used last.
    static constexpr std::size_t kSizesKept = 8;
    static constexpr std::size_t kBytesKept = std::size_t(1) << 30;

    explicit gates_cache(std::size_t bytes_kept = kBytesKept) : bytes_kept(bytes_kept) {}

    struct Entry {
        std::uint64_t group = 0;  // the (queue, size) pair it was made for
        std::size_t bytes = 0;    // the bytes of its textures
        std::shared_ptr<OverscanSplit> gate;
        std::shared_ptr<PerfSplit> perforation;
    };

    const std::size_t bytes_kept;

    std::shared_ptr<const OverscanBundleDefinition> definition;
    states::Overscan state;
    std::unordered_map<std::uint64_t, Entry> gate_textures;
    std::unordered_map<std::uint64_t, Entry> perforation_textures;
    std::mutex mutex;
    // The cache's own random source, seeded once from the system's random device.
    std::mt19937_64 random{std::random_device{}()};
    std::shared_ptr<std::uniform_int_distribution<int>> gate_picker;
    std::shared_ptr<std::uniform_int_distribution<int>> perforation_picker;
    std::int32_t last_gate_index = -1;
    std::int32_t last_perforation_index = 0;
    // The groups of each map, most recent first.
    std::vector<std::uint64_t> recent_gate_groups;
    std::vector<std::uint64_t> recent_perforation_groups;
    // Frames that failed to decode since the last invalidation, reported once each.
    std::set<std::uint64_t> reported;

    // With the mutex held.
    void invalidate();
    const GateStyle* current_style() const;
    const ImageTable* perforation_set() const;
    // Marks the group as used and drops the map's textures of the groups used longest ago
    // while more than kSizesKept groups are held or the map holds more than bytes_kept bytes
    // beside the group used last.
    void touch_group(std::vector<std::uint64_t>& recent,
                     std::unordered_map<std::uint64_t, Entry>& textures, std::uint64_t group) const;
};

}  // namespace impl

class GateCache {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // A cache that keeps at most `bytes_kept` bytes of textures per map beside those of the
    // (queue, size) pair used last.
    explicit GateCache(std::size_t bytes_kept = impl::gates_cache::kBytesKept);

    // The process-wide cache, made on first use.
    static GateCache& instance();
    // Where the cache reports frames it cannot use (default: standard error).
    static void set_log_sink(LogSink sink);

    // Drops every texture and re-arms the frame pickers.
    void update();
    // Takes the gate; a definition with the held one's id changes nothing.
    void set_source(const std::shared_ptr<const OverscanBundleDefinition>& definition);
    // Takes the overscan settings; equal ones (the record's tolerant comparison) change nothing.
    void set_state(const states::Overscan& state);

    // The gate pieces of a randomly picked frame for the target size; empty when there
    // is nothing to draw (no gate, unknown style, a frame that does not decode).
    std::shared_ptr<OverscanSplit> get_gate(const void* command_queue, const TextureDesc& target,
                                            bool keep_height);
    // A randomly picked perforation strip for the target (an edge piece's size); empty
    // when there is nothing to draw.
    std::shared_ptr<PerfSplit> get_perforation(const void* command_queue, const TextureDesc& target,
                                               bool keep_height);

    // What the cache holds, for tests.
    std::size_t gate_entries() const;
    std::size_t perforation_entries() const;
    std::int32_t last_gate_index() const;
    std::int32_t last_perforation_index() const;

private:
    std::shared_ptr<OverscanSplit> build_gate(const void* command_queue, const TextureDesc& target,
                                              bool keep_height, int index);
    std::shared_ptr<PerfSplit> build_perforation(const void* command_queue,
                                                 const TextureDesc& target, bool keep_height,
                                                 int index);
    std::shared_ptr<TextureHolder> resample_frame(const std::shared_ptr<TextureHolder>& texture,
                                                  const TextureDesc& target, bool keep_height);

    std::shared_ptr<impl::gates_cache> impl_;
};

namespace gate_cache {
// The keys of the cache's entries (unsigned 64-bit arithmetic, wrapping): the queue handle,
// the frame index, the FNV-1a hash of the gate key's bytes, the target size and the byte length
// of the encoded frame; perforations of negative film add 10^10.
std::uint64_t gate_key(const void* command_queue, bool keep_height, int index,
                       std::uint64_t gate_key, const TextureDesc& target, std::size_t length);
std::uint64_t perforation_key(const void* command_queue, bool keep_height, int index,
                              std::uint64_t gate_key, const TextureDesc& target, std::size_t length,
                              int perforation_mode);
}  // namespace gate_cache

}  // namespace kopravel
