#pragma once
// Option records of the film stages: the values a stage binds to its kernels,
// derived from the render state in one function per stage (effects/StageOptions).
// The stage's argument binding and the tests' CPU references read the same record.

#include <cstdint>

namespace kopravel {

struct HalationOptions {
    float basic_size = 1080.0f;  // processing height
    bool mask_mode = false;      // show the halation alone
    float threshold = 0.0f;
    float low = 0.0f;
    float high = 1.0f;
    float local_diffusion_value = 0.0f;  // the slider value, unmapped
    float local_diffusion = 0.0f;
    float hue = 0.0f;  // green radius / red radius
    float power = 0.0f;
    float power_out_min = 0.0f;  // lower end of the power range
    float smoothness = 0.0f;
    float blue_compensation = 0.0f;
    float global_diffusion = 0.0f;
    float opacity = 0.0f;

    float scattering_amp() const { return 1.0f / (power - power_out_min + 1.0f); }
    // Size of the shadow-mask dilation: 4 to 6 over the range of high.
    int dilate_size() const;
    // Red blur radius at the processing resolution (height in rows of the
    // processing texture); the green radius is red * hue.
    float red_radius(float processing_height) const;
};

struct BloomOptions {
    float basic_size = 1080.0f;
    bool mask_mode = false;
    float lights_mask_level = 0.0f;
    // Edge mask.
    float edge_details = 0.0f;
    float edge_radius = 0.0f;
    float edge_width = 0.0f;
    float edge_strength = 0.0f;
    // Light.
    float threshold = 1.0f;         // luminance above which light is emitted
    float diffusion_radius = 0.0f;  // blur of the light
    float brightness = 0.0f;        // emitter level
    float inverse_radius = 0.0f;    // blur of the inverse mask
    float falloff = 0.0f;
    float diffusion_area = 0.0f;  // the wide blur of the glow
    float saturation = 0.0f;
    float impact = 0.0f;
};

struct SourceBoostOptions {
    float exposure = 0.0f;
    float gain = 0.0f;
    float base_line_in = 0.0f;
    float gain_color = 0.0f;
    float color_boost = 0.0f;
    bool developer_enabled = false;
};

struct WhiteBalanceOptions {
    float temperature = 0.0f;
    float tint = 0.0f;
};

struct CAReductionOptions {
    float basic_size = 720.0f;
    float amount = 0.0f;
    float details = 0.0f;

    float overlay_details() const { return details * 0.25f; }
    int average_size() const;
};

struct FilmExpandOptions {
    float black_point = 0.0f;
    float white_point = 1.0f;
    float impact = 1.0f;
    std::int32_t mode = 0;  // KPRV_BlendingMode: Normal or Luminosity
};

struct ColorHeadOptions {
    float yellow = 0.0f;
    float magenta = 0.0f;
    float cyan = 0.0f;
    float compensation = 1.0f;
    float preserve_exposure = 0.0f;
    float shadows_tone = 0.0f;
    float midtones_tone = 0.0f;
    float highlights_tone = 0.0f;
    float opacity = 1.0f;
    std::int32_t blending = 0;  // KPRV_BlendingMode: Normal or Color
};

struct FilmSaturationOptions {
    float level = 0.0f;
    float saturation = 1.0f;
};

struct OutputBlendOptions {
    float opacity = 1.0f;
};

struct FilmCompressionOptions {
    float highlights_tone = 0.0f;
    float highlights_threshold = 0.0f;
    float white_point = 1.0f;
    float preserve_saturation = 0.0f;
};

// The film and print stock stages (one record of the state each).
struct FilmProfileOptions {
    float opacity = 1.0f;
    float iso_index = 0.0f;
    float mixing_opacity = 1.0f;  // weight of the normal LUT against the under or over one
    bool compression_enabled = false;
    float compression_impact = 0.0f;
    bool compensate_paper = false;
};

struct FilmPrintOptions {
    float effective_exposure = 0.0f;  // stops, -3 to 3
    bool print_film_emulation = false;
    float effective_contrast = 0.0f;
    float print_density = 4.0f;
    float color_density = 0.0f;
    std::int32_t model = 200;  // KPRV_PrintExposureModel
    float opacity = 0.0f;      // weight of the print LUT over the picture

    // The values the print LUT is made from (opacity only weighs its use).
    bool same_lut(const FilmPrintOptions& o) const {
        return effective_exposure == o.effective_exposure &&
               print_film_emulation == o.print_film_emulation &&
               effective_contrast == o.effective_contrast && print_density == o.print_density &&
               color_density == o.color_density && model == o.model;
    }
};

// This frame's gate-weave transform: zoom (below 1 magnifies), shift in picture widths and
// heights, rotation in radians.
struct GateWeaveOptions {
    float scale = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
};

// The grain stages' values. The generator's fields are bound as they stand; the
// canvas scale and the softening radius depend on the output size.
struct GrainOptions {
    // Noise generator (film grain) and the scan grain's noise.
    std::uint32_t is_clustered = 1;
    float cluster_size = 0.0f;
    float scale = 1.0f;  // generator's canvas scale of the noise, 0.5..1.4
    std::uint32_t colored = 1;
    float color = 0.5f;  // weight of the independent G and B noise
    float rotation = 0.0f;
    // Blend.
    float magnification = 1.0f;  // resampler scale, 1..2.5
    float amount = 0.0f;         // film_grain_curve of each strength
    float shadows = 0.0f;
    float midtones = 0.0f;
    float highlights = 0.0f;
    // Softening and canvas.
    float canvas_width = 5200.0f;
    float canvas_height = 3100.0f;
    float size = 1.0f;                 // normalised grain size, 1..2
    float strength = 0.0f;             // normalised amount, 0..1
    float resolution = 0.1f;           // mapped resolution factor
    std::int32_t resolution_type = 0;  // 0 optical de-resolution, else the fast blur

    // Canvas pixels one output pixel covers for a w x h output whose region is
    // (sx, sy) of the frame.
    float canvas_scale(float w, float h, float sx = 1.0f, float sy = 1.0f) const;
    // Softening radius of film grain and of scan grain at canvas scale k.
    float film_radius(float k) const;
    float scan_radius(float k) const;
    // Scan grain's noise scale for a w x h output.
    float scan_scale(float w, float h) const;
};

// The vignette's values as bound (start, end and centre in 0..1 units).
struct VignetteOptions {
    float center_x = 0.5f;
    float center_y = 0.5f;
    float start = 0.0f;
    float end = 1.0f;
    float exposure = 0.0f;  // stops at full falloff
    float ratio = 0.0f;     // -1..1
    float opacity = 1.0f;
};

}  // namespace kopravel
