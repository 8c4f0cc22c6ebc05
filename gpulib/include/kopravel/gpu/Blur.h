#pragma once
// Separable blurs. UnaryKernel/GaussianBlur convolve each channel in float
// planes with its own row and column weights (optionally at reduced resolution
// and through a transfer curve); FastBlur blurs all four channels of a texture
// at once with paired bilinear taps.

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kopravel/gpu/BlurWeights.h"
#include "kopravel/gpu/Channels.h"
#include "kopravel/gpu/Kernel.h"
#include "kopravel/gpu/MemoryHolder.h"
#include "kopravel/gpu/TextureHolder.h"
#include "kopravel/gpu/kernels/types.h"

namespace kopravel {

class UnaryKernelImpl;
class ArgBinder;

// The one-pass tile blur of a picture ("kernel_convolve_tile"): its arguments after the
// source and the destination, for kernels that blur their source as they read it (the
// kernels' convolve_tile_block, groups of the blur's tile, CONVOLVE_TILE_PARAMS).
struct TiledBlur {
    std::shared_ptr<MemoryHolder> taps;
    std::array<std::int32_t, 4> row_sizes{}, row_first{}, row_last{};
    std::array<std::int32_t, 4> column_sizes{}, column_first{}, column_last{};
    // The channels blurred; the others are the source's (none: a copy).
    std::int32_t mask = 0;
    std::int32_t reach = 0;
    std::int32_t edge_mode = KPRV_ADDRESS_CLAMP;

    // No blur: every texel as the source has it.
    static TiledBlur copy(const void* command_queue);
    void bind(ArgBinder& args) const;
};

class UnaryKernel : public PassKernel {
public:
    // Fills the weights of one channel (none: no blur) and returns its resolution scale.
    using WeightFunction =
        std::function<float(int channel, std::vector<float>& weights, const std::any& user_data)>;

    struct Options {
        WeightFunction row_weights;
        WeightFunction column_weights;
        std::any user_data;
        std::int32_t edge_mode = KPRV_ADDRESS_CLAMP;
        // Carried for the callers that build on the blur (the optical
        // resolution keeps 1.0 and its caller's integer option here); the blur
        // itself does not read them.
        float float_value = 1.0f;
        std::int32_t int_value = 0;
    };

    UnaryKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, const Options& options,
                const ChannelsInput::Transform& transform, bool wait_until_completed,
                const std::string& library_path);
    ~UnaryKernel() override;

    using PassKernel::process;
    void process() override;

    // Two blurs of `texture` in place: with the current options and transform,
    // then with the second ones, which the kernel keeps from then on (as after
    // process(texture, texture), UnaryKernel::set_options, set_transform and
    // process()). When every plane of both has the texture's size with row and
    // column tables, both blurs have the same planes and the texture holds
    // floats or half floats, the first blur's column passes write the second
    // blur's planes directly (through the first blur's transfer back, the
    // texture's rounding and the second blur's transfer), and the texture is
    // written once instead of written, read and written again. Otherwise the
    // two blurs run one after the other. The channels neither blur touches keep the
    // texture's values. Returns true when the first blur fed the second directly.
    bool process_twice(const std::shared_ptr<TextureHolder>& texture, const Options& second_options,
                       const ChannelsInput::Transform& second_transform);

    // The one pass that process() runs from the source to the destination as they are set,
    // when it is the tiled pass (see tiled_blurs()); none where it takes another path. A
    // kernel that runs the pass itself writes what process() writes when it rounds each
    // texel as the destination stores it; in place, it must write another picture.
    std::optional<TiledBlur> tiled_pass();

    virtual void set_options(const Options& options);
    virtual Options& get_options();
    virtual const Options& get_options() const;
    virtual void set_user_data(const std::any& user_data);
    void set_transform(const ChannelsInput::Transform& transform);

private:
    std::shared_ptr<UnaryKernelImpl> impl_;
};

class GaussianBlur : public UnaryKernel {
public:
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination,
                 const std::array<float, 4>& radius, const ChannelsInput::Transform& transform,
                 std::int32_t edge_mode, float accuracy, bool wait_until_completed,
                 const std::string& library_path);
    // Radii (r, r, r, 0): alpha is not blurred.
    GaussianBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination, float radius,
                 const ChannelsInput::Transform& transform, std::int32_t edge_mode, float accuracy,
                 bool wait_until_completed, const std::string& library_path);

    void set_radius(const std::array<float, 4>& radius);

    using UnaryKernel::process_twice;
    // UnaryKernel::process_twice with the second blur's transform and radii
    // (the accuracy stays).
    bool process_twice(const std::shared_ptr<TextureHolder>& texture,
                       const ChannelsInput::Transform& second_transform,
                       const std::array<float, 4>& second_radius);

private:
    Options options_for(const std::array<float, 4>& radius) const;
};

// Whether a UnaryKernel blur whose planes all have the picture's size, take no transfer and
// have short tables (non-zero weights at most 8 texels from the centre, no border mode) runs
// as one tiled pass ("kernel_convolve_tile") instead of its split, row passes and column
// passes with the merge: on by default. Off, every blur takes the general path (benchmarks,
// and the tests that hold the one pass to it).
bool tiled_blurs();
void set_tiled_blurs(bool on);

class FastBlur : public Kernel {
public:
    struct Options {
        std::shared_ptr<MemoryHolder> weights;
        std::shared_ptr<MemoryHolder> offsets;
        std::int32_t samples = 0;
        float resample = 1.0f;
    };

    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, int mode,
             bool wait_until_completed, const std::string& library_path);
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius,
             bool wait_until_completed, const std::string& library_path);

    void set_radius(float radius);
    void process() override;
    void process(const std::shared_ptr<TextureHolder>& source,
                 const std::shared_ptr<TextureHolder>& destination) override;

    const Options& get_options() const { return options_; }

private:
    std::shared_ptr<TextureHolder> intermediate(std::shared_ptr<TextureHolder>& slot,
                                                const TextureDesc& desc);
    void blur(const std::shared_ptr<TextureHolder>& in, const std::shared_ptr<TextureHolder>& out);

    Options options_;
    std::array<float, 4> radius_{};
    int mode_;
    std::shared_ptr<TextureHolder> ping_;
    std::shared_ptr<TextureHolder> small_;
    std::shared_ptr<PassKernel> copy_;
    std::shared_ptr<ResampleKernel> resample_;
    std::shared_ptr<Function> prepare_;
    std::shared_ptr<Function> line_;
    std::shared_ptr<MemoryHolder> staging_;
    std::size_t staging_bytes_ = 0;
};

}  // namespace kopravel
