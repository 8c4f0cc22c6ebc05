// A small OpenFX host for tests and the command line: loads one .ofx bundle, implements the
// property, image-effect, parameter, memory, multithread, message and interact suites over
// in-memory sets, drives the actions a host runs in a host's order (honouring the plug-in's
// answers) and records what the plug-in does in a log. Each Host object is a host of its own:
// several may live and render in one process, each on its own thread.
#pragma once

#include <ofxapi/ofxApi.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kopravel::ofxhost {

// One recorded happening. kind:
//   "action"        name = action, value = status name, object = handle kind
//   "prop"          a property write: object = set label, name = property, value = "index=value"
//   "prop_reset"    object = set label, name = property
//   "param_set"     a parameter value set by the plug-in: name = parameter, value = text form,
//                   object = "plugin"; by the host: object = "user"
//   "param_key_delete" name = parameter, value = time or "all"
//   "instance_changed" name = parameter or clip, value = reason, object = "param"/"clip"
//   "begin_instance_changed" / "end_instance_changed" value = reason
//   "edit_begin"    name = edit name; "edit_end"
//   "message"       object = message type, name = id, value = text
//   "persistent_message", "clear_persistent_message"
//   "redraw"        an interact asked for a redraw
//   "opencl_unavailable" an OpenCL render was asked for but ran on host memory (value: why)
//   "clip_preferences_refused" object = clip, name = "depth"/"components", value = the asked
//                   format the host or the plug-in's declaration does not allow
//   "region_of_interest" object = clip, value = the region the plug-in asked for
//   "identity"      object = clip, value = time: the frame was copied from that input
//   "identity_refused" an identity answer that named no connected input
//   "empty_render_window" the window lies outside the region of definition: no render
//   "image_not_released", "padding_overwritten": faults of the plug-in seen by the host
//                   (for OpenCL buffers too)
struct Event {
    std::string kind;
    std::string object;
    std::string name;
    std::string value;
};

class Log {
public:
    void add(Event event);
    std::vector<Event> events() const;
    // Events of a kind (and name, when not empty), in order.
    std::vector<Event> find(const std::string& kind, const std::string& name = {}) const;
    size_t count(const std::string& kind, const std::string& name = {}) const;
    void clear();
    std::string dump() const;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

namespace detail {
struct PropSet;
struct Effect;
struct Param;
struct Clip;
struct Interact;
struct State;
}  // namespace detail

// Read access to one of the host's property sets.
class Props {
public:
    Props() = default;
    explicit Props(detail::PropSet* set) : set_(set) {}
    bool valid() const { return set_ != nullptr; }
    bool has(const char* property) const;
    int dimension(const char* property) const;
    std::string str(const char* property, int index = 0) const;
    int integer(const char* property, int index = 0) const;
    double dbl(const char* property, int index = 0) const;
    void* pointer(const char* property, int index = 0) const;
    std::vector<std::string> strings(const char* property) const;
    // "kind" of a property: 'i', 'd', 's', 'p' or 0 when unknown.
    char type(const char* property) const;
    // All property names of the set.
    std::vector<std::string> names() const;
    // Text form of all values of one property ("a, b").
    std::string text(const char* property) const;
    // Host-side writes (not logged as plug-in writes).
    void set_int(const char* property, int value, int index = 0);
    void set_double(const char* property, double value, int index = 0);
    void set_string(const char* property, const std::string& value, int index = 0);

private:
    detail::PropSet* set_ = nullptr;
};

// RGBA 32-bit float picture, rows bottom-up as OFX counts them: pixel (x, y) at
// pixels[(y * width + x) * 4].
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    RgbaImage() = default;
    RgbaImage(int w, int h, float fill = 0.f)
        : width(w), height(h), pixels(size_t(w) * size_t(h) * 4, fill) {}
    float* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    const float* at(int x, int y) const {
        return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
    }
};

struct RenderOptions {
    double time = 0;
    // Pictures of other input clips by name (e.g. a mask), the source's size. An optional clip
    // is connected exactly when it has a picture here; other clips without one get the source.
    std::map<std::string, const RgbaImage*> inputs;
    // Render window; all zero = the whole image.
    OfxRectI window{0, 0, 0, 0};
    // Extra bytes at the end of every row of the images (host memory and OpenCL buffers). A
    // negative value makes rows shorter than the image's width, as a faulty host announces
    // them: the memory holds only those bytes of each row.
    int row_padding = 0;
    // Rows laid out top-down in memory (negative row bytes).
    bool negative_rowbytes = false;
    // The images are made in this pixel depth (memory, row bytes and the image's own depth
    // property) while their clips keep announcing the depth the clip preferences settled, as a
    // host that ignores them; empty: the clips' depths.
    std::string image_depth;
    // Bounds of the images of these clips (their memory covers exactly these pixels) instead of
    // the whole frame; an input's pixels outside its picture are transparent black, and the
    // output's pixels outside its bounds keep `output_fill`.
    std::map<std::string, OfxRectI> image_bounds;
    // Render with the host's own OpenCL queue and buffers, when the plug-in declares OpenCL
    // support and a device exists; otherwise on host memory (logged as "opencl_unavailable").
    bool opencl = false;
    // OpenCL buffers this many bytes smaller than the rows they are announced with take (a
    // host's faulty allocation); the rows' last bytes are left out.
    int opencl_buffer_shortfall = 0;
    // OpenCL buffers the host only writes (source, CL_MEM_HOST_WRITE_ONLY) or only reads
    // (output, CL_MEM_HOST_READ_ONLY): the plug-in cannot map them the other way.
    bool opencl_one_way = false;
    OfxPointD render_scale{1, 1};
    // The output image starts filled with this value, so tests can see what was written.
    float output_fill = -1.f;
    // Forces this pixel depth on the output clip against the clip preferences (a host that
    // ignores them, to test plug-ins that refuse other depths); empty: the clip's own.
    std::string output_depth;
    bool sequential = false;
    bool interactive = false;
    // The host's current time stays where it stands (`set_time`) while it renders this frame,
    // as a host rendering in the background does; otherwise it is the render time.
    bool in_background = false;
};

struct RenderResult {
    OfxStatus status = kOfxStatFailed;
    RgbaImage output;
    // Wall time of the render action (for OpenCL renders until the host's queue is finished),
    // without the host's own copies of the images.
    double render_ms = 0;
    // The plug-in's region of definition of the output.
    OfxRectD rod{0, 0, 0, 0};
    // Set when the plug-in answered is-identity: the output is that input clip's picture.
    std::string identity_clip;
    double identity_time = 0;
};

struct HostOptions {
    std::string host_name = "com.kopravel.ofxhost";
    std::string host_label = "Kopravel OFX host";
    // Offer OpenCL renders to plug-ins that support them.
    bool opencl_supported = true;
    bool supports_overlays = true;
    bool supports_str_choice = true;
    // Call the instance-changed action (reason plug-in edited) after each value the plug-in sets.
    bool notify_plugin_edits = true;
    // Parameters carry OfxParamPropHasHostOverlayHandle (false); without it the property is
    // unknown to the host.
    bool knows_host_overlay_handle = true;
    // The value the host gives OfxParamPropHasHostOverlayHandle of 2D double parameters.
    bool host_overlay_handles = false;
    // Fail the deletion of all keys of a parameter that has none (as some hosts do for
    // parameters that do not animate).
    bool refuses_key_deletion_without_keys = false;
    // The key functions of the parameter suite (paramGetNumKeys, paramGetKeyTime,
    // paramGetKeyIndex, paramDeleteKey, paramDeleteAllKeys) answer
    // kOfxStatErrMissingHostFeature, as in a host built on the OpenFX host library's defaults.
    bool lacks_key_functions = false;
};

// One host: its plug-in, descriptors, one instance and the frames of its renders. The suites
// find their host through the handles they are given (the multithread suite reports the
// machine's processors). A Host is driven from one thread at a time; different Host objects
// run independently.
class Host {
public:
    explicit Host(HostOptions options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads a bundle: the .ofx.bundle folder or the .ofx file. Returns an error text or "".
    std::string open(const std::string& path);
    // Uses plug-ins linked into this process (their two entry points), e.g. in unit tests.
    std::string open_entry(int (*count)(), OfxPlugin* (*get)(int), const std::string& path = {});
    int plugin_count() const;
    const OfxPlugin* plugin() const;
    // Chooses the plug-in used by the actions (default 0).
    void select(int index);

    // The actions, in the order a host runs them.
    OfxStatus load();
    OfxStatus describe();
    OfxStatus describe_in_context(const std::string& context = kOfxImageEffectContextFilter);
    OfxStatus create_instance(const std::string& context = kOfxImageEffectContextFilter);
    OfxStatus destroy_instance();
    OfxStatus unload();
    // A project's record of the instance, as a host saves it: the value of every persistent
    // parameter that has one, as text (`value_text`), in definition order. Keys are not kept.
    using ProjectValues = std::vector<std::pair<std::string, std::string>>;
    ProjectValues project_values() const;
    // Creates the instance as a host reopening a project: the saved values are given to their
    // parameters (as the host stores them, no instance-changed action) before the
    // create-instance action runs; names the instance lacks are skipped.
    OfxStatus reopen_instance(const ProjectValues& saved,
                              const std::string& context = kOfxImageEffectContextFilter);
    // load + describe + describe_in_context + create_instance; the first failing status.
    // Creating the instance also connects the inputs (instance changed for each connected
    // clip) and runs the clip preferences.
    OfxStatus start(const std::string& context = kOfxImageEffectContextFilter);
    // The clip-preferences action; the clips take the depths and components it asks for.
    OfxStatus clip_preferences();
    // Connects or disconnects an input clip (only optional clips can be disconnected), with the
    // instance-changed and clip-preferences actions a host runs then.
    OfxStatus connect_clip(const std::string& name, bool connected);
    // Brackets the renders of a sequence; a render outside a sequence is a sequence of its own.
    OfxStatus begin_sequence(double first, double last, double step = 1, bool interactive = false);
    OfxStatus end_sequence();

    Props host_properties();
    Props effect_descriptor();
    Props effect_instance();
    // Parameters in definition order (the context descriptor's, or the instance's).
    std::vector<std::string> param_names() const;
    Props param_descriptor(const std::string& name);
    Props param(const std::string& name);
    std::vector<std::string> clip_names() const;
    Props clip_descriptor(const std::string& name);
    Props clip(const std::string& name);

    void set_time(double time);
    double time() const;
    void set_project_size(double width, double height);

    // Parameter values of the instance (at a time when given).
    double get_double(const std::string& name) const;
    double get_double_at(const std::string& name, double time) const;
    OfxPointD get_double2d(const std::string& name) const;
    int get_int(const std::string& name) const;
    bool get_bool(const std::string& name) const;
    int get_choice(const std::string& name) const;
    std::string get_string(const std::string& name) const;  // string and string choice
    unsigned int key_count(const std::string& name) const;
    // Text form of the current value.
    std::string value_text(const std::string& name) const;

    // User edits: set the value, then run begin / instance changed / end with reason user edited.
    OfxStatus set_double(const std::string& name, double value);
    OfxStatus set_double2d(const std::string& name, double x, double y);
    OfxStatus set_int(const std::string& name, int value);
    OfxStatus set_bool(const std::string& name, bool value);
    OfxStatus set_choice(const std::string& name, int value);
    OfxStatus set_string(const std::string& name, const std::string& value);
    // A key at a time (no instance-changed action).
    OfxStatus set_double_key(const std::string& name, double time, double value);
    // A key of an integer, boolean or choice parameter, whether or not it animates (as a
    // project saved when it did may hold); no instance-changed action.
    OfxStatus set_int_key(const std::string& name, double time, int value);
    // Parses the text for the parameter's kind: numbers, "x,y", true/false/1/0, a choice index
    // or label, a string-choice id or label, any string.
    OfxStatus set_from_text(const std::string& name, const std::string& text);
    OfxStatus press_button(const std::string& name);
    // Instance changed with an explicit reason (user edited, plug-in edited, time), no value
    // change.
    OfxStatus notify_changed(const std::string& name, const char* reason);

    // One frame as a host renders it: region of definition, regions of interest, is identity
    // (the input is copied without a render), then the render action on images in the clips'
    // depths and components (float RGBA in and out here).
    RenderResult render(const RgbaImage& source, const RenderOptions& options = {});
    // The OpenCL device the host renders on ("" when none).
    std::string opencl_device_name();

    // The effect's overlay interact.
    bool has_overlay() const;
    OfxStatus overlay_create();
    OfxStatus overlay_destroy();
    OfxStatus overlay_draw();
    OfxStatus overlay_pen_down(double x, double y);
    OfxStatus overlay_pen_motion(double x, double y);
    OfxStatus overlay_pen_up(double x, double y);
    OfxStatus overlay_gain_focus();
    OfxStatus overlay_lose_focus();

    Log& log();
    // Number of host allocations (memory suite) not yet freed.
    long outstanding_allocations() const;

private:
    std::unique_ptr<detail::State> s_;
};

const char* status_name(OfxStatus status);

}  // namespace kopravel::ofxhost
