/*
 * Computes blur tap weights on the CPU, either as a full list or folded into half a kernel of
 * merged samples with offsets. Where a radius is given, it is first cut to the tap limit, and the
 * caller gets back the resampling factor that goes with the cut: the reciprocal in one case, the
 * factor itself in the other. A symmetric list is then filled and scaled to sum to one, and the
 * fast variant folds it around its centre.
 */
#include "kopravel/gpu/BlurWeights.h"

#include <cmath>
#include <numeric>

namespace kopravel {

namespace {

void normalise(std::vector<float>& weights) {
    const float sum = std::accumulate(weights.begin(), weights.end(), 0.0f);
    // A zero sum leaves the weights untouched, since dividing by it would give NaN or infinity.
    if (sum != 0.0f)
        for (auto& w : weights) w /= sum;
}

// Halves a blur radius until its taps fit the tap limit, doubling `resample` each time, and
// returns what is left. A radius that is not finite blurs nothing (0). The loop is bounded:
// any finite float falls under the limit within 128 halvings.
float fit_tap_limit(float radius, float& resample) {
    if (!std::isfinite(radius)) return 0.0f;
    // A negative radius passes through unchanged. If the limit were 8, a radius of 20 would become
    // 5 and multiply resample by 4.
    for (int i = 0; i < 160 && radius > kBlurTapLimit; ++i) {
        radius /= 2.0f;
        resample *= 2.0f;
    }
    return radius;
}

}  // namespace

// Sigma must not be zero, or the centre tap becomes 0/0. An odd count puts the peak on a middle
// tap: 3 gives distances -1, 0 and 1.
void make_gaussian_weights(std::vector<float>& weights, int count, float sigma) {
    if (count <= 0) {
        weights.clear();
        return;
    }
    weights.resize(static_cast<std::size_t>(count));
    const int half = count / 2;
    for (int i = 0; i < count; ++i) {
        const float d = static_cast<float>(i - half) / sigma;
        weights[i] = std::exp(-0.5f * d * d);
    }
    normalise(weights);
}

void make_quadratic_weights(float x, std::vector<float>& weights) {
    weights.clear();
    if (x == 0.0f) {
        weights.push_back(1.0f);
        return;
    }
    int a = static_cast<int>(std::ceil(1.5f * x));
    const int m = a >= 5 ? a : 4;
    a = static_cast<int>(std::ceil(m / 2.0f));
    // Both branches make half odd, so the folded list has an even length and pairs up without a
    // leftover. For x = 11, a is 17, then 9, so half is 13 and there are 27 taps.
    const int half = (a % 2 == 0) ? a + 5 : a + 4;
    weights.reserve(static_cast<std::size_t>(2 * half + 1));
    for (int d = -half; d <= half; ++d) {
        const float e = static_cast<float>(d) / x;
        float w = 0.0f;
        if (e <= -1.5f)
            w = 0.0f;
        else if (e < -0.5f)
            w = (e + 1.5f) * (e + 1.5f) / 2.0f;
        else if (e <= 0.5f)
            w = 1.3333334f - e * e;
        else if (e < 1.5f)
            w = (e - 1.5f) * (e - 1.5f) / 2.0f;
        weights.push_back(w);
    }
    normalise(weights);
}

// Empty weights with a result of 1 mean no blur. The accuracy must be above 0 and at most 1 for
// the logarithm and root to stay finite. A wrong type in user_data or a channel out of range
// throws.
float gaussian_blur_weights(int channel, std::vector<float>& weights, const std::any& user_data) {
    weights.clear();
    if (!user_data.has_value()) return 1.0f;
    const auto& options = std::any_cast<const GaussianBlurOptions&>(user_data);
    float factor = 1.0f;
    const float r = fit_tap_limit(options.radius.at(static_cast<std::size_t>(channel)), factor);
    if (r == 0.0f) return 1.0f;
    const float sigma = r / 2.0f;
    const int t1 =
        static_cast<int>(std::ceil(std::sqrt(-2.0f * std::log(options.accuracy)) * sigma)) + 1;
    const int t2 = static_cast<int>(std::ceil(sigma + 1.0f)) * 4 - 1;
    // Setting the lowest bit keeps the count odd. With r = 4 and accuracy 0.01, t1 is 8 and t2 is
    // 11, so 11 taps are used.
    int count = std::max(t1, t2) | 1;
    if (count < 4) count = 3;
    make_gaussian_weights(weights, count, sigma);
    return 1.0f / factor;
}

FastBlurWeights make_fast_blur_weights(float radius, int mode) {
    FastBlurWeights out;
    const float a = fit_tap_limit(radius / std::sqrt(2.0f), out.resample);
    std::vector<float> base;
    auto gaussian = [&](float reach) {
        const int count = static_cast<int>(std::ceil(reach)) * 4 - 1;
        make_gaussian_weights(base, count, 2.0f * reach / 3.0f);
    };
    if (mode == 0 || mode == 1) {
        // A reach of zero would ask the Gaussian for -1 taps and leave the list empty, so a lone
        // centre tap is written instead.
        if (a == 0.0f) {
            base = {0.0f, 1.0f, 0.0f};
        } else if (mode == 0) {
            gaussian(a);
        } else {
            const int count = static_cast<int>(std::ceil(a)) * 4 - 1;
            // The count steps through 3, 7, 11, so the quadratic shape starts once a exceeds 2.
            if (count > 8)
                make_quadratic_weights(static_cast<float>(count), base);
            else
                gaussian(3.0f * a);
        }
    }
    // Any other mode leaves base empty and returns with no samples computed.
    if (base.empty()) return out;

    const std::size_t c = base.size() / 2;
    std::vector<float> h;
    h.reserve(c + 1);
    // The centre tap belongs to both mirrored halves, so each gets half of it.
    h.push_back(base[c] / 2.0f);
    for (std::size_t i = c; i-- > 0;) h.push_back(base[i]);
    out.samples = static_cast<int>(h.size() / 2);
    out.weights.resize(static_cast<std::size_t>(out.samples));
    out.offsets.resize(static_cast<std::size_t>(out.samples));
    for (int j = 0; j < out.samples; ++j) {
        // Two neighbouring taps become one linearly filtered fetch, placed between them by their
        // ratio. In mode 0 with a = 1, h is about {0.303, 0.197}, giving one sample of weight 0.5
        // at offset 0.394.
        const float w = h[2 * j] + h[2 * j + 1];
        out.weights[j] = w;
        out.offsets[j] = 2.0f * j + (w != 0.0f ? h[2 * j + 1] / w : 0.0f);
    }
    return out;
}

}  // namespace kopravel
