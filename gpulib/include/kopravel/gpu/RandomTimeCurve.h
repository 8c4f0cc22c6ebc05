#pragma once
// Random time curves: values that wander between a minimum and a maximum from
// frame to frame. Key values are drawn every `period` calls of next() and joined
// linearly; a cycle of `count` periods is drawn at once and redrawn when it ends.
// The first cycle starts from the default value; each later one starts from the key
// the cycle before it was heading for, so the curve never jumps between cycles. An
// update that changes the bounds, the period or the count starts again from the
// default value.

#include <memory>

namespace kopravel {

class RandomTimeCurveProtocol {
public:
    virtual ~RandomTimeCurveProtocol() = default;

    virtual float get_min() const = 0;
    virtual float get_max() const = 0;

    void update(float min, float max) { update(min, max, 1, 24); }
    void update(float min, float max, int period, int count) {
        update(min, max, period, count, false);
    }
    virtual void update(float min, float max, int period, int count, bool random_period) = 0;

    virtual float next() = 0;
};

namespace impl {
template <typename Distribution>
class RandomTimeCurveImpl;
struct UniformFloat;
}  // namespace impl

class RandomTimeCurve : public RandomTimeCurveProtocol {
public:
    // A period below 2 is taken as 1, a count below 1 as 1; a period above 65536 as 65536,
    // and a count as at most 2^20 calls per cycle (period x count), so a cycle's values stay
    // a few megabytes at most.
    RandomTimeCurve(float min, float max, float default_value, int period, int count,
                    bool random_period);
    ~RandomTimeCurve() override;

    using RandomTimeCurveProtocol::update;

    float get_min() const override;
    float get_max() const override;
    void update(float min, float max, int period, int count, bool random_period) override;
    float next() override;

private:
    std::shared_ptr<impl::RandomTimeCurveImpl<impl::UniformFloat>> impl_;
};

}  // namespace kopravel
