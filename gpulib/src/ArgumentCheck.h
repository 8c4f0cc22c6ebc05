#pragma once
// The launch check of kernel arguments: an encoder that hands every argument on to the
// backend's encoder and records its index, so that a launch can be refused when it leaves one
// of the kernel's arguments unbound, binds one twice or binds past the last. Backend-neutral:
// a backend only reports the kernel's argument count (CommandEncoder::get_argument_count).

#include <cstdint>
#include <string>
#include <vector>

#include "kopravel/gpu/CommandEncoder.h"

namespace kopravel::impl {

class ArgumentCheck final : public CommandEncoder {
public:
    ArgumentCheck(CommandEncoder& encoder, const std::string& kernel_name);

    // Throws std::runtime_error naming the kernel and the arguments left unbound.
    void verify() const;

    std::size_t get_block_max_size() const override;
    std::size_t get_lanes() const override;
    std::size_t get_argument_count() const override;
    using CommandEncoder::ask_compute_size;
    ComputeSize ask_compute_size(std::size_t width, std::size_t height,
                                 std::size_t depth) const override;

    using CommandEncoder::set;
    void set(const std::array<bool, 4>& value, unsigned int index) override;
    void set(const std::array<bool, 3>& value, unsigned int index) override;
    void set(const std::array<bool, 2>& value, unsigned int index) override;
    void set(const arma::Col<float>::fixed<4>& value, unsigned int index) override;
    void set(const arma::Col<float>::fixed<3>& value, unsigned int index) override;
    void set(const arma::Col<float>::fixed<2>& value, unsigned int index) override;
    void set(const arma::Col<std::int32_t>::fixed<4>& value, unsigned int index) override;
    void set(const arma::Col<std::int32_t>::fixed<3>& value, unsigned int index) override;
    void set(const arma::Col<std::int32_t>::fixed<2>& value, unsigned int index) override;
    void set(const arma::Mat<float>::fixed<4, 4>& value, unsigned int index) override;
    void set(const arma::Mat<float>::fixed<3, 3>& value, unsigned int index) override;
    void set(const arma::Mat<float>::fixed<2, 2>& value, unsigned int index) override;
    void set(const math::float4& value, unsigned int index) override;
    void set(const math::float3& value, unsigned int index) override;
    void set(const math::float2& value, unsigned int index) override;
    void set(float value, unsigned int index) override;
    void set(std::int32_t value, unsigned int index) override;
    void set(std::int16_t value, unsigned int index) override;
    void set(std::int8_t value, unsigned int index) override;
    void set(std::uint32_t value, unsigned int index) override;
    void set(std::uint16_t value, unsigned int index) override;
    void set(std::uint8_t value, unsigned int index) override;
    void set(char value, unsigned int index) override;
    void set(bool value, unsigned int index) override;
    void set(const void* bytes, std::size_t length, unsigned int index) override;
    void set(const std::shared_ptr<MemoryHolder>& buffer, unsigned int index) override;
    void set(const std::shared_ptr<TextureHolder>& texture, unsigned int index) override;

private:
    void bind(unsigned int index);

    CommandEncoder& encoder_;
    const std::string& name_;
    std::vector<std::uint8_t> bound_;
};

}  // namespace kopravel::impl
