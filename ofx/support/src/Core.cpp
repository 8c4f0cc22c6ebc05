/*
 * Holds the process-wide link to the host and wraps its C property calls in C++ values and
 * exceptions. setHost stores the host pointer first; loadSuitesAndHostDescription then fetches the
 * suites into g_suites and reads the host's properties into g_host. The PropertySet accessors
 * reach the host through propSuite(), and apart from propExists they pass the returned status to
 * check(), which either throws or reports failure quietly. The log at the end depends on none of
 * this and works before a host is set.
 */
#include <ofxs/Core.h>
#include <ofxs/detail/StatusName.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace OFX {

namespace {

// Written by setHost (the host pointer) and loadSuitesAndHostDescription (the suites). No lock
// guards it or g_host, so loading has to finish before other threads read either of them.
Suites g_suites;
ImageEffectHostDescription g_host;

// Turns a property access made before the suites are loaded into an exception instead of a null
// dereference.
const OfxPropertySuiteV1* propSuite() {
    if (!g_suites.property) throw Exception::HostInadequate("The host provides no property suite.");
    return g_suites.property;
}

// Handles the status of a property call: throws (when asked) on failure.
bool check(OfxStatus status, const char* property, bool throwOnFailure) {
    if (status == kOfxStatOK) return true;
    if (!throwOnFailure) return false;
    // Both codes become one exception type, so callers can catch a property the host does not
    // support apart from other failures.
    if (status == kOfxStatErrUnknown || status == kOfxStatErrUnsupported)
        throw Exception::PropertyUnknownToHost(property);
    if (status == kOfxStatErrValue) throw Exception::PropertyValueIllegalToHost(property);
    // Returns normally for the reply codes: kOfxStatReplyDefault throws nothing here and ends as
    // false, even with throwOnFailure set.
    throwSuiteStatusException(status, property);
    return false;
}

}  // namespace

// A given text is used as it is, without the status name; throwSuiteStatusException therefore puts
// the name in front itself. Only an empty text falls back to the bare name.
Exception::Suite::Suite(OfxStatus status, const std::string& what)
    : std::runtime_error(what.empty() ? std::string(statusName(status)) : what), status_(status) {}

// Success and the three reply codes return to the caller, the rest throw. For example,
// kOfxStatFailed with the text "width" gives the message "kOfxStatFailed: width", and with an
// empty text just "kOfxStatFailed".
void throwSuiteStatusException(OfxStatus status, const std::string& what) {
    switch (status) {
        case kOfxStatOK:
        case kOfxStatReplyYes:
        case kOfxStatReplyNo:
        case kOfxStatReplyDefault:
            return;
        // Lets callers handle a host allocation failure like one of their own; the text in what is
        // dropped, as std::bad_alloc carries none.
        case kOfxStatErrMemory:
            throw std::bad_alloc();
        default:
            throw Exception::Suite(status, what.empty()
                                               ? std::string(statusName(status))
                                               : std::string(statusName(status)) + ": " + what);
    }
}

const char* statusName(OfxStatus status) { return detail::statusName(status); }

// ---------------------------------------------------------------------------------------------
// PropertySet

bool PropertySet::propExists(const char* property) const {
    // A null handle answers false before the suite is touched. Any status other than kOfxStatOK
    // also counts as absent, but a missing property suite still throws.
    int count = 0;
    return handle_ && propSuite()->propGetDimension(handle_, property, &count) == kOfxStatOK;
}

int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
    int count = 0;
    check(propSuite()->propGetDimension(handle_, property, &count), property, throwOnFailure);
    return count;
}

void PropertySet::propReset(const char* property, bool throwOnFailure) {
    check(propSuite()->propReset(handle_, property), property, throwOnFailure);
}

void PropertySet::propSetPointer(const char* property, void* value, int index,
                                 bool throwOnFailure) {
    check(propSuite()->propSetPointer(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetString(const char* property, const std::string& value, int index,
                                bool throwOnFailure) {
    check(propSuite()->propSetString(handle_, property, index, value.c_str()), property,
          throwOnFailure);
}

void PropertySet::propSetDouble(const char* property, double value, int index,
                                bool throwOnFailure) {
    check(propSuite()->propSetDouble(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetInt(const char* property, int value, int index, bool throwOnFailure) {
    check(propSuite()->propSetInt(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetStringN(const char* property, const std::vector<std::string>& values,
                                 bool throwOnFailure) {
    // The pointers borrow the buffers of values, so both vectors must stay unchanged until the
    // suite call returns.
    std::vector<const char*> ptrs;
    ptrs.reserve(values.size());
    for (const auto& v : values) ptrs.push_back(v.c_str());
    check(
        propSuite()->propSetStringN(handle_, property, static_cast<int>(ptrs.size()), ptrs.data()),
        property, throwOnFailure);
}

void PropertySet::propSetDoubleN(const char* property, const std::vector<double>& values,
                                 bool throwOnFailure) {
    check(propSuite()->propSetDoubleN(handle_, property, static_cast<int>(values.size()),
                                      values.data()),
          property, throwOnFailure);
}

void PropertySet::propSetIntN(const char* property, const std::vector<int>& values,
                              bool throwOnFailure) {
    check(
        propSuite()->propSetIntN(handle_, property, static_cast<int>(values.size()), values.data()),
        property, throwOnFailure);
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
    void* value = nullptr;
    // On a quiet failure the result is null whatever the host may have written to value.
    if (!check(propSuite()->propGetPointer(handle_, property, index, &value), property,
               throwOnFailure))
        return nullptr;
    return value;
}

std::string PropertySet::propGetString(const char* property, int index, bool throwOnFailure) const {
    char* value = nullptr;
    if (!check(propSuite()->propGetString(handle_, property, index, &value), property,
               throwOnFailure))
        return {};
    // Copies the text, so the result does not depend on how long the host keeps its buffer. A null
    // pointer reads as an empty string, the same result as a quiet failure.
    return value ? std::string(value) : std::string();
}

double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
    double value = 0;
    if (!check(propSuite()->propGetDouble(handle_, property, index, &value), property,
               throwOnFailure))
        return 0;
    return value;
}

int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
    int value = 0;
    if (!check(propSuite()->propGetInt(handle_, property, index, &value), property, throwOnFailure))
        return 0;
    return value;
}

std::vector<std::string> PropertySet::propGetStringN(const char* property,
                                                     bool throwOnFailure) const {
    // Asks for the dimension first and then reads one element at a time. With throwOnFailure off,
    // an element that fails is kept as an empty string, so positions still match the host's: if
    // the second of three fails, the result is {"a", "", "c"}.
    std::vector<std::string> values;
    int count = 0;
    if (!check(propSuite()->propGetDimension(handle_, property, &count), property, throwOnFailure))
        return values;
    for (int i = 0; i < count; ++i) values.push_back(propGetString(property, i, throwOnFailure));
    return values;
}

// ---------------------------------------------------------------------------------------------
// Suites and host description

const Suites& getSuites() { return g_suites; }

// A missing host or a null fetchSuite entry is treated like a suite the host does not offer: null
// for an optional suite, an exception for a required one.
const void* fetchSuite(const char* name, int version, bool optional) {
    const void* suite = nullptr;
    if (g_suites.host && g_suites.host->fetchSuite)
        suite = g_suites.host->fetchSuite(g_suites.host->host, name, version);
    if (!suite && !optional)
        throw Exception::HostInadequate(std::string("The host lacks the suite ") + name +
                                        " version " + std::to_string(version) + ".");
    return suite;
}

bool ImageEffectHostDescription::supportsContext(const std::string& context) const {
    return std::find(supportedContexts.begin(), supportedContexts.end(), context) !=
           supportedContexts.end();
}

// The reference stays bound to g_host, so a later load changes what earlier callers see through
// it.
const ImageEffectHostDescription& getImageEffectHostDescription() { return g_host; }

namespace detail {

// Only stores the pointer; the structure must stay alive, because later suite fetches read it
// again.
void setHost(OfxHost* host) { g_suites.host = host; }

void loadSuitesAndHostDescription() {
    // These three suites are required. If one is missing the exception leaves g_host as it was,
    // while suites fetched before it stay assigned.
    g_suites.property = static_cast<const OfxPropertySuiteV1*>(fetchSuite(kOfxPropertySuite, 1));
    g_suites.imageEffect =
        static_cast<const OfxImageEffectSuiteV1*>(fetchSuite(kOfxImageEffectSuite, 1));
    g_suites.parameter = static_cast<const OfxParameterSuiteV1*>(fetchSuite(kOfxParameterSuite, 1));
    // From here on the suites are optional and the pointers may be null, so users must test them
    // before a call. The two message versions are fetched independently, and either can be
    // missing.
    g_suites.memory = static_cast<const OfxMemorySuiteV1*>(fetchSuite(kOfxMemorySuite, 1, true));
    g_suites.multiThread =
        static_cast<const OfxMultiThreadSuiteV1*>(fetchSuite(kOfxMultiThreadSuite, 1, true));
    g_suites.messageV2 =
        static_cast<const OfxMessageSuiteV2*>(fetchSuite(kOfxMessageSuite, 2, true));
    g_suites.messageV1 =
        static_cast<const OfxMessageSuiteV1*>(fetchSuite(kOfxMessageSuite, 1, true));
    g_suites.interact =
        static_cast<const OfxInteractSuiteV1*>(fetchSuite(kOfxInteractSuite, 1, true));
    g_suites.progress =
        static_cast<const OfxProgressSuiteV1*>(fetchSuite(kOfxProgressSuite, 1, true));
    g_suites.timeline =
        static_cast<const OfxTimeLineSuiteV1*>(fetchSuite(kOfxTimeLineSuite, 1, true));

    // The host pointer cannot be null here, since fetching the required suites would already have
    // thrown.
    PropertySet host(g_suites.host->host);
    // Filled locally and moved into g_host at the end, so an exception on the way cannot leave a
    // half-written description. The reads are quiet: a property the host lacks becomes 0, false or
    // an empty value.
    ImageEffectHostDescription d;
    d.hostName = host.propGetString(kOfxPropName, 0, false);
    d.hostLabel = host.propGetString(kOfxPropLabel, 0, false);
    // Without the property the defaults of the structure stand. The values {1, 4} give major 1 and
    // minor 4, while a single value {1} gives minor 0.
    if (host.propExists(kOfxPropAPIVersion)) {
        d.apiVersionMajor = host.propGetInt(kOfxPropAPIVersion, 0, false);
        d.apiVersionMinor = host.propGetDimension(kOfxPropAPIVersion, false) > 1
                                ? host.propGetInt(kOfxPropAPIVersion, 1, false)
                                : 0;
    }
    d.isBackground = host.propGetInt(kOfxImageEffectHostPropIsBackground, 0, false) != 0;
    d.supportsOverlays = host.propGetInt(kOfxImageEffectPropSupportsOverlays, 0, false) != 0;
    d.supportsMultiResolution =
        host.propGetInt(kOfxImageEffectPropSupportsMultiResolution, 0, false) != 0;
    d.supportsTiles = host.propGetInt(kOfxImageEffectPropSupportsTiles, 0, false) != 0;
    d.temporalClipAccess = host.propGetInt(kOfxImageEffectPropTemporalClipAccess, 0, false) != 0;
    d.supportsMultipleClipDepths =
        host.propGetInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0, false) != 0;
    d.supportsMultipleClipPars =
        host.propGetInt(kOfxImageEffectPropSupportsMultipleClipPARs, 0, false) != 0;
    d.supportsStringAnimation =
        host.propGetInt(kOfxParamHostPropSupportsStringAnimation, 0, false) != 0;
    d.supportsChoiceAnimation =
        host.propGetInt(kOfxParamHostPropSupportsChoiceAnimation, 0, false) != 0;
    d.supportsBooleanAnimation =
        host.propGetInt(kOfxParamHostPropSupportsBooleanAnimation, 0, false) != 0;
    d.supportsCustomInteract =
        host.propGetInt(kOfxParamHostPropSupportsCustomInteract, 0, false) != 0;
    d.supportsStrChoice = host.propGetInt(kOfxParamHostPropSupportsStrChoice, 0, false) != 0;
    // A string property, not an integer; anything but the exact text "true" counts as unsupported.
    d.supportsOpenCLRender =
        host.propGetString(kOfxImageEffectPropOpenCLRenderSupported, 0, false) == "true";
    d.supportsCudaRender =
        host.propGetString(kOfxImageEffectPropCudaRenderSupported, 0, false) == "true";
    // Uses -1 to tell a host that states no limit from one that reports a number. maxPages below
    // makes no such distinction and reads 0 when absent.
    d.maxParameters = host.propExists(kOfxParamHostPropMaxParameters)
                          ? host.propGetInt(kOfxParamHostPropMaxParameters, 0, false)
                          : -1;
    d.maxPages = host.propGetInt(kOfxParamHostPropMaxPages, 0, false);
    d.supportedComponents = host.propGetStringN(kOfxImageEffectPropSupportedComponents, false);
    d.supportedContexts = host.propGetStringN(kOfxImageEffectPropSupportedContexts, false);
    d.supportedPixelDepths = host.propGetStringN(kOfxImageEffectPropSupportedPixelDepths, false);
    g_host = std::move(d);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Messages, log, memory

const char* Message::mapMessageTypeEnumToString(MessageTypeEnum type) {
    switch (type) {
        case eMessageFatal:
            return kOfxMessageFatal;
        case eMessageError:
            return kOfxMessageError;
        case eMessageWarning:
            return kOfxMessageWarning;
        case eMessageMessage:
            return kOfxMessageMessage;
        case eMessageLog:
            return kOfxMessageLog;
        case eMessageQuestion:
            return kOfxMessageQuestion;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return kOfxMessageMessage;
}

namespace Log {
namespace {

// Keeps the prefix, text and newline of one entry together when several threads log.
std::mutex g_logMutex;

void write(const char* prefix, const char* format, va_list args) {
    // Read once, on the first call; changing the variable later has no effect. Unset or empty
    // turns logging off.
    static const char* path = std::getenv("KOPRAVEL_OFX_LOG");
    if (!path || !*path) return;
    std::lock_guard lock(g_logMutex);
    // Opened and closed for each entry, so finished lines are handed to the system even if the
    // process dies later. If the file cannot be opened, the entry is dropped.
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(prefix, f);
        std::vfprintf(f, format, args);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

}  // namespace

// The format follows printf rules, so text that may contain a percent sign has to be passed as an
// argument to "%s".
void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write("", format, args);
    va_end(args);
}

// Logs when the condition is true, the reverse of an assert: error(n < 0, "bad count %d", n) with
// n = -2 writes "Error: bad count -2". The arguments are evaluated even when nothing is logged.
void error(bool condition, const char* format, ...) {
    if (!condition) return;
    va_list args;
    va_start(args, format);
    write("Error: ", format, args);
    va_end(args);
}

// The condition has the same sense as in error; execution continues normally after either.
void warning(bool condition, const char* format, ...) {
    if (!condition) return;
    va_list args;
    va_start(args, format);
    write("Warning: ", format, args);
    va_end(args);
}

}  // namespace Log

}  // namespace OFX
