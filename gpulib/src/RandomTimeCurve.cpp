#include "kopravel/gpu/RandomTimeCurve.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace kopravel {
namespace impl {

namespace {

// One engine for every curve of the process, seeded once from the system's
// non-deterministic source. Curves of different instances draw from it on
// different threads, so every draw takes this lock.
struct SharedEngine {
    std::mt19937 engine{std::random_device{}()};
    std::mutex mutex;
};

SharedEngine& shared_engine() {
    static SharedEngine engine;
    return engine;
}

// The values of one cycle are held in memory (period + period x count floats): a period or a
// count from a damaged preset must neither overflow their product nor ask for gigabytes.
constexpr int kMaxPeriod = 1 << 16;
constexpr int kMaxCycle = 1 << 20;  // calls in one cycle

int held_period(int period) { return std::clamp(period, 1, kMaxPeriod); }
int held_count(int period, int count) { return std::clamp(count, 1, kMaxCycle / period); }

}  // namespace

// A draw from [a, b): a + u (b - a), u the top 24 bits of one 32-bit output.
struct UniformFloat {
    float a = 0.0f;
    float b = 1.0f;

    float operator()() const {
        auto& shared = shared_engine();
        std::uint32_t bits;
        {
            std::lock_guard lock(shared.mutex);
            bits = static_cast<std::uint32_t>(shared.engine());
        }
        const float u = static_cast<float>(bits >> 8) * (1.0f / 16777216.0f);
        return a + u * (b - a);
    }
};

template <typename Distribution>
class RandomTimeCurveImpl {
public:
    RandomTimeCurveImpl(float min, float max, float default_value, int period, int count,
                        bool random_period)
        : distribution_{min, max},
          default_value_(default_value),
          period_(held_period(period)),
          count_(held_count(period_, count)),
          random_period_(random_period) {}

    float get_min() const {
        std::lock_guard lock(mutex_);
        return distribution_.a;
    }

    float get_max() const {
        std::lock_guard lock(mutex_);
        return distribution_.b;
    }

    void update(float min, float max, int period, int count, bool random_period) {
        std::lock_guard lock(mutex_);
        const bool changed =
            min != distribution_.a || max != distribution_.b || random_period != random_period_;
        if (changed) distribution_ = Distribution{min, max};
        random_period_ = random_period;
        const int new_period = held_period(period);
        const bool period_changed = new_period != period_;
        period_ = new_period;
        count = held_count(period_, count);
        if (count != count_) {
            count_ = count;
            values_.clear();
        } else if (period_changed || changed) {
            values_.clear();
        }
    }

    float next() {
        std::lock_guard lock(mutex_);
        const int p = period_;
        const int n = p * count_;
        if (position_ >= n || position_ == 0 || values_.empty()) {
            // A cycle that ran to its end hands on the key it was heading for, so the next one
            // starts where this one stopped; the first cycle, and one redrawn after a change
            // of its parameters, start from the default value.
            const bool ran_out = position_ >= n && values_.size() > static_cast<std::size_t>(n);
            const float first = ran_out ? values_[static_cast<std::size_t>(n)] : default_value_;
            values_.assign(static_cast<std::size_t>(p + n), 0.0f);
            const int stride = random_period_ ? 1 : p;
            for (int k = 0; k < p + n; k += stride)
                values_[k] = k == 0 ? first : k == p + n - 1 ? default_value_ : distribution_();
            position_ = 0;
            segment_start_ = 0;
        }
        float e = 1.0f;
        float f = 1.0f;
        if (random_period_) {
            e = unit_();
            f = unit_();
        }
        if (position_ != 0 && position_ % p == 0) segment_start_ += static_cast<int>(p * e);
        const int step = static_cast<int>(p * e);
        const float a = values_[segment_start_];
        const float b = values_[segment_start_ + step];
        const float t = step != 0 ? f * static_cast<float>(position_ - segment_start_) / step
                                  : f * static_cast<float>(position_ - segment_start_) / p;
        ++position_;
        return a + (b - a) * t;
    }

private:
    mutable std::mutex mutex_;
    Distribution distribution_;
    Distribution unit_{0.0f, 1.0f};
    float default_value_;
    int period_;
    int count_;
    int position_ = 0;
    int segment_start_ = 0;
    std::vector<float> values_;
    bool random_period_;
};

}  // namespace impl

RandomTimeCurve::RandomTimeCurve(float min, float max, float default_value, int period, int count,
                                 bool random_period)
    : impl_(std::make_shared<impl::RandomTimeCurveImpl<impl::UniformFloat>>(
          min, max, default_value, period, count, random_period)) {}

RandomTimeCurve::~RandomTimeCurve() = default;

float RandomTimeCurve::get_min() const { return impl_->get_min(); }
float RandomTimeCurve::get_max() const { return impl_->get_max(); }

void RandomTimeCurve::update(float min, float max, int period, int count, bool random_period) {
    impl_->update(min, max, period, count, random_period);
}

float RandomTimeCurve::next() { return impl_->next(); }

}  // namespace kopravel
