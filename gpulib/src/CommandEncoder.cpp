/*
 * Computes how a launch is divided into blocks and converts typed arguments to raw bytes. The
 * typed set overloads end in the one that takes a pointer, a byte count and an argument index, so
 * a concrete encoder sees plain memory whatever the caller passed. The launch arithmetic sits in
 * one static rule that depends on its parameters alone.
 */
#include "kopravel/gpu/CommandEncoder.h"

#include <algorithm>

#include "kopravel/gpu/TextureHolder.h"

namespace kopravel {

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(
    const std::shared_ptr<TextureHolder>& texture) const {
    // No texture means an empty extent, which the launch rule turns into zero blocks.
    if (!texture) return ask_compute_size(0, 0, 0);
    return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(const Size& size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

CommandEncoder::ComputeSize CommandEncoder::ask_compute_size(std::size_t width, std::size_t height,
                                                             std::size_t depth) const {
    // The largest size_t value makes both side limits ineffective in the minimums below, leaving
    // the group size as the only bound.
    const std::size_t unlimited = static_cast<std::size_t>(-1);
    return launch_rule(get_block_max_size(), unlimited, unlimited, width, height, depth);
}

// Picks a block from the group limit m, then rounds the image up to whole blocks. With m = 512 the
// block is 32 x 16, so 1920 x 1080 needs 60 x 68 blocks: the grid becomes 1920 x 1088 and
// threads_in_grid 4080. That last value counts blocks in the plane, not items, and leaves depth
// out.
CommandEncoder::ComputeSize CommandEncoder::launch_rule(std::size_t m, std::size_t max_width,
                                                        std::size_t max_height, std::size_t width,
                                                        std::size_t height, std::size_t depth) {
    ComputeSize result;
    // The shapes meet at the borders: m = 256 gives 16 x 16, m = 1024 gives 64 x 16 and m = 2048
    // gives 64 x 32.
    if (m <= 256) {
        result.block = {16, m / 16, 1};
    } else if (m <= 1024) {
        result.block = {m / 16, 16, 1};
    } else {
        result.block = {m / 32, 32, 1};
    }
    // A kernel or device that allows fewer than 16 items a group, or a narrower side, still gets
    // a block it can run.
    result.block.width = std::max<std::size_t>(1, std::min({result.block.width, max_width, m}));
    // Height is bounded by m divided by the width already clamped above, so the block holds at
    // most m items. For m = 8 the first guess of 16 x 0 ends as 8 x 1. The lower bound of 1 also
    // keeps the divisions below from dividing by zero.
    result.block.height = std::max<std::size_t>(
        1, std::min({result.block.height, max_height, m / result.block.width}));
    // Rounds up, so a partly covered block at the right or bottom edge still runs, and a kernel
    // can see positions outside the image there.
    const std::size_t across = (width + result.block.width - 1) / result.block.width;
    const std::size_t down = (height + result.block.height - 1) / result.block.height;
    result.grid = {across * result.block.width, down * result.block.height, depth};
    result.threads_in_grid = across * down;
    return result;
}

namespace {
// Sends one byte per flag, because the size of bool is left to the implementation: {true, false,
// true} goes out as the bytes 1, 0, 1.
template <std::size_t N>
void set_bools(CommandEncoder& e, const std::array<bool, N>& v, unsigned int index) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = v[i] ? 1 : 0;
    e.set(bytes.data(), N, index);
}
}  // namespace

void CommandEncoder::set(const std::array<bool, 4>& v, unsigned int index) {
    set_bools(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 3>& v, unsigned int index) {
    set_bools(*this, v, index);
}
void CommandEncoder::set(const std::array<bool, 2>& v, unsigned int index) {
    set_bools(*this, v, index);
}

void CommandEncoder::set(const arma::Col<float>::fixed<4>& v, unsigned int index) {
    set(v.memptr(), 16, index);
}
// Three packed elements take 12 bytes, with no padding to 16.
void CommandEncoder::set(const arma::Col<float>::fixed<3>& v, unsigned int index) {
    set(v.memptr(), 12, index);
}
void CommandEncoder::set(const arma::Col<float>::fixed<2>& v, unsigned int index) {
    set(v.memptr(), 8, index);
}

void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<4>& v, unsigned int index) {
    set(v.memptr(), 16, index);
}
void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<3>& v, unsigned int index) {
    set(v.memptr(), 12, index);
}
void CommandEncoder::set(const arma::Col<std::int32_t>::fixed<2>& v, unsigned int index) {
    set(v.memptr(), 8, index);
}

// Armadillo stores matrices by column, so the bytes arrive column after column.
void CommandEncoder::set(const arma::Mat<float>::fixed<4, 4>& m, unsigned int index) {
    set(m.memptr(), 64, index);
}
// Nine packed floats, 36 bytes, without padding after each column.
void CommandEncoder::set(const arma::Mat<float>::fixed<3, 3>& m, unsigned int index) {
    set(m.memptr(), 36, index);
}
void CommandEncoder::set(const arma::Mat<float>::fixed<2, 2>& m, unsigned int index) {
    set(m.memptr(), 16, index);
}

void CommandEncoder::set(const math::float4& v, unsigned int index) { set(v.memptr(), 16, index); }
void CommandEncoder::set(const math::float3& v, unsigned int index) { set(v.memptr(), 12, index); }
void CommandEncoder::set(const math::float2& v, unsigned int index) { set(v.memptr(), 8, index); }

void CommandEncoder::set(float v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::int32_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::int16_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::int8_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::uint32_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::uint16_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(std::uint8_t v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(char v, unsigned int index) { set(&v, sizeof v, index); }
void CommandEncoder::set(bool v, unsigned int index) {
    // Sent as a single 0 or 1 byte, the same form as the flag arrays.
    const std::uint8_t byte = v ? 1 : 0;
    set(&byte, 1, index);
}

}  // namespace kopravel
