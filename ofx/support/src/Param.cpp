/*
 * Wraps the host's parameters in two families of classes: descriptors, which write the properties
 * that define a parameter, and instances, which read and write its values through the parameter
 * suite and its other traits through properties. Most methods are a single host call whose failure
 * becomes an exception. The exception is the string choice, which can also run on a plain integer
 * choice. There the descriptor records option ids in a process-wide registry, the instance copies
 * them when it is constructed, and both translate between ids and indices. An id without an option
 * is kept aside until its option is appended.
 */
#include <ofxs/Param.h>

#include <cstring>
#include <map>

namespace OFX {

namespace {

const OfxParameterSuiteV1* paramSuite() {
    const OfxParameterSuiteV1* s = getSuites().parameter;
    if (!s) throw Exception::HostInadequate("The host provides no parameter suite.");
    return s;
}

// Turns a failed suite call into an exception that names the parameter: what "Value" and name
// "blur" give "Value of parameter blur". Callers pass the status straight from the suite call, so
// a line after checkParam can rely on success.
void checkParam(OfxStatus status, const std::string& name, const char* what) {
    if (status != kOfxStatOK)
        throwSuiteStatusException(status, std::string(what) + " of parameter " + name);
}

// Strings returned by the host: a char* it keeps.
std::string hostString(const char* value) { return value ? std::string(value) : std::string(); }

// Points at the id string of the innermost PluginScope on this thread and does not own it. Being
// thread-local, it is null on a thread that has opened no scope, even while another thread is
// inside one.
thread_local const std::string* t_pluginId = nullptr;

// Option ids of the string choices declared as plain choices, by plug-in and parameter: the
// descriptor writes them at describe-in-context, the instances start from them.
struct ChoiceIds {
    // Guards ids. The helpers below take it for the whole of their access, and reading hands out a
    // copy, so no reference into the map escapes the lock.
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> ids;
};
ChoiceIds& choiceIds() {
    static ChoiceIds* registry = new ChoiceIds;  // outlives every instance
    return *registry;
}
// The position of an id in its list must equal the index of its label in the host's option
// property, because that index is all the host stores. Ids and labels are therefore appended and
// reset together.
void appendChoiceId(const std::string& plugin, const std::string& param, const std::string& id) {
    ChoiceIds& r = choiceIds();
    std::lock_guard lock(r.mutex);
    r.ids[{plugin, param}].push_back(id);
}
void resetChoiceIds(const std::string& plugin, const std::string& param) {
    ChoiceIds& r = choiceIds();
    std::lock_guard lock(r.mutex);
    // The subscript creates the entry when it is missing, so after a reset the parameter is known
    // with an empty list.
    r.ids[{plugin, param}].clear();
}
std::vector<std::string> describedChoiceIds(const std::string& plugin, const std::string& param) {
    ChoiceIds& r = choiceIds();
    std::lock_guard lock(r.mutex);
    // Uses find instead of the subscript, so asking about a parameter that was never described
    // adds no entry and gives an empty list.
    auto it = r.ids.find({plugin, param});
    return it == r.ids.end() ? std::vector<std::string>{} : it->second;
}
// With duplicate ids the first one wins. The result is -1 when the id is absent, which callers
// test as a negative index.
int indexOf(const std::vector<std::string>& ids, const std::string& id) {
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

const std::string& detail::currentPluginId() {
    static const std::string none;
    return t_pluginId ? *t_pluginId : none;
}
// Scopes nest: each one remembers the pointer it replaces and its destructor puts it back. Only
// the address of pluginId is kept, so the string must outlive the scope; a temporary would leave
// t_pluginId dangling. Scopes also have to end in reverse order, on the thread that opened them.
detail::PluginScope::PluginScope(const std::string& pluginId) : previous_(t_pluginId) {
    t_pluginId = &pluginId;
}
detail::PluginScope::~PluginScope() { t_pluginId = previous_; }

const char* mapParamTypeEnumToString(ParamTypeEnum type) {
    switch (type) {
        case eStringParam:
            return kOfxParamTypeString;
        case eIntParam:
            return kOfxParamTypeInteger;
        case eDoubleParam:
            return kOfxParamTypeDouble;
        case eDouble2DParam:
            return kOfxParamTypeDouble2D;
        case eBooleanParam:
            return kOfxParamTypeBoolean;
        case eChoiceParam:
            return kOfxParamTypeChoice;
        case eStrChoiceParam:
            return kOfxParamTypeStrChoice;
        case eGroupParam:
            return kOfxParamTypeGroup;
        case ePageParam:
            return kOfxParamTypePage;
        case ePushButtonParam:
            return kOfxParamTypePushButton;
        case eDummyParam:
            break;
    }
    return "";
}

// Inverts mapParamTypeEnumToString by trying each real type, so a new type has to be added to this
// list as well as to the switch. eDummyParam is left out of the list, and is the answer for a name
// that matches nothing.
ParamTypeEnum mapParamTypeStringToEnum(const std::string& type) {
    for (ParamTypeEnum t :
         {eStringParam, eIntParam, eDoubleParam, eDouble2DParam, eBooleanParam, eChoiceParam,
          eStrChoiceParam, eGroupParam, ePageParam, ePushButtonParam})
        if (type == mapParamTypeEnumToString(t)) return t;
    return eDummyParam;
}

const char* mapDoubleTypeEnumToString(DoubleTypeEnum type) {
    switch (type) {
        case eDoubleTypePlain:
            return kOfxParamDoubleTypePlain;
        case eDoubleTypeAngle:
            return kOfxParamDoubleTypeAngle;
        case eDoubleTypeScale:
            return kOfxParamDoubleTypeScale;
        case eDoubleTypeTime:
            return kOfxParamDoubleTypeTime;
        case eDoubleTypeAbsoluteTime:
            return kOfxParamDoubleTypeAbsoluteTime;
        case eDoubleTypeX:
            return kOfxParamDoubleTypeX;
        case eDoubleTypeXAbsolute:
            return kOfxParamDoubleTypeXAbsolute;
        case eDoubleTypeY:
            return kOfxParamDoubleTypeY;
        case eDoubleTypeYAbsolute:
            return kOfxParamDoubleTypeYAbsolute;
        case eDoubleTypeXY:
            return kOfxParamDoubleTypeXY;
        case eDoubleTypeXYAbsolute:
            return kOfxParamDoubleTypeXYAbsolute;
    }
    // Reached only by a value outside the enumerators above, which is treated as a plain double.
    return kOfxParamDoubleTypePlain;
}

// ---------------------------------------------------------------------------------------------
// Descriptors

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type,
                                 OfxPropertySetHandle props)
    : name_(name), type_(type), props_(props) {}

void ParamDescriptor::setLabel(const std::string& label) {
    props_.propSetString(kOfxPropLabel, label);
}
void ParamDescriptor::setShortLabel(const std::string& label) {
    props_.propSetString(kOfxPropShortLabel, label, 0, false);
}
void ParamDescriptor::setLongLabel(const std::string& label) {
    props_.propSetString(kOfxPropLongLabel, label, 0, false);
}
void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel) {
    setLabel(label);
    setShortLabel(shortLabel);
    setLongLabel(longLabel);
}
void ParamDescriptor::setHint(const std::string& hint) {
    props_.propSetString(kOfxParamPropHint, hint, 0, false);
}
void ParamDescriptor::setScriptName(const std::string& name) {
    props_.propSetString(kOfxParamPropScriptName, name, 0, false);
}
void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret); }
void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled); }
void ParamDescriptor::setParent(const GroupParamDescriptor& group) {
    // The link to the group is by name only; no reference to the group descriptor is kept.
    props_.propSetString(kOfxParamPropParent, group.getName());
}
void ParamDescriptor::setIsPersistent(bool persistent) {
    props_.propSetInt(kOfxParamPropPersistant, persistent);
}
void ParamDescriptor::setEvaluateOnChange(bool evaluate) {
    props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate);
}
void ParamDescriptor::setCanUndo(bool canUndo) {
    props_.propSetInt(kOfxParamPropCanUndo, canUndo, 0, false);
}

void ValueParamDescriptor::setAnimates(bool animates) {
    props_.propSetInt(kOfxParamPropAnimates, animates);
}

void IntParamDescriptor::setDefault(int value) { props_.propSetInt(kOfxParamPropDefault, value); }
void IntParamDescriptor::setRange(int min, int max) {
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}
void IntParamDescriptor::setDisplayRange(int min, int max) {
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void DoubleParamDescriptor::setDefault(double value) {
    props_.propSetDouble(kOfxParamPropDefault, value);
}
void DoubleParamDescriptor::setRange(double min, double max) {
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParamDescriptor::setIncrement(double increment) {
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void DoubleParamDescriptor::setDigits(int digits) {
    props_.propSetInt(kOfxParamPropDigits, digits);
}
void DoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
    props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}

void Double2DParamDescriptor::setDefault(double x, double y) {
    props_.propSetDouble(kOfxParamPropDefault, x, 0);
    props_.propSetDouble(kOfxParamPropDefault, y, 1);
}
// The arguments come as two corners, both minimums first. setRange(0, 0, 1920, 1080) writes {0, 0}
// as the minimum and {1920, 1080} as the maximum. Passing xmin, xmax, ymin, ymax would compile and
// give wrong limits.
void Double2DParamDescriptor::setRange(double xmin, double ymin, double xmax, double ymax) {
    props_.propSetDoubleN(kOfxParamPropMin, {xmin, ymin});
    props_.propSetDoubleN(kOfxParamPropMax, {xmax, ymax});
}
void Double2DParamDescriptor::setDisplayRange(double xmin, double ymin, double xmax, double ymax) {
    props_.propSetDoubleN(kOfxParamPropDisplayMin, {xmin, ymin});
    props_.propSetDoubleN(kOfxParamPropDisplayMax, {xmax, ymax});
}
void Double2DParamDescriptor::setIncrement(double increment) {
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void Double2DParamDescriptor::setDigits(int digits) {
    props_.propSetInt(kOfxParamPropDigits, digits);
}
void Double2DParamDescriptor::setDoubleType(DoubleTypeEnum type) {
    props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToString(type));
}
void Double2DParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system) {
    props_.propSetString(kOfxParamPropDefaultCoordinateSystem,
                         system == eCoordinatesNormalised ? kOfxParamCoordinatesNormalised
                                                          : kOfxParamCoordinatesCanonical,
                         0, false);
}
void Double2DParamDescriptor::setDimensionLabels(const std::string& x, const std::string& y) {
    props_.propSetString(kOfxParamPropDimensionLabel, x, 0, false);
    props_.propSetString(kOfxParamPropDimensionLabel, y, 1, false);
}
bool Double2DParamDescriptor::getHostHasNativeOverlayHandle() const {
    return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}
void Double2DParamDescriptor::setUseHostOverlayHandle(bool use) {
    props_.propSetInt(kOfxParamPropUseHostOverlayHandle, use, 0, false);
}

void BooleanParamDescriptor::setDefault(bool value) {
    props_.propSetInt(kOfxParamPropDefault, value);
}

void ChoiceParamDescriptor::setDefault(int index) {
    props_.propSetInt(kOfxParamPropDefault, index);
}
namespace {
// A choice's hint is its own text, a blank line, then one line per labelled option,
// "option: label". Without a text of its own the hint is the option lines alone.

// Where the option lines start in the hint; npos when it has none.
std::string::size_type optionLinesAt(const PropertySet& props, const std::string& hint) {
    if (const auto blank = hint.find("\n\n"); blank != std::string::npos) return blank;
    const int n = props.propGetDimension(kOfxParamPropChoiceOption, false);
    for (int i = 0; i < n; ++i)
        if (hint.starts_with(props.propGetString(kOfxParamPropChoiceOption, i, false) + ": "))
            return 0;
    return std::string::npos;
}

// Adds one option line to the hint. With the hint "Pick one", option A labelled "first" gives
// "Pick one", a blank line and "A: first"; option B then follows on the next line without another
// blank. An unlabelled option leaves the hint alone.
void extendHint(PropertySet& props, const std::string& option, const std::string& label) {
    if (label.empty()) return;
    std::string hint = props.propGetString(kOfxParamPropHint, 0, false);
    // An empty hint gets no separator, so the first line starts at position 0, where optionLinesAt
    // looks for it. A blank line is added only when there are no option lines yet.
    if (!hint.empty()) hint += optionLinesAt(props, hint) == std::string::npos ? "\n\n" : "\n";
    props.propSetString(kOfxParamPropHint, hint + option + ": " + label, 0, false);
}

// Removes the options and, from the hint, their lines.
void resetChoiceOptions(PropertySet& props) {
    // The hint has to be trimmed before the options are reset, since optionLinesAt recognises a
    // hint made of option lines alone by comparing it with the options. Cutting at the returned
    // position also removes the blank line, so a later refill starts from the choice's own text.
    const std::string hint = props.propGetString(kOfxParamPropHint, 0, false);
    if (const auto at = optionLinesAt(props, hint); at != std::string::npos)
        props.propSetString(kOfxParamPropHint, hint.substr(0, at), 0, false);
    props.propReset(kOfxParamPropChoiceOption);
}
}  // namespace

void ChoiceParamDescriptor::appendOption(const std::string& option, const std::string& label) {
    // The count is also the index of the new option. The hint is extended while this option is not
    // yet in the property, so only earlier options can mark the hint as already holding option
    // lines.
    const int n = getNOptions();
    // The new option's line follows the lines of the options before it.
    extendHint(props_, option, label);
    props_.propSetString(kOfxParamPropChoiceOption, option, n);
}
int ChoiceParamDescriptor::getNOptions() const {
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParamDescriptor::resetOptions() { resetChoiceOptions(props_); }

StrChoiceParamDescriptor::StrChoiceParamDescriptor(const std::string& name,
                                                   OfxPropertySetHandle props, bool asChoice,
                                                   std::string pluginId)
    : ValueParamDescriptor(name, eStrChoiceParam, props),
      asChoice_(asChoice),
      pluginId_(std::move(pluginId)) {
    // The registry outlives descriptors, so describing the same parameter again finds the ids of
    // the previous time. Without this reset they would be appended twice and no longer line up
    // with the host's option indices.
    if (asChoice_) resetChoiceIds(pluginId_, name_);
}
void StrChoiceParamDescriptor::setDefault(const std::string& id) {
    if (!asChoice_) {
        props_.propSetString(kOfxParamPropDefault, id);
        return;
    }
    // A plain choice takes its default as an index, which exists only once the option does. An id
    // not yet listed is kept in pendingDefault_ and the property stays unwritten until
    // appendOption meets that id. An id already listed is written at once and drops any earlier
    // pending one.
    const int index = indexOf(describedChoiceIds(pluginId_, name_), id);
    pendingDefault_ = index < 0 ? id : std::string();
    if (index >= 0) props_.propSetInt(kOfxParamPropDefault, index);
}
void StrChoiceParamDescriptor::appendOption(const std::string& id, const std::string& label) {
    // Read before anything is appended: n is the index of the new option in whichever properties
    // are written below, and the same index becomes the default if this option was awaited.
    const int n = getNOptions();
    if (asChoice_) {
        props_.propSetString(kOfxParamPropChoiceOption, label, n);
        appendChoiceId(pluginId_, name_, id);
        // With setDefault("b") called first and options a, b appended after it, nothing happens at
        // a, and at b the default is written as index 1. Clearing the pending id keeps a later
        // duplicate of b from moving the default.
        if (!pendingDefault_.empty() && pendingDefault_ == id) {
            props_.propSetInt(kOfxParamPropDefault, n);
            pendingDefault_.clear();
        }
        return;
    }
    props_.propSetString(kOfxParamPropChoiceEnum, id, n);
    props_.propSetString(kOfxParamPropChoiceOption, label, n);
}
int StrChoiceParamDescriptor::getNOptions() const {
    // As a plain choice the parameter has labels only, and the ids live in the registry. As a
    // string choice the ids are counted.
    return props_.propGetDimension(asChoice_ ? kOfxParamPropChoiceOption : kOfxParamPropChoiceEnum);
}
void StrChoiceParamDescriptor::resetOptions() {
    // Labels and registered ids go together; clearing just one would shift the index of every
    // option appended afterwards. The default property and a pending default are left as they are.
    if (asChoice_) {
        props_.propReset(kOfxParamPropChoiceOption);
        resetChoiceIds(pluginId_, name_);
        return;
    }
    props_.propReset(kOfxParamPropChoiceEnum);
    props_.propReset(kOfxParamPropChoiceOption);
}

void StringParamDescriptor::setDefault(const std::string& value) {
    props_.propSetString(kOfxParamPropDefault, value);
}
void StringParamDescriptor::setStringType(StringTypeEnum type) {
    // Also serves as the result for a value that no case below handles.
    const char* mode = kOfxParamStringIsSingleLine;
    switch (type) {
        case eStringTypeSingleLine:
            mode = kOfxParamStringIsSingleLine;
            break;
        case eStringTypeMultiLine:
            mode = kOfxParamStringIsMultiLine;
            break;
        case eStringTypeFilePath:
            mode = kOfxParamStringIsFilePath;
            break;
        case eStringTypeDirectoryPath:
            mode = kOfxParamStringIsDirectoryPath;
            break;
        case eStringTypeLabel:
            mode = kOfxParamStringIsLabel;
            break;
        case eStringTypeRichTextFormat:
            mode = kOfxParamStringIsRichTextFormat;
            break;
    }
    props_.propSetString(kOfxParamPropStringMode, mode);
}
void StringParamDescriptor::setFilePathExists(bool exists) {
    props_.propSetInt(kOfxParamPropStringFilePathExists, exists, 0, false);
}

void GroupParamDescriptor::setOpen(bool open) {
    props_.propSetInt(kOfxParamPropGroupOpen, open, 0, false);
}

void PageParamDescriptor::addChild(const ParamDescriptor& param) {
    // Children are stored by name in the order of the calls, each at the index one past the last.
    const int n = props_.propGetDimension(kOfxParamPropPageChild);
    props_.propSetString(kOfxParamPropPageChild, param.getName(), n);
}

// ---------------------------------------------------------------------------------------------
// Instances

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : name_(name), type_(type), handle_(handle) {
    // Fetches the property set once and binds props_ to it, and the other methods rely on that
    // binding. A handle the host rejects makes construction fail, so no Param exists without its
    // properties.
    OfxPropertySetHandle props = nullptr;
    checkParam(paramSuite()->paramGetPropertySet(handle, &props), name, "Properties");
    props_.setHandle(props);
}

std::string Param::getLabel() const { return props_.propGetString(kOfxPropLabel); }
void Param::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel,
                      const std::string& longLabel) {
    props_.propSetString(kOfxPropLabel, label);
    props_.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
    props_.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}
std::string Param::getHint() const { return props_.propGetString(kOfxParamPropHint, 0, false); }
void Param::setHint(const std::string& hint) {
    props_.propSetString(kOfxParamPropHint, hint, 0, false);
}
std::string Param::getScriptName() const {
    return props_.propGetString(kOfxParamPropScriptName, 0, false);
}
std::string Param::getParentName() const {
    return props_.propGetString(kOfxParamPropParent, 0, false);
}
bool Param::getIsSecret() const { return props_.propGetInt(kOfxParamPropSecret) != 0; }
void Param::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret); }
bool Param::getIsEnable() const { return props_.propGetInt(kOfxParamPropEnabled) != 0; }
void Param::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled); }
bool Param::getEvaluateOnChange() const {
    return props_.propGetInt(kOfxParamPropEvaluateOnChange, 0, false) != 0;
}

bool ValueParam::getIsAnimating() const {
    return props_.propGetInt(kOfxParamPropIsAnimating, 0, false) != 0;
}
unsigned int ValueParam::getNumKeys() const {
    unsigned int n = 0;
    checkParam(paramSuite()->paramGetNumKeys(handle_, &n), name_, "Key count");
    return n;
}
// nthKey counts from 0 up to getNumKeys() - 1. A number the host refuses ends in an exception, not
// in a time of 0.
double ValueParam::getKeyTime(int nthKey) const {
    OfxTime t = 0;
    checkParam(paramSuite()->paramGetKeyTime(handle_, static_cast<unsigned int>(nthKey), &t), name_,
               "Key time");
    return t;
}
// Returns the index of a key near the given time, or -1 when there is none. A negative direction
// searches backwards, a positive one forwards, and 0 looks for a key at the time itself.
int ValueParam::getKeyIndex(double time, int direction) const {
    int index = -1;
    const OfxStatus s = paramSuite()->paramGetKeyIndex(handle_, time, direction, &index);
    // The suite answers a search that finds no key with this status, so it is an ordinary result
    // here. Other failures still throw.
    if (s == kOfxStatFailed) return -1;
    checkParam(s, name_, "Key index");
    return index;
}
void ValueParam::deleteKeyAt(double time) {
    const OfxStatus s = paramSuite()->paramDeleteKey(handle_, time);
    // A bad index means there is no key at this time, so there is nothing to delete and the call
    // succeeds quietly.
    if (s != kOfxStatErrBadIndex) checkParam(s, name_, "Key deletion");
}
void ValueParam::deleteAllKeys() {
    const OfxStatus s = paramSuite()->paramDeleteAllKeys(handle_);
    if (s == kOfxStatOK) return;
    // A failed deletion is accepted if the aim is met anyway. The keys are counted to find out: a
    // count of 0 means none are left, whatever status the host gave. If keys remain, or the count
    // fails for another reason, the first status is thrown.
    unsigned int keys = 0;
    const OfxStatus counted = paramSuite()->paramGetNumKeys(handle_, &keys);
    if (counted == kOfxStatOK && keys == 0) return;
    // A host with neither key function keeps no keys a plug-in could see or clear.
    if (s == kOfxStatErrMissingHostFeature && counted == kOfxStatErrMissingHostFeature) return;
    checkParam(s, name_, "Key deletion");
}

// Integer
void IntParam::setDefault(int value) { props_.propSetInt(kOfxParamPropDefault, value); }
int IntParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault); }
void IntParam::setRange(int min, int max) {
    props_.propSetInt(kOfxParamPropMin, min);
    props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::getRange(int& min, int& max) const {
    min = props_.propGetInt(kOfxParamPropMin);
    max = props_.propGetInt(kOfxParamPropMax);
}
void IntParam::setDisplayRange(int min, int max) {
    props_.propSetInt(kOfxParamPropDisplayMin, min);
    props_.propSetInt(kOfxParamPropDisplayMax, max);
}
void IntParam::getDisplayRange(int& min, int& max) const {
    min = props_.propGetInt(kOfxParamPropDisplayMin);
    max = props_.propGetInt(kOfxParamPropDisplayMax);
}
void IntParam::getValue(int& value) const {
    // The suite takes the value through variable arguments, so nothing checks the pointer's type.
    // It has to match the parameter type exactly: int* here, double* for a double, and two double*
    // for a 2D double.
    checkParam(paramSuite()->paramGetValue(handle_, &value), name_, "Value");
}
int IntParam::getValue() const {
    int v = 0;
    getValue(v);
    return v;
}
void IntParam::getValueAtTime(double time, int& value) const {
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &value), name_, "Value");
}
int IntParam::getValueAtTime(double time) const {
    int v = 0;
    getValueAtTime(time, v);
    return v;
}
void IntParam::setValue(int value) {
    checkParam(paramSuite()->paramSetValue(handle_, value), name_, "Setting");
}
void IntParam::setValueAtTime(double time, int value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value), name_, "Setting");
}

// Double
void DoubleParam::setDefault(double value) { props_.propSetDouble(kOfxParamPropDefault, value); }
double DoubleParam::getDefault() const { return props_.propGetDouble(kOfxParamPropDefault); }
void DoubleParam::setRange(double min, double max) {
    props_.propSetDouble(kOfxParamPropMin, min);
    props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::getRange(double& min, double& max) const {
    min = props_.propGetDouble(kOfxParamPropMin);
    max = props_.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::setDisplayRange(double min, double max) {
    props_.propSetDouble(kOfxParamPropDisplayMin, min);
    props_.propSetDouble(kOfxParamPropDisplayMax, max);
}
void DoubleParam::getDisplayRange(double& min, double& max) const {
    min = props_.propGetDouble(kOfxParamPropDisplayMin);
    max = props_.propGetDouble(kOfxParamPropDisplayMax);
}
void DoubleParam::setIncrement(double increment) {
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void DoubleParam::getValue(double& value) const {
    checkParam(paramSuite()->paramGetValue(handle_, &value), name_, "Value");
}
double DoubleParam::getValue() const {
    double v = 0;
    getValue(v);
    return v;
}
void DoubleParam::getValueAtTime(double time, double& value) const {
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &value), name_, "Value");
}
double DoubleParam::getValueAtTime(double time) const {
    double v = 0;
    getValueAtTime(time, v);
    return v;
}
void DoubleParam::setValue(double value) {
    checkParam(paramSuite()->paramSetValue(handle_, value), name_, "Setting");
}
void DoubleParam::setValueAtTime(double time, double value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value), name_, "Setting");
}

// 2D double
void Double2DParam::setDefault(double x, double y) {
    props_.propSetDoubleN(kOfxParamPropDefault, {x, y});
}
OfxPointD Double2DParam::getDefault() const {
    return {props_.propGetDouble(kOfxParamPropDefault, 0),
            props_.propGetDouble(kOfxParamPropDefault, 1)};
}
void Double2DParam::setRange(double xmin, double ymin, double xmax, double ymax) {
    props_.propSetDoubleN(kOfxParamPropMin, {xmin, ymin});
    props_.propSetDoubleN(kOfxParamPropMax, {xmax, ymax});
}
void Double2DParam::setDisplayRange(double xmin, double ymin, double xmax, double ymax) {
    props_.propSetDoubleN(kOfxParamPropDisplayMin, {xmin, ymin});
    props_.propSetDoubleN(kOfxParamPropDisplayMax, {xmax, ymax});
}
bool Double2DParam::getHostHasNativeOverlayHandle() const {
    return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}
void Double2DParam::getValue(double& x, double& y) const {
    // Both components come from one call, so x and y belong to the same value.
    checkParam(paramSuite()->paramGetValue(handle_, &x, &y), name_, "Value");
}
OfxPointD Double2DParam::getValue() const {
    OfxPointD p{0, 0};
    getValue(p.x, p.y);
    return p;
}
void Double2DParam::getValueAtTime(double time, double& x, double& y) const {
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &x, &y), name_, "Value");
}
OfxPointD Double2DParam::getValueAtTime(double time) const {
    OfxPointD p{0, 0};
    getValueAtTime(time, p.x, p.y);
    return p;
}
void Double2DParam::setValue(double x, double y) {
    checkParam(paramSuite()->paramSetValue(handle_, x, y), name_, "Setting");
}
void Double2DParam::setValueAtTime(double time, double x, double y) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, x, y), name_, "Setting");
}

// Boolean (an int on the wire)
void BooleanParam::setDefault(bool value) { props_.propSetInt(kOfxParamPropDefault, value); }
bool BooleanParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault) != 0; }
void BooleanParam::getValue(bool& value) const {
    // The host writes a full int, which would not fit into a bool, so the value goes through a
    // local int. The caller's bool is assigned only after the check, and is left unchanged when
    // the call fails.
    int v = 0;
    checkParam(paramSuite()->paramGetValue(handle_, &v), name_, "Value");
    value = v != 0;
}
bool BooleanParam::getValue() const {
    bool v = false;
    getValue(v);
    return v;
}
void BooleanParam::getValueAtTime(double time, bool& value) const {
    int v = 0;
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &v), name_, "Value");
    value = v != 0;
}
bool BooleanParam::getValueAtTime(double time) const {
    bool v = false;
    getValueAtTime(time, v);
    return v;
}
void BooleanParam::setValue(bool value) {
    checkParam(paramSuite()->paramSetValue(handle_, static_cast<int>(value)), name_, "Setting");
}
void BooleanParam::setValueAtTime(double time, bool value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, static_cast<int>(value)), name_,
               "Setting");
}

// Choice
void ChoiceParam::setDefault(int index) { props_.propSetInt(kOfxParamPropDefault, index); }
int ChoiceParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault); }
int ChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }
void ChoiceParam::appendOption(const std::string& option, const std::string& label) {
    // Follows the same order as the descriptor's appendOption: count first, then the hint, then
    // the option. Options added to an instance therefore continue the hint lines begun when the
    // parameter was described.
    const int n = getNOptions();
    extendHint(props_, option, label);
    props_.propSetString(kOfxParamPropChoiceOption, option, n);
}
void ChoiceParam::setOption(int index, const std::string& label) {
    // Replaces the text of one option in place. The hint is not rewritten, so a line made for the
    // former text stays there.
    props_.propSetString(kOfxParamPropChoiceOption, label, index);
}
void ChoiceParam::getOption(int index, std::string& label) const {
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}
void ChoiceParam::resetOptions() { resetChoiceOptions(props_); }
void ChoiceParam::getValue(int& value) const {
    checkParam(paramSuite()->paramGetValue(handle_, &value), name_, "Value");
}
int ChoiceParam::getValue() const {
    int v = 0;
    getValue(v);
    return v;
}
void ChoiceParam::getValueAtTime(double time, int& value) const {
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &value), name_, "Value");
}
int ChoiceParam::getValueAtTime(double time) const {
    int v = 0;
    getValueAtTime(time, v);
    return v;
}
void ChoiceParam::setValue(int value) {
    checkParam(paramSuite()->paramSetValue(handle_, value), name_, "Setting");
}
void ChoiceParam::setValueAtTime(double time, int value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value), name_, "Setting");
}

// String choice
StrChoiceParam::StrChoiceParam(const std::string& name, OfxParamHandle handle, std::string pluginId)
    : ValueParam(name, eStrChoiceParam, handle) {
    // The host's own property tells which kind of parameter this is. It decides in every method
    // below whether values are ids passed straight to the host or indices translated through ids_.
    // The mode does not change afterwards.
    asChoice_ = props_.propGetString(kOfxParamPropType, 0, false) == kOfxParamTypeChoice;
    if (!asChoice_) return;
    // This is a copy: options the instance appends or resets later change ids_ alone and leave the
    // described list intact for the next instance.
    ids_ = describedChoiceIds(pluginId, name);
    // A fresh instance whose options are filled only now stands at the default index: like the
    // unset value of a string choice, it means no id until the plug-in sets one. Any other
    // index was stored by the host and is read through the options the instance sets.
    const int index = hostIndex(nullptr);
    // With no ids yet, host index 0 and default 0, the value is held with no id, and stays so even
    // after options are appended. With host index 2 and default 0 nothing is held, and the value
    // becomes ids_[2] once three options are in. An index already covered by the described ids is
    // never held.
    if (index >= static_cast<int>(ids_.size()) &&
        index == props_.propGetInt(kOfxParamPropDefault, 0, false)) {
        held_ = true;
        heldIndex_ = index;
    }
}

// Reads the raw index of a parameter running as a plain choice: the current value when time is
// null, otherwise the value at that time. It takes no lock, so it can be called with or without
// mutex_ held.
int StrChoiceParam::hostIndex(const double* time) const {
    int index = 0;
    if (time)
        checkParam(paramSuite()->paramGetValueAtTime(handle_, *time, &index), name_, "Value");
    else
        checkParam(paramSuite()->paramGetValue(handle_, &index), name_, "Value");
    return index;
}

// Called with mutex_ held.
std::string StrChoiceParam::idOf(int index, const double* time) const {
    (void)time;
    // While a value is held, the host's index is only a placeholder. As long as it still equals
    // the index recorded at that moment, the held id is the value. This comes before the list
    // lookup, because ids_ may already have a different id at that index.
    if (held_ && index == heldIndex_) return heldId_;
    // A read at a given time leaves the hold in place, since another index there says nothing
    // about the current value. Because this changes held_ inside a const method, plain reads need
    // mutex_ as much as writes do.
    if (!time) held_ = false;  // the host's index moved on (a user edit): it names the value
    return index >= 0 && index < static_cast<int>(ids_.size()) ? ids_[size_t(index)]
                                                               : std::string();
}

// Called without mutex_: the host may run the plug-in's instance-changed action from here,
// which reads the value again.
void StrChoiceParam::setIndex(int index, const double* time) {
    if (time)
        checkParam(paramSuite()->paramSetValueAtTime(handle_, *time, index), name_, "Setting");
    else
        checkParam(paramSuite()->paramSetValue(handle_, index), name_, "Setting");
}

void StrChoiceParam::setDefault(const std::string& id) {
    if (!asChoice_) {
        props_.propSetString(kOfxParamPropDefault, id);
        return;
    }
    // Works like the descriptor's setDefault, but against this instance's own ids_. An unlisted id
    // waits in pendingDefault_ for appendOption and the host keeps its former default index
    // meanwhile.
    std::lock_guard lock(mutex_);
    const int index = indexOf(ids_, id);
    pendingDefault_ = index < 0 ? id : std::string();
    if (index >= 0) props_.propSetInt(kOfxParamPropDefault, index);
}
std::string StrChoiceParam::getDefault() const {
    if (!asChoice_) return props_.propGetString(kOfxParamPropDefault);
    std::lock_guard lock(mutex_);
    // A pending default takes precedence, because the host's property still holds the index from
    // before. Once nothing is pending, an index beyond the current options gives an empty string
    // instead of an error.
    if (!pendingDefault_.empty()) return pendingDefault_;
    const int index = props_.propGetInt(kOfxParamPropDefault, 0, false);
    return index >= 0 && index < static_cast<int>(ids_.size()) ? ids_[size_t(index)]
                                                               : std::string();
}
int StrChoiceParam::getNOptions() const {
    if (!asChoice_) return props_.propGetDimension(kOfxParamPropChoiceEnum);
    // Counts ids_ and not the host's property. The two match because append and reset change both.
    std::lock_guard lock(mutex_);
    return static_cast<int>(ids_.size());
}
void StrChoiceParam::appendOption(const std::string& id, const std::string& label) {
    if (!asChoice_) {
        const int n = getNOptions();
        props_.propSetString(kOfxParamPropChoiceEnum, id, n);
        props_.propSetString(kOfxParamPropChoiceOption, label, n);
        return;
    }
    // The index to move the host to, or -1 for no move. It is decided under the lock but used
    // after it, since setIndex must not run with mutex_ held.
    int moveTo = -1;
    {
        std::lock_guard lock(mutex_);
        // Taken from ids_ directly: getNOptions locks mutex_ itself, and that is already held
        // here.
        const int n = static_cast<int>(ids_.size());
        props_.propSetString(kOfxParamPropChoiceOption, label, n);
        ids_.push_back(id);
        // Completes an earlier setDefault for an id that had no option then; n is the index this
        // option has just received.
        if (!pendingDefault_.empty() && pendingDefault_ == id) {
            props_.propSetInt(kOfxParamPropDefault, n);
            pendingDefault_.clear();
        }
        // A held value whose option arrives: the host's index now names it.
        if (held_ && !heldId_.empty() && heldId_ == id) {
            // Suppose "b" was held at index 1 and the refill starts with b, so n is 0: the host is
            // moved to 0. If b comes back at index 1, the host is already right. If the host's
            // index has changed since the hold began, that newer choice wins and no move is made.
            // In all three cases the hold ends.
            if (hostIndex(nullptr) == heldIndex_ && heldIndex_ != n) moveTo = n;
            held_ = false;
        }
    }
    if (moveTo >= 0) setIndex(moveTo, nullptr);
}
void StrChoiceParam::getOption(int index, std::string& id, std::string& label) const {
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
    if (!asChoice_) {
        id = props_.propGetString(kOfxParamPropChoiceEnum, index);
        return;
    }
    std::lock_guard lock(mutex_);
    // The label was read from the host's property above; the id needs its own range check because
    // ids_ is a plain vector. The failure carries kOfxStatErrBadIndex, and id is then left
    // untouched.
    if (index < 0 || index >= static_cast<int>(ids_.size()))
        throw Exception::Suite(kOfxStatErrBadIndex,
                               "Option " + std::to_string(index) + " of parameter " + name_);
    id = ids_[size_t(index)];
}
int StrChoiceParam::findOption(const std::string& id) const {
    if (asChoice_) {
        std::lock_guard lock(mutex_);
        return indexOf(ids_, id);
    }
    // On a host with string choices the ids are kept only in its property, so they are read and
    // compared one by one. The first match wins, as in indexOf.
    const int n = getNOptions();
    for (int i = 0; i < n; ++i)
        if (props_.propGetString(kOfxParamPropChoiceEnum, i) == id) return i;
    return -1;
}
void StrChoiceParam::resetOptions() {
    if (!asChoice_) {
        props_.propReset(kOfxParamPropChoiceEnum);
        props_.propReset(kOfxParamPropChoiceOption);
        return;
    }
    std::lock_guard lock(mutex_);
    // The value keeps its id through the refill (as on a host with string choices).
    const int index = hostIndex(nullptr);
    // This has to come before ids_ is cleared, as the id is looked up there. With ids a, b and
    // index 1, "b" is held at index 1, so getValue keeps returning "b" while the list is empty. A
    // second reset before the refill gets the same held id back from idOf, so it is not lost.
    heldId_ = idOf(index, nullptr);
    heldIndex_ = index;
    // Set after idOf, which may itself have ended an earlier hold because the index had moved.
    held_ = true;
    props_.propReset(kOfxParamPropChoiceOption);
    ids_.clear();
}
void StrChoiceParam::getValue(std::string& value) const {
    if (asChoice_) {
        std::lock_guard lock(mutex_);
        // The index is read under the same lock as the lookup, so ids_ and the held state cannot
        // change between the two steps.
        value = idOf(hostIndex(nullptr), nullptr);
        return;
    }
    // The suite hands out a pointer to text the host keeps. hostString copies it at once, and a
    // pointer still null after a successful call becomes an empty string.
    char* v = nullptr;
    checkParam(paramSuite()->paramGetValue(handle_, &v), name_, "Value");
    value = hostString(v);
}
std::string StrChoiceParam::getValue() const {
    std::string v;
    getValue(v);
    return v;
}
void StrChoiceParam::getValueAtTime(double time, std::string& value) const {
    if (asChoice_) {
        std::lock_guard lock(mutex_);
        // Passing the time to both calls matters: it selects the value at that time and tells idOf
        // not to end a hold on the current value.
        value = idOf(hostIndex(&time), &time);
        return;
    }
    char* v = nullptr;
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &v), name_, "Value");
    value = hostString(v);
}
std::string StrChoiceParam::getValueAtTime(double time) const {
    std::string v;
    getValueAtTime(time, v);
    return v;
}
void StrChoiceParam::setValue(const std::string& value) {
    if (asChoice_) {
        int index = -1;
        {
            std::lock_guard lock(mutex_);
            index = indexOf(ids_, value);
            // A listed id ends any hold before the index is set. If the hold stayed and the new
            // index happened to equal heldIndex_, idOf would go on returning the old id.
            held_ = index < 0;
            if (held_) {
                // Not listed (yet): held until its option arrives, as a string choice takes
                // any id.
                heldId_ = value;
                // The host's value is not changed for an unlisted id; its present index is
                // recorded only to notice later edits. If it is 0 and the user picks option 2, the
                // next getValue sees the difference, drops the hold and returns the id of option
                // 2.
                heldIndex_ = hostIndex(nullptr);
            }
        }
        // Made outside the lock for the reason given at setIndex. For a held value there is no
        // index to set yet; appendOption sets it when the option arrives.
        if (index >= 0) setIndex(index, nullptr);
        return;
    }
    checkParam(paramSuite()->paramSetValue(handle_, value.c_str()), name_, "Setting");
}
void StrChoiceParam::setValueAtTime(double time, const std::string& value) {
    if (asChoice_) {
        int index = -1;
        {
            std::lock_guard lock(mutex_);
            index = indexOf(ids_, value);
            // An existing hold is ended only when the call will go on to set a key. An unlisted id
            // leaves it as it was.
            if (index >= 0) held_ = false;
        }
        // A hold keeps a single id with no time attached, so an unlisted id cannot wait here as it
        // does in setValue and is refused with kOfxStatErrValue.
        if (index < 0)
            throw Exception::Suite(kOfxStatErrValue,
                                   "Parameter " + name_ + " has no option " + value + ".");
        return setIndex(index, &time);
    }
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value.c_str()), name_, "Setting");
}

// String
void StringParam::setDefault(const std::string& value) {
    props_.propSetString(kOfxParamPropDefault, value);
}
std::string StringParam::getDefault() const { return props_.propGetString(kOfxParamPropDefault); }
void StringParam::getValue(std::string& value) const {
    char* v = nullptr;
    // The address of a char* is passed, not a buffer: the host fills in a pointer to its own text,
    // which hostString then copies.
    checkParam(paramSuite()->paramGetValue(handle_, &v), name_, "Value");
    value = hostString(v);
}
std::string StringParam::getValue() const {
    std::string v;
    getValue(v);
    return v;
}
void StringParam::getValueAtTime(double time, std::string& value) const {
    char* v = nullptr;
    checkParam(paramSuite()->paramGetValueAtTime(handle_, time, &v), name_, "Value");
    value = hostString(v);
}
std::string StringParam::getValueAtTime(double time) const {
    std::string v;
    getValueAtTime(time, v);
    return v;
}
void StringParam::setValue(const std::string& value) {
    // A std::string cannot go through the suite's variable arguments, so the host gets a C string.
    // Text after an embedded null character does not reach it.
    checkParam(paramSuite()->paramSetValue(handle_, value.c_str()), name_, "Setting");
}
void StringParam::setValueAtTime(double time, const std::string& value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value.c_str()), name_, "Setting");
}

// Reads as closed when the property yields 0.
bool GroupParam::getIsOpen() const {
    return props_.propGetInt(kOfxParamPropGroupOpen, 0, false) != 0;
}

}  // namespace OFX
