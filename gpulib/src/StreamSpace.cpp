#include "kopravel/gpu/StreamSpace.h"

#include <cstring>

namespace kopravel::gpu {

namespace {

class Packer {
public:
    explicit Packer(std::uint8_t* out) : out_(out) {}
    template <typename T>
    void put(const T& value) {
        std::memcpy(out_ + offset_, &value, sizeof(T));
        offset_ += sizeof(T);
    }
    std::size_t offset() const { return offset_; }

private:
    std::uint8_t* out_;
    std::size_t offset_ = 0;
};

}  // namespace

std::array<std::uint8_t, StreamSpace::kGpuSize> pack_stream_space(const StreamSpace& space) {
    std::array<std::uint8_t, StreamSpace::kGpuSize> bytes{};
    Packer p(bytes.data());
    p.put(space.type);
    p.put(space.expandable);
    p.put(space.transform_func.is_identity);
    p.put(space.transform_func.cs_forward_matrix);
    p.put(space.transform_func.cs_inverse_matrix);
    p.put(space.transform_func.cs_params.gamma);
    p.put(space.transform_func.cs_params.log);
    p.put(space.transform_lut.is_identity);
    p.put(static_cast<const KPRV_LutParameters&>(space.transform_lut.forward));
    p.put(static_cast<const KPRV_LutParameters&>(space.transform_lut.inverse));
    return bytes;
}

bool operator==(const StreamSpace& a, const StreamSpace& b) {
    return a.id == b.id && a.name == b.name && pack_stream_space(a) == pack_stream_space(b) &&
           a.transform_lut.forward.data == b.transform_lut.forward.data &&
           a.transform_lut.inverse.data == b.transform_lut.inverse.data;
}

}  // namespace kopravel::gpu
