#pragma once
// Kernel arguments, bound by the kernel's parameter position, and the rule
// that turns an extent into a launch size. One encoder per backend function.

#include <armadillo>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kopravel/gpu/math/Vector.h"

namespace kopravel {

class MemoryHolder;
class TextureHolder;
struct StreamSpace;

class CommandEncoder {
public:
    // The extent a launch must cover.
    struct Size {
        std::size_t width = 0;
        std::size_t height = 0;
        std::size_t depth = 0;
    };

    // grid: the global size (extent rounded up to whole blocks); block: the
    // work-group size; threads_in_grid: the number of work groups.
    struct ComputeSize {
        Size grid;
        Size block;
        std::size_t threads_in_grid = 0;
    };

    virtual ~CommandEncoder() = default;

    // The largest work group the device allows for this kernel.
    virtual std::size_t get_block_max_size() const = 0;

    // Texels of a row that one work item of a lane-row kernel computes: KPRV_LANES of the
    // program as built for the device (gpu/kernels/lanes.h: 16 in the CPU layout of OpenCL), 1
    // where every work item computes its own texel.
    virtual std::size_t get_lanes() const { return 1; }

    // The number of arguments the kernel takes (its parameter list as compiled). A launch binds
    // each of them; the launch check (kernel_argument_check, ArgBinder.h) compares with it.
    virtual std::size_t get_argument_count() const = 0;

    virtual ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
    virtual ComputeSize ask_compute_size(const Size& size) const;
    // The launch rule for the kernel's largest group (get_block_max_size).
    virtual ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                         std::size_t depth) const;

    // The launch rule: for a kernel that runs at most m work items in a group, blocks of
    // 16 x m/16 (m <= 256), m/16 x 16 (m <= 1024) or m/32 x 32, each side then held to the
    // device's largest group side (max_width, max_height) and to m; a grid of whole blocks
    // covers the extent, one layer per depth slice.
    static ComputeSize launch_rule(std::size_t m, std::size_t max_width, std::size_t max_height,
                                   std::size_t width, std::size_t height, std::size_t depth);

    // The stream-space record in its 240-byte GPU layout (KPRV_StreamSpace),
    // passed through set(bytes). Defined next to StreamSpace (colour-stream
    // transform); every backend passes the packed record unchanged, so it
    // needs no override.
    void set(const StreamSpace& space, unsigned int index);

    virtual void set(const std::array<bool, 4>& value, unsigned int index);
    virtual void set(const std::array<bool, 3>& value, unsigned int index);
    virtual void set(const std::array<bool, 2>& value, unsigned int index);

    virtual void set(const arma::Col<float>::fixed<4>& value, unsigned int index);
    virtual void set(const arma::Col<float>::fixed<3>& value, unsigned int index);
    virtual void set(const arma::Col<float>::fixed<2>& value, unsigned int index);

    virtual void set(const arma::Col<std::int32_t>::fixed<4>& value, unsigned int index);
    virtual void set(const arma::Col<std::int32_t>::fixed<3>& value, unsigned int index);
    virtual void set(const arma::Col<std::int32_t>::fixed<2>& value, unsigned int index);

    // Matrices in storage order (column-major).
    virtual void set(const arma::Mat<float>::fixed<4, 4>& value, unsigned int index);
    virtual void set(const arma::Mat<float>::fixed<3, 3>& value, unsigned int index);
    virtual void set(const arma::Mat<float>::fixed<2, 2>& value, unsigned int index);

    virtual void set(const math::float4& value, unsigned int index);
    virtual void set(const math::float3& value, unsigned int index);
    virtual void set(const math::float2& value, unsigned int index);

    virtual void set(float value, unsigned int index);

    virtual void set(std::int32_t value, unsigned int index);
    virtual void set(std::int16_t value, unsigned int index);
    virtual void set(std::int8_t value, unsigned int index);
    virtual void set(std::uint32_t value, unsigned int index);
    virtual void set(std::uint16_t value, unsigned int index);
    virtual void set(std::uint8_t value, unsigned int index);
    virtual void set(char value, unsigned int index);

    virtual void set(bool value, unsigned int index);

    virtual void set(const void* bytes, std::size_t length, unsigned int index) = 0;
    virtual void set(const std::shared_ptr<MemoryHolder>& buffer, unsigned int index) = 0;
    virtual void set(const std::shared_ptr<TextureHolder>& texture, unsigned int index) = 0;
};

}  // namespace kopravel
