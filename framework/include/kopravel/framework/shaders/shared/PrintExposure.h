#ifndef KOPRAVEL_SHADERS_PRINT_EXPOSURE_H
#define KOPRAVEL_SHADERS_PRINT_EXPOSURE_H
// The print exposure model: measured per-stop response curves y = a x^b + c of
// the print stock, interpolated between the two stops around the printer
// exposure, and the print contrast model. Scalar code that the kernel program
// and the host's C++ compile alike.

#include "kopravel/gpu/kernels/opencl/opencl_types.h"

#if defined(KPRV_HOST)
#include <math.h>
#define KPRV_PRINT_FUNC inline
#define KPRV_PRINT_TABLE inline constexpr
#else
#define KPRV_PRINT_FUNC KPRV_FUNC
#define KPRV_PRINT_TABLE KPRV_CONSTANT_DATA
#endif

typedef enum { KPRV_ContrastPrintModel = 100, KPRV_NormalPrintModel = 200 } KPRV_PrintExposureModel;

typedef struct {
    float a, b, c;
} KPRV_PrintExposureWeightsType;

typedef struct {
    float exposure;  // printer exposure in stops, -3 to 3
    int print_film_emulation;
    KPRV_PrintExposureModel model;
} KPRV_PrintExposureSolver;

typedef struct {
    float contrast;
    float print_density;
} KPRV_PrintContrastSolver;

// Four tables of seven rows (row i is the stop i - 3), each row a, b, c: the contrast
// model, the normal model, then their full-range forms.
// clang-format off
KPRV_PRINT_TABLE float kprv_print_exposure_weights[4 * 7 * 3] = {
    // contrast model, stops -3 to 3
    0.6838f, 3.058f, 0.02276f,
    0.8579f, 2.281f, 0.02686f,
    0.9322f, 1.593f, 0.02472f,
    0.9869f, 1.0f, 0.004725f,
    1.027f, 0.6384f, -0.03297f,
    1.066f, 0.4477f, -0.07084f,
    1.22f, 0.2479f, -0.2258f,
    // normal model, stops -3 to 3
    0.9647f, 2.609f, 0.02078f,
    0.9676f, 2.007f, 0.01665f,
    0.9751f, 1.532f, 0.01114f,
    1.0f, 1.0f, 0.0f,
    0.9958f, 0.7448f, -0.002207f,
    1.024f, 0.485f, -0.03509f,
    1.169f, 0.2702f, -0.174f,
    // contrast full range, stops -3 to 3
    0.6503f, 2.619f, 0.0f,
    0.8853f, 2.148f, 0.0f,
    0.9461f, 1.489f, 0.0f,
    1.0f, 1.0f, 0.0f,
    0.999f, 0.6845f, 0.0f,
    1.004f, 0.5129f, 0.0f,
    1.012f, 0.3574f, 0.0f,
    // normal full range, stops -3 to 3
    0.9832f, 2.505f, 0.0f,
    0.9814f, 1.934f, 0.0f,
    0.9838f, 1.489f, 0.0f,
    1.0f, 1.0f, 0.0f,
    0.9939f, 0.7486f, 0.0f,
    0.9923f, 0.5206f, 0.0f,
    1.008f, 0.365f, 0.0f
};
// clang-format on

// The proof weights that keep an emulated print inside the stock's range.
KPRV_PRINT_TABLE float kprv_print_proof_scale = 0.11403f;
KPRV_PRINT_TABLE float kprv_print_proof_lift = 0.0516f;

KPRV_PRINT_FUNC KPRV_PrintExposureWeightsType print_exposure_weights(int table, int row) {
    int i = (table * 7 + row) * 3;
    KPRV_PrintExposureWeightsType w;
    w.a = kprv_print_exposure_weights[i];
    w.b = kprv_print_exposure_weights[i + 1];
    w.c = kprv_print_exposure_weights[i + 2];
    return w;
}

KPRV_PRINT_FUNC float print_exposure_curve(KPRV_PrintExposureWeightsType w, float x) {
    return w.a * powf(fmaxf(x, 0.0f), w.b) + w.c;
}

// One channel value x through the model at the solver's exposure. Exposures outside
// -3..3 (and non-finite ones) are held to that range, the tables' reach.
KPRV_PRINT_FUNC float print_exposure(float x, KPRV_PrintExposureSolver s) {
    float e = fminf(fmaxf(s.exposure, -3.0f), 3.0f);
    int i = (int)e + 3;  // truncation toward zero
    int j = e >= 0.0f ? i + 1 : i - 1;
    j = j < 0 ? 0 : (j > 6 ? 6 : j);
    float magnitude = fabsf(e);
    float f = 1.0f - (magnitude - floorf(magnitude));
    int table = s.model == KPRV_ContrastPrintModel ? 0 : 1;
    if (!s.print_film_emulation) table += 2;
    float y = f * print_exposure_curve(print_exposure_weights(table, i), x) +
              (1.0f - f) * print_exposure_curve(print_exposure_weights(table, j), x);
    if (s.print_film_emulation) y = y * (1.0f - kprv_print_proof_scale) + kprv_print_proof_lift;
    return y;
}

// One channel value v through the print contrast model.
KPRV_PRINT_FUNC float print_contrast(float v, KPRV_PrintContrastSolver s) {
    float k = s.contrast > 0.0f ? 2.0f * s.contrast : s.contrast;
    float inv_density = 1.0f / s.print_density;
    float w;
    if (k >= 0.0f) {
        w = (v - 0.5f) * (k + 1.0f) + 0.5f;
        float weight =
            w < 0.5f ? powf(fmaxf(v, 0.0f), inv_density) : powf(fmaxf(1.0f - v, 0.0f), inv_density);
        w = v + (w - v) * weight;
    } else {
        float r = powf(fmaxf(v, 0.0f), inv_density);
        r = (r - k) / ((1.0f - k) - k);
        w = v + (r - v) * fabsf(k);
    }
    return fminf(fmaxf(w, 0.0f), 1.0f);
}

#undef KPRV_PRINT_FUNC
#undef KPRV_PRINT_TABLE

#endif
