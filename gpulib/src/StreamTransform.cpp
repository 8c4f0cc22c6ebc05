/*
 * Applies a stream space to a texture by binding a lookup table, curve parameters, two matrices
 * and a few scalars to one kernel. Table textures come from a process-wide cache, filled on first
 * request and shared by all transforms. Where no table can be loaded, a small zero texture takes
 * its slot and the table flag is turned off. StreamTransform keeps its own copy of the space and
 * binds everything in setup(), after the base class has bound the two textures.
 */
#include "kopravel/gpu/StreamTransform.h"

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/CLut.h"

namespace kopravel {

namespace {

// Every field of the key is kept apart (a tuple), so two different queues or
// tables can never meet in one entry.
using LutKey = std::tuple<const void*, std::string, std::int32_t, std::int32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, long long, long long>;

// Entries are never removed, so a table texture lives as long as the process keeps the cache.
class StreamLutCache {
public:
    std::shared_ptr<CLutCubeInput> find(const void* queue, const StreamSpace& space,
                                        std::int32_t direction) {
        const auto& lut = space.transform_lut;
        // If the requested direction has no enabled table, this single zero cell is loaded with
        // size 1, so the lookup still yields a texture.
        static const float empty_cell[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* data = empty_cell;
        std::size_t size = 1;
        if (direction == KPRV_Forward && lut.forward.enabled && lut.forward.data) {
            data = lut.forward.data;
            size = lut.forward.size;
        } else if (direction == KPRV_Inverse && lut.inverse.enabled && lut.inverse.data) {
            data = lut.inverse.data;
            size = lut.inverse.size;
        }
        const auto& params = space.transform_func.cs_params;
        // Neither the table's values nor its size is part of the key, so the space's id must stand
        // for one set of table data. Curve bases are rounded to hundredths: 2.2 and 2.204 both
        // give 220 and share an entry.
        const LutKey key{queue,
                         space.id,
                         direction,
                         space.type,
                         space.expandable,
                         params.gamma.enabled,
                         params.log.enabled,
                         std::llround(static_cast<double>(params.gamma.base) * 100.0),
                         std::llround(static_cast<double>(params.log.base) * 100.0)};
        // Held through the load as well, so two threads asking for the same key cannot both create
        // the table.
        std::lock_guard lock(mutex_);
        if (auto found = tables_.find(key); found != tables_.end()) return found->second;
        auto input = std::make_shared<CLutCubeInput>(queue);
        // A failed load is not stored, so the next request for this key tries again.
        if (size == 0 || input->load(data, size)) return nullptr;
        tables_.emplace(key, input);
        return input;
    }

private:
    std::mutex mutex_;
    std::map<LutKey, std::shared_ptr<CLutCubeInput>> tables_;
};

StreamLutCache& lut_cache() {
    static StreamLutCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<TextureHolder> placeholder_lut(const void* queue) {
    static std::mutex mutex;
    static std::map<const void*, std::shared_ptr<TextureHolder>> placeholders;
    std::lock_guard lock(mutex);
    // Inserts an empty entry on first use of a queue. If creating the texture throws, the entry
    // stays empty and the next call retries.
    auto& texture = placeholders[queue];
    if (!texture) {
        TextureDesc desc;
        desc.width = desc.height = desc.depth = 2;
        desc.type = TextureDesc::Type::i3d;
        static const float cells[2 * 2 * 2 * 4] = {};
        texture = TextureHolder::Make(queue, desc, cells);
    }
    return texture;
}

std::shared_ptr<CLutCubeInput> stream_lut(const void* command_queue, const StreamSpace& space,
                                          std::int32_t direction) {
    return lut_cache().find(command_queue, space, direction);
}

StreamTransform::StreamTransform(const void* command_queue,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination,
                                 const StreamSpace& space, std::int32_t direction, float impact,
                                 bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination,
             wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact) {}

// Both table flags count here, whatever the direction, and the table's own identity mark is not
// consulted.
bool clamps_only(const StreamSpace& space) {
    return space.transform_func.is_identity != 0 && !space.transform_lut.forward.enabled &&
           !space.transform_lut.inverse.enabled;
}

void bind_stream_transform(ArgBinder& args, const void* command_queue, const StreamSpace& space,
                           std::int32_t direction, float impact) {
    auto lut = stream_lut(command_queue, space, direction);
    auto lut_texture = lut ? lut->get_texture() : nullptr;
    const auto& table = space.transform_lut;
    bool lut_enabled = table.inverse.enabled != 0;
    if (lut_texture && direction == KPRV_Forward && table.is_identity == 0)
        lut_enabled = table.forward.enabled != 0;
    // Without a table texture the placeholder must never be sampled.
    if (!lut_texture) lut_enabled = false;
    const auto& params = space.transform_func.cs_params;
    // Some texture is bound in either case, so the arguments after it keep their positions. Their
    // order here is the order in which the kernel receives them.
    args << (lut_texture ? lut_texture : placeholder_lut(command_queue));
    args.add_record(params.gamma).add_record(params.log);
    args << space.transform_func.cs_forward_matrix << space.transform_func.cs_inverse_matrix;
    args << direction << lut_enabled << (space.transform_func.is_identity == 0) << impact;
}

void StreamTransform::setup(CommandEncoder& encoder) {
    Kernel::setup(encoder);
    // Starts at index 2, behind the source and destination bound by Kernel::process(), so this
    // kernel relies on both being set.
    ArgBinder args(encoder, 2);
    bind_stream_transform(args, get_command_queue(), space_, direction_, impact_);
}

}  // namespace kopravel
