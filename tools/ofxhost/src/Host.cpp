/*
 * Plays the host's side of OpenFX for one plug-in at a time. The suite functions recognise the
 * handles a plug-in passes back by a magic number and reach the host's State through them, so no
 * suite call needs a global host. The usual order is open, load, describe, describe in context and
 * create instance, then edits and renders; the destructor ends what is still open in reverse. A
 * render settles the clip connections, asks for the region of definition, the regions of interest
 * and identity, fills the frames, runs the render action and unpacks the output. Values set by the
 * plug-in go through store and notify, which may enter the plug-in again; change_depth bounds that
 * and quiet mutes it.
 */
#include <kopravel/ofxhost/Host.h>

// The OpenCL header reads this macro, so it has to stand before the include. 120 selects OpenCL
// 1.2, which has clEnqueueFillBuffer and the CL_MEM_HOST_ flags used in render and in which
// clCreateCommandQueue is not yet deprecated.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <dlfcn.h>
#include <ofxs/detail/StatusName.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace kopravel::ofxhost {

// ---------------------------------------------------------------------------------------------
// Log

void Log::add(Event event) {
    // Suite functions log from whatever thread the plug-in calls them on, for instance the workers
    // of multiThread, so the vector is touched only under this lock.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Hands out a copy made under the lock, so the caller can walk it while further events arrive.
std::vector<Event> Log::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// Scans from the oldest event and copies the matches. An empty name matches any name, which also
// means that events with an empty name cannot be asked for on their own.
std::vector<Event> Log::find(const std::string& kind, const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.kind == kind && (name.empty() || e.name == name)) out.push_back(e);
    return out;
}

// Counts by building the list of matches, so it follows the same matching rules as find. The lock
// is find's and is free again when the size is read.
size_t Log::count(const std::string& kind, const std::string& name) const {
    return find(kind, name).size();
}

void Log::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

// Writes one line per event with its four fields in a fixed order; an empty field still keeps its
// separators, so the columns can be split again as long as no value holds the separator itself.
std::string Log::dump() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    for (const auto& e : events_)
        out << e.kind << " | " << e.object << " | " << e.name << " | " << e.value << "\n";
    return out.str();
}

const char* status_name(OfxStatus status) { return OFX::detail::statusName(status); }

namespace detail {

// Handles given to the plug-in are plain pointers to the structs below. Each of those structs
// starts with one of these numbers, and the lookup functions compare it before they use the rest,
// so a handle of another kind passed by mistake comes out as null.
constexpr uint32_t kPropMagic = 0x50524f50;
constexpr uint32_t kEffectMagic = 0x45464654;
constexpr uint32_t kParamSetMagic = 0x50534554;
constexpr uint32_t kParamMagic = 0x5041524d;
constexpr uint32_t kClipMagic = 0x434c4950;
constexpr uint32_t kInteractMagic = 0x494e5452;
constexpr uint32_t kMemoryMagic = 0x4d454d4f;

// Tries one significant digit first and takes the first text that strtod reads back as the same
// double. 0.1 gives "0.1" at once; 25 gives "2e+01" with one digit, which is 20, and then "25"
// with two; 100 stops at the first try as "1e+02", so expect that form in logs and saved values.
std::string format_double(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // Shortest form that reads back the same.
    for (int p = 1; p <= 17; ++p) {
        char b[64];
        std::snprintf(b, sizeof b, "%.*g", p, v);
        if (std::strtod(b, nullptr) == v) return b;
    }
    // Only a NaN gets here: it never compares equal to itself, while 17 digits bring back any
    // finite double and an infinity reads back equal at the first try.
    return buf;
}

// One property: `type` says which of the four value vectors is in use, and the others stay empty.
// The vectors named with a leading d hold the reset values of the same kinds.
struct Prop {
    char type = 0;  // 'i', 'd', 's', 'p'
    std::vector<int> i;
    std::vector<double> d;
    std::vector<std::string> s;
    std::vector<void*> p;
    // Values a reset returns to.
    std::vector<int> di;
    std::vector<double> dd;
    std::vector<std::string> ds;
    std::vector<void*> dp;

    // The number of values in the vector the type selects. A property without a type yet has
    // dimension 0.
    size_t dim() const {
        switch (type) {
            case 'i':
                return i.size();
            case 'd':
                return d.size();
            case 's':
                return s.size();
            case 'p':
                return p.size();
        }
        return 0;
    }
    // New places are filled with zero, an empty string or null, so growing by one before an
    // assignment leaves nothing undefined.
    void resize(size_t n) {
        switch (type) {
            case 'i':
                i.resize(n, 0);
                break;
            case 'd':
                d.resize(n, 0);
                break;
            case 's':
                s.resize(n);
                break;
            case 'p':
                p.resize(n, nullptr);
                break;
        }
    }
    // The form used in the log and by Props::text. The index is not checked here, so it must be
    // below dim().
    std::string text(size_t k) const {
        switch (type) {
            case 'i':
                return std::to_string(i[k]);
            case 'd':
                return format_double(d[k]);
            case 's':
                return s[k];
            case 'p': {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%p", p[k]);
                return buf;
            }
        }
        return {};
    }
};

struct State;

// A property set as the plug-in sees it, keyed by property name. The mutex guards `props`, since
// render threads of the plug-in may read and write one set together. `label` only names the set in
// the log, and a set without an owner or with log_writes off records nothing.
struct PropSet {
    uint32_t magic = kPropMagic;
    std::string label;
    std::map<std::string, Prop> props;
    bool log_writes = true;
    State* owner = nullptr;  // the host whose log records the plug-in's writes
    mutable std::mutex mutex;

    PropSet() = default;
    explicit PropSet(std::string l, State* o = nullptr) : label(std::move(l)), owner(o) {}
    // Written out because a mutex cannot be copied: the copy gets a fresh, unlocked one along with
    // the default magic number, and takes over only the contents.
    PropSet(const PropSet& o)
        : label(o.label), props(o.props), log_writes(o.log_writes), owner(o.owner) {}

    // Host-side definitions (with the reset value).
    void def_i(const char* n, std::vector<int> v) {
        auto& p = props[n];
        p = Prop{};
        p.type = 'i';
        p.i = v;
        p.di = std::move(v);
    }
    void def_d(const char* n, std::vector<double> v) {
        auto& p = props[n];
        p = Prop{};
        p.type = 'd';
        p.d = v;
        p.dd = std::move(v);
    }
    void def_s(const char* n, std::vector<std::string> v) {
        auto& p = props[n];
        p = Prop{};
        p.type = 's';
        p.s = v;
        p.ds = std::move(v);
    }
    void def_p(const char* n, std::vector<void*> v) {
        auto& p = props[n];
        p = Prop{};
        p.type = 'p';
        p.p = v;
        p.dp = std::move(v);
    }
    // Looks up without locking and without creating anything. The pointer stays good until the
    // property is erased, but its values are only steady while the caller holds the mutex.
    const Prop* get(const std::string& n) const {
        auto it = props.find(n);
        return it == props.end() ? nullptr : &it->second;
    }
};

// One value of any parameter kind: `d` serves doubles and 2D doubles, `i` integers, booleans and
// choices, `s` both string kinds. The members a kind does not use keep their zero or empty start.
struct Value {
    double d[2] = {0, 0};
    int i = 0;
    std::string s;
};

struct Effect;

// With no keys the parameter has the plain `value`; as soon as `keys` holds an entry, value_at
// answers from the keys alone. The map keeps the keys sorted by time and allows one per time.
struct Param {
    uint32_t magic = kParamMagic;
    std::string name;
    std::string type;
    PropSet props;
    Value value;
    std::map<double, Value> keys;
    Effect* effect = nullptr;
};

// `params` owns the parameters and keeps the definition order, `by_name` is an index of plain
// pointers into it. The parameters sit behind unique_ptr so that the handles and property sets
// given to the plug-in stay at their address when the vector grows.
struct ParamSet {
    uint32_t magic = kParamSetMagic;
    PropSet props{"paramset"};
    std::vector<std::unique_ptr<Param>> params;
    std::map<std::string, Param*> by_name;
    Effect* effect = nullptr;
};

struct Clip {
    uint32_t magic = kClipMagic;
    std::string name;
    PropSet props;
    Effect* effect = nullptr;
};

// Serves as the descriptor, the descriptor of a context and the instance alike. The three keep
// separate property sets, parameters and clips, so writing to the instance leaves the descriptors
// as they were.
struct Effect {
    uint32_t magic = kEffectMagic;
    State* state = nullptr;
    bool is_instance = false;
    PropSet props{"effect"};
    ParamSet params;
    std::vector<std::unique_ptr<Clip>> clips;
    // A linear search by exact name, null when there is none. The pointer stays valid as long as
    // the effect lives.
    Clip* find_clip(const std::string& n) {
        for (auto& c : clips)
            if (c->name == n) return c.get();
        return nullptr;
    }
};

struct Interact {
    uint32_t magic = kInteractMagic;
    State* state = nullptr;
    PropSet props{"interact"};
};

// A block of the image memory functions. It is separate from the blocks of the memory suite, which
// carry a MemoryHead instead; the two kinds must be freed through their own suites.
struct Memory {
    uint32_t magic = kMemoryMagic;
    State* state = nullptr;
    std::vector<unsigned char> bytes;
    int locks = 0;
};

// The head of a block of the memory suite: the host that counts it.
struct alignas(std::max_align_t) MemoryHead {
    // Null when the block is counted by no host. The alignment of the struct makes its size a
    // multiple of that alignment, so the bytes right after it are aligned for any standard type,
    // as those of malloc would be.
    State* state = nullptr;
};

// A frame buffer of the running render (host memory or an OpenCL buffer). Between renders
// `data` is null (no image can be fetched) while the storage and the buffer are kept for the
// next render of the same size: a fresh frame-sized allocation costs its page faults again.
struct Frame {
    std::vector<unsigned char> storage;
    void* data = nullptr;  // the image's data: the first row in `storage`, or an OpenCL buffer
    unsigned char* first_row = nullptr;  // the first row in `storage`
    // Distance from one picture row to the next one up. It is negative when rows lie top-down, and
    // `first_row` then points at the last row in memory.
    int rowbytes = 0;
    // Half open, as OFX rectangles are: x1 and y1 belong to the image, x2 and y2 do not.
    OfxRectI bounds{0, 0, 0, 0};
    int width = 0;  // of the bounds
    int height = 0;
    // The clip's format for this render.
    std::string depth = kOfxBitDepthFloat;
    std::string components = kOfxImageComponentRGBA;
    cl_mem buffer = nullptr;
    // Size and flags the buffer was made with; frame_buffer compares both to decide whether the
    // buffer can serve again.
    std::size_t buffer_bytes = 0;
    cl_mem_flags buffer_flags = 0;
};

// Everything one Host object owns. It lives on the heap behind a unique_ptr and does not move,
// which matters because the plug-in keeps the address of `host` and the effects, clips and sets
// point back here.
struct State {
    HostOptions options;
    Log log;
    void* library = nullptr;
    std::string bundle_path;
    // Pointers into the plug-in library, which owns the structs, so they are never deleted here.
    std::vector<OfxPlugin*> plugins;
    int selected = 0;
    OfxHost host{};
    PropSet host_props{"host"};
    // describe fills this one, describe_in_context starts the next from a copy of its properties,
    // and create_instance builds the instance from that one's properties, parameters and clips.
    std::unique_ptr<Effect> descriptor;
    std::unique_ptr<Effect> context_descriptor;
    std::unique_ptr<Effect> instance;
    std::string context;
    double time = 0;
    double project_w = 0, project_h = 0;
    // False while nobody has called set_project_size; the project then takes the size of each
    // rendered picture.
    bool project_set = false;
    int edit_depth = 0;
    // How many instance-changed actions are running inside each other at the moment.
    int change_depth = 0;
    // Set while an action runs during which hosts send no instance-changed action for values
    // the plug-in sets (create instance, render, destroy).
    int quiet = 0;

    // Set only when the plug-in accepted the load action, so the destructor sends unload just to a
    // plug-in that needs it.
    bool loaded = false;
    bool in_sequence = false;

    // Running render: the frames of the clips by name (the output clip's too). The map is
    // filled before the render action and only read while it runs.
    std::map<std::string, Frame> frames;
    int render_w = 0, render_h = 0;  // the size of the pictures of the running render
    // Kept from the last region of definition settled by a render, so clip questions during the
    // later actions of that render get the plug-in's own answer.
    OfxRectD output_rod{0, 0, 0, 0};
    // Guards `images` and `image_counter`, as a plug-in may fetch and release images from several
    // threads.
    std::mutex images_mutex;

    // Values of a reopened project, given to the next instance before its creation.
    std::vector<std::pair<std::string, std::string>> restored;

    // The key is the address the plug-in holds as the image's handle. A release looks it up here,
    // and what is left after the render action is what the plug-in did not give back.
    std::map<PropSet*, std::unique_ptr<PropSet>> images;
    int image_counter = 0;

    // OpenCL.
    bool cl_tried = false;
    cl_context cl_ctx = nullptr;
    cl_command_queue cl_queue = nullptr;
    std::string cl_device;

    // Overlay.
    std::unique_ptr<Interact> interact_descriptor;
    std::unique_ptr<Interact> interact;

    // Counts blocks of both the memory suite and the image memory functions; atomic because the
    // plug-in may allocate on its own threads.
    std::atomic<long> allocations{0};
    std::mutex memory_mutex;

    // A selection out of range, or a host with nothing opened, gives null; call and load turn that
    // into kOfxStatErrFatal.
    OfxPlugin* plugin() const {
        return selected >= 0 && selected < int(plugins.size()) ? plugins[size_t(selected)]
                                                               : nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// Property suite

PropSet* ps(OfxPropertySetHandle h) {
    // The magic number is read through the handle, so a handle must be null or point at readable
    // memory. That is enough to tell apart the handles this host gives out while their objects
    // live.
    auto* p = reinterpret_cast<PropSet*>(h);
    return (p && p->magic == kPropMagic) ? p : nullptr;
}

// Runs with the set's mutex held and the index already in range. The log then takes its own lock,
// so the order is set first, log second, and nothing may take them the other way round.
void log_write(PropSet* set, const char* name, const Prop& p, int index) {
    if (!set->log_writes || !set->owner) return;
    set->owner->log.add(
        {"prop", set->label, name, std::to_string(index) + "=" + p.text(size_t(index))});
}

// The common path of the single-value writes: check the handle, find or create the property, check
// its type, grow it if needed, let `assign` store the value, and log it. All of it happens under
// one lock, so two threads appending to one property cannot interleave.
template <class F>
OfxStatus set_value(OfxPropertySetHandle h, const char* name, int index, char type, F assign) {
    PropSet* set = ps(h);
    if (!set || !name) return kOfxStatErrBadHandle;
    if (index < 0) return kOfxStatErrBadIndex;
    std::unique_lock lock(set->mutex);
    auto it = set->props.find(name);
    if (it == set->props.end()) {
        // Unknown properties are created by the first write (open property sets).
        Prop p;
        p.type = type;
        it = set->props.emplace(name, std::move(p)).first;
    }
    Prop& p = it->second;
    // A property keeps the type it was created with; an int written to a string property is
    // refused instead of changing it.
    if (p.type != type) return kOfxStatErrValue;
    // A write may replace a value or append exactly one. With two values present, index 1
    // replaces, index 2 makes a third and index 3 is refused, so properties have no gaps.
    if (size_t(index) > p.dim()) return kOfxStatErrBadIndex;
    if (size_t(index) == p.dim()) p.resize(size_t(index) + 1);
    assign(p, size_t(index));
    log_write(set, name, p, index);
    return kOfxStatOK;
}

// The common path of the single-value reads. Unlike a write, a read of an unknown name creates
// nothing and answers kOfxStatErrUnknown, which is how a plug-in finds out what this host knows.
template <class F>
OfxStatus get_value(OfxPropertySetHandle h, const char* name, int index, char type, F read) {
    PropSet* set = ps(h);
    if (!set || !name) return kOfxStatErrBadHandle;
    std::unique_lock lock(set->mutex);
    const Prop* p = set->get(name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != type) return kOfxStatErrValue;
    if (index < 0 || size_t(index) >= p->dim()) return kOfxStatErrBadIndex;
    read(*p, size_t(index));
    return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
    return set_value(h, n, i, 'p', [&](Prop& p, size_t k) { p.p[k] = v; });
}
// A null text is stored as an empty string, since a std::string cannot be assigned from null.
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
    return set_value(h, n, i, 's', [&](Prop& p, size_t k) { p.s[k] = v ? v : ""; });
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
    return set_value(h, n, i, 'd', [&](Prop& p, size_t k) { p.d[k] = v; });
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
    return set_value(h, n, i, 'i', [&](Prop& p, size_t k) { p.i[k] = v; });
}

// Writes the values one by one from index 0 and stops at the first failure, with the earlier ones
// already stored. It does not shorten a property: two values written over three leave the third in
// place. Each value gets its own log entry.
template <class T, class F>
OfxStatus set_n(OfxPropertySetHandle h, const char* name, int count, const T* values, F setter) {
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    for (int k = 0; k < count; ++k)
        if (OfxStatus s = setter(h, name, k, values[k]); s != kOfxStatOK) return s;
    return kOfxStatOK;
}

OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
    return set_n(h, n, c, v, propSetPointer);
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
    return set_n(h, n, c, v, propSetString);
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
    return set_n(h, n, c, v, propSetDouble);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
    return set_n(h, n, c, v, propSetInt);
}

OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
    return get_value(h, n, i, 'p', [&](const Prop& p, size_t k) { *v = p.p[k]; });
}
// The text handed out belongs to the property, so the pointer is good only until that property is
// next written or reset or its set is destroyed. The cast only fits the suite's signature; the
// plug-in must not write through it.
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
    return get_value(h, n, i, 's',
                     [&](const Prop& p, size_t k) { *v = const_cast<char*>(p.s[k].c_str()); });
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
    return get_value(h, n, i, 'd', [&](const Prop& p, size_t k) { *v = p.d[k]; });
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
    return get_value(h, n, i, 'i', [&](const Prop& p, size_t k) { *v = p.i[k]; });
}

// Reads one by one from index 0, so when the count exceeds the dimension the call fails with the
// leading values already filled in.
template <class T, class F>
OfxStatus get_n(OfxPropertySetHandle h, const char* name, int count, T* values, F getter) {
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrValue;
    for (int k = 0; k < count; ++k)
        if (OfxStatus s = getter(h, name, k, &values[k]); s != kOfxStatOK) return s;
    return kOfxStatOK;
}

OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
    return get_n(h, n, c, v, propGetPointer);
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
    return get_n(h, n, c, v, propGetString);
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
    return get_n(h, n, c, v, propGetDouble);
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
    return get_n(h, n, c, v, propGetInt);
}

// Copying all four kinds needs no look at the type, as the three unused pairs are empty. A
// property the plug-in created itself has no reset values, so a reset leaves it with its type and
// dimension 0.
OfxStatus propReset(OfxPropertySetHandle h, const char* name) {
    PropSet* set = ps(h);
    if (!set || !name) return kOfxStatErrBadHandle;
    std::unique_lock lock(set->mutex);
    auto it = set->props.find(name);
    if (it == set->props.end()) return kOfxStatErrUnknown;
    Prop& p = it->second;
    p.i = p.di;
    p.d = p.dd;
    p.s = p.ds;
    p.p = p.dp;
    if (set->log_writes && set->owner) set->owner->log.add({"prop_reset", set->label, name, {}});
    return kOfxStatOK;
}

OfxStatus propGetDimension(OfxPropertySetHandle h, const char* name, int* count) {
    PropSet* set = ps(h);
    if (!set || !name || !count) return kOfxStatErrBadHandle;
    std::unique_lock lock(set->mutex);
    const Prop* p = set->get(name);
    if (!p) return kOfxStatErrUnknown;
    *count = int(p->dim());
    return kOfxStatOK;
}

// The entries are matched by position with the struct of the OpenFX header, so their order has to
// be that header's.
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString,  propSetDouble,    propSetInt,     propSetPointerN,
    propSetStringN, propSetDoubleN, propSetIntN,      propGetPointer, propGetString,
    propGetDouble,  propGetInt,     propGetPointerN,  propGetStringN, propGetDoubleN,
    propGetIntN,    propReset,      propGetDimension,
};

// Host-side property access (no logging of plug-in writes).
int iget(const PropSet& s, const char* n, int k = 0, int fallback = 0) {
    // The host's own reads are lenient where the suite is strict: a missing name, another type or
    // an index out of range gives the fallback. A negative index becomes a huge size_t and so
    // falls back as well.
    std::lock_guard lock(s.mutex);
    const Prop* p = s.get(n);
    return p && p->type == 'i' && size_t(k) < p->i.size() ? p->i[size_t(k)] : fallback;
}
double dget(const PropSet& s, const char* n, int k = 0, double fallback = 0) {
    std::lock_guard lock(s.mutex);
    const Prop* p = s.get(n);
    return p && p->type == 'd' && size_t(k) < p->d.size() ? p->d[size_t(k)] : fallback;
}
std::string sget(const PropSet& s, const char* n, int k = 0) {
    std::lock_guard lock(s.mutex);
    const Prop* p = s.get(n);
    return p && p->type == 's' && size_t(k) < p->s.size() ? p->s[size_t(k)] : std::string();
}
// All values of a string property (none when it is unknown or of another type).
std::vector<std::string> sgetn(const PropSet& s, const char* n) {
    std::lock_guard lock(s.mutex);
    const Prop* p = s.get(n);
    return p && p->type == 's' ? p->s : std::vector<std::string>{};
}
void* pget(const PropSet& s, const char* n, int k = 0) {
    std::lock_guard lock(s.mutex);
    const Prop* p = s.get(n);
    return p && p->type == 'p' && size_t(k) < p->p.size() ? p->p[size_t(k)] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parameters

bool is_int_kind(const std::string& t) {
    // These three kinds are kept in Value::i and travel as an int through the suite's variable
    // arguments.
    return t == kOfxParamTypeInteger || t == kOfxParamTypeBoolean || t == kOfxParamTypeChoice;
}
bool is_string_kind(const std::string& t) {
    return t == kOfxParamTypeString || t == kOfxParamTypeStrChoice;
}
// Groups, pages and push buttons carry no value; store refuses them and project_values leaves them
// out.
bool has_value(const std::string& t) {
    return is_int_kind(t) || is_string_kind(t) || t == kOfxParamTypeDouble ||
           t == kOfxParamTypeDouble2D;
}

// Gives a new parameter the properties a plug-in may expect before it writes any: first those
// common to all kinds, then the ones of its kind. The labels and the script name start as the
// parameter's name, so a parameter the plug-in never labels still shows something.
void define_param_props(PropSet& p, const std::string& type, const std::string& name) {
    p.def_s(kOfxPropType, {kOfxTypeParameter});
    p.def_s(kOfxPropName, {name});
    p.def_s(kOfxParamPropType, {type});
    p.def_s(kOfxPropLabel, {name});
    p.def_s(kOfxPropShortLabel, {name});
    p.def_s(kOfxPropLongLabel, {name});
    p.def_s(kOfxParamPropHint, {""});
    p.def_s(kOfxParamPropScriptName, {name});
    p.def_s(kOfxParamPropParent, {""});
    p.def_i(kOfxParamPropSecret, {0});
    p.def_i(kOfxParamPropEnabled, {1});
    p.def_i(kOfxParamPropCanUndo, {1});
    p.def_i(kOfxParamPropEvaluateOnChange, {1});
    p.def_i(kOfxParamPropPersistant, {1});
    p.def_p(kOfxParamPropDataPtr, {nullptr});
    if (has_value(type)) {
        p.def_i(kOfxParamPropAnimates, {1});
        p.def_i(kOfxParamPropIsAutoKeying, {0});
        p.def_s(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
    }
    if (type == kOfxParamTypeInteger) {
        p.def_i(kOfxParamPropDefault, {0});
        p.def_i(kOfxParamPropMin, {INT_MIN});
        p.def_i(kOfxParamPropMax, {INT_MAX});
        p.def_i(kOfxParamPropDisplayMin, {INT_MIN});
        p.def_i(kOfxParamPropDisplayMax, {INT_MAX});
    } else if (type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D) {
        const size_t n = type == kOfxParamTypeDouble ? 1 : 2;
        p.def_d(kOfxParamPropDefault, std::vector<double>(n, 0.0));
        // The full range of double means no limit, so clamp leaves values alone until the plug-in
        // narrows it.
        p.def_d(kOfxParamPropMin, std::vector<double>(n, -DBL_MAX));
        p.def_d(kOfxParamPropMax, std::vector<double>(n, DBL_MAX));
        p.def_d(kOfxParamPropDisplayMin, std::vector<double>(n, -DBL_MAX));
        p.def_d(kOfxParamPropDisplayMax, std::vector<double>(n, DBL_MAX));
        p.def_d(kOfxParamPropIncrement, {1.0});
        p.def_i(kOfxParamPropDigits, {2});
        p.def_s(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
        if (n == 2) {
            p.def_s(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
            p.def_s(kOfxParamPropDimensionLabel, {"x", "y"});
            p.def_i(kOfxParamPropUseHostOverlayHandle, {0});
        }
    } else if (type == kOfxParamTypeBoolean) {
        p.def_i(kOfxParamPropDefault, {0});
    } else if (type == kOfxParamTypeChoice) {
        // The option list starts empty and the plug-in fills it by writing index 0, 1 and so on,
        // which set_value takes as appends.
        p.def_i(kOfxParamPropDefault, {0});
        p.def_s(kOfxParamPropChoiceOption, {});
    } else if (type == kOfxParamTypeStrChoice) {
        p.def_s(kOfxParamPropDefault, {""});
        p.def_s(kOfxParamPropChoiceOption, {});
        p.def_s(kOfxParamPropChoiceEnum, {});
    } else if (type == kOfxParamTypeString) {
        p.def_s(kOfxParamPropDefault, {""});
        p.def_s(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
        p.def_i(kOfxParamPropStringFilePathExists, {1});
    } else if (type == kOfxParamTypeGroup) {
        p.def_i(kOfxParamPropGroupOpen, {1});
    } else if (type == kOfxParamTypePage) {
        p.def_s(kOfxParamPropPageChild, {});
    }
}

// Null for null and for handles of another kind. The parameter suite's functions test for that
// before they do anything else.
Param* param_of(OfxParamHandle h) {
    auto* p = reinterpret_cast<Param*>(h);
    return (p && p->magic == kParamMagic) ? p : nullptr;
}
ParamSet* param_set_of(OfxParamSetHandle h) {
    auto* p = reinterpret_cast<ParamSet*>(h);
    return (p && p->magic == kParamSetMagic) ? p : nullptr;
}

// One text form for the log, for Host::value_text and for the saved project, where restore_value
// reads it back. A 2D value of 0.5 and 2 becomes "0.5,2"; a choice is written as its index and not
// as its label.
std::string value_text(const Param& p, const Value& v) {
    if (p.type == kOfxParamTypeBoolean) return v.i ? "true" : "false";
    if (is_int_kind(p.type)) return std::to_string(v.i);
    if (p.type == kOfxParamTypeDouble) return format_double(v.d[0]);
    if (p.type == kOfxParamTypeDouble2D) return format_double(v.d[0]) + "," + format_double(v.d[1]);
    return v.s;
}

// A saved value (`value_text`) read back into the parameter, as a host reopening a project.
void restore_value(Param& p, const std::string& text) {
    // Assigns the value directly: no range check, no log entry and no notification, as the
    // instance is still being built. Text that is not a number gives 0, and a 2D text without a
    // comma sets x and leaves y at 0.
    Value v;
    if (p.type == kOfxParamTypeBoolean)
        v.i = text == "true" ? 1 : 0;
    else if (is_int_kind(p.type))
        v.i = std::atoi(text.c_str());
    else if (p.type == kOfxParamTypeDouble)
        v.d[0] = std::strtod(text.c_str(), nullptr);
    else if (p.type == kOfxParamTypeDouble2D) {
        const auto comma = text.find(',');
        v.d[0] = std::strtod(text.substr(0, comma).c_str(), nullptr);
        if (comma != std::string::npos) v.d[1] = std::strtod(text.c_str() + comma + 1, nullptr);
    } else {
        v.s = text;
    }
    p.value = v;
}

// The host keeps values inside the parameter's range.
Value clamp(const Param& p, Value v) {
    // Choices and strings pass through unchanged. With a range of 0 to 10 a 15 becomes 10. The
    // range is read from the parameter's properties at each call, so limits the plug-in changes
    // later apply from the next write on.
    if (p.type == kOfxParamTypeInteger)
        v.i = std::clamp(v.i, iget(p.props, kOfxParamPropMin, 0, INT_MIN),
                         iget(p.props, kOfxParamPropMax, 0, INT_MAX));
    if (p.type == kOfxParamTypeBoolean) v.i = v.i != 0;
    if (p.type == kOfxParamTypeDouble || p.type == kOfxParamTypeDouble2D) {
        const int n = p.type == kOfxParamTypeDouble ? 1 : 2;
        for (int k = 0; k < n; ++k) {
            const double lo = dget(p.props, kOfxParamPropMin, k, -DBL_MAX);
            const double hi = dget(p.props, kOfxParamPropMax, k, DBL_MAX);
            // std::clamp is undefined when the lower bound is above the upper one, so such a pair
            // of bounds is ignored and the value kept.
            if (lo <= hi) v.d[k] = std::clamp(v.d[k], lo, hi);
        }
    }
    return v;
}

// The value at a time. Before the first key and after the last one the nearest key holds; between
// two keys doubles run in a straight line. With 1 at time 0 and 3 at time 10, time 2.5 gives a =
// 0.25 and so 1.5.
Value value_at(const Param& p, double t) {
    if (p.keys.empty()) return p.value;
    // The first key at or after t. Once the two edge cases and the exact hit are dealt with, a key
    // on either side is certain to exist.
    auto after = p.keys.lower_bound(t);
    if (after == p.keys.end()) return std::prev(after)->second;
    if (after->first == t || after == p.keys.begin()) return after->second;
    auto before = std::prev(after);
    if (p.type != kOfxParamTypeDouble && p.type != kOfxParamTypeDouble2D)
        return before->second;  // integers, booleans, choices and strings step
    // The divisor cannot be 0, as the map holds one key per time.
    const double a = (t - before->first) / (after->first - before->first);
    Value v = before->second;
    // A plain double has 0 in its second place at both keys, so running over both leaves it 0 and
    // no check of the kind is needed.
    for (int k = 0; k < 2; ++k)
        v.d[k] = before->second.d[k] + a * (after->second.d[k] - before->second.d[k]);
    return v;
}

// Null for a parameter that belongs to no effect. time_of then answers 0, and callers skip logging
// and notifying.
State* state_of(const Param& p) { return p.effect ? p.effect->state : nullptr; }
double time_of(const Param& p) {
    const State* s = state_of(p);
    return s ? s->time : 0;
}

// Pulls as many output pointers from the variable arguments as the kind has values and fills them
// only when none is null. `v` is the value already evaluated at `time`; the time itself is used
// for strings, whose answer must not point into the caller's temporary.
OfxStatus read_value(const Param& p, const Value& v, double time, va_list ap) {
    if (is_int_kind(p.type)) {
        int* out = va_arg(ap, int*);
        if (!out) return kOfxStatErrValue;
        *out = v.i;
    } else if (p.type == kOfxParamTypeDouble) {
        double* out = va_arg(ap, double*);
        if (!out) return kOfxStatErrValue;
        *out = v.d[0];
    } else if (p.type == kOfxParamTypeDouble2D) {
        double* x = va_arg(ap, double*);
        double* y = va_arg(ap, double*);
        if (!x || !y) return kOfxStatErrValue;
        *x = v.d[0];
        *y = v.d[1];
    } else if (is_string_kind(p.type)) {
        const char** out = va_arg(ap, const char**);
        if (!out) return kOfxStatErrValue;
        // Points into the parameter's own storage (a key's or the static value).
        if (!p.keys.empty()) {
            // Steps back from the first key after the time to the one at or before it, or takes
            // the first key when the time lies before all of them. That is the key value_at
            // chooses too. The pointer holds until that key is changed or removed.
            auto it = p.keys.upper_bound(time);
            *out = (it == p.keys.begin() ? it : std::prev(it))->second.s.c_str();
        } else {
            *out = p.value.s.c_str();
        }
    } else {
        return kOfxStatErrBadHandle;
    }
    return kOfxStatOK;
}

// Must read exactly the types a C caller pushes for the kind: int for the integer kinds, double
// for each dimension, a char pointer for strings. A kind without a value reads nothing, and store
// refuses it afterwards.
Value take_value(const Param& p, va_list ap) {
    Value v;
    if (is_int_kind(p.type))
        v.i = va_arg(ap, int);
    else if (p.type == kOfxParamTypeDouble)
        v.d[0] = va_arg(ap, double);
    else if (p.type == kOfxParamTypeDouble2D) {
        v.d[0] = va_arg(ap, double);
        v.d[1] = va_arg(ap, double);
    } else if (is_string_kind(p.type)) {
        const char* s = va_arg(ap, const char*);
        v.s = s ? s : "";
    }
    return v;
}

// Declared here because the setters below call it, while its definition needs instance_changed
// from further down.
OfxStatus notify(Param& p, const char* reason);

// Stores a value set by the plug-in ("plugin") or the host ("user").
OfxStatus store(Param& p, const Value& value, const double* time, const char* who) {
    // The single place where edits of the plug-in and of the user land. A given time makes or
    // replaces a key there; without one an animated parameter gets a key at the host's current
    // time and a still one gets a new plain value. No notification is sent from here; the callers
    // decide on that.
    if (!has_value(p.type)) return kOfxStatErrBadHandle;
    const Value v = clamp(p, value);
    std::string text = value_text(p, v);
    if (time) {
        p.keys[*time] = v;
        // A keyed write logs its time as well: 0.5 at time 5 is recorded as "t=5:0.5". The text is
        // made from the value after clamping, so the log shows what was stored and not what was
        // asked for.
        text = "t=" + format_double(*time) + ":" + text;
    } else if (!p.keys.empty()) {
        p.keys[time_of(p)] = v;  // animated: a key at the current time
    } else {
        p.value = v;
    }
    if (State* s = state_of(p)) s->log.add({"param_set", who, p.name, text});
    return kOfxStatOK;
}

OfxStatus paramDefine(OfxParamSetHandle h, const char* type, const char* name,
                      OfxPropertySetHandle* props) {
    ParamSet* set = param_set_of(h);
    if (!set || !type || !name) return kOfxStatErrBadHandle;
    // The kinds this host implements. Anything else is refused before a parameter is created, so
    // the plug-in can tell and do without it.
    static const char* kinds[] = {
        kOfxParamTypeInteger, kOfxParamTypeDouble,    kOfxParamTypeDouble2D, kOfxParamTypeBoolean,
        kOfxParamTypeChoice,  kOfxParamTypeStrChoice, kOfxParamTypeString,   kOfxParamTypeGroup,
        kOfxParamTypePage,    kOfxParamTypePushButton};
    if (std::none_of(std::begin(kinds), std::end(kinds),
                     [&](const char* k) { return std::strcmp(k, type) == 0; }))
        return kOfxStatErrUnsupported;
    // A host without string choices does not know the kind.
    if (std::strcmp(type, kOfxParamTypeStrChoice) == 0 && set->effect && set->effect->state &&
        !set->effect->state->options.supports_str_choice)
        return kOfxStatErrUnsupported;
    // Names are unique in a set, as by_name has one entry per name; a second definition fails and
    // leaves the first one untouched.
    if (set->by_name.count(name)) return kOfxStatErrExists;
    auto p = std::make_unique<Param>();
    p->name = name;
    p->type = type;
    p->props.label = std::string("param:") + name;
    define_param_props(p->props, type, name);
    p->effect = set->effect;
    State* state = state_of(*p);
    p->props.owner = state;
    // The property exists only when the host is set up to know it, so that a plug-in's handling of
    // an unknown property can be tried as well.
    if (p->type == kOfxParamTypeDouble2D && state && state->options.knows_host_overlay_handle)
        p->props.def_i(kOfxParamPropHasHostOverlayHandle,
                       {state->options.host_overlay_handles ? 1 : 0});
    if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&p->props);
    set->by_name[name] = p.get();
    // Moving the unique_ptr leaves the parameter at its address, so the handle given out and the
    // pointer stored in by_name just above stay right.
    set->params.push_back(std::move(p));
    return kOfxStatOK;
}

// Either output may be null when the plug-in wants only the other. The handle points at the same
// object in each call, so plug-ins may keep it for the life of the effect.
OfxStatus paramGetHandle(OfxParamSetHandle h, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    ParamSet* set = param_set_of(h);
    if (!set || !name) return kOfxStatErrBadHandle;
    auto it = set->by_name.find(name);
    if (it == set->by_name.end()) return kOfxStatErrUnknown;
    if (param) *param = reinterpret_cast<OfxParamHandle>(it->second);
    if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&it->second->props);
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle h, OfxPropertySetHandle* props) {
    ParamSet* set = param_set_of(h);
    if (!set || !props) return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(&set->props);
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
    Param* p = param_of(h);
    if (!p || !props) return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(&p->props);
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, h);
    // Without a time argument the value is taken at the host's current time, which render sets to
    // the frame's time unless it runs in the background.
    const double t = time_of(*p);
    const OfxStatus s = read_value(*p, value_at(*p, t), t, ap);
    va_end(ap);
    return s;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, time);
    OfxStatus s;
    // Strings are answered straight from the parameter's storage, by the same choice of key as in
    // read_value, because the pointer has to outlive this call. The other kinds are evaluated at
    // the given time.
    if (is_string_kind(p->type)) {
        const char** out = va_arg(ap, const char**);
        if (!out) {
            s = kOfxStatErrValue;
        } else {
            if (p->keys.empty()) {
                *out = p->value.s.c_str();
            } else {
                auto it = p->keys.upper_bound(time);
                *out = (it == p->keys.begin() ? it : std::prev(it))->second.s.c_str();
            }
            s = kOfxStatOK;
        }
    } else {
        s = read_value(*p, value_at(*p, time), time, ap);
    }
    va_end(ap);
    return s;
}

// Derivatives and integrals are not computed; the status tells the plug-in so, and its output
// arguments are left untouched.
OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

// Stores first and notifies after, so that the plug-in finds the new value when its
// instance-changed action runs, still inside this call. The status returned is that of the store;
// the outcome of the notification is only in the log.
OfxStatus paramSetValue(OfxParamHandle h, ...) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, h);
    const Value v = take_value(*p, ap);
    va_end(ap);
    OfxStatus s = store(*p, v, nullptr, "plugin");
    if (const State* st = state_of(*p); s == kOfxStatOK && st && st->options.notify_plugin_edits)
        notify(*p, kOfxChangePluginEdited);
    return s;
}

// Like paramSetValue, but it makes a key at the given time even on a parameter that had none,
// which from then on takes its value from its keys.
OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, time);
    const Value v = take_value(*p, ap);
    va_end(ap);
    OfxStatus s = store(*p, v, &time, "plugin");
    if (const State* st = state_of(*p); s == kOfxStatOK && st && st->options.notify_plugin_edits)
        notify(*p, kOfxChangePluginEdited);
    return s;
}

// A host without key functions answers them all so (HostOptions::lacks_key_functions).
bool lacks_keys(const Param& p) {
    // A parameter without a host counts as one whose host has the key functions.
    const State* s = state_of(p);
    return s && s->options.lacks_key_functions;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
    Param* p = param_of(h);
    if (!p || !n) return kOfxStatErrBadHandle;
    if (lacks_keys(*p)) return kOfxStatErrMissingHostFeature;
    *n = static_cast<unsigned int>(p->keys.size());
    return kOfxStatOK;
}

// Keys are counted from 0 in order of time. The map has no direct access by number, so the search
// walks from the first key.
OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
    Param* p = param_of(h);
    if (!p || !time) return kOfxStatErrBadHandle;
    if (lacks_keys(*p)) return kOfxStatErrMissingHostFeature;
    if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
    *time = std::next(p->keys.begin(), long(nth))->first;
    return kOfxStatOK;
}

// Finds a key by its time: exactly there for direction 0, the nearest one before for a negative
// and the nearest one after for a positive direction. With keys at 0, 5 and 10, time 5 gives index
// 1, 0 and 2 in that order. A time before which or after which there is no key fails.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
    Param* p = param_of(h);
    if (!p || !index) return kOfxStatErrBadHandle;
    if (lacks_keys(*p)) return kOfxStatErrMissingHostFeature;
    int k = 0;
    int found = -1;
    for (const auto& [t, v] : p->keys) {
        if (direction == 0 && t == time) found = k;
        // Overwritten by each later match, so the last key before the time wins; the next test
        // keeps its first match instead, which is the nearest key after it.
        if (direction < 0 && t < time) found = k;
        if (direction > 0 && t > time && found < 0) found = k;
        ++k;
    }
    if (found < 0) return kOfxStatFailed;
    *index = found;
    return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    if (lacks_keys(*p)) return kOfxStatErrMissingHostFeature;
    auto it = p->keys.find(time);
    if (it == p->keys.end()) return kOfxStatErrBadIndex;
    // The last key's value becomes the plain value, so removing it ends the animation without a
    // jump back to whatever the parameter held before it was animated.
    if (p->keys.size() == 1) p->value = it->second;
    p->keys.erase(it);
    if (State* s = state_of(*p))
        s->log.add({"param_key_delete", "plugin", p->name, format_double(time)});
    return kOfxStatOK;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
    Param* p = param_of(h);
    if (!p) return kOfxStatErrBadHandle;
    if (lacks_keys(*p)) return kOfxStatErrMissingHostFeature;
    // Without that option a deletion with no keys present counts as done and is still logged.
    if (const State* s = state_of(*p);
        p->keys.empty() && s && s->options.refuses_key_deletion_without_keys)
        return kOfxStatFailed;
    // Freezes the value the animation has at the current time. This has to come before the clear,
    // since value_at reads the keys.
    if (!p->keys.empty()) p->value = value_at(*p, time_of(*p));
    p->keys.clear();
    if (State* s = state_of(*p)) s->log.add({"param_key_delete", "plugin", p->name, "all"});
    return kOfxStatOK;
}

// Replaces the target's value and keys with the source's and shifts the keys by the offset. The
// range is tested on the source's times: with 0 to 10 and an offset of 5, a key at 10 lands at 15
// and one at 12 is left out. Nothing is logged or notified.
OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime offset,
                    const OfxRangeD* range) {
    Param* dst = param_of(to);
    Param* src = param_of(from);
    if (!dst || !src) return kOfxStatErrBadHandle;
    if (dst->type != src->type) return kOfxStatErrValue;
    dst->value = src->value;
    dst->keys.clear();
    for (const auto& [t, v] : src->keys)
        if (!range || (t >= range->min && t <= range->max)) dst->keys[t + offset] = v;
    return kOfxStatOK;
}

State* state_of(OfxParamSetHandle h) {
    ParamSet* set = param_set_of(h);
    return set && set->effect ? set->effect->state : nullptr;
}

// Edit blocks may nest. The depth is only a count that lets paramEditEnd notice an end without a
// beginning; values are stored the same way inside and outside a block.
OfxStatus paramEditBegin(OfxParamSetHandle h, const char* name) {
    State* s = state_of(h);
    if (!s) return kOfxStatErrBadHandle;
    ++s->edit_depth;
    s->log.add({"edit_begin", {}, name ? name : "", {}});
    return kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle h) {
    State* s = state_of(h);
    if (!s) return kOfxStatErrBadHandle;
    // An end too many is logged with "unmatched" and fails. The count stays at 0, so a later
    // correct pair works again.
    if (s->edit_depth == 0) {
        s->log.add({"edit_end", "unmatched", {}, {}});
        return kOfxStatFailed;
    }
    --s->edit_depth;
    s->log.add({"edit_end", {}, {}, {}});
    return kOfxStatOK;
}

const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet,
    paramGetValue,    paramGetValueAtTime, paramGetDerivative,     paramGetIntegral,
    paramSetValue,    paramSetValueAtTime, paramGetNumKeys,        paramGetKeyTime,
    paramGetKeyIndex, paramDeleteKey,      paramDeleteAllKeys,     paramCopy,
    paramEditBegin,   paramEditEnd,
};

// ---------------------------------------------------------------------------------------------
// Image effect suite

Effect* effect_of(OfxImageEffectHandle h) {
    // Besides the effect suite, the memory and message suites use this for the loosely typed
    // handles they get; null and handles of other kinds give null.
    auto* e = reinterpret_cast<Effect*>(h);
    return (e && e->magic == kEffectMagic) ? e : nullptr;
}
Clip* clip_of(OfxImageClipHandle h) {
    auto* c = reinterpret_cast<Clip*>(h);
    return (c && c->magic == kClipMagic) ? c : nullptr;
}

// What a clip has before the plug-in describes it. The supported components start empty for the
// plug-in to append to, and default_components takes a list still empty as RGBA.
void define_clip_props(PropSet& p, const std::string& name) {
    p.def_s(kOfxPropType, {kOfxTypeClip});
    p.def_s(kOfxPropName, {name});
    p.def_s(kOfxPropLabel, {name});
    p.def_s(kOfxPropShortLabel, {name});
    p.def_s(kOfxPropLongLabel, {name});
    p.def_s(kOfxImageEffectPropSupportedComponents, {});
    p.def_i(kOfxImageEffectPropTemporalClipAccess, {0});
    p.def_i(kOfxImageClipPropOptional, {0});
    p.def_s(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
    p.def_i(kOfxImageClipPropIsMask, {0});
    p.def_i(kOfxImageEffectPropSupportsTiles, {1});
}

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
    Effect* e = effect_of(h);
    if (!e || !props) return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(&e->props);
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* set) {
    Effect* e = effect_of(h);
    if (!e || !set) return kOfxStatErrBadHandle;
    *set = reinterpret_cast<OfxParamSetHandle>(&e->params);
    return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
    Effect* e = effect_of(h);
    // Clips are part of the description, so an instance cannot gain any. Its clips are copied from
    // the context descriptor.
    if (!e || !name || e->is_instance) return kOfxStatErrBadHandle;
    // Defining a name twice hands back the existing clip's properties and adds none, whereas a
    // second parameter of one name is an error.
    Clip* c = e->find_clip(name);
    if (!c) {
        auto clip = std::make_unique<Clip>();
        clip->name = name;
        clip->props.label = std::string("clip:") + name;
        clip->props.owner = e->state;
        define_clip_props(clip->props, name);
        clip->effect = e;
        c = clip.get();
        e->clips.push_back(std::move(clip));
    }
    if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&c->props);
    return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    Effect* e = effect_of(h);
    if (!e || !name) return kOfxStatErrBadHandle;
    Clip* c = e->find_clip(name);
    if (!c) return kOfxStatErrUnknown;
    if (clip) *clip = reinterpret_cast<OfxImageClipHandle>(c);
    if (props) *props = reinterpret_cast<OfxPropertySetHandle>(&c->props);
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
    Clip* c = clip_of(h);
    if (!c || !props) return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(&c->props);
    return kOfxStatOK;
}

State* state_of(const Clip& c) { return c.effect ? c.effect->state : nullptr; }

// Gives the plug-in a fresh property set that describes the frame render prepared for this clip.
// The pixels are not copied, so all fetches of a clip in one render share the same memory or
// buffer. The region asked for is ignored and the whole frame handed over.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*,
                       OfxPropertySetHandle* image) {
    Clip* c = clip_of(h);
    State* state = c ? state_of(*c) : nullptr;
    if (!c || !image || !state) return kOfxStatErrBadHandle;
    State& s = *state;
    // Only clips with a picture in this render (connected inputs and the output) have images.
    auto frame = s.frames.find(c->name);
    // Outside a render the frames may still exist, but their data is null, so a fetch then fails
    // rather than giving pixels of an earlier render.
    if (frame == s.frames.end() || !frame->second.data) return kOfxStatFailed;
    const Frame& f = frame->second;
    const bool is_output = c->name == kOfxImageEffectOutputClipName;
    // The owner is set even though these sets log nothing: clipReleaseImage finds its host through
    // it.
    auto img = std::make_unique<PropSet>("image:" + c->name, &s);
    img->log_writes = false;
    img->def_s(kOfxPropType, {kOfxTypeImage});
    img->def_s(kOfxImageEffectPropPixelDepth, {f.depth});
    img->def_s(kOfxImageEffectPropComponents, {f.components});
    img->def_s(kOfxImageEffectPropPreMultiplication,
               {sget(c->props, kOfxImageEffectPropPreMultiplication)});
    img->def_d(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    img->def_d(kOfxImagePropPixelAspectRatio, {1.0});
    img->def_p(kOfxImagePropData, {f.data});
    img->def_i(kOfxImagePropBounds, {f.bounds.x1, f.bounds.y1, f.bounds.x2, f.bounds.y2});
    if (is_output)
        img->def_i(kOfxImagePropRegionOfDefinition,
                   {int(std::floor(s.output_rod.x1)), int(std::floor(s.output_rod.y1)),
                    int(std::ceil(s.output_rod.x2)), int(std::ceil(s.output_rod.y2))});
    else
        img->def_i(kOfxImagePropRegionOfDefinition, {0, 0, s.render_w, s.render_h});
    img->def_i(kOfxImagePropRowBytes, {f.rowbytes});
    img->def_s(kOfxImagePropField, {kOfxImageFieldNone});
    std::lock_guard lock(s.images_mutex);
    // Made of the clip's name, the time and a running number, for instance "Source@0#1". The
    // number makes the id new for each fetch, so nothing the plug-in caches by id matches a later
    // fetch.
    img->def_s(kOfxImagePropUniqueIdentifier,
               {c->name + "@" + format_double(time) + "#" + std::to_string(++s.image_counter)});
    *image = reinterpret_cast<OfxPropertySetHandle>(img.get());
    // std::move by itself moves nothing; the pointer changes hands in the assignment, after get()
    // has supplied the key.
    s.images[img.get()] = std::move(img);
    return kOfxStatOK;
}

// Accepts only a set now in the host's list of images. Any other property set, such as a clip's,
// has a valid magic number but is not found there and is refused. The set is destroyed here and
// its handle is dead; the pixels stay with the frame.
OfxStatus clipReleaseImage(OfxPropertySetHandle h) {
    PropSet* set = ps(h);
    if (!set || !set->owner) return kOfxStatErrBadHandle;
    State& s = *set->owner;
    std::lock_guard lock(s.images_mutex);
    auto it = s.images.find(set);
    if (it == s.images.end()) return kOfxStatErrBadHandle;
    s.images.erase(it);
    return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime, OfxRectD* bounds) {
    Clip* c = clip_of(h);
    State* s = c ? state_of(*c) : nullptr;
    if (!c || !bounds || !s) return kOfxStatErrBadHandle;
    // The order of the tests matters: the output answers with the plug-in's own region once a
    // render has set a size, an unconnected input with nothing, a connected one with the picture's
    // size, and before the first render the project's size stands in.
    if (c->name == kOfxImageEffectOutputClipName && s->render_w > 0)
        *bounds = s->output_rod;
    else if (!iget(c->props, kOfxImageClipPropConnected) &&
             c->name != kOfxImageEffectOutputClipName)
        *bounds = {0, 0, 0, 0};  // an unconnected clip defines nothing
    else if (s->render_w > 0)
        *bounds = {0, 0, double(s->render_w), double(s->render_h)};
    else
        *bounds = {0, 0, s->project_w, s->project_h};
    return kOfxStatOK;
}

// The plug-in is told at every question to carry on; this host does not cancel renders.
int abortFn(OfxImageEffectHandle) { return 0; }

// The block is filled with zeros by the resize. A handle that is not an effect still gets memory,
// but that block belongs to no host and is not counted.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle effect, size_t n, OfxImageMemoryHandle* handle) {
    if (!handle) return kOfxStatErrBadHandle;
    try {
        auto* m = new Memory;
        m->bytes.resize(n);
        if (Effect* e = effect_of(effect)) m->state = e->state;
        *handle = reinterpret_cast<OfxImageMemoryHandle>(m);
        if (m->state) ++m->state->allocations;
        return kOfxStatOK;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    }
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
    auto* m = reinterpret_cast<Memory*>(h);
    if (!m || m->magic != kMemoryMagic) return kOfxStatErrBadHandle;
    m->magic = 0;
    // The count is reached through the block itself, so it has to be taken back before the delete.
    if (m->state) --m->state->allocations;
    delete m;
    return kOfxStatOK;
}

// The bytes are never moved or resized after the allocation, so each lock gives the same address.
// The lock count is kept but does not keep the block from being freed.
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** ptr) {
    auto* m = reinterpret_cast<Memory*>(h);
    if (!m || m->magic != kMemoryMagic || !ptr) return kOfxStatErrBadHandle;
    ++m->locks;
    *ptr = m->bytes.data();
    return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
    auto* m = reinterpret_cast<Memory*>(h);
    if (!m || m->magic != kMemoryMagic) return kOfxStatErrBadHandle;
    if (m->locks > 0) --m->locks;
    return kOfxStatOK;
}

const OfxImageEffectSuiteV1 kImageEffectSuite = {
    getPropertySet,
    getParamSet,
    clipDefine,
    clipGetHandle,
    clipGetPropertySet,
    clipGetImage,
    clipReleaseImage,
    clipGetRegionOfDefinition,
    abortFn,
    imageMemoryAlloc,
    imageMemoryFree,
    imageMemoryLock,
    imageMemoryUnlock,
};

// ---------------------------------------------------------------------------------------------
// Memory, multithread, message, interact suites

// Blocks carry their host in a head before the bytes the plug-in sees (no host when the
// plug-in names no instance).
OfxStatus memoryAlloc(void* instance, size_t n, void** data) {
    if (!data) return kOfxStatErrBadHandle;
    // The head and the plug-in's bytes share one allocation, with the plug-in getting the address
    // just behind the head. A request for 0 bytes gets one byte, so that even then the pointer
    // leads to memory of its own.
    auto* head = static_cast<MemoryHead*>(std::malloc(sizeof(MemoryHead) + (n ? n : 1)));
    if (!head) return kOfxStatErrMemory;
    // The suite passes the instance as a bare pointer. It must be null or a handle of this host,
    // as its magic number is read to find out whose block this is.
    const Effect* e = effect_of(static_cast<OfxImageEffectHandle>(instance));
    head->state = e ? e->state : nullptr;
    if (head->state) ++head->state->allocations;
    *data = head + 1;
    return kOfxStatOK;
}

OfxStatus memoryFree(void* data) {
    if (!data) return kOfxStatErrBadHandle;
    // Steps back over the head, so the pointer has to be exactly the one memoryAlloc returned and
    // not one into the middle of the block.
    auto* head = static_cast<MemoryHead*>(data) - 1;
    if (head->state) --head->state->allocations;
    std::free(head);
    return kOfxStatOK;
}

const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};

// Both values belong to the thread: multiThread sets them in the workers it starts, and in any
// other thread they keep 0 and false.
thread_local unsigned int t_thread_index = 0;
thread_local bool t_spawned = false;

// Runs the function n times at once, once on the calling thread as index 0 and on n - 1 new
// threads for the rest, and returns when all are done. With n = 4 the workers get 1, 2 and 3. A
// count of 0 or 1 runs it directly on the caller's thread.
OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int n, void* arg) {
    if (!func) return kOfxStatErrBadHandle;
    if (n <= 1) {
        func(0, 1, arg);
        return kOfxStatOK;
    }
    std::vector<std::thread> threads;
    std::atomic<bool> failed{false};
    // `k` is copied into each worker because the loop goes on changing it; `failed` is shared by
    // reference and outlives the workers, which are joined below.
    for (unsigned int k = 1; k < n; ++k)
        threads.emplace_back([=, &failed] {
            t_thread_index = k;
            t_spawned = true;
            // An exception that leaves a thread's function ends the process, so it is turned into
            // a flag and reported as a failed status after the join.
            try {
                func(k, n, arg);
            } catch (...) {
                failed = true;
            }
        });
    // The caller's share is guarded as well: an exception flying past the join would destroy
    // threads still running, which also ends the process.
    try {
        func(0, n, arg);
    } catch (...) {
        failed = true;
    }
    for (auto& t : threads) t.join();
    return failed ? kOfxStatFailed : kOfxStatOK;
}

// hardware_concurrency may answer 0 when it cannot tell, hence the lower limit of 1, which keeps
// plug-ins from dividing work among no threads.
OfxStatus multiThreadNumCPUs(unsigned int* n) {
    if (!n) return kOfxStatErrBadHandle;
    // The machine's processors (one suite serves every host in the process).
    *n = std::max(1u, std::thread::hardware_concurrency());
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* i) {
    if (!i) return kOfxStatErrBadHandle;
    *i = t_thread_index;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread() { return t_spawned ? 1 : 0; }

// Recursive, so a thread that holds the mutex can lock it again; it must then unlock it as many
// times.
struct HostMutex {
    std::recursive_mutex m;
};

// A lock count above 0 creates the mutex already held that many times by the calling thread, which
// has to release it as often before another thread can get in.
OfxStatus mutexCreate(OfxMutexHandle* mutex, int lockCount) {
    if (!mutex) return kOfxStatErrBadHandle;
    auto* m = new HostMutex;
    for (int k = 0; k < lockCount; ++k) m->m.lock();
    *mutex = reinterpret_cast<OfxMutexHandle>(m);
    return kOfxStatOK;
}
// A null handle does nothing. The mutex must not be held or waited for by any thread at this
// point. These handles carry no magic number, so this and the functions below rely on getting one
// that mutexCreate made.
OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
    delete reinterpret_cast<HostMutex*>(mutex);
    return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle mutex) {
    reinterpret_cast<HostMutex*>(mutex)->m.lock();
    return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
    reinterpret_cast<HostMutex*>(mutex)->m.unlock();
    return kOfxStatOK;
}
// Does not wait. It also succeeds on the thread that already holds the mutex and then counts as
// one more lock to undo.
OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
    return reinterpret_cast<HostMutex*>(mutex)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock};

// Formats in two passes: the first only measures, the second writes. Measuring uses up its
// argument list, so it works on a copy. For "%d px" with 12 the length is 5, the buffer takes 6
// for the closing zero, and the last byte is cut off again. A null format or a format error gives
// an empty text.
std::string vformat(const char* format, va_list ap) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return {};
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(size_t(n));
    return out;
}

// The host of an effect handle given to the message suite (null for other handles).
State* state_of_handle(void* handle) {
    const Effect* e = effect_of(static_cast<OfxImageEffectHandle>(handle));
    return e ? e->state : nullptr;
}

// The text is put together in any case, but it is recorded only when the handle is an effect with
// a host.
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = vformat(format, ap);
    va_end(ap);
    if (State* s = state_of_handle(handle))
        s->log.add({"message", type ? type : "", id ? id : "", text});
    // Nobody is there to ask, so a question is answered with yes and the plug-in goes down its
    // confirmed path.
    if (type && std::strcmp(type, kOfxMessageQuestion) == 0) return kOfxStatReplyYes;
    return kOfxStatOK;
}

OfxStatus setPersistentMessage(void* handle, const char* type, const char* id, const char* format,
                               ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = vformat(format, ap);
    va_end(ap);
    if (State* s = state_of_handle(handle))
        s->log.add({"persistent_message", type ? type : "", id ? id : "", text});
    return kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle) {
    if (State* s = state_of_handle(handle)) s->log.add({"clear_persistent_message", {}, {}, {}});
    return kOfxStatOK;
}

const OfxMessageSuiteV1 kMessageSuiteV1 = {message};
const OfxMessageSuiteV2 kMessageSuiteV2 = {message, setPersistentMessage, clearPersistentMessage};

Interact* interact_of(OfxInteractHandle h) {
    auto* i = reinterpret_cast<Interact*>(h);
    return (i && i->magic == kInteractMagic) ? i : nullptr;
}

// There is no window whose buffers could be swapped; the call only tells a valid handle from a
// wrong one.
OfxStatus interactSwapBuffers(OfxInteractHandle h) {
    return interact_of(h) ? kOfxStatOK : kOfxStatErrBadHandle;
}
// Nothing is drawn in answer: the request is recorded, and overlay_draw is what makes the plug-in
// draw.
OfxStatus interactRedraw(OfxInteractHandle h) {
    Interact* i = interact_of(h);
    if (!i) return kOfxStatErrBadHandle;
    if (i->state) i->state->log.add({"redraw", {}, {}, {}});
    return kOfxStatOK;
}
OfxStatus interactGetPropertySet(OfxInteractHandle h, OfxPropertySetHandle* props) {
    Interact* i = interact_of(h);
    if (!i || !props) return kOfxStatErrBadHandle;
    *props = reinterpret_cast<OfxPropertySetHandle>(&i->props);
    return kOfxStatOK;
}

const OfxInteractSuiteV1 kInteractSuite = {interactSwapBuffers, interactRedraw,
                                           interactGetPropertySet};

// The tables are constant and shared by all hosts in the process, so the host handle is not
// needed. The version must match exactly; only the message suite comes in two. A null tells the
// plug-in that the host lacks the suite, and it has to cope with that.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
    if (!name) return nullptr;
    const std::string n = name;
    if (n == kOfxPropertySuite && version == 1) return &kPropertySuite;
    if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuite;
    if (n == kOfxParameterSuite && version == 1) return &kParameterSuite;
    if (n == kOfxMemorySuite && version == 1) return &kMemorySuite;
    if (n == kOfxMultiThreadSuite && version == 1) return &kMultiThreadSuite;
    if (n == kOfxMessageSuite && version == 1) return &kMessageSuiteV1;
    if (n == kOfxMessageSuite && version == 2) return &kMessageSuiteV2;
    if (n == kOfxInteractSuite && version == 1) return &kInteractSuite;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Actions

OfxStatus call(State& st, const char* action, const void* handle, PropSet* in, PropSet* out,
               const char* object) {
    // The plug-in's main entry is called from here alone. The overlay has an entry point of its
    // own and goes through overlay_call.
    if (!st.plugin() || !st.plugin()->mainEntry) return kOfxStatErrFatal;
    const OfxStatus s =
        st.plugin()->mainEntry(action, handle, reinterpret_cast<OfxPropertySetHandle>(in),
                               reinterpret_cast<OfxPropertySetHandle>(out));
    // Logged after the plug-in returns, because only then is the status known. Whatever the
    // plug-in did during the action, nested actions included, therefore stands before its action
    // entry in the log.
    st.log.add({"action", object, action, status_name(s)});
    return s;
}

// Sends the three actions a host wraps around a change: begin, changed, end, the first and last
// with the same arguments. It can be entered again from within, when the plug-in sets a parameter
// while handling the change and that set is notified in turn.
OfxStatus instance_changed(State& s, const std::string& name, const char* type,
                           const char* reason) {
    if (!s.instance) return kOfxStatErrBadHandle;
    // Two parameters that keep setting each other would recurse until the stack runs out. Sixteen
    // levels may be open; the next one is logged as refused and fails, and the outer ones then
    // unwind normally.
    if (s.change_depth >= 16) {
        s.log.add({"instance_changed", "refused", name, "nesting too deep"});
        return kOfxStatFailed;
    }
    ++s.change_depth;
    PropSet begin("args");
    begin.log_writes = false;
    begin.def_s(kOfxPropChangeReason, {reason});
    s.log.add({"begin_instance_changed", {}, {}, reason});
    OfxStatus st =
        call(s, kOfxActionBeginInstanceChanged, s.instance.get(), &begin, nullptr, "instance");
    PropSet args("args");
    args.log_writes = false;
    args.def_s(kOfxPropType, {type});
    args.def_s(kOfxPropName, {name});
    args.def_s(kOfxPropChangeReason, {reason});
    args.def_d(kOfxPropTime, {s.time});
    args.def_d(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    s.log.add({"instance_changed", std::strcmp(type, kOfxTypeClip) == 0 ? "clip" : "param", name,
               reason});
    const OfxStatus changed =
        call(s, kOfxActionInstanceChanged, s.instance.get(), &args, nullptr, "instance");
    // Sent even if the changed action failed, so the plug-in sees balanced brackets. The statuses
    // of begin and end are dropped; only that of the change itself counts.
    st = call(s, kOfxActionEndInstanceChanged, s.instance.get(), &begin, nullptr, "instance");
    s.log.add({"end_instance_changed", {}, {}, reason});
    --s.change_depth;
    (void)st;
    // The default reply means that the plug-in did not care about this change, which is no failure
    // for the caller.
    return changed == kOfxStatReplyDefault ? kOfxStatOK : changed;
}

// Does nothing while an action marked quiet runs, and nothing for parameters of a descriptor,
// because only the current instance can receive the action. Those cases count as success, as the
// value itself has been stored.
OfxStatus notify(Param& p, const char* reason) {
    State* s = state_of(p);
    if (!s || s->quiet > 0) return kOfxStatOK;
    if (!s->instance || p.effect != s->instance.get()) return kOfxStatOK;
    return instance_changed(*s, p.name, kOfxTypeParameter, reason);
}

// The starting properties of a descriptor; the context descriptor and the instance inherit them by
// copy. The lists of contexts and pixel depths are empty for the plug-in to fill, and OpenCL
// rendering stands at "false" until the plug-in declares otherwise, which render checks before it
// uses a device.
void define_effect_props(PropSet& p, const std::string& file) {
    p.def_s(kOfxPropType, {kOfxTypeImageEffect});
    p.def_s(kOfxPropLabel, {""});
    p.def_s(kOfxPropShortLabel, {""});
    p.def_s(kOfxPropLongLabel, {""});
    p.def_i(kOfxPropVersion, {0});
    p.def_s(kOfxPropVersionLabel, {""});
    p.def_s(kOfxPropPluginDescription, {""});
    p.def_s(kOfxImageEffectPropSupportedContexts, {});
    p.def_s(kOfxImageEffectPluginPropGrouping, {""});
    p.def_i(kOfxImageEffectPluginPropSingleInstance, {0});
    p.def_s(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
    p.def_i(kOfxImageEffectPluginPropHostFrameThreading, {1});
    p.def_p(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
    p.def_i(kOfxImageEffectPropSupportsMultiResolution, {1});
    p.def_i(kOfxImageEffectPropSupportsTiles, {1});
    p.def_i(kOfxImageEffectPropTemporalClipAccess, {0});
    p.def_s(kOfxImageEffectPropSupportedPixelDepths, {});
    p.def_i(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
    p.def_i(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    p.def_i(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    p.def_s(kOfxImageEffectPropClipPreferencesSlaveParam, {});
    p.def_s(kOfxPluginPropFilePath, {file});
    p.def_s(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
    p.def_s(kOfxImageEffectPropCudaRenderSupported, {"false"});
    p.def_s(kOfxImageEffectPropCudaStreamSupported, {"false"});
    p.def_s(kOfxImageEffectPropNoSpatialAwareness, {"false"});
}

// What the host tells about itself, read by the plug-in through the OfxHost struct. Several
// entries follow HostOptions, so one plug-in can be tried against hosts with different abilities.
void define_host_props(PropSet& p, const HostOptions& o) {
    p.log_writes = false;
    p.def_s(kOfxPropType, {kOfxTypeImageEffectHost});
    p.def_s(kOfxPropName, {o.host_name});
    p.def_s(kOfxPropLabel, {o.host_label});
    p.def_i(kOfxPropAPIVersion, {1, 5});
    p.def_i(kOfxPropVersion, {1, 0, 0});
    p.def_s(kOfxPropVersionLabel, {"1.0"});
    p.def_i(kOfxImageEffectHostPropIsBackground, {0});
    p.def_i(kOfxImageEffectPropSupportsOverlays, {o.supports_overlays ? 1 : 0});
    p.def_i(kOfxImageEffectPropSupportsMultiResolution, {0});
    p.def_i(kOfxImageEffectPropSupportsTiles, {0});
    p.def_i(kOfxImageEffectPropTemporalClipAccess, {0});
    p.def_s(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
    p.def_s(kOfxImageEffectPropSupportedContexts,
            {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
    p.def_s(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
    p.def_i(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    p.def_i(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    p.def_i(kOfxImageEffectPropSetableFrameRate, {0});
    p.def_i(kOfxImageEffectPropSetableFielding, {0});
    p.def_i(kOfxParamHostPropSupportsCustomInteract, {0});
    p.def_i(kOfxParamHostPropSupportsStringAnimation, {0});
    p.def_i(kOfxParamHostPropSupportsChoiceAnimation, {1});
    p.def_i(kOfxParamHostPropSupportsBooleanAnimation, {1});
    p.def_i(kOfxParamHostPropSupportsCustomAnimation, {0});
    p.def_i(kOfxParamHostPropSupportsStrChoice, {o.supports_str_choice ? 1 : 0});
    p.def_i(kOfxParamHostPropSupportsStrChoiceAnimation, {0});
    p.def_i(kOfxParamHostPropMaxParameters, {-1});
    p.def_i(kOfxParamHostPropMaxPages, {0});
    p.def_i(kOfxParamHostPropPageRowColumnCount, {0, 0});
    p.def_s(kOfxImageEffectPropOpenCLRenderSupported, {o.opencl_supported ? "true" : "false"});
    p.def_s(kOfxImageEffectPropCudaRenderSupported, {"false"});
    p.def_s(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft});
}

bool ensure_opencl(State& s) {
    // The search runs once per host. A failed one is remembered too, as a null queue, so later
    // renders do not go through the platforms again.
    if (s.cl_tried) return s.cl_queue != nullptr;
    s.cl_tried = true;
    cl_uint np = 0;
    if (clGetPlatformIDs(0, nullptr, &np) != CL_SUCCESS || np == 0) return false;
    std::vector<cl_platform_id> platforms(np);
    clGetPlatformIDs(np, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_uint nd = 0;
        // All device types count, so a machine with nothing but a CPU runtime can render too. The
        // first device of the first platform that yields a context and a queue is taken.
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &nd) != CL_SUCCESS || nd == 0)
            continue;
        cl_device_id device = nullptr;
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr);
        cl_int err = 0;
        s.cl_ctx = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err);
        if (err != CL_SUCCESS) continue;
        // Without flags the queue works in order, so the host's uploads, the plug-in's kernels and
        // the read-back run in the order they were queued.
        s.cl_queue = clCreateCommandQueue(s.cl_ctx, device, 0, &err);
        if (err != CL_SUCCESS) {
            // A context without a queue is given back before the next platform is tried, so the
            // state never holds half a setup.
            clReleaseContext(s.cl_ctx);
            s.cl_ctx = nullptr;
            continue;
        }
        char name[256] = {};
        // One byte less than the array is offered, so the zero at its end stays and the name is
        // always terminated.
        clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name - 1, name, nullptr);
        s.cl_device = name;
        return true;
    }
    return false;
}

// Resetting the whole struct also clears the buffer handle, so a second call releases nothing
// twice.
void release_frame(Frame& f) {
    if (f.buffer) clReleaseMemObject(f.buffer);
    f = Frame{};
}

// Ends a render's use of the frame; its memory stays for the next render.
void close_frame(Frame& f) { f.data = nullptr; }

// A device buffer of `bytes` for the frame, kept from the last render when the size and the
// flags match.
bool frame_buffer(State& s, Frame& f, std::size_t bytes, cl_mem_flags flags) {
    // A buffer is used again only with the same size and flags; otherwise it is replaced. Its
    // contents are whatever the last render left, so the caller has to fill it each time. False
    // means that the device gave no buffer.
    if (f.buffer && f.buffer_bytes == bytes && f.buffer_flags == flags) return true;
    if (f.buffer) clReleaseMemObject(f.buffer);
    cl_int err = 0;
    f.buffer = clCreateBuffer(s.cl_ctx, flags, bytes, nullptr, &err);
    f.buffer_flags = flags;
    // After a failure the size is recorded as 0, so it cannot match a later request and the next
    // render tries afresh.
    f.buffer_bytes = f.buffer && err == CL_SUCCESS ? bytes : 0;
    if (f.buffer_bytes == 0 && f.buffer) {
        clReleaseMemObject(f.buffer);
        f.buffer = nullptr;
    }
    return f.buffer != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pixel formats

// Depths the host offers, deepest first.
const char* const kDepths[] = {kOfxBitDepthFloat, kOfxBitDepthHalf, kOfxBitDepthShort,
                               kOfxBitDepthByte};

bool listed(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The deepest depth the plug-in supports (float when it names none).
std::string default_depth(const Effect& descriptor) {
    // The order of kDepths decides, not the order of the plug-in's list: one that names byte and
    // half gets half. If it lists only depths unknown to this host, float is the last resort.
    const auto supported = sgetn(descriptor.props, kOfxImageEffectPropSupportedPixelDepths);
    for (const char* d : kDepths)
        if (supported.empty() || listed(supported, d)) return d;
    return kOfxBitDepthFloat;
}

// The pictures are RGBA: a clip gets RGBA when it takes it, else RGB, else alpha (a mask clip
// prefers alpha).
std::string default_components(const Clip& clip) {
    // Only the starting format of a clip; the clip preferences may change it later. A clip that
    // takes none of the three known formats gets the first one it lists.
    const auto supported = sgetn(clip.props, kOfxImageEffectPropSupportedComponents);
    if (supported.empty()) return kOfxImageComponentRGBA;
    if (iget(clip.props, kOfxImageClipPropIsMask) && listed(supported, kOfxImageComponentAlpha))
        return kOfxImageComponentAlpha;
    for (const char* c : {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha})
        if (listed(supported, c)) return c;
    return supported.front();
}

// Anything other than RGB and alpha counts as four channels, as RGBA does.
int channel_count(const std::string& components) {
    if (components == kOfxImageComponentRGB) return 3;
    if (components == kOfxImageComponentAlpha) return 1;
    return 4;
}

// Half and short both take two bytes, and a name not known here counts as float with four.
int depth_bytes(const std::string& depth) {
    if (depth == kOfxBitDepthByte) return 1;
    if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) return 2;
    return 4;
}

bool host_supports_depth(const std::string& depth) {
    return std::any_of(std::begin(kDepths), std::end(kDepths),
                       [&](const char* d) { return depth == d; });
}

// One channel value into the depth's bytes and back.
void put_value(unsigned char* to, const std::string& depth, float v) {
    // Integer depths hold 0 to 1 only, so the value is clamped and then rounded to the nearest
    // step: 0.5 times 255 is 127.5 and is stored as 128. A NaN would pass through the clamp and
    // has no integer to round to, so it is written as 0.
    if (depth == kOfxBitDepthByte) {
        const float c = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f);
        *to = static_cast<unsigned char>(std::lround(c * 255.f));
    } else if (depth == kOfxBitDepthShort) {
        const float c = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f);
        const auto u = static_cast<uint16_t>(std::lround(c * 65535.f));
        // Copied byte by byte because a row padded by an odd number of bytes puts values at
        // addresses a direct uint16_t store must not use.
        std::memcpy(to, &u, 2);
    } else if (depth == kOfxBitDepthHalf) {
        // Half and float keep values below 0 and above 1. A value too large for half becomes
        // infinity.
        const _Float16 h = static_cast<_Float16>(v);
        std::memcpy(to, &h, 2);
    } else {
        std::memcpy(to, &v, 4);
    }
}

// The reverse of put_value, with the same scale: a stored byte of 128 reads as 128/255, about
// 0.502, so 0.5 does not come back exactly from 8 bits.
float get_value(const unsigned char* from, const std::string& depth) {
    if (depth == kOfxBitDepthByte) return float(*from) / 255.f;
    if (depth == kOfxBitDepthShort) {
        uint16_t u = 0;
        std::memcpy(&u, from, 2);
        return float(u) / 65535.f;
    }
    if (depth == kOfxBitDepthHalf) {
        _Float16 h = 0;
        std::memcpy(&h, from, 2);
        return static_cast<float>(h);
    }
    float f = 0;
    std::memcpy(&f, from, 4);
    return f;
}

// A row of RGBA floats into a row of the frame's format (alpha clips take the alpha) and back
// (RGB reads back opaque, alpha as grey with that alpha).
void pack_row(const float* rgba, int width, const Frame& f, unsigned char* to) {
    // Channels lie next to each other without gaps. In RGB with short values n is 3 and b is 2, so
    // a pixel takes 6 bytes and pixel 2 starts at byte 12.
    const int n = channel_count(f.components), b = depth_bytes(f.depth);
    for (int x = 0; x < width; ++x) {
        const float* px = rgba + size_t(x) * 4;
        unsigned char* out = to + size_t(x) * size_t(n * b);
        if (n == 1) {
            put_value(out, f.depth, px[3]);
            continue;
        }
        for (int c = 0; c < n; ++c) put_value(out + c * b, f.depth, px[c]);
    }
}

void unpack_row(const unsigned char* from, int width, const Frame& f, float* rgba) {
    // Uses the same layout as pack_row; both take depth and components from the frame, so packing
    // and unpacking agree as long as these stay unchanged during a render.
    const int n = channel_count(f.components), b = depth_bytes(f.depth);
    for (int x = 0; x < width; ++x) {
        const unsigned char* in = from + size_t(x) * size_t(n * b);
        float* px = rgba + size_t(x) * 4;
        if (n == 1) {
            px[0] = px[1] = px[2] = px[3] = get_value(in, f.depth);
            continue;
        }
        for (int c = 0; c < n; ++c) px[c] = get_value(in + c * b, f.depth);
        if (n == 3) px[3] = 1.f;
    }
}

// The clip-preferences action: the plug-in may ask for other depths and components of its
// clips (among those it and the host support) and states the output's premultiplication.
OfxStatus run_clip_preferences(State& s) {
    // The argument set starts with what the clips have now. A plug-in that changes nothing hands
    // the same values back, and one that cares about a single clip needs to write only that one.
    if (!s.instance || !s.descriptor) return kOfxStatErrBadHandle;
    Effect& e = *s.instance;
    PropSet out("args");
    out.log_writes = false;
    for (const auto& c : e.clips) {
        out.def_s(("OfxImageClipPropComponents_" + c->name).c_str(),
                  {sget(c->props, kOfxImageEffectPropComponents)});
        out.def_s(("OfxImageClipPropDepth_" + c->name).c_str(),
                  {sget(c->props, kOfxImageEffectPropPixelDepth)});
        out.def_d(("OfxImageClipPropPAR_" + c->name).c_str(), {1.0});
    }
    out.def_d(kOfxImageEffectPropFrameRate, {25.0});
    out.def_s(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    out.def_s(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    out.def_i(kOfxImageClipPropContinuousSamples, {0});
    out.def_i(kOfxImageEffectFrameVarying, {0});
    // Values the plug-in sets while it answers are stored and logged, but start no
    // instance-changed action in the middle of the question.
    ++s.quiet;
    const OfxStatus st = call(s, kOfxImageEffectActionGetClipPreferences, s.instance.get(), nullptr,
                              &out, "instance");
    --s.quiet;
    // With the default reply or an error the clips keep their formats, and the caller gets the
    // status as it is.
    if (st != kOfxStatOK) return st;
    const auto depths = sgetn(s.descriptor->props, kOfxImageEffectPropSupportedPixelDepths);
    for (const auto& c : e.clips) {
        const std::string depth = sget(out, ("OfxImageClipPropDepth_" + c->name).c_str());
        const std::string comps = sget(out, ("OfxImageClipPropComponents_" + c->name).c_str());
        const auto supported = sgetn(c->props, kOfxImageEffectPropSupportedComponents);
        // Depth and components are judged separately for each clip: a refused one is logged and
        // leaves the clip's present setting, while the other may still be taken. An empty list of
        // the plug-in sets no limit of its own.
        if (host_supports_depth(depth) && (depths.empty() || listed(depths, depth)))
            c->props.def_s(kOfxImageEffectPropPixelDepth, {depth});
        else
            s.log.add({"clip_preferences_refused", c->name, "depth", depth});
        if ((supported.empty() || listed(supported, comps)) &&
            (comps == kOfxImageComponentRGBA || comps == kOfxImageComponentRGB ||
             comps == kOfxImageComponentAlpha))
            c->props.def_s(kOfxImageEffectPropComponents, {comps});
        else
            s.log.add({"clip_preferences_refused", c->name, "components", comps});
    }
    // The answer describes the output alone, so the inputs keep the premultiplication they were
    // created with. clipGetImage passes the clip's setting on to its images.
    if (Clip* output = e.find_clip(kOfxImageEffectOutputClipName))
        output->props.def_s(kOfxImageEffectPropPreMultiplication,
                            {sget(out, kOfxImageEffectPropPreMultiplication)});
    return st;
}

}  // namespace detail

using namespace detail;

namespace {
// An instance action during which parameter sets of the plug-in are recorded but not notified.
OfxStatus quiet_call(State& s, const char* action, PropSet* in, PropSet* out = nullptr) {
    // A count and not a flag, so that quiet actions can nest and the inner one does not end the
    // silence of the outer. The instance must exist; the callers check that first.
    ++s.quiet;
    const OfxStatus st = call(s, action, s.instance.get(), in, out, "instance");
    --s.quiet;
    return st;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Props view

bool Props::has(const char* property) const {
    // A view on null behaves like an empty set throughout this class. The view does not own its
    // set: it must not be used after the effect behind it has been destroyed or described anew.
    if (!set_) return false;
    std::lock_guard lock(set_->mutex);
    return set_->get(property) != nullptr;
}
int Props::dimension(const char* property) const {
    if (!set_) return 0;
    std::lock_guard lock(set_->mutex);
    const Prop* p = set_->get(property);
    return p ? int(p->dim()) : 0;
}
std::string Props::str(const char* property, int index) const {
    return set_ ? sget(*set_, property, index) : "";
}
int Props::integer(const char* property, int index) const {
    return set_ ? iget(*set_, property, index) : 0;
}
double Props::dbl(const char* property, int index) const {
    return set_ ? dget(*set_, property, index) : 0;
}
void* Props::pointer(const char* property, int index) const {
    return set_ ? pget(*set_, property, index) : nullptr;
}
std::vector<std::string> Props::strings(const char* property) const {
    return set_ ? sgetn(*set_, property) : std::vector<std::string>{};
}
char Props::type(const char* property) const {
    if (!set_) return 0;
    std::lock_guard lock(set_->mutex);
    const Prop* p = set_->get(property);
    return p ? p->type : 0;
}
// In alphabetical order, as the map keeps them, and not in the order they were defined.
std::vector<std::string> Props::names() const {
    std::vector<std::string> out;
    if (!set_) return out;
    std::lock_guard lock(set_->mutex);
    for (const auto& [n, p] : set_->props) out.push_back(n);
    return out;
}
// Formats all values under a single lock, so the text cannot mix values from before and after a
// plug-in's write.
std::string Props::text(const char* property) const {
    if (!set_) return {};
    std::lock_guard lock(set_->mutex);
    const Prop* p = set_->get(property);
    if (!p) return {};
    std::string out;
    for (size_t k = 0; k < p->dim(); ++k) out += (k ? ", " : "") + p->text(k);
    return out;
}
// Creates a missing property with this type, but leaves one of another type alone without a sign
// to the caller. An index past the end fills the gap, so index 2 of a new property gives two zeros
// and then the value. The reset value does not change.
void Props::set_int(const char* property, int value, int index) {
    if (!set_) return;
    std::lock_guard lock(set_->mutex);
    Prop& p = set_->props[property];
    if (p.type == 0) p.type = 'i';
    if (p.type != 'i') return;
    if (p.i.size() <= size_t(index)) p.i.resize(size_t(index) + 1, 0);
    p.i[size_t(index)] = value;
}
void Props::set_double(const char* property, double value, int index) {
    if (!set_) return;
    std::lock_guard lock(set_->mutex);
    Prop& p = set_->props[property];
    if (p.type == 0) p.type = 'd';
    if (p.type != 'd') return;
    if (p.d.size() <= size_t(index)) p.d.resize(size_t(index) + 1, 0);
    p.d[size_t(index)] = value;
}
void Props::set_string(const char* property, const std::string& value, int index) {
    if (!set_) return;
    std::lock_guard lock(set_->mutex);
    Prop& p = set_->props[property];
    if (p.type == 0) p.type = 's';
    if (p.type != 's') return;
    if (p.s.size() <= size_t(index)) p.s.resize(size_t(index) + 1);
    p.s[size_t(index)] = value;
}

// ---------------------------------------------------------------------------------------------
// Host

Host::Host(HostOptions options) : s_(std::make_unique<State>()) {
    s_->options = std::move(options);
    s_->host_props.owner = s_.get();
    define_host_props(s_->host_props, s_->options);
    // The plug-in gets the address of this struct in load and may use it until it is unloaded. It
    // sits in the State on the heap, so it stays put for the life of the Host.
    s_->host.host = reinterpret_cast<OfxPropertySetHandle>(&s_->host_props);
    s_->host.fetchSuite = &detail::fetchSuite;
}

// Takes down in the reverse order of setting up, as each step needs what comes after it: the
// overlay and an open sequence need the instance, and the instance needs a loaded plug-in. The
// frames give back their OpenCL buffers before the queue and the context go.
Host::~Host() {
    if (s_->interact) overlay_destroy();
    if (s_->in_sequence) end_sequence();
    if (s_->instance) destroy_instance();
    if (s_->loaded) unload();
    s_->images.clear();
    for (auto& [name, frame] : s_->frames) release_frame(frame);
    if (s_->cl_queue) clReleaseCommandQueue(s_->cl_queue);
    if (s_->cl_ctx) clReleaseContext(s_->cl_ctx);
    // The library stays loaded: a plug-in's static objects may outlive its unload action.
}

std::string Host::open(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path file = path;
    // The filesystem calls with an error code do not throw; an unreadable path is simply no folder
    // and no file and ends in the error text below.
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        // name.ofx.bundle/Contents/Linux-x86-64/name.ofx
        std::string stem = file.filename().string();
        // A path that ends in a slash has an empty last part, so the folder's name is taken from
        // the part before it.
        if (stem.empty()) stem = file.parent_path().filename().string();
        const std::string suffix = ".bundle";
        // Longer than the suffix, not just equal to it, so a folder called only ".bundle" does not
        // end up with an empty library name.
        if (stem.size() > suffix.size() && stem.ends_with(suffix))
            stem.resize(stem.size() - suffix.size());
        file = file / "Contents" / "Linux-x86-64" / stem;
    }
    if (!fs::is_regular_file(file, ec)) return "No plug-in library at " + file.string() + ".";
    // With RTLD_NOW a missing symbol shows here as an error text and not later in the middle of an
    // action. RTLD_LOCAL keeps the library's names to itself, which matters because each plug-in
    // library exports the same two entry points.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("Cannot load ") + file.string() + ": " + dlerror();
    auto count = reinterpret_cast<int (*)()>(dlsym(lib, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(lib, "OfxGetPlugin"));
    if (!count || !get) {
        dlclose(lib);
        return file.string() + " does not export OfxGetNumberOfPlugins and OfxGetPlugin.";
    }
    s_->library = lib;
    return open_entry(count, get, file.string());
}

// Asks for all plug-ins once and keeps the pointers. Null answers are skipped, so the index given
// to select counts the plug-ins that were kept. An empty text means success, even when the list
// came out empty.
std::string Host::open_entry(int (*count)(), OfxPlugin* (*get)(int), const std::string& path) {
    if (!count || !get) return "No entry points given.";
    s_->bundle_path = path;
    s_->plugins.clear();
    const int n = count();
    for (int k = 0; k < n; ++k)
        if (OfxPlugin* p = get(k)) s_->plugins.push_back(p);
    return {};
}

int Host::plugin_count() const { return int(s_->plugins.size()); }
const OfxPlugin* Host::plugin() const { return s_->plugin(); }
// Any index is accepted here. One out of range shows at the next action, which answers
// kOfxStatErrFatal.
void Host::select(int index) { s_->selected = index; }

OfxStatus Host::load() {
    OfxPlugin* p = s_->plugin();
    if (!p) return kOfxStatErrFatal;
    if (!p->pluginApi || std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) != 0)
        return kOfxStatErrUnsupported;
    // The host struct must arrive before the load action, because plug-ins fetch their suites
    // during it or right after.
    if (p->setHost) p->setHost(&s_->host);
    const OfxStatus st = call(*s_, kOfxActionLoad, nullptr, nullptr, nullptr, "plugin");
    s_->loaded = st == kOfxStatOK || st == kOfxStatReplyDefault;
    return st;
}

// Starts from a fresh descriptor each time, so describing again drops what the plug-in wrote
// before. The back pointers to the host are set before the call: suite functions need them to log
// and to read the options.
OfxStatus Host::describe() {
    s_->descriptor = std::make_unique<Effect>();
    s_->descriptor->state = s_.get();
    s_->descriptor->props.owner = s_.get();
    s_->descriptor->props.label = "descriptor";
    s_->descriptor->params.effect = s_->descriptor.get();
    define_effect_props(s_->descriptor->props, s_->bundle_path);
    return call(*s_, kOfxActionDescribe, s_->descriptor.get(), nullptr, nullptr, "descriptor");
}

OfxStatus Host::describe_in_context(const std::string& context) {
    if (!s_->descriptor) return kOfxStatErrBadHandle;
    s_->context_descriptor = std::make_unique<Effect>();
    Effect& e = *s_->context_descriptor;
    e.state = s_.get();
    e.props.owner = e.params.props.owner = s_.get();
    // The context descriptor starts with everything the plug-in wrote in describe, and only the
    // contents are copied. Parameters and clips start empty, for this action is where they are
    // defined.
    e.props.props = s_->descriptor->props.props;
    e.props.label = "context_descriptor";
    e.params.effect = &e;
    e.props.def_s(kOfxImageEffectPropContext, {context});
    PropSet in("args");
    in.log_writes = false;
    in.def_s(kOfxImageEffectPropContext, {context});
    // create_instance compares this with the context it is asked for, to know whether the
    // description can be used again.
    s_->context = context;
    return call(*s_, kOfxImageEffectActionDescribeInContext, &e, &in, nullptr,
                "context_descriptor");
}

// Builds the instance as a copy of the context descriptor with links of its own, puts in saved
// values, runs the create action, announces the connected inputs and settles the formats. An older
// instance is destroyed first, as a host holds one at a time.
OfxStatus Host::create_instance(const std::string& context) {
    if (!s_->context_descriptor || s_->context != context)
        if (OfxStatus st = describe_in_context(context);
            st != kOfxStatOK && st != kOfxStatReplyDefault)
            return st;
    if (s_->instance) destroy_instance();
    const Effect& d = *s_->context_descriptor;
    auto e = std::make_unique<Effect>();
    e->state = s_.get();
    e->props.owner = e->params.props.owner = s_.get();
    e->is_instance = true;
    e->props.props = d.props.props;
    e->props.label = "instance";
    e->params.effect = e.get();
    e->params.props.props = d.params.props.props;
    // Until a project size is set or a picture rendered, the instance is told 1920 by 1080.
    // project_set stays false, so the first render still puts its own size in place.
    const double w = s_->project_set ? s_->project_w : 1920,
                 h = s_->project_set ? s_->project_h : 1080;
    s_->project_w = w;
    s_->project_h = h;
    e->props.def_s(kOfxPropType, {kOfxTypeImageEffectInstance});
    e->props.def_s(kOfxImageEffectPropContext, {context});
    e->props.def_p(kOfxPropInstanceData, {nullptr});
    e->props.def_d(kOfxImageEffectPropProjectSize, {w, h});
    e->props.def_d(kOfxImageEffectPropProjectExtent, {w, h});
    e->props.def_d(kOfxImageEffectPropProjectOffset, {0, 0});
    e->props.def_d(kOfxImageEffectPropProjectPixelAspectRatio, {1.0});
    e->props.def_d(kOfxImageEffectInstancePropEffectDuration, {1.0});
    e->props.def_d(kOfxImageEffectPropFrameRate, {25.0});
    e->props.def_i(kOfxPropIsInteractive, {1});
    e->props.def_i(kOfxImageEffectInstancePropSequentialRender, {0});
    for (const auto& dp : d.params.params) {
        auto p = std::make_unique<Param>();
        p->name = dp->name;
        p->type = dp->type;
        // Carries over what the plug-in described, such as range, options and default. The lines
        // after it put in what differs for an instance.
        p->props.props = dp->props.props;
        p->props.label = "param:" + dp->name;
        p->props.owner = s_.get();
        p->props.def_s(kOfxPropType, {kOfxTypeParameterInstance});
        if (has_value(p->type)) p->props.def_i(kOfxParamPropIsAnimating, {0});
        if (p->type == kOfxParamTypeDouble2D && s_->options.knows_host_overlay_handle &&
            !p->props.get(kOfxParamPropHasHostOverlayHandle))
            p->props.def_i(kOfxParamPropHasHostOverlayHandle,
                           {s_->options.host_overlay_handles ? 1 : 0});
        // The value starts from the default the plug-in described, read straight from the
        // property. Saved project values replace it further down.
        const PropSet& pp = p->props;
        if (is_int_kind(p->type))
            p->value.i = iget(pp, kOfxParamPropDefault);
        else if (p->type == kOfxParamTypeDouble)
            p->value.d[0] = dget(pp, kOfxParamPropDefault);
        else if (p->type == kOfxParamTypeDouble2D) {
            p->value.d[0] = dget(pp, kOfxParamPropDefault, 0);
            p->value.d[1] = dget(pp, kOfxParamPropDefault, 1);
        } else if (is_string_kind(p->type))
            p->value.s = sget(pp, kOfxParamPropDefault);
        p->effect = e.get();
        e->params.by_name[p->name] = p.get();
        e->params.params.push_back(std::move(p));
    }
    for (const auto& dc : d.clips) {
        auto c = std::make_unique<Clip>();
        c->name = dc->name;
        c->props.props = dc->props.props;
        c->props.label = "clip:" + dc->name;
        c->props.owner = s_.get();
        c->props.def_s(kOfxImageEffectPropPixelDepth, {default_depth(d)});
        c->props.def_s(kOfxImageEffectPropComponents, {default_components(*dc)});
        c->props.def_s(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
        c->props.def_s(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
        c->props.def_s(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
        c->props.def_d(kOfxImagePropPixelAspectRatio, {1.0});
        c->props.def_d(kOfxImageEffectPropFrameRate, {25.0});
        c->props.def_d(kOfxImageEffectPropFrameRange, {0, 0});
        c->props.def_d(kOfxImageEffectPropUnmappedFrameRate, {25.0});
        c->props.def_d(kOfxImageEffectPropUnmappedFrameRange, {0, 0});
        // Optional clips stay unconnected until the host has a picture for them.
        c->props.def_i(kOfxImageClipPropConnected,
                       {iget(dc->props, kOfxImageClipPropOptional) ? 0 : 1});
        c->props.def_s(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
        c->props.def_i(kOfxImageClipPropContinuousSamples, {0});
        c->effect = e.get();
        e->clips.push_back(std::move(c));
    }
    // The exchange empties the list while reading it, so the values serve this one creation and a
    // later one starts from the defaults again.
    for (const auto& [name, text] : std::exchange(s_->restored, {}))
        if (auto it = e->params.by_name.find(name); it != e->params.by_name.end())
            restore_value(*it->second, text);
    // Has to come before the action: the call passes this instance as its handle, and the plug-in
    // reads its parameters and clips through it while it is being created.
    s_->instance = std::move(e);
    const OfxStatus st = quiet_call(*s_, kOfxActionCreateInstance, nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) {
        // An instance the plug-in refused is dropped without a destroy action, as it never came to
        // life on the plug-in's side.
        s_->instance.reset();
        return st;
    }
    // The host connects the inputs it has, then asks for the clips' formats.
    for (const auto& c : s_->instance->clips)
        if (c->name != kOfxImageEffectOutputClipName && iget(c->props, kOfxImageClipPropConnected))
            instance_changed(*s_, c->name, kOfxTypeClip, kOfxChangeUserEdited);
    const OfxStatus prefs = clip_preferences();
    // The create status is returned when the clip preferences went through, by an answer or by the
    // default reply; otherwise theirs is. The instance exists in either case.
    return prefs == kOfxStatOK || prefs == kOfxStatReplyDefault ? st : prefs;
}

Host::ProjectValues Host::project_values() const {
    ProjectValues out;
    if (!s_->instance) return out;
    // Animated parameters contribute their value at the host's current time. The persistence
    // property counts as set when it is missing.
    for (const auto& p : s_->instance->params.params)
        if (has_value(p->type) && iget(p->props, kOfxParamPropPersistant, 0, 1) != 0)
            out.emplace_back(p->name, detail::value_text(*p, value_at(*p, s_->time)));
    return out;
}

OfxStatus Host::reopen_instance(const ProjectValues& saved, const std::string& context) {
    // Only parked here; create_instance takes the values out once it has built the parameters. If
    // the description fails before that, they wait for the next attempt.
    s_->restored = saved;
    return create_instance(context);
}

// The overlay goes first because it refers to the instance. The instance is removed whatever the
// plug-in answers, so its handles and any Props made from it are dead afterwards.
OfxStatus Host::destroy_instance() {
    if (!s_->instance) return kOfxStatErrBadHandle;
    if (s_->interact) overlay_destroy();
    const OfxStatus st = quiet_call(*s_, kOfxActionDestroyInstance, nullptr);
    s_->instance.reset();
    return st;
}

OfxStatus Host::unload() {
    // Cleared before the call, so that even after a failed unload the destructor does not send the
    // action a second time.
    s_->loaded = false;
    return call(*s_, kOfxActionUnload, nullptr, nullptr, nullptr, "plugin");
}

// Stops at the first step that fails and returns its status; the default reply counts as success
// at each step and is reported as kOfxStatOK at the end. The steps done before a failure are left
// standing.
OfxStatus Host::start(const std::string& context) {
    auto ok = [](OfxStatus s) { return s == kOfxStatOK || s == kOfxStatReplyDefault; };
    OfxStatus s = load();
    if (!ok(s)) return s;
    if (s = describe(); !ok(s)) return s;
    if (s = describe_in_context(context); !ok(s)) return s;
    s = create_instance(context);
    return ok(s) ? kOfxStatOK : s;
}

Props Host::host_properties() { return Props(&s_->host_props); }
Props Host::effect_descriptor() { return Props(s_->descriptor ? &s_->descriptor->props : nullptr); }
Props Host::effect_instance() { return Props(s_->instance ? &s_->instance->props : nullptr); }

// Once an instance exists, the names come from it, otherwise from the context descriptor; before
// both there are none.
std::vector<std::string> Host::param_names() const {
    const Effect* e = s_->instance ? s_->instance.get() : s_->context_descriptor.get();
    std::vector<std::string> out;
    if (e)
        for (const auto& p : e->params.params) out.push_back(p->name);
    return out;
}

Props Host::param_descriptor(const std::string& name) {
    if (!s_->context_descriptor) return {};
    auto it = s_->context_descriptor->params.by_name.find(name);
    return Props(it == s_->context_descriptor->params.by_name.end() ? nullptr : &it->second->props);
}

namespace {
Param* instance_param(State& s, const std::string& name) {
    if (!s.instance) return nullptr;
    auto it = s.instance->params.by_name.find(name);
    return it == s.instance->params.by_name.end() ? nullptr : it->second;
}
}  // namespace

Props Host::param(const std::string& name) {
    Param* p = instance_param(*s_, name);
    return Props(p ? &p->props : nullptr);
}

std::vector<std::string> Host::clip_names() const {
    const Effect* e = s_->instance ? s_->instance.get() : s_->context_descriptor.get();
    std::vector<std::string> out;
    if (e)
        for (const auto& c : e->clips) out.push_back(c->name);
    return out;
}

Props Host::clip_descriptor(const std::string& name) {
    Clip* c = s_->context_descriptor ? s_->context_descriptor->find_clip(name) : nullptr;
    return Props(c ? &c->props : nullptr);
}

Props Host::clip(const std::string& name) {
    Clip* c = s_->instance ? s_->instance->find_clip(name) : nullptr;
    return Props(c ? &c->props : nullptr);
}

// Moves the host's clock only; no action tells the plug-in. Animated values read without a time
// follow at once, and a value set on an animated parameter puts its key there.
void Host::set_time(double time) { s_->time = time; }
double Host::time() const { return s_->time; }

void Host::set_project_size(double width, double height) {
    s_->project_w = width;
    s_->project_h = height;
    // From now on renders no longer adjust the project to the size of their picture. The
    // instance's properties are updated in place and no action is run.
    s_->project_set = true;
    if (s_->instance) {
        s_->instance->props.def_d(kOfxImageEffectPropProjectSize, {width, height});
        s_->instance->props.def_d(kOfxImageEffectPropProjectExtent, {width, height});
    }
}

namespace {
// The getters return bare values and have no status to report with, so an unknown name, or a
// missing instance, throws. The setters answer with kOfxStatErrUnknown instead.
const Param& need(State& s, const std::string& name) {
    Param* p = instance_param(s, name);
    if (!p) throw std::out_of_range("The instance has no parameter " + name + ".");
    return *p;
}
}  // namespace

// The getters read the slot of their kind and do not check the parameter's type: asked of an
// integer parameter, this one gives 0, since the number sits in another slot.
double Host::get_double(const std::string& name) const {
    return value_at(need(*s_, name), s_->time).d[0];
}
double Host::get_double_at(const std::string& name, double time) const {
    return value_at(need(*s_, name), time).d[0];
}
OfxPointD Host::get_double2d(const std::string& name) const {
    const Value v = value_at(need(*s_, name), s_->time);
    return {v.d[0], v.d[1]};
}
int Host::get_int(const std::string& name) const { return value_at(need(*s_, name), s_->time).i; }
bool Host::get_bool(const std::string& name) const {
    return value_at(need(*s_, name), s_->time).i != 0;
}
int Host::get_choice(const std::string& name) const {
    return value_at(need(*s_, name), s_->time).i;
}
std::string Host::get_string(const std::string& name) const {
    return value_at(need(*s_, name), s_->time).s;
}
unsigned int Host::key_count(const std::string& name) const {
    return static_cast<unsigned int>(need(*s_, name).keys.size());
}
std::string Host::value_text(const std::string& name) const {
    const Param& p = need(*s_, name);
    return detail::value_text(p, value_at(p, s_->time));
}

namespace {
// The path of a user's edit: check the kind, store the value, run the instance-changed actions,
// and settle the formats again if the plug-in named this parameter for that. The status is that of
// the instance-changed action; a failure of the clip preferences shows only in the log.
OfxStatus user_set(State& s, const std::string& name, const char* kind, const Value& v) {
    Param* p = instance_param(s, name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != kind) return kOfxStatErrValue;
    if (OfxStatus st = store(*p, v, nullptr, "user"); st != kOfxStatOK) return st;
    const OfxStatus st = instance_changed(s, name, kOfxTypeParameter, kOfxChangeUserEdited);
    // Parameters the clips' formats depend on ask for the clip preferences again.
    if (listed(sgetn(s.instance->props, kOfxImageEffectPropClipPreferencesSlaveParam), name))
        run_clip_preferences(s);
    return st;
}
}  // namespace

OfxStatus Host::set_double(const std::string& name, double value) {
    Value v;
    v.d[0] = value;
    return user_set(*s_, name, kOfxParamTypeDouble, v);
}
OfxStatus Host::set_double2d(const std::string& name, double x, double y) {
    Value v;
    v.d[0] = x;
    v.d[1] = y;
    return user_set(*s_, name, kOfxParamTypeDouble2D, v);
}
OfxStatus Host::set_int(const std::string& name, int value) {
    Value v;
    v.i = value;
    return user_set(*s_, name, kOfxParamTypeInteger, v);
}
OfxStatus Host::set_bool(const std::string& name, bool value) {
    Value v;
    v.i = value ? 1 : 0;
    return user_set(*s_, name, kOfxParamTypeBoolean, v);
}
// An index must name an existing option: with three options 0 to 2 are taken. The check is here
// because clamp knows no range for choices. An unknown name passes this test and is answered by
// user_set.
OfxStatus Host::set_choice(const std::string& name, int value) {
    Param* p = instance_param(*s_, name);
    if (p && (value < 0 || value >= int(Props(&p->props).dimension(kOfxParamPropChoiceOption))))
        return kOfxStatErrValue;
    Value v;
    v.i = value;
    return user_set(*s_, name, kOfxParamTypeChoice, v);
}
OfxStatus Host::set_string(const std::string& name, const std::string& value) {
    Param* p = instance_param(*s_, name);
    if (!p) return kOfxStatErrUnknown;
    Value v;
    v.s = value;
    // Both string kinds come through here, so the kind passed on follows the parameter. For any
    // other kind it is the plain string, which user_set then refuses as a mismatch.
    return user_set(
        *s_, name, p->type == kOfxParamTypeStrChoice ? kOfxParamTypeStrChoice : kOfxParamTypeString,
        v);
}

// The value is clamped and logged as any other, but the plug-in gets no action. From the first key
// on the parameter counts as animated.
OfxStatus Host::set_double_key(const std::string& name, double time, double value) {
    Param* p = instance_param(*s_, name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != kOfxParamTypeDouble) return kOfxStatErrValue;
    Value v;
    v.d[0] = value;
    return store(*p, v, &time, "user");
}

OfxStatus Host::set_int_key(const std::string& name, double time, int value) {
    Param* p = instance_param(*s_, name);
    if (!p) return kOfxStatErrUnknown;
    if (!is_int_kind(p->type)) return kOfxStatErrValue;
    Value v;
    v.i = value;
    return store(*p, v, &time, "user");
}

OfxStatus Host::set_from_text(const std::string& name, const std::string& text) {
    Param* p = instance_param(*s_, name);
    if (!p) return kOfxStatErrUnknown;
    const std::string& t = p->type;
    // The whole text has to be a number: for "12px" strtod stops at the p, and the text is
    // refused. Spaces in front are skipped by strtod, spaces behind are not.
    auto number = [](const std::string& s, double& out) {
        char* end = nullptr;
        out = std::strtod(s.c_str(), &end);
        return !s.empty() && end && *end == '\0';
    };
    double d = 0;
    if (t == kOfxParamTypeDouble) return number(text, d) ? set_double(name, d) : kOfxStatErrValue;
    // Read as a double and then checked for a fraction, so "3.0" sets 3 while "3.5" is refused and
    // not rounded.
    if (t == kOfxParamTypeInteger)
        return number(text, d) && d == std::floor(d) ? set_int(name, int(d)) : kOfxStatErrValue;
    if (t == kOfxParamTypeDouble2D) {
        const auto comma = text.find(',');
        double x = 0, y = 0;
        if (comma == std::string::npos || !number(text.substr(0, comma), x) ||
            !number(text.substr(comma + 1), y))
            return kOfxStatErrValue;
        return set_double2d(name, x, y);
    }
    if (t == kOfxParamTypeBoolean) {
        if (text == "true" || text == "1" || text == "on" || text == "yes")
            return set_bool(name, true);
        if (text == "false" || text == "0" || text == "off" || text == "no")
            return set_bool(name, false);
        return kOfxStatErrValue;
    }
    if (t == kOfxParamTypeChoice) {
        // Labels are tried before numbers, so an option whose label is "2" wins over the option
        // with index 2.
        const auto labels = Props(&p->props).strings(kOfxParamPropChoiceOption);
        for (size_t k = 0; k < labels.size(); ++k)
            if (labels[k] == text) return set_choice(name, int(k));
        return number(text, d) && d == std::floor(d) ? set_choice(name, int(d)) : kOfxStatErrValue;
    }
    if (t == kOfxParamTypeStrChoice) {
        // The value of a string choice is an option id. The plug-in owns the option list and
        // may refill it at any time (often only once the instance exists), so, like a host
        // restoring a project, any id is taken; a label of a current option stands for its id.
        const Props props(&p->props);
        const auto ids = props.strings(kOfxParamPropChoiceEnum);
        const auto labels = props.strings(kOfxParamPropChoiceOption);
        // Labels are looked at only when the text is no current id, so an id that is also the
        // label of another option keeps its meaning as an id.
        if (std::find(ids.begin(), ids.end(), text) == ids.end())
            for (size_t k = 0; k < labels.size() && k < ids.size(); ++k)
                if (labels[k] == text) return set_string(name, ids[k]);
        return text.empty() ? kOfxStatErrValue : set_string(name, text);
    }
    if (t == kOfxParamTypeString) return set_string(name, text);
    if (t == kOfxParamTypePushButton) return press_button(name);
    return kOfxStatErrValue;
}

OfxStatus Host::press_button(const std::string& name) {
    Param* p = instance_param(*s_, name);
    if (!p) return kOfxStatErrUnknown;
    if (p->type != kOfxParamTypePushButton) return kOfxStatErrValue;
    return instance_changed(*s_, name, kOfxTypeParameter, kOfxChangeUserEdited);
}

OfxStatus Host::notify_changed(const std::string& name, const char* reason) {
    if (!instance_param(*s_, name)) return kOfxStatErrUnknown;
    return instance_changed(*s_, name, kOfxTypeParameter, reason);
}

// Runs the device search if no render has done so yet, so asking for the name may create the
// context and the queue.
std::string Host::opencl_device_name() {
    ensure_opencl(*s_);
    return s_->cl_device;
}

OfxStatus Host::clip_preferences() { return run_clip_preferences(*s_); }

OfxStatus Host::connect_clip(const std::string& name, bool connected) {
    if (!s_->instance) return kOfxStatErrBadHandle;
    Clip* c = s_->instance->find_clip(name);
    if (!c || name == kOfxImageEffectOutputClipName) return kOfxStatErrUnknown;
    // No change means no actions, which lets render call this for each optional clip before each
    // frame.
    if ((iget(c->props, kOfxImageClipPropConnected) != 0) == connected) return kOfxStatOK;
    if (!connected && !iget(c->props, kOfxImageClipPropOptional)) return kOfxStatErrValue;
    c->props.def_i(kOfxImageClipPropConnected, {connected ? 1 : 0});
    // The connection is already changed when the plug-in hears of it, so it reads the new state.
    // The formats are asked for afterwards, because the plug-in may choose them by which inputs it
    // has.
    const OfxStatus st = instance_changed(*s_, name, kOfxTypeClip, kOfxChangeUserEdited);
    const OfxStatus prefs = run_clip_preferences(*s_);
    if (prefs != kOfxStatOK && prefs != kOfxStatReplyDefault) return prefs;
    return st;
}

namespace {
// Arguments common to the begin and end of a sequence. The end action takes no frame range and no
// step, so its callers remove those two again.
void sequence_args(PropSet& in, double first, double last, double step, bool sequential,
                   bool interactive) {
    in.log_writes = false;
    in.def_d(kOfxImageEffectPropFrameRange, {first, last});
    in.def_d(kOfxImageEffectPropFrameStep, {step});
    in.def_i(kOfxPropIsInteractive, {interactive ? 1 : 0});
    in.def_d(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    in.def_i(kOfxImageEffectPropSequentialRenderStatus, {sequential ? 1 : 0});
    in.def_i(kOfxImageEffectPropInteractiveRenderStatus, {interactive ? 1 : 0});
}

bool succeeded(OfxStatus st) { return st == kOfxStatOK || st == kOfxStatReplyDefault; }
}  // namespace

OfxStatus Host::begin_sequence(double first, double last, double step, bool interactive) {
    if (!s_->instance) return kOfxStatErrBadHandle;
    if (s_->in_sequence) return kOfxStatErrExists;
    PropSet in("args");
    sequence_args(in, first, last, step, true, interactive);
    const OfxStatus st = quiet_call(*s_, kOfxImageEffectActionBeginSequenceRender, &in);
    // Only a sequence the plug-in accepted counts as open. After a refusal, renders bracket
    // themselves again.
    s_->in_sequence = succeeded(st);
    return st;
}

OfxStatus Host::end_sequence() {
    if (!s_->instance || !s_->in_sequence) return kOfxStatErrBadHandle;
    // Cleared before the call, so that a plug-in failing to end its sequence does not leave the
    // host stuck inside it.
    s_->in_sequence = false;
    PropSet in("args");
    sequence_args(in, 0, 0, 1, true, false);
    in.props.erase(kOfxImageEffectPropFrameRange);
    in.props.erase(kOfxImageEffectPropFrameStep);
    return quiet_call(*s_, kOfxImageEffectActionEndSequenceRender, &in);
}

// Every return after the sequence has begun goes through `finish`, so the plug-in gets its end
// action on failures too, and each of them first puts the host's time back. The output is filled
// in before the first way out that reports success.
RenderResult Host::render(const RgbaImage& source, const RenderOptions& o) {
    State& s = *s_;
    RenderResult result;
    // A picture is accepted only when its pixel count fits its size, since the rows are later
    // copied without further checks.
    auto sized = [](const RgbaImage& img, int w, int h) {
        return img.width == w && img.height == h &&
               img.pixels.size() == size_t(img.width) * size_t(img.height) * 4;
    };
    if (!s.instance || source.width <= 0 || source.height <= 0 ||
        !sized(source, source.width, source.height)) {
        result.status = kOfxStatErrBadHandle;
        return result;
    }
    const int w = source.width, h = source.height;
    for (const auto& [name, img] : o.inputs)
        if (!img || !sized(*img, w, h) || !s.instance->find_clip(name) ||
            name == kOfxImageEffectOutputClipName) {
            result.status = kOfxStatErrValue;
            return result;
        }
    // Without a project size of its own the host treats the picture as the project, again for each
    // render, so pictures of changing size work.
    if (!s.project_set) {
        s.project_w = w;
        s.project_h = h;
        s.instance->props.def_d(kOfxImageEffectPropProjectSize, {double(w), double(h)});
        s.instance->props.def_d(kOfxImageEffectPropProjectExtent, {double(w), double(h)});
    }
    // Set before the clips are connected, because the actions run there may already ask a clip for
    // its region of definition.
    s.render_w = w;
    s.render_h = h;
    s.output_rod = {0, 0, double(w), double(h)};

    // Optional clips are connected exactly when this render has a picture for them.
    for (const auto& c : s.instance->clips) {
        if (c->name == kOfxImageEffectOutputClipName || !iget(c->props, kOfxImageClipPropOptional))
            continue;
        connect_clip(c->name, o.inputs.count(c->name) > 0);
    }
    // The picture of each connected input clip (the source for the others).
    std::map<std::string, const RgbaImage*> pictures;
    // Gathered after the connections are settled, so the map holds exactly the inputs the plug-in
    // can fetch. It refers to the caller's pictures and copies none.
    for (const auto& c : s.instance->clips) {
        if (c->name == kOfxImageEffectOutputClipName || !iget(c->props, kOfxImageClipPropConnected))
            continue;
        auto given = o.inputs.find(c->name);
        pictures[c->name] = given != o.inputs.end() ? given->second : &source;
    }

    // Inside a sequence opened by begin_sequence the frame joins it; otherwise the frame opens and
    // closes one for itself.
    const bool own_sequence = !s.in_sequence;
    if (own_sequence) {
        PropSet in("args");
        sequence_args(in, o.time, o.time, 1, o.sequential, o.interactive);
        const OfxStatus st = quiet_call(s, kOfxImageEffectActionBeginSequenceRender, &in);
        if (!succeeded(st)) {
            result.status = st;
            return result;
        }
    }
    auto finish = [&](RenderResult r) {
        if (own_sequence) {
            PropSet in("args");
            sequence_args(in, o.time, o.time, 1, o.sequential, o.interactive);
            in.props.erase(kOfxImageEffectPropFrameRange);
            in.props.erase(kOfxImageEffectPropFrameStep);
            quiet_call(s, kOfxImageEffectActionEndSequenceRender, &in);
        }
        return r;
    };

    const double saved = s.time;
    if (!o.in_background) s.time = o.time;
    // Region of definition of the output (the plug-in's answer, else the frame).
    {
        PropSet in("args"), out("args");
        in.log_writes = out.log_writes = false;
        in.def_d(kOfxPropTime, {o.time});
        in.def_d(kOfxImageEffectPropRenderScale, {o.render_scale.x, o.render_scale.y});
        // The answer starts out as the whole frame. The answer is read back only after kOfxStatOK;
        // with the default reply the whole frame is used whatever the set holds.
        out.def_d(kOfxImageEffectPropRegionOfDefinition, {0, 0, double(w), double(h)});
        const OfxStatus st = quiet_call(s, kOfxImageEffectActionGetRegionOfDefinition, &in, &out);
        if (!succeeded(st)) {
            s.time = saved;
            result.status = st;
            return finish(result);
        }
        result.rod = {0, 0, double(w), double(h)};
        if (st == kOfxStatOK)
            result.rod = {dget(out, kOfxImageEffectPropRegionOfDefinition, 0),
                          dget(out, kOfxImageEffectPropRegionOfDefinition, 1),
                          dget(out, kOfxImageEffectPropRegionOfDefinition, 2),
                          dget(out, kOfxImageEffectPropRegionOfDefinition, 3)};
        s.output_rod = result.rod;
    }
    // The render window: the one asked for (the whole frame by default) inside the RoD.
    OfxRectI window = o.window;
    if (window.x1 == 0 && window.y1 == 0 && window.x2 == 0 && window.y2 == 0) window = {0, 0, w, h};
    // Cut to the picture and to the region of definition, the latter rounded outwards. In a
    // picture 100 wide, a region from 10.5 to 90.2 leaves columns 10 up to but not including 91.
    window.x1 = std::max({window.x1, 0, int(std::floor(result.rod.x1))});
    window.y1 = std::max({window.y1, 0, int(std::floor(result.rod.y1))});
    window.x2 = std::min({window.x2, w, int(std::ceil(result.rod.x2))});
    window.y2 = std::min({window.y2, h, int(std::ceil(result.rod.y2))});
    // Set up in full here, so pixels outside the window or outside the output's bounds show the
    // fill value in whatever is returned from now on.
    result.output = RgbaImage(w, h, o.output_fill);
    if (window.x2 <= window.x1 || window.y2 <= window.y1) {
        s.log.add({"empty_render_window", {}, {}, {}});
        s.time = saved;
        result.status = kOfxStatOK;
        return finish(result);
    }
    // Regions of interest of the inputs (logged; the host hands over whole frames).
    {
        PropSet in("args"), out("args");
        in.log_writes = out.log_writes = false;
        in.def_d(kOfxPropTime, {o.time});
        in.def_d(kOfxImageEffectPropRenderScale, {o.render_scale.x, o.render_scale.y});
        in.def_d(kOfxImageEffectPropRegionOfInterest,
                 {double(window.x1), double(window.y1), double(window.x2), double(window.y2)});
        // Each input starts with the render window as its region, which is what a plug-in needs
        // that reads just the pixel it writes. One with a wider reach enlarges it.
        for (const auto& [name, picture] : pictures)
            out.def_d(("OfxImageClipPropRoI_" + name).c_str(),
                      {double(window.x1), double(window.y1), double(window.x2), double(window.y2)});
        const OfxStatus st = quiet_call(s, kOfxImageEffectActionGetRegionsOfInterest, &in, &out);
        if (!succeeded(st)) {
            s.time = saved;
            result.status = st;
            return finish(result);
        }
        for (const auto& [name, picture] : pictures)
            s.log.add({"region_of_interest",
                       name,
                       {},
                       Props(&out).text(("OfxImageClipPropRoI_" + name).c_str())});
    }
    // Is the frame a copy of an input? Then the host copies it and does not render.
    {
        PropSet in("args"), out("args");
        in.log_writes = out.log_writes = false;
        in.def_d(kOfxPropTime, {o.time});
        in.def_s(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
        in.def_i(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
        in.def_d(kOfxImageEffectPropRenderScale, {o.render_scale.x, o.render_scale.y});
        out.def_s(kOfxPropName, {""});
        out.def_d(kOfxPropTime, {o.time});
        const OfxStatus st = quiet_call(s, kOfxImageEffectActionIsIdentity, &in, &out);
        if (!succeeded(st)) {
            s.time = saved;
            result.status = st;
            return finish(result);
        }
        const std::string clip = sget(out, kOfxPropName);
        // Only a connected input can stand in for the frame. Any other name is logged as refused,
        // and the frame is rendered normally.
        if (st == kOfxStatOK && pictures.count(clip)) {
            result.identity_clip = clip;
            result.identity_time = dget(out, kOfxPropTime);
            s.log.add({"identity", clip, {}, format_double(result.identity_time)});
            // The whole picture is copied, not only the window. The host has one picture per clip,
            // so the time the plug-in named is reported but selects nothing.
            result.output = *pictures[clip];
            s.time = saved;
            result.status = kOfxStatOK;
            return finish(result);
        }
        if (st == kOfxStatOK) s.log.add({"identity_refused", clip, {}, "no such input"});
    }

    // The frames: every connected input and the output, in the clips' formats.
    std::vector<std::string> names;
    for (const auto& [name, picture] : pictures) names.push_back(name);
    names.push_back(kOfxImageEffectOutputClipName);
    bool all_float_rgba = true;
    // Frames of clips that take no part this time are given back with their buffers; the others
    // stay so that their memory can be used again. erase returns the next position, hence the loop
    // without a step of its own.
    for (auto it = s.frames.begin(); it != s.frames.end();)
        if (std::find(names.begin(), names.end(), it->first) == names.end()) {
            release_frame(it->second);
            it = s.frames.erase(it);
        } else {
            ++it;
        }
    for (const auto& name : names) {
        Frame& f = s.frames[name];
        close_frame(f);
        const Clip* c = s.instance->find_clip(name);
        const auto bounds = o.image_bounds.find(name);
        // Bounds given for this clip replace the whole frame. They may reach beyond the picture or
        // lie inside it; reversed ones give a width or height of 0.
        f.bounds = bounds != o.image_bounds.end() ? bounds->second : OfxRectI{0, 0, w, h};
        f.width = std::max(0, f.bounds.x2 - f.bounds.x1);
        f.height = std::max(0, f.bounds.y2 - f.bounds.y1);
        f.depth = c ? sget(c->props, kOfxImageEffectPropPixelDepth) : kOfxBitDepthFloat;
        f.components = c ? sget(c->props, kOfxImageEffectPropComponents) : kOfxImageComponentRGBA;
        if (name == kOfxImageEffectOutputClipName && !o.output_depth.empty()) {
            f.depth = o.output_depth;
            // The clip is told of the forced depth as well, so the clip and its image agree in
            // what they announce.
            if (Clip* out = s.instance->find_clip(name))
                out->props.def_s(kOfxImageEffectPropPixelDepth, {o.output_depth});
        }
        if (!o.image_depth.empty()) f.depth = o.image_depth;  // the clip keeps its own
        all_float_rgba = all_float_rgba && f.depth == kOfxBitDepthFloat &&
                         f.components == kOfxImageComponentRGBA;
    }

    bool use_cl = false;
    if (o.opencl) {
        // The reasons are tested from the host's settings to the device, and only the first is
        // reported. The device search comes last, so it does not run when the render would stay on
        // host memory anyway.
        const std::string declared =
            sget(s.instance->props, kOfxImageEffectPropOpenCLRenderSupported);
        const char* why = nullptr;
        if (!s.options.opencl_supported)
            why = "the host offers no OpenCL renders";
        else if (declared != "true" && declared != "needed")
            why = "the plug-in does not declare OpenCL rendering";
        else if (!all_float_rgba)
            why = "the host's OpenCL buffers are float RGBA only";
        else if (!ensure_opencl(s))
            why = "no OpenCL device";
        use_cl = why == nullptr;
        if (why) s.log.add({"opencl_unavailable", {}, {}, why});
    }
    // Whole frames of packed float RGBA rows are the pictures' own bytes: OpenCL buffers take
    // them as they are. Other layouts are made in host memory first.
    const bool packed = o.row_padding == 0 && !o.negative_rowbytes && o.image_bounds.empty() &&
                        o.opencl_buffer_shortfall <= 0;
    for (const auto& name : names) {
        Frame& f = s.frames[name];
        const bool out = name == kOfxImageEffectOutputClipName;
        // Bytes the pixels of one row need, while the stride below is what each row gets. At width
        // 10 a float RGBA row takes 160; a padding of 16 makes the stride 176, one of -32 makes it
        // 128, and it never goes below 0.
        const size_t row =
            size_t(f.width) * size_t(channel_count(f.components)) * size_t(depth_bytes(f.depth));
        const size_t stride = size_t(std::max<long>(0, long(row) + o.row_padding));
        f.rowbytes = o.negative_rowbytes ? -int(stride) : int(stride);
        if (use_cl && packed) {
            // The buffer is filled straight from the picture, so no copy in host memory is made,
            // and one left from an earlier render in another layout is emptied.
            f.storage.clear();
            f.first_row = nullptr;
        } else {
            // Every byte is written below: rows with the picture (as much of each as the row
            // holds), padding with a marker.
            if (f.storage.size() != stride * size_t(f.height)) {
                // Cleared before it is resized, so the old pixels are not copied over into the new
                // block; all bytes are written again in any case.
                f.storage.clear();
                f.storage.shrink_to_fit();
                f.storage.resize(stride * size_t(f.height));
            }
            // With rows laid top-down the picture's bottom row comes last in memory. For 3 rows of
            // 176 bytes it starts at byte 352, and adding the negative row bytes leads up the
            // picture to byte 0.
            f.first_row = o.negative_rowbytes && f.height > 0
                              ? f.storage.data() + stride * size_t(f.height - 1)
                              : f.storage.data();
            const std::vector<float> filled(size_t(f.width) * 4, o.output_fill);
            std::vector<float> rgba(size_t(f.width) * 4);
            std::vector<unsigned char> bytes(row);
            for (int y = 0; y < f.height; ++y) {
                const int fy = f.bounds.y1 + y;
                const float* from = filled.data();
                // A row that lies within the picture is read in place. Only rows that reach
                // outside are put together pixel by pixel in `rgba`, with zeros where the picture
                // has nothing.
                if (!out && fy >= 0 && fy < h && f.bounds.x1 >= 0 && f.bounds.x2 <= w) {
                    from = pictures[name]->at(f.bounds.x1, fy);
                } else if (!out) {
                    for (int x = 0; x < f.width; ++x) {
                        const int fx = f.bounds.x1 + x;
                        const bool inside = fx >= 0 && fx < w && fy >= 0 && fy < h;
                        for (int k = 0; k < 4; ++k)
                            rgba[size_t(x) * 4 + size_t(k)] =
                                inside ? pictures[name]->at(fx, fy)[k] : 0.f;
                    }
                    from = rgba.data();
                }
                auto* to = f.first_row + std::ptrdiff_t(y) * f.rowbytes;
                if (stride >= row) {
                    pack_row(from, f.width, f, to);
                    std::memset(to + row, 0xAB, stride - row);  // padding marker
                } else {
                    // A row too short for its pixels is packed aside in full and only as many
                    // bytes copied as fit, so the packing never runs into the next row or past the
                    // end.
                    pack_row(from, f.width, f, bytes.data());
                    std::memcpy(to, bytes.data(), stride);
                }
            }
        }
        f.data = f.first_row;
    }
    if (use_cl) {
        // One-way buffers: the host only writes the inputs and only reads the output.
        for (const auto& name : names) {
            Frame& f = s.frames[name];
            const bool out = name == kOfxImageEffectOutputClipName;
            // 16 bytes are one pixel of four floats. In the other layouts the buffer follows the
            // prepared memory less the shortfall, and stays at one byte or more because OpenCL
            // refuses an empty buffer.
            const std::size_t bytes =
                packed ? size_t(w) * 16 * size_t(h)
                       : std::max<long>(
                             1, long(f.storage.size()) - std::max(0, o.opencl_buffer_shortfall));
            const cl_mem_flags flags =
                CL_MEM_READ_WRITE |
                (o.opencl_one_way ? (out ? CL_MEM_HOST_READ_ONLY : CL_MEM_HOST_WRITE_ONLY) : 0);
            if (!frame_buffer(s, f, bytes, flags)) {
                s.time = saved;
                result.status = kOfxStatErrMemory;
                return finish(result);
            }
            // The writes finish before the render action: the queue is the plug-in's too.
            const float fill = o.output_fill;
            cl_int err = CL_SUCCESS;
            if (packed && out) {
                // The pattern is a single float repeated over the buffer. Filling is a command on
                // the device and needs no host access to the buffer, so it works for an output the
                // host may only read.
                err = clEnqueueFillBuffer(s.cl_queue, f.buffer, &fill, sizeof fill, 0, bytes, 0,
                                          nullptr, nullptr);
            } else if (packed) {
                // Does not wait, so the picture's pixels must stay as they are until the clFinish
                // after this loop, which waits for all uploads together.
                err = clEnqueueWriteBuffer(s.cl_queue, f.buffer, CL_FALSE, 0, bytes,
                                           pictures[name]->pixels.data(), 0, nullptr, nullptr);
            } else if (!f.storage.empty()) {
                // Copied on the device: a one-way output cannot be written from the host.
                cl_mem staging = clCreateBuffer(s.cl_ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                                f.storage.size(), f.storage.data(), &err);
                if (err == CL_SUCCESS)
                    err =
                        clEnqueueCopyBuffer(s.cl_queue, staging, f.buffer, 0, 0,
                                            std::min(bytes, f.storage.size()), 0, nullptr, nullptr);
                // Releasing it right after queueing the copy is allowed: OpenCL keeps the memory
                // object until the commands that use it have finished.
                if (staging) clReleaseMemObject(staging);
            }
            if (err != CL_SUCCESS) {
                s.time = saved;
                result.status = kOfxStatErrMemory;
                return finish(result);
            }
            // In an OpenCL render the image's data property carries the buffer handle and not an
            // address, which is where the plug-in looks for it.
            f.data = f.buffer;
        }
        if (clFinish(s.cl_queue) != CL_SUCCESS) {
            s.time = saved;
            result.status = kOfxStatErrMemory;
            return finish(result);
        }
    }

    // The arguments of the render action. The queue is there only in an OpenCL render, and the
    // enabled flag tells the plug-in how to read the images' data.
    PropSet in("args");
    in.log_writes = false;
    in.def_d(kOfxPropTime, {o.time});
    in.def_s(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    in.def_i(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.def_d(kOfxImageEffectPropRenderScale, {o.render_scale.x, o.render_scale.y});
    in.def_i(kOfxImageEffectPropSequentialRenderStatus, {o.sequential ? 1 : 0});
    in.def_i(kOfxImageEffectPropInteractiveRenderStatus, {o.interactive ? 1 : 0});
    in.def_i(kOfxImageEffectPropRenderQualityDraft, {0});
    in.def_i(kOfxImageEffectPropOpenCLEnabled, {use_cl ? 1 : 0});
    if (use_cl) in.def_p(kOfxImageEffectPropOpenCLCommandQueue, {s.cl_queue});
    // The clock starts after the uploads and stops before the read-back, so copying pictures does
    // not count towards the plug-in's time.
    const auto started = std::chrono::steady_clock::now();
    result.status = quiet_call(s, kOfxImageEffectActionRender, &in);
    // Work the plug-in left queued on the host's queue is part of its frame.
    if (use_cl) clFinish(s.cl_queue);
    result.render_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    s.time = saved;
    {
        std::lock_guard lock(s.images_mutex);
        // After the render action the plug-in may not hold images any more. What is left is
        // counted in one log entry and removed, so it does not show up again in the next render.
        if (!s.images.empty()) {
            s.log.add({"image_not_released", {}, {}, std::to_string(s.images.size())});
            s.images.clear();
        }
    }

    Frame& output = s.frames[kOfxImageEffectOutputClipName];
    if (use_cl && packed) {
        // Waits until the pixels have arrived and writes them directly into the result, whose
        // layout matches the buffer in this case.
        clEnqueueReadBuffer(s.cl_queue, output.buffer, CL_TRUE, 0, size_t(w) * 16 * size_t(h),
                            result.output.pixels.data(), 0, nullptr, nullptr);
    } else {
        if (use_cl)
            clEnqueueReadBuffer(s.cl_queue, output.buffer, CL_TRUE, 0,
                                std::min(output.buffer_bytes, output.storage.size()),
                                output.storage.data(), 0, nullptr, nullptr);
        // The output's rows (as much of each as the memory holds) into the frame's pixels.
        const size_t row = size_t(output.width) * size_t(channel_count(output.components)) *
                           size_t(depth_bytes(output.depth));
        const size_t stride = size_t(std::abs(output.rowbytes));
        // A row of the fill value in the output's own format. It serves below as the background
        // for rows the memory holds only in part.
        std::vector<float> rgba(size_t(output.width) * 4, o.output_fill);
        std::vector<unsigned char> filled(row), bytes(row);
        pack_row(rgba.data(), output.width, output, filled.data());
        // Rows that are complete and start at the picture's left edge with its full width can be
        // unpacked straight into the result; all others go through a row of their own and are
        // placed pixel by pixel.
        const bool whole_rows = stride >= row && output.bounds.x1 == 0 && output.width == w;
        for (int y = 0; y < output.height; ++y) {
            const int fy = output.bounds.y1 + y;
            if (fy < 0 || fy >= h) continue;
            if (whole_rows) {
                unpack_row(output.first_row + std::ptrdiff_t(y) * output.rowbytes, w, output,
                           result.output.at(0, fy));
                continue;
            }
            // Each row starts again from the fill, so the part a short row lacks does not show
            // pixels of the row before it.
            bytes = filled;  // what a short row does not hold stays as it was filled
            std::memcpy(bytes.data(), output.first_row + std::ptrdiff_t(y) * output.rowbytes,
                        std::min(row, stride));
            unpack_row(bytes.data(), output.width, output, rgba.data());
            for (int x = 0; x < output.width; ++x) {
                const int fx = output.bounds.x1 + x;
                if (fx >= 0 && fx < w)
                    std::memcpy(result.output.at(fx, fy), &rgba[size_t(x) * 4], 16);
            }
        }
        // Bytes after each row belong to the host: a plug-in must never write them.
        if (stride > row)
            for (int y = 0; y < output.height; ++y)
                for (size_t k = row; k < stride; ++k)
                    if (output.storage[size_t(y) * stride + k] != 0xAB) {
                        // One entry is enough to show the fault, so setting y to the height ends
                        // the outer loop along with the inner one. The row is counted as it lies
                        // in memory, which for top-down rows is from the picture's top.
                        s.log.add({"padding_overwritten", {}, {}, std::to_string(y)});
                        y = output.height;
                        break;
                    }
    }
    // From here on no image can be fetched, while the memory is kept for the next frame.
    for (auto& [name, f] : s.frames) close_frame(f);
    return finish(result);
}

bool Host::has_overlay() const {
    return s_->descriptor &&
           pget(s_->descriptor->props, kOfxImageEffectPluginPropOverlayInteractV1) != nullptr;
}

namespace {
// The instance's property is asked first, then the descriptor's, so the question works before an
// instance exists. The pointer is the overlay's own main entry, set by the plug-in.
OfxPluginEntryPoint* overlay_entry(State& s) {
    const Effect* e = s.instance ? s.instance.get() : s.descriptor.get();
    return e ? reinterpret_cast<OfxPluginEntryPoint*>(
                   pget(e->props, kOfxImageEffectPluginPropOverlayInteractV1))
             : nullptr;
}

// The overlay's counterpart to `call`, logged in the same way under the name "overlay". It needs
// an interact, so every overlay action fails with kOfxStatErrBadHandle until overlay_create has
// succeeded.
OfxStatus overlay_call(State& s, const char* action, PropSet* in) {
    OfxPluginEntryPoint* entry = overlay_entry(s);
    if (!entry || !s.interact) return kOfxStatErrBadHandle;
    const OfxStatus st =
        entry(action, s.interact.get(), reinterpret_cast<OfxPropertySetHandle>(in), nullptr);
    s.log.add({"action", "overlay", action, status_name(st)});
    return st;
}

// What drawing, pen and focus actions have in common. With a pixel scale of 1 one screen pixel is
// one unit of the picture, and that is why `pen` can give the same position in both systems.
void interact_args(State& s, PropSet& in) {
    in.log_writes = false;
    in.def_p(kOfxPropEffectInstance, {s.instance.get()});
    in.def_d(kOfxPropTime, {s.time});
    in.def_d(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    in.def_d(kOfxInteractPropPixelScale, {1.0, 1.0});
    in.def_d(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0});
}

OfxStatus pen(State& s, const char* action, double x, double y) {
    PropSet in("args");
    interact_args(s, in);
    in.def_d(kOfxInteractPropPenPosition, {x, y});
    // The viewport position is in whole pixels, so the fraction is cut off towards zero: 10.7
    // becomes 10.
    in.def_i(kOfxInteractPropPenViewportPosition, {int(x), int(y)});
    in.def_d(kOfxInteractPropPenPressure, {1.0});
    return overlay_call(s, action, &in);
}
}  // namespace

OfxStatus Host::overlay_create() {
    State& s = *s_;
    OfxPluginEntryPoint* entry = overlay_entry(s);
    if (!entry || !s.instance) return kOfxStatErrBadHandle;
    // The interact is described once per host and the description kept; creating the overlay again
    // goes straight on to a new interact.
    if (!s.interact_descriptor) {
        s.interact_descriptor = std::make_unique<Interact>();
        s.interact_descriptor->state = &s;
        s.interact_descriptor->props.owner = &s;
        s.interact_descriptor->props.label = "interact_descriptor";
        s.interact_descriptor->props.def_i(kOfxInteractPropHasAlpha, {0});
        s.interact_descriptor->props.def_i(kOfxInteractPropBitDepth, {8});
        const OfxStatus st =
            entry(kOfxActionDescribe, s.interact_descriptor.get(), nullptr, nullptr);
        s.log.add({"action", "overlay_descriptor", kOfxActionDescribe, status_name(st)});
        if (st != kOfxStatOK && st != kOfxStatReplyDefault) return st;
    }
    // Made before the create action because overlay_call passes it as the handle. If the plug-in
    // refuses, it is removed again and the host counts as having no overlay.
    s.interact = std::make_unique<Interact>();
    s.interact->state = &s;
    PropSet& p = s.interact->props;
    p.owner = &s;
    p.label = "interact";
    p.def_p(kOfxPropEffectInstance, {s.instance.get()});
    p.def_p(kOfxPropInstanceData, {nullptr});
    p.def_d(kOfxInteractPropPixelScale, {1.0, 1.0});
    p.def_d(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0});
    p.def_d(kOfxInteractPropSuggestedColour, {1.0, 1.0, 1.0});
    p.def_i(kOfxInteractPropBitDepth, {8});
    p.def_i(kOfxInteractPropHasAlpha, {0});
    p.def_s(kOfxInteractPropSlaveToParam, {});
    const OfxStatus st = overlay_call(s, kOfxActionCreateInstance, nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) s.interact.reset();
    return st;
}

// The interact is removed whatever the plug-in answers. destroy_instance and the destructor call
// this too, so a caller need not close the overlay before them.
OfxStatus Host::overlay_destroy() {
    if (!s_->interact) return kOfxStatErrBadHandle;
    const OfxStatus st = overlay_call(*s_, kOfxActionDestroyInstance, nullptr);
    s_->interact.reset();
    return st;
}

// The host provides no drawing surface of its own here: the action runs with plain arguments, and
// any graphics context the plug-in's drawing needs has to be current on the calling thread.
OfxStatus Host::overlay_draw() {
    PropSet in("args");
    interact_args(*s_, in);
    return overlay_call(*s_, kOfxInteractActionDraw, &in);
}
OfxStatus Host::overlay_pen_down(double x, double y) {
    return pen(*s_, kOfxInteractActionPenDown, x, y);
}
OfxStatus Host::overlay_pen_motion(double x, double y) {
    return pen(*s_, kOfxInteractActionPenMotion, x, y);
}
OfxStatus Host::overlay_pen_up(double x, double y) {
    return pen(*s_, kOfxInteractActionPenUp, x, y);
}
OfxStatus Host::overlay_gain_focus() {
    PropSet in("args");
    interact_args(*s_, in);
    return overlay_call(*s_, kOfxInteractActionGainFocus, &in);
}
OfxStatus Host::overlay_lose_focus() {
    PropSet in("args");
    interact_args(*s_, in);
    return overlay_call(*s_, kOfxInteractActionLoseFocus, &in);
}

// The log belongs to the host, so the reference is good as long as the Host lives. It may be read
// while a render on another thread adds to it, as each of its methods locks.
Log& Host::log() { return s_->log; }
// 0 means that all blocks counted for this host were freed. Blocks requested without an effect
// handle are not part of it.
long Host::outstanding_allocations() const { return s_->allocations.load(); }

}  // namespace kopravel::ofxhost
