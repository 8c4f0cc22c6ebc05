#pragma once
// The records of the render state that do not depend on colour spaces or on the
// built-in asset registries: ranges, profile references and every tool record
// except the input record. Plain values: copy, compare, pass by value.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kopravel::states {

// A user value inside [min, max] together with the interval it maps to.
struct MappedRange {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    float out_min = 0.0f;
    float out_max = 1.0f;

    // out_min + (out_max - out_min) * t, t = (value - min) / (max - min), or
    // (max - value) / (max - min) when inverse. An empty range (max == min) gives out_min.
    float map(bool inverse = false) const;

    bool operator==(const MappedRange&) const = default;
};

struct Range {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    bool operator==(const Range&) const = default;
};

struct Cut {
    float value = 0.0f;
    float min = 0.0f;
    float max = 1.0f;
    bool operator==(const Cut&) const = default;
};

struct LowHigh {
    float low = 0.0f;
    float high = 0.0f;
    bool operator==(const LowHigh&) const = default;
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Size&) const = default;
};

struct MaskView {
    bool mode = false;  // true: the stage shows its mask instead of its effect
    float level = 1.0f;
    bool operator==(const MaskView&) const = default;
};

struct CenterPoint {
    std::array<float, 2> coord{0.0f, 0.0f};  // -1..1 picture units
    bool in_progress = false;                // the on-screen handle is being dragged
    bool operator==(const CenterPoint&) const = default;
};

struct TimeCurve {
    MappedRange impact;
    bool operator==(const TimeCurve&) const = default;
};

struct Thresholds {
    float upper_value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    bool operator==(const Thresholds&) const = default;
};

struct EdgeRadius {
    float edge_radius = 0.0f;
    bool operator==(const EdgeRadius&) const = default;
};

// Reference to one profile LUT file.
struct CLutFile {
    std::string id;
    bool is_exist = false;
    bool normalize = true;
    std::uint64_t id_hash = ~std::uint64_t{0};
    std::string local_path;
    std::string cache_dir_path;
    std::string storage_dir_path;

    CLutFile() = default;
    // Copy construction keeps the source's hash as it is.
    CLutFile(const CLutFile&) = default;
    CLutFile(CLutFile&&) = default;
    // Copy assignment recomputes the hash from the copied id.
    CLutFile& operator=(const CLutFile& other);
    CLutFile& operator=(CLutFile&& other) noexcept;

    std::string get_id() const { return id; }
    // The file's path. With a storage folder, the local path is taken relative to it
    // whether or not it begins with a separator, a backslash counts as "/", and a local path
    // that is empty or would leave the folder (a ".." part, a drive name) gives "".
    // Without a storage folder the local path stands as it is.
    std::string get_path() const;
    std::string get_cache_dir_path() const { return cache_dir_path; }
    void set_cache_dir_path(const std::string& path) { cache_dir_path = path; }
    void set_storage_dir_path(const std::string& path) { storage_dir_path = path; }
    // Takes the id and local path of a profile record (defined with the profile stores).
    template <typename Info>
    void set_profile(const Info& info) {
        set(info.id, info.local_path);
    }
    void set(const std::string& profile_id, const std::string& path);

    // Compares the reference itself; id_hash is derived from id and depends on how the
    // record was copied, so it is left out.
    bool operator==(const CLutFile& other) const {
        return id == other.id && is_exist == other.is_exist && normalize == other.normalize &&
               local_path == other.local_path && cache_dir_path == other.cache_dir_path &&
               storage_dir_path == other.storage_dir_path;
    }
};

struct Camera {
    struct Exposure {
        bool enabled = true;
        float compensation = 0.0f;
        float min = -3.0f;
        float max = 3.0f;
        float delim = 4.0f;
        bool operator==(const Exposure&) const = default;
    };
    bool include = true;
    bool enabled = true;
    CLutFile profile;
    Exposure exposure;
    bool operator==(const Camera&) const = default;
};

struct WhiteBalance {
    MappedRange temperature{0, -100, 100, -0.8f, 0.8f};
    MappedRange tint{0, -100, 100, -0.8f, 0.8f};
    bool operator==(const WhiteBalance&) const = default;
};

struct CAReduction {
    bool include = true;
    bool enabled = false;
    float basic_size = 720.0f;
    MappedRange amount{50, 0, 100, 0, 1};
    MappedRange details{50, 0, 100, 0, 6};
    bool operator==(const CAReduction&) const = default;
};

struct Developer {
    bool include = true;
    bool enabled = false;
    MappedRange contrast{0, -100, 100, -1, 1};
    MappedRange midtone_point{0, -50, 50, -0.5f, 0.5f};
    MappedRange color_contrast{100, 0, 100, 0, 1};
    MappedRange color_boost{0, -100, 100, -1, 1};
    bool operator==(const Developer&) const = default;
};

struct FilmProfile {
    bool include = true;
    bool enabled = true;
    bool compensate_paper = false;
    float iso_index = 0.0f;
    MappedRange opacity{100, 0, 100, 0, 1};
    bool compression_enabled = true;
    MappedRange compression_impact{100, 0, 100, 0, 1};
    CLutFile profile;
    bool operator==(const FilmProfile&) const = default;
};

struct FilmCompression {
    bool include = true;
    bool enabled = false;
    MappedRange impact{60, 0, 100, 0, 1};
    Cut white_point{100, 50, 120};
    MappedRange range{30, 0, 100, 0, 0.9f};
    MappedRange color_density{50, 0, 100, 0, 1};
    bool operator==(const FilmCompression&) const = default;
};

struct Expand {
    struct Value {
        int mode = 0;  // 0 "Normal", 1 "Luma"
        float impact = 1.0f;
        bool operator==(const Value&) const = default;
    };
    bool include = true;
    bool enabled = true;
    bool auto_enabled = false;
    Cut blacks{0, -20, 30};
    Cut whites{100, 30, 120};
    Value value;
    LowHigh clipping{0.001f, 0.001f};
    bool operator==(const Expand&) const = default;
};

struct ColorHead {
    struct Blending {
        int mode = 0;
        MappedRange opacity{100, 0, 100, 0, 1};
        bool operator==(const Blending&) const = default;
    };
    bool include = true;
    bool enabled = false;
    MappedRange yellow{0, -50, 50, -1, 1};
    MappedRange magenta{0, -50, 50, -1, 1};
    MappedRange cyan{0, -50, 50, -1, 1};
    MappedRange preserve_exposure{100, 0, 100, 0, 1};
    Blending blending;
    bool preserve_density = false;
    bool colors_gang = false;
    bool operator==(const ColorHead&) const = default;
};

struct SplitToning {
    bool enabled = false;
    MappedRange shadows{0, -100, 100, -0.8f, 0.8f};
    MappedRange midtones{0, -100, 100, -0.65f, 0.65f};
    MappedRange highlights{0, -100, 100, -0.8f, 0.8f};
    bool operator==(const SplitToning&) const = default;
};

// The print medium is a film-profile record whose compression is off by default.
inline FilmProfile default_print_media() {
    FilmProfile media;
    media.compression_enabled = false;
    return media;
}

struct Print {
    bool include = true;
    bool enabled = true;
    bool cineon_print_space = false;
    FilmProfile print_media = default_print_media();
    float print_density = 4.0f;
    float exposure = 0.0f;
    MappedRange tonal_contrast{0, -50, 50, -0.5f, 0.5f};
    MappedRange color_density{0, -100, 100, -1, 1};
    MappedRange saturation{100, 0, 100, 0, 1};
    bool print_film_emulation = false;
    int print_model = 200;  // KPRV_PrintExposureModel: 100 contrast model, 200 normal model
    ColorHead color_head;
    SplitToning toning;
    bool operator==(const Print&) const = default;
};

struct Grain {
    bool include = true;
    bool enabled = true;
    Size canvas_size{5200, 3100};
    MappedRange scale{1, 1, 48, 1, 2.5f};
    Range amount{20, 0, 100};
    Range shadows{50, 0, 100};
    Range midtones{75, 0, 100};
    Range highlights{50, 0, 100};
    Range color{50, 0, 100};
    MappedRange resolution_factor{75, 100, 0, 0.1f, 16};  // min 100, max 0 in this order
    float cluster_size = 1.6f;
    float rotation = 1.0f;
    bool is_colored = true;
    bool is_clustered = true;
    int resolution_type = 0;
    int type = 0;  // 0 film grain, 1 scan grain
    bool operator==(const Grain&) const = default;
};

struct Halation {
    struct Exposure {
        MappedRange threshold{80, 0, 100, 0, 1};
        MappedRange low{0, 0, 100, 0, 0.95f};
        MappedRange high{80, 0, 100, 0.05f, 1};
        bool operator==(const Exposure&) const = default;
    };
    bool include = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view{false, 1.0f};
    Exposure exposure;
    MappedRange local_diffusion{15, 0, 100, 0, 16};
    MappedRange hue{50, 0, 100, 0, 1};
    MappedRange power{40, 0, 100, -0.5f, 2};
    MappedRange smoothness{0, 0, 100, 0, 1};
    MappedRange blue_compensation{0, 0, 100, 0, 1};
    MappedRange global_diffusion{15, 0, 100, 0, 1.5f};
    MappedRange opacity{80, 0, 100, 0, 1};
    bool operator==(const Halation&) const = default;
};

struct Bloom {
    struct EdgesMask {
        float edge_radius = 5.0f;
        float edge_width = 4.0f;
        float edge_strength = 2.0f;
        MappedRange details_radius{50, 0, 100, 0, 1};
        bool operator==(const EdgesMask&) const = default;
    };
    struct Diffusion {
        Thresholds thresholds{80, 0, 100};
        MappedRange diffusion_amount{70, 0, 100, 0, 1};
        MappedRange brightness_amplify{50, 0, 100, 0, 1.1f};
        EdgeRadius inverse_mask{32};
        float get_diffusion_radius() const { return diffusion_amount.map() * 12.0f; }
        bool operator==(const Diffusion&) const = default;
    };
    bool include = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view{false, 1.0f};
    MappedRange lights_mask_level{100, 0, 100, 0, 1};
    EdgesMask edges_mask;
    Diffusion bloom;
    MappedRange falloff{30, 0, 100, 0, 1};
    MappedRange saturation{100, 0, 100, 0, 1};
    MappedRange impact{60, 0, 100, 0, 1};
    float get_diffusion_area() const { return bloom.diffusion_amount.map() * 36.0f; }
    bool operator==(const Bloom&) const = default;
};

struct Vignette {
    bool include = true;
    bool enabled = false;
    MaskView mask_view{false, 1.0f};
    // The vignette's start and end points.
    std::array<MappedRange, 2> gradient{MappedRange{50, 0, 100, 0, 1},
                                        MappedRange{100, 0, 100, 0, 1}};
    MappedRange exposure{-0.25f, -2, 2, 0, 1};
    CenterPoint position;
    MappedRange ratio{0, -100, 100, 0, 1};
    MappedRange opacity{100, 0, 100, 0, 1};
    bool operator==(const Vignette&) const = default;
};

// One damage type (dust, hairs, scratches). The registry of damage types supplies
// each type's default entry; a default-constructed one has an empty name and id and
// the dust values for everything else.
struct PatchState {
    bool enabled = true;
    std::string name;
    std::string id;
    // Per-type parameters (not part of the JSON form). amount_factor is the
    // per-frame strength the animation curves write.
    float amount_factor = 1.0f;
    std::uint64_t reference_size = 3840;  // frame size the sprite sizes are made for
    bool random_scale_y = true;
    bool random_scale_x = true;
    bool random_warp = true;
    bool random_angle = true;
    MappedRange amount{4, 0, 128, 0, 128};
    MappedRange negative_balance{0, 0, 100, 0, 1};
    MappedRange size_balance{50, 0, 100, 0, 1};
    MappedRange opacity{100, 0, 100, 0, 1};
    MappedRange scale{50, 0, 100, 0, 2};
    MappedRange chromaticity{100, 0, 100, 0, 1};

    // FNV-1a hash of the id.
    std::uint64_t get_key() const;
    bool operator==(const PatchState&) const = default;
};

// Film damage. Carries its own lock: copies hold both records' locks together.
struct FilmDamage {
    bool include = true;
    bool enabled = false;
    int period = 1;
    int length = 120;
    bool period_jitter = true;
    bool amount_jitter = true;
    bool freeze = false;
    MappedRange opacity{100, 0, 100, 0, 1};
    MappedRange chromaticity{100, 0, 100, 0, 1};
    MappedRange total_amount{0, -50, 50, 0.5f, 1.5f};
    std::vector<PatchState> damage_types;

    FilmDamage() = default;
    FilmDamage(const FilmDamage& other);
    FilmDamage& operator=(const FilmDamage& other);
    ~FilmDamage() = default;

    // A copy of the list, taken under the record's lock (a copy or set_damage_type under
    // way on this record completes first).
    std::vector<PatchState> get_damage_types() const;
    // Overwrites the entry with the same id, or appends the given one.
    void set_damage_type(const PatchState& type);

    bool operator==(const FilmDamage& other) const;

    std::recursive_mutex& mutex() const { return mutex_; }

private:
    void assign_fields(const FilmDamage& other);
    mutable std::recursive_mutex mutex_;
};

struct FilmBreath {
    bool include = false;
    bool enabled = false;
    int period = 3;
    int length = 24;
    TimeCurve exposure{{10, 0, 100, 0, 0.2f}};
    TimeCurve contrast{{10, 0, 100, 0, 4}};
    TimeCurve color{{10, 0, 100, 0, 5}};
    MappedRange impact{100, 0, 100, 0, 1};
    bool operator==(const FilmBreath&) const = default;
};

inline constexpr const char* kDefaultGateId = "film_gates_academy_super_35mm_137";

// Overscan with a film gate. Carries its own lock: copies hold both records' locks
// together. Equality is tolerant and takes no lock.
struct Overscan {
    bool include = true;
    bool enabled = false;
    std::string id = kDefaultGateId;
    std::string gate_shape_id = "film_gate_neat_normal";
    MappedRange scale{0, 0, 100, 1, 2};
    MappedRange gate_defocus{0, 0, 100, 0, 25};
    MappedRange lens_zoom{100, 0, 100, 1, 0.5f};
    MappedRange offset_x{0, -100, 100, -0.5f, 0.5f};
    MappedRange offset_y{0, -100, 100, -0.5f, 0.5f};
    float exposure = 0.0f;
    bool static_gate = true;
    int perforation_mode = 0;  // 0 "Negative", 1 "Positive", 2 "OFF"
    int film_orientation = 0;  // 0 "Vertical", 1 "Horizontal"
    bool flip = false;

    Overscan() = default;
    Overscan(const Overscan& other);
    Overscan& operator=(const Overscan& other);
    ~Overscan() = default;

    bool operator==(const Overscan& other) const;

    std::recursive_mutex& mutex() const { return mutex_; }

private:
    void assign_fields(const Overscan& other);
    mutable std::recursive_mutex mutex_;
};

struct GateWeave {
    bool include = false;
    bool enabled = false;
    bool auto_zoom = true;
    int period = 3;
    int length = 24;
    float scale = 1.0f;
    float translate_x = 0.0f;
    float translate_y = 0.0f;
    float angle = 0.0f;
    TimeCurve translate_curve_x{{10, 0, 100, 0, 0.0025f}};
    TimeCurve translate_curve_y{{10, 0, 100, 0, 0.0025f}};
    TimeCurve rotate{{5, 0, 100, 0, 0.01f}};
    MappedRange impact{100, 0, 100, 0, 1};
    bool operator==(const GateWeave&) const = default;
};

struct Blur {
    bool include = false;
    bool enabled = false;
    bool legacy = false;
    bool gang = true;
    MappedRange red_radius{4, 0, 120, 0, 1};
    MappedRange green_radius{4, 0, 120, 0, 1};
    MappedRange blue_radius{4, 0, 120, 0, 1};
    bool operator==(const Blur&) const = default;
};

struct ColorChecker {
    bool include = false;
    bool enabled = false;
    int chart = 0;  // index into the colour chart list
    bool operator==(const ColorChecker&) const = default;
};

struct FalseColors {
    bool include = true;
    bool enabled = false;
    bool scale_enabled = true;
    bool operator==(const FalseColors&) const = default;
};

struct ClippingColors {
    bool include = true;
    bool enabled = false;
    float low = 5.0f / 255.0f;
    float high = 250.0f / 255.0f;
    bool operator==(const ClippingColors&) const = default;
};

struct Output {
    bool include = true;
    bool space_active = true;  // the conversion back to the input space runs
    FalseColors false_colors;
    ClippingColors clipping_colors;
    MappedRange opacity{100, 0, 100, 0, 1};
    bool operator==(const Output&) const = default;
};

// The LUT-export selection handed to the LUT-building application.
struct Export {
    struct Options {
        int resolution = 1;  // 0 "Small (17x17x17)", 1 "Normal (33x33x33)"
        bool operator==(const Options&) const = default;
    };
    struct Enabled {
        bool grain = false;
        bool bloom = false;
        bool halation = false;
        bool vignette = false;
        bool film_damage = false;
        bool auto_expand = false;
        bool film_breath = false;
        bool gate_weave = false;
        bool overscan = false;
        bool camera_profile = true;
        bool film_compression = true;
        bool developer = true;
        bool operator==(const Enabled&) const = default;
    };
    Options options;
    Enabled enabled;
    bool operator==(const Export&) const = default;
};

// Choice lists shared by the tool contexts; the value of choice i is i.
inline constexpr std::array<const char*, 2> kExpandModes{"Normal", "Luma"};
inline constexpr std::array<const char*, 3> kPerforationModes{"Negative", "Positive", "OFF"};
inline constexpr std::array<const char*, 2> kFilmOrientations{"Vertical", "Horizontal"};
inline constexpr std::array<const char*, 2> kExportResolutions{"Small (17x17x17)",
                                                               "Normal (33x33x33)"};
inline constexpr std::array<const char*, 3> kColorCharts{"SG140, R0 (Velmor Lab)",
                                                         "SG96, R0 (Velmor Lab)", "CC24 Passport"};

}  // namespace kopravel::states
