#pragma once
// Conversion of a frame between a stream's colour encoding and the working
// encoding: log curve, gamma curve and a 3D LUT per direction.

#include <cstdint>
#include <memory>

#include "kopravel/gpu/ArgBinder.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/StreamSpace.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

class CLutCubeInput;

class StreamTransform : public Kernel {
public:
    StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const StreamSpace& space,
                    std::int32_t direction, float impact, bool wait_until_completed,
                    const std::string& library_path);

    void setup(CommandEncoder& encoder) override;

    const StreamSpace& get_space() const { return space_; }
    std::int32_t get_direction() const { return direction_; }
    float get_impact() const { return impact_; }
    void set_space(const StreamSpace& space) { space_ = space; }
    void set_direction(std::int32_t direction) { direction_ = direction; }
    void set_impact(float impact) { impact_ = impact; }

private:
    StreamSpace space_;
    std::int32_t direction_;
    float impact_;
};

// Whether the space's transform has neither curves nor a table to apply in either direction:
// its pass then clamps the colour to 0..1 (at impact 1) and keeps the alpha.
bool clamps_only(const StreamSpace& space);

// Binds the stream transform's arguments (the table, the curves, the two
// matrices, direction, the table and curve switches, impact) as the next ones,
// in the order of "kernel_stream_transform_ext" after its source and
// destination; the table comes from stream_lut on the queue.
void bind_stream_transform(ArgBinder& args, const void* command_queue, const StreamSpace& space,
                           std::int32_t direction, float impact);

// A 2 x 2 x 2 texture of zeros, made once per queue: bound where a kernel's 3D table argument is
// not read.
std::shared_ptr<TextureHolder> placeholder_lut(const void* command_queue);

// The process-wide cache of LUT textures made from stream-space tables, keyed
// by queue, space id, direction, type, expandable flag and the curves' switches
// and bases. Empty when the table cannot be loaded (nothing is cached then).
std::shared_ptr<CLutCubeInput> stream_lut(const void* command_queue, const StreamSpace& space,
                                          std::int32_t direction);

}  // namespace kopravel
