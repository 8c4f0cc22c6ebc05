#pragma once
// Weight tables of the separable blurs: Gaussian and piecewise-quadratic
// generators, the per-channel rule of GaussianBlur and the paired (bilinear)
// table of FastBlur. Host only; shared with the grain stage.

#include <any>
#include <array>
#include <vector>

namespace kopravel {

// Radius above which a blur halves its resolution until it fits.
inline constexpr float kBlurTapLimit = 17.0f;

// count weights exp(-0.5 ((i - count/2) / sigma)^2), normalised to sum 1. count <= 0: none.
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma);

// Piecewise-quadratic bell of reach 1.5 x, an odd number of weights, sum 1. x = 0: {1}.
void make_quadratic_weights(float x, std::vector<float>& weights);

// Carried as the user data of a GaussianBlur.
struct GaussianBlurOptions {
    std::array<float, 4> radius{0.0f, 0.0f, 0.0f, 0.0f};
    float accuracy = 0.001f;
};

// Gaussian rule of GaussianBlur for one channel: fills `weights` (or leaves them
// empty when there is no blur) and returns the resolution scale of the channel.
// User data of another type than GaussianBlurOptions throws std::bad_any_cast.
float gaussian_blur_weights(int channel, std::vector<float>& weights, const std::any& user_data);

// FastBlur table: pairs of neighbouring weights merged into one bilinear tap.
struct FastBlurWeights {
    std::vector<float> weights;
    std::vector<float> offsets;
    int samples = 0;
    float resample = 1.0f;  // the blur runs at 1 / resample of the destination's size
};

// mode 0 Gaussian, 1 quadratic; any other mode gives no samples.
FastBlurWeights make_fast_blur_weights(float radius, int mode);

}  // namespace kopravel
