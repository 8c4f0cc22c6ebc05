// The halation's blur: a bright spot blurred in place through reduced planes
// in the exponential domain of a log-linear transfer, red and green only,
// against a CPU reference written from the blur's own rules.
#include <cmath>

#include "GpuFixture.h"
#include "Reference.h"
#include "kopravel/gpu/Blur.h"
#include "kopravel/gpu/Channels.h"

using namespace kopravel;
using gpuops_test::Picture;

namespace {

class LogBlurTest : public gpuops_test::GpuTest {};

// The Gaussian table of a radius and the reduction it runs at.
std::vector<float> gaussian_table(float r, float accuracy, float& scale) {
    float factor = 1.0f;
    while (r > 17.0f) {
        r /= 2.0f;
        factor *= 2.0f;
    }
    const float sigma = r / 2.0f;
    const int t1 = static_cast<int>(std::ceil(std::sqrt(-2.0f * std::log(accuracy)) * sigma)) + 1;
    const int t2 = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
    int count = std::max(t1, t2) | 1;
    if (count < 4) count = 3;
    std::vector<float> w(count);
    const int half = count / 2;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float d = static_cast<float>(i - half) / sigma;
        sum += w[i] = std::exp(-0.5f * d * d);
    }
    for (auto& v : w) v /= sum;
    scale = 1.0f / factor;
    return w;
}

float cubic(float a, int k) {
    switch (k) {
        case 0:
            return (1 - a) * (1 - a) * (1 - a) / 6;
        case 1:
            return (3 * a * a * a - 6 * a * a + 4) / 6;
        case 2:
            return (-3 * a * a * a + 3 * a * a + 3 * a + 1) / 6;
        default:
            return a * a * a / 6;
    }
}

// One channel: split (bilinear to the plane's size, 2^(v*slope - offset)),
// rows then columns with edge clamp, bicubic back up, log2 back down.
std::vector<float> log_blur_reference(const Picture& p, int c, float radius, float slope,
                                      float offset) {
    float scale = 1.0f;
    const auto weights = gaussian_table(radius, 1e-8f, scale);
    const int W = p.width, H = p.height;
    const int w = static_cast<int>(static_cast<float>(W) * scale);
    const int h = static_cast<int>(static_cast<float>(H) * scale);
    std::vector<float> plane(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = (w == W && h == H)
                                ? p.at(x, y)[c]
                                : gpuops_test::bilinear(p, x / float(w - 1) * (W - 1),
                                                        y / float(h - 1) * (H - 1))[c];
            plane[y * w + x] = std::exp2(v * slope - offset);
        }
    plane = gpuops_test::convolve_plane(plane, w, h, weights, 0, true);
    plane = gpuops_test::convolve_plane(plane, w, h, weights, 0, false);
    auto read = [&](int x, int y) {
        const long i = static_cast<long>(y) * w + x;
        return i < 0 || i >= static_cast<long>(plane.size()) ? 0.0f : plane[i];
    };
    std::vector<float> out(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float v;
            if (w == W && h == H) {
                v = plane[y * w + x];
            } else {
                const float fx = x * float(w) / W - 0.1f, fy = y * float(h) / H - 0.1f;
                const int u = static_cast<int>(std::floor(fx)),
                          t = static_cast<int>(std::floor(fy));
                v = 0.0f;
                for (int j = 0; j < 4; ++j) {
                    float row = 0.0f;
                    for (int i = 0; i < 4; ++i)
                        row += read(u - 1 + i, t - 1 + j) * cubic(fx - u, i);
                    v += row * cubic(fy - t, j);
                }
            }
            out[y * W + x] = (std::log2(v) + offset) / slope;
        }
    return out;
}

ChannelsInput::Transform glow_transform(float red, float green) {
    ChannelsInput::Transform transform;
    transform.type = KPRV_log_linear;
    transform.slope = math::float4{red, green, 4.0f, 0.0f};
    transform.offset = math::float4{1.0f, 1.0f, 1.0f, 0.0f};
    transform.enabled = {1, 1, 0, 0};
    transform.direction = KPRV_Forward;
    return transform;
}

}  // namespace

TEST_F(LogBlurTest, SpotBlurredInPlaceThroughReducedPlanesMatchesTheReference) {
    // A bright spot on a dark field. Red runs on quarter-size planes, green on
    // half-size ones, blue and alpha are not touched. The same blur object then
    // runs again on its own result with doubled radii (eighth- and quarter-size
    // planes) and another slope, as the halation's last pass does.
    const int W = 128, H = 96;
    Picture p{W, H, std::vector<float>(W * H * 4, 0.05f)};
    for (int y = 45; y < 51; ++y)
        for (int x = 61; x < 67; ++x)
            for (int k = 0; k < 3; ++k) p.rgba[(y * W + x) * 4 + k] = 1.0f;
    for (int i = 0; i < W * H; ++i) p.rgba[i * 4 + 3] = 0.7f;
    auto picture = texture(W, H, p.rgba);

    struct Step {
        std::array<float, 4> radius;
        float slope[2];
        int margin[2];  // away from the borders, where the bicubic reads stay inside the plane
    };
    const Step steps[] = {{{40.0f, 24.0f, 0.0f, 0.0f}, {12.7f, 8.7f}, {16, 8}},
                          {{80.0f, 48.0f, 0.0f, 0.0f}, {3.35f, 2.35f}, {32, 16}}};
    GaussianBlur blur(queue, picture, picture, 5.0f, ChannelsInput::Transform{}, KPRV_ADDRESS_CLAMP,
                      1e-8f, false, "");
    for (const auto& step : steps) {
        blur.set_transform(glow_transform(step.slope[0], step.slope[1]));
        blur.set_radius(step.radius);
        blur.Kernel::process(picture, picture);
        const auto out = read(picture);
        for (int c = 0; c < 2; ++c) {
            const auto expected = log_blur_reference(p, c, step.radius[c], step.slope[c], 1.0f);
            const int m = step.margin[c];
            for (int y = m; y < H - m; ++y)
                for (int x = m; x < W - m; ++x)
                    ASSERT_NEAR(out[(y * W + x) * 4 + c], expected[y * W + x], 2e-3f)
                        << "radius " << step.radius[0] << ", channel " << c << " at " << x << ","
                        << y;
        }
        // The glow reaches far from the spot: 30 texels to its right red is
        // clearly above the field.
        EXPECT_GT(out[(48 * W + 96) * 4], 0.1f) << step.radius[0];
        for (int i = 0; i < W * H; ++i) {
            ASSERT_EQ(out[i * 4 + 2], p.rgba[i * 4 + 2]) << i;
            ASSERT_EQ(out[i * 4 + 3], 0.7f) << i;
        }
        p.rgba = out;  // the next step blurs this result
    }
}
