/*
 * Pins the defaults of StreamSpace, the byte layout that pack_stream_space produces, and equality.
 * The test changes fields to values unlike their neighbours', packs the result and reads it back
 * by raw offset, so a moved or resized field shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kopravel/gpu/StreamSpace.h"

namespace {

// Copying with memcpy reads a T at any byte offset without breaking alignment or aliasing rules.
template <typename T>
T at(const KPRV_StreamSpace& packed, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&packed) + offset, sizeof value);
    return value;
}

}  // namespace

TEST(StreamSpace, DefaultsAndPackedLayout) {
    kopravel::StreamSpace space;
    EXPECT_EQ(space.id, "rec_709_g22");
    EXPECT_EQ(space.name, "Rec.709");
    EXPECT_EQ(space.type, KPRV_ColorSpace);
    EXPECT_EQ(space.transform_lut.forward.size, 1u);
    EXPECT_EQ(space.transform_lut.forward.channels, 4u);

    space.type = KPRV_Camera;
    space.expandable = 1;
    space.transform_func.is_identity = 0;
    space.transform_func.cs_forward_matrix[1] = 0.5f;
    space.transform_func.cs_inverse_matrix[15] = 2.0f;
    space.transform_func.cs_params.gamma.base = 2.4f;
    space.transform_func.cs_params.log.log2_base = 3.25f;
    space.transform_lut.is_identity = 0;
    space.transform_lut.forward.size = 65;
    space.transform_lut.inverse.enabled = 1;
    const auto packed = kopravel::pack_stream_space(space);
    static_assert(sizeof packed == 240);
    EXPECT_EQ(at<std::int32_t>(packed, 0), 30);
    EXPECT_EQ(at<std::uint32_t>(packed, 4), 1u);
    EXPECT_EQ(at<std::uint32_t>(packed, 8), 0u);
    EXPECT_EQ(at<float>(packed, 12), 1.0f);
    EXPECT_EQ(at<float>(packed, 16), 0.5f);
    // The forward matrix starts at 12 and takes 16 floats, 64 bytes, so the inverse starts at 76;
    // its element 15 is 60 bytes further on.
    EXPECT_EQ(at<float>(packed, 76 + 60), 2.0f);
    EXPECT_EQ(at<float>(packed, 140 + 4), 2.4f);
    EXPECT_EQ(at<float>(packed, 168 + 40), 3.25f);
    EXPECT_EQ(at<std::uint32_t>(packed, 212), 0u);
    EXPECT_EQ(at<std::uint32_t>(packed, 216 + 4), 65u);
    EXPECT_EQ(at<std::uint32_t>(packed, 228), 1u);

    kopravel::StreamSpace copy = space;
    EXPECT_TRUE(copy == space);
    // Changes a single deeply nested field, so equality has to compare down to the curve
    // parameters.
    copy.transform_func.cs_params.log.base = 1.0f;
    EXPECT_FALSE(copy == space);
}
