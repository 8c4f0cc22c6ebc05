// Gate weave on the OpenCL device against a CPU reference of the transform and of the device's
// filtered read (normalised coordinates, linear filtering, mirrored-repeat addressing).
#include <cmath>

#include "EffectsTestSupport.h"
#include "kopravel/effects/GateWeave.h"
#include "kopravel/effects/StageOptions.h"

namespace kopravel::test {
namespace {

constexpr int W = 37;
constexpr int H = 23;

std::vector<Px> pattern() {
    std::vector<Px> p(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p[y * W + x] = {float((x * 7 + y * 3) % 17) / 16.0f, float(x) / (W - 1),
                            float(y) / (H - 1), 0.5f + 0.5f * float((x + y) % 2)};
    return p;
}

// The filtered read at normalised (u, v) in [0, 1]: mirrored repeat keeps such positions as they
// are and clamps the texel pair to the picture.
Px read_linear(const std::vector<Px>& img, double u, double v) {
    const double x = u * W - 0.5, y = v * H - 0.5;
    const int i0 = int(std::floor(x)), j0 = int(std::floor(y));
    const float a = float(x - i0), b = float(y - j0);
    const auto at = [&](int i, int j) {
        return img[std::clamp(j, 0, H - 1) * W + std::clamp(i, 0, W - 1)];
    };
    return at(i0, j0) * ((1 - a) * (1 - b)) + at(i0 + 1, j0) * (a * (1 - b)) +
           at(i0, j0 + 1) * ((1 - a) * b) + at(i0 + 1, j0 + 1) * (a * b);
}

// The reference frame, and which texels lie too near the picture's edge for the device's
// arithmetic to decide inside or outside the same way.
struct Reference {
    std::vector<Px> pixels;
    std::vector<bool> undecided;
};

Reference reference(const std::vector<Px>& in, const GateWeaveOptions& o) {
    Reference r{std::vector<Px>(in.size()), std::vector<bool>(in.size(), false)};
    const double aspect = double(W) / H;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double u = double(x) / W - 0.5, v = (double(y) / H - 0.5) / aspect;
            u *= o.scale;
            v *= o.scale;
            const double c = std::cos(o.angle), s = std::sin(o.angle);
            const double tu = c * u + s * v, tv = (-s * u + c * v) * aspect;
            const double px = tu + o.x + 0.5, py = tv + o.y + 0.5;
            const std::size_t i = std::size_t(y * W + x);
            const bool inside = px >= 0 && px <= 1 && py >= 0 && py <= 1;
            r.pixels[i] = inside ? read_linear(in, px, py) : in[i];
            const double margin = 1e-5;
            r.undecided[i] = std::fabs(px) < margin || std::fabs(px - 1) < margin ||
                             std::fabs(py) < margin || std::fabs(py - 1) < margin;
        }
    return r;
}

class GateWeave : public StageTest {};

TEST_F(GateWeave, MovesTurnsAndZoomsTheFrameLikeTheReference) {
    struct Case {
        const char* name;
        float scale, x, y, angle;
        bool in_place;
    };
    const Case cases[] = {
        // Still: the picture up to the half-texel offset of reading at gid / size.
        {"still", 1, 0, 0, 0, false},
        // Reading a hundredth of the width further right moves the picture left; the columns
        // that would read past the right edge keep the picture's own texels.
        {"shift right", 1, 0.01f, 0, 0, false},
        {"shift up", 1, 0, -0.05f, 0, false},
        {"turn and zoom in", 0.9f, 0.004f, -0.003f, 0.05f, false},
        {"turn and zoom in, in place", 0.9f, 0.004f, -0.003f, 0.05f, true},
        // Above 1 the picture shrinks: the border it leaves keeps the picture's own texels.
        {"shrink", 1.25f, 0, 0, -0.2f, false},
        {"shrink, in place", 1.25f, 0, 0, -0.2f, true},
    };
    const auto in = pattern();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        s.gate_weave.scale = c.scale;
        s.gate_weave.translate_x = c.x;
        s.gate_weave.translate_y = c.y;
        s.gate_weave.angle = c.angle;
        auto src = texture(in, W, H);
        // Out of place the destination holds stale values that must never show.
        auto dst = c.in_place ? src : uniform({9, -9, 9, 9}, W, H);
        GateWeaveKernel(queue, s, src, dst).process();
        const auto got = pixels(dst);
        const auto want = reference(in, make_gate_weave_options(s));
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (want.undecided[i]) continue;
            const Px g = got[i], w = want.pixels[i];
            ASSERT_NEAR(g.r, w.r, 2e-4f) << "texel " << i;
            ASSERT_NEAR(g.g, w.g, 2e-4f) << "texel " << i;
            ASSERT_NEAR(g.b, w.b, 2e-4f) << "texel " << i;
            ASSERT_NEAR(g.a, w.a, 2e-4f) << "texel " << i;
        }
    }
}

// Values that are not finite (a broken preset) bind as the still frame.
TEST_F(GateWeave, NonFiniteValuesBindAsTheStillFrame) {
    State s;
    s.gate_weave.scale = std::nanf("");
    s.gate_weave.translate_x = INFINITY;
    s.gate_weave.translate_y = -INFINITY;
    s.gate_weave.angle = std::nanf("");
    const auto o = make_gate_weave_options(s);
    EXPECT_EQ(o.scale, 1.0f);
    EXPECT_EQ(o.x, 0.0f);
    EXPECT_EQ(o.y, 0.0f);
    EXPECT_EQ(o.angle, 0.0f);
    const auto in = pattern();
    auto src = texture(in, W, H);
    auto dst = blank_like(src);
    GateWeaveKernel(queue, s, src, dst).process();
    const auto got = pixels(dst);
    const auto want = reference(in, o);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i].r, want.pixels[i].r, 2e-4f);
}

}  // namespace
}  // namespace kopravel::test
