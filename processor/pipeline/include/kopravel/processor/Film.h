#pragma once
// The film filter: one render's chain of film stages, built from a render State.
// `Film` holds two sub-filters run in turn over the same frame: `Base`, the colour
// and film-emulation chain, and `Post`, the output blend, gate weave and monitoring
// displays. Each sub-filter decides when it is built which stages exist (from the
// records' include flags) and on every update which of them run.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kopravel/State.h"
#include "kopravel/gpu/Filter.h"

namespace kopravel {

class StreamTransform;
class SourceBoost;
class CameraProfileKernel;
class CAReductionKernel;
class WBKernel;
class HalationBloomMixer;
class HalationKernel;
class FilmBloomKernel;
class VignetteKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class FilmExpandKernel;
class FilmCompression;
class FilmPrintKernel;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class ColorHeadKernel;
class FilmSaturationKernel;
class OutputBlendKernel;
class ClippingColorsKernel;
class OverscanKernel;
class FalseColorsKernel;
class FilmDamageKernel;
class GateWeaveKernel;

namespace processor {

// Stages of the chain that this build does not carry yet. A state that includes one
// renders without it; the filter names them (see `Film::missing_stages`) and logs
// an error.
inline constexpr const char* kStageFilmDamage = "film damage";
inline constexpr const char* kStageOverscan = "overscan";
inline constexpr const char* kStageGateWeave = "gate weave";
inline constexpr const char* kStageFalseColors = "false colours";
inline constexpr const char* kStageClippingColors = "clipping colours";

// Receives the pipeline's error lines, the stages' own included (a profile they cannot
// load). The default writes them to standard error.
using LogSink = std::function<void(const std::string& line)>;
void set_log_sink(LogSink sink);

// Whether consecutive per-pixel stages run as one pass (on by default): the input conversion,
// source boost and white balance; the print, print saturation, output conversion and output
// blend; the halation stage and the output conversion. Off, each runs a pass of its own (for the
// tests that hold the joined passes to the stages one by one).
void set_joined_passes(bool on);
bool joined_passes();

// Gives back what the film stages keep on the device for later frames (the print LUTs of the
// print settings last used); the next frame makes them again.
void release_kept_gpu_memory();

// The Cineon print-log space the print profile's output is converted into when the print
// medium asks for it: the embedded Cineon film-log tables, made on first use.
const StreamSpace& cineon_print_space();

class Base : public Filter {
public:
    Base(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Base() override;

    void update(const State& state);

    // The stages the state includes but this build cannot make, in chain order.
    const std::vector<std::string>& missing_stages() const { return missing_; }
    // Whether any stage of the chain runs for the current update.
    bool runs() const;
    // Whether every stage that runs writes each texel's alpha as it read it.
    bool keeps_alpha() const;
    // The print, the print saturation and the output conversion where they are the last stages
    // that run (in that order, each only after those that follow it), switched off here for a
    // pass after the chain to run them; null where they are not.
    void hand_over_tail(std::shared_ptr<FilmPrintKernel>& print,
                        std::shared_ptr<FilmSaturationKernel>& saturation,
                        std::shared_ptr<StreamTransform>& stream);

    std::shared_ptr<StreamTransform> stream_in, stream_out, cineon_stream;
    std::shared_ptr<SourceBoost> source_boost;
    std::shared_ptr<CameraProfileKernel> camera_profile;
    std::shared_ptr<CAReductionKernel> ca_reduction;
    std::shared_ptr<WBKernel> white_balance;
    std::shared_ptr<FilmCompression> film_compression;
    std::shared_ptr<HalationBloomMixer> mixer;
    std::shared_ptr<HalationKernel> halation;
    std::shared_ptr<FilmBloomKernel> bloom;
    std::shared_ptr<FilmPrintKernel> film_print;
    std::shared_ptr<FilmNormalizeKernel> film_normalize;
    std::shared_ptr<FilmProfileKernel> film_profile;
    std::shared_ptr<FilmPrintProfileKernel> print_profile;
    std::shared_ptr<VignetteKernel> vignette;
    std::shared_ptr<FilmGrainKernel> film_grain;
    std::shared_ptr<ScanGrainKernel> scan_grain;
    std::shared_ptr<OverscanKernel> overscan;
    std::shared_ptr<FilmExpandKernel> film_expand;
    std::shared_ptr<ColorHeadKernel> color_head;
    std::shared_ptr<FilmDamageKernel> film_damage;
    std::shared_ptr<FilmSaturationKernel> film_saturation;
    // Masked stages render this part of the frame while overscan is off; set by the Film.
    std::shared_ptr<Region> region;

private:
    template <class Stage>
    void scale_rule(const State& state, const std::shared_ptr<Stage>& stage);
    // Hands the overscan stage's mask to the stage whenever the overscan stage publishes one.
    template <class Stage>
    void take_overscan_mask(const std::shared_ptr<Stage>& stage);
    // When white balance runs straight after source boost or the input conversion (or both, the
    // conversion first), it takes them into its pass and their own passes are switched off.
    void join_input();
    // Whether both run, `second` after `first`, and nothing runs between them.
    bool run_back_to_back(const std::shared_ptr<Kernel>& first,
                          const std::shared_ptr<Kernel>& second) const;
    // Likewise at the end: when the halation stage runs and stream_out is the next stage that
    // runs, the halation stage's final pass writes through the conversion and stream_out's pass
    // is switched off.
    void fuse_stream_out();

    std::vector<std::string> missing_;
};

class Post : public Filter {
public:
    Post(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& unprocessed,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
    ~Post() override;

    void update(const State& state);

    const std::vector<std::string>& missing_stages() const { return missing_; }
    // Whether any stage of the chain runs for the current update.
    bool runs() const;

    std::shared_ptr<OutputBlendKernel> output_blend;
    std::shared_ptr<GateWeaveKernel> gate_weave;
    std::shared_ptr<StreamTransform> display_in, display_out;
    std::shared_ptr<FalseColorsKernel> false_colors;
    std::shared_ptr<ClippingColorsKernel> clipping_colors;

private:
    std::vector<std::string> missing_;
};

class Film : public Filter {
public:
    Film(const void* command_queue, const State& state,
         const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<Region>& region,
         bool wait_until_completed, const std::string& library_path);
    ~Film() override;

    void update(const State& state);
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

    // Base's missing stages, then Post's.
    std::vector<std::string> missing_stages() const;

    // Whether a render of the state leaves the frame as it is because nothing runs: the master
    // switch off (the processor then runs no filter), or no stage switched on that would change a
    // texel (the output blend at opacity 1 gives the frame back when nothing ran before it).
    // Decided from the state alone, without a device, and on the safe side: otherwise true only
    // where the filter made from the state runs nothing.
    static bool changes_nothing(const State& state);
    // Whether no stage runs for the current update (the frame is copied).
    bool runs_nothing() const;

    const std::shared_ptr<Base>& base() const { return base_; }
    const std::shared_ptr<Post>& post() const { return post_; }

private:
    std::shared_ptr<Base> base_;
    std::shared_ptr<Post> post_;
};

}  // namespace processor
}  // namespace kopravel
