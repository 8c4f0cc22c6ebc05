#pragma once
// Host vectors of two, three and four floats: Armadillo fixed-size columns
// (all of Armadillo's column arithmetic applies) with named components.

#include <algorithm>
#include <armadillo>
#include <initializer_list>
#include <stdexcept>

namespace kopravel::math {

template <arma::uword N>
class FloatVector : public arma::Col<float>::template fixed<N> {
public:
    using base_type = typename arma::Col<float>::template fixed<N>;

    FloatVector() { this->zeros(); }

    // The listed values fill the leading elements; the rest are 0. One bounded copy, not an
    // element loop: g++ 12 ends the life of a constant list's array after each construction, so
    // where several are inlined into one function it takes the loop's later reads as reads of
    // uninitialised memory.
    FloatVector(std::initializer_list<float> list) {
        if (list.size() > N) throw std::logic_error("Col::fixed: initialiser list is too long");
        this->zeros();
        std::copy_n(list.begin(), list.size(), this->memptr());
    }

    // From any Armadillo expression of the same size (results of arithmetic).
    template <typename T1>
    FloatVector(const arma::Base<float, T1>& expr) : base_type(expr) {}

    template <typename T1>
    FloatVector& operator=(const arma::Base<float, T1>& expr) {
        base_type::operator=(expr);
        return *this;
    }

    float& x() { return (*this)[0]; }
    float x() const { return (*this)[0]; }
    void set_x(const float& v) { (*this)[0] = v; }

    float& y() { return (*this)[1]; }
    float y() const { return (*this)[1]; }
    void set_y(const float& v) { (*this)[1] = v; }

    float& z() requires(N >= 3) { return (*this)[2]; }
    float z() const requires(N >= 3) { return (*this)[2]; }
    void set_z(const float& v) requires(N >= 3) { (*this)[2] = v; }

    float& w() requires(N >= 4) { return (*this)[3]; }
    float w() const requires(N >= 4) { return (*this)[3]; }
    void set_w(const float& v) requires(N >= 4) { (*this)[3] = v; }
};

class float2 : public FloatVector<2> {
public:
    using FloatVector<2>::FloatVector;
    using FloatVector<2>::operator=;
};

class float3 : public FloatVector<3> {
public:
    using FloatVector<3>::FloatVector;
    using FloatVector<3>::operator=;
};

class float4 : public FloatVector<4> {
public:
    using FloatVector<4>::FloatVector;
    using FloatVector<4>::operator=;
};

}  // namespace kopravel::math
