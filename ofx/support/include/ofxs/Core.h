// The OpenFX support layer: property sets, suite access, exceptions, host description.
// A thin C++ layer over the project's own OpenFX 1.5 C declarations (ofxapi/).
#pragma once

#include <ofxapi/ofxApi.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace OFX {

// Failures of the support layer. They travel as exceptions inside the plug-in and become an
// OfxStatus at the action dispatch.
namespace Exception {

// A suite call returned a failing status.
class Suite : public std::runtime_error {
public:
    explicit Suite(OfxStatus status, const std::string& what = {});
    OfxStatus status() const noexcept { return status_; }

private:
    OfxStatus status_;
};

// The host does not know a property the plug-in asked for.
class PropertyUnknownToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host refused a property value.
class PropertyValueIllegalToHost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host lacks a suite or feature the plug-in needs.
class HostInadequate : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parameter or clip was fetched with the wrong kind or does not exist.
class TypeRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Exception

// Throws the matching exception for a failing status (does nothing for kOfxStatOK).
void throwSuiteStatusException(OfxStatus status, const std::string& what = {});
// The name of a status code ("kOfxStatErrUnsupported" for 5).
const char* statusName(OfxStatus status);

// A view of an OFX property set (not owned). Getters throw on failure unless told not to;
// with throwOnFailure = false they return the type's zero value. The support layer keeps the
// OFX camelCase idiom throughout, so plug-in code reads like any OFX plug-in.
class PropertySet {
public:
    PropertySet() = default;
    explicit PropertySet(OfxPropertySetHandle handle) : handle_(handle) {}

    OfxPropertySetHandle getHandle() const { return handle_; }
    void setHandle(OfxPropertySetHandle handle) { handle_ = handle; }
    bool isValid() const { return handle_ != nullptr; }

    // True when the host knows the property on this set.
    bool propExists(const char* property) const;
    int propGetDimension(const char* property, bool throwOnFailure = true) const;
    void propReset(const char* property, bool throwOnFailure = true);

    void propSetPointer(const char* property, void* value, int index = 0,
                        bool throwOnFailure = true);
    void propSetString(const char* property, const std::string& value, int index = 0,
                       bool throwOnFailure = true);
    void propSetDouble(const char* property, double value, int index = 0,
                       bool throwOnFailure = true);
    void propSetInt(const char* property, int value, int index = 0, bool throwOnFailure = true);
    void propSetStringN(const char* property, const std::vector<std::string>& values,
                        bool throwOnFailure = true);
    void propSetDoubleN(const char* property, const std::vector<double>& values,
                        bool throwOnFailure = true);
    void propSetIntN(const char* property, const std::vector<int>& values,
                     bool throwOnFailure = true);

    void* propGetPointer(const char* property, int index = 0, bool throwOnFailure = true) const;
    std::string propGetString(const char* property, int index = 0,
                              bool throwOnFailure = true) const;
    double propGetDouble(const char* property, int index = 0, bool throwOnFailure = true) const;
    int propGetInt(const char* property, int index = 0, bool throwOnFailure = true) const;
    // All values of a string property (empty when unknown and throwOnFailure is false).
    std::vector<std::string> propGetStringN(const char* property, bool throwOnFailure = true) const;

private:
    OfxPropertySetHandle handle_ = nullptr;
};

// The suites the plug-in has fetched from its host at load. Optional suites may be null.
struct Suites {
    OfxHost* host = nullptr;
    const OfxPropertySuiteV1* property = nullptr;
    const OfxImageEffectSuiteV1* imageEffect = nullptr;
    const OfxParameterSuiteV1* parameter = nullptr;
    const OfxMemorySuiteV1* memory = nullptr;
    const OfxMultiThreadSuiteV1* multiThread = nullptr;
    const OfxMessageSuiteV1* messageV1 = nullptr;
    const OfxMessageSuiteV2* messageV2 = nullptr;
    const OfxInteractSuiteV1* interact = nullptr;
    const OfxProgressSuiteV1* progress = nullptr;
    const OfxTimeLineSuiteV1* timeline = nullptr;
};

// The suites of the running host (filled by the load action).
const Suites& getSuites();
// Fetches a suite from the host; throws HostInadequate when it is required and missing.
const void* fetchSuite(const char* name, int version, bool optional = false);

// What the host said about itself at load.
struct ImageEffectHostDescription {
    std::string hostName;
    std::string hostLabel;
    int apiVersionMajor = 1;
    int apiVersionMinor = 0;
    bool isBackground = false;
    bool supportsOverlays = false;
    bool supportsMultiResolution = false;
    bool supportsTiles = false;
    bool temporalClipAccess = false;
    bool supportsMultipleClipDepths = false;
    bool supportsMultipleClipPars = false;
    bool supportsStringAnimation = false;
    bool supportsChoiceAnimation = false;
    bool supportsBooleanAnimation = false;
    bool supportsCustomInteract = false;
    bool supportsStrChoice = false;
    bool supportsOpenCLRender = false;
    bool supportsCudaRender = false;
    int maxParameters = -1;
    int maxPages = 0;
    std::vector<std::string> supportedComponents;
    std::vector<std::string> supportedContexts;
    std::vector<std::string> supportedPixelDepths;

    bool supportsContext(const std::string& context) const;
};

// The host description (valid after load).
const ImageEffectHostDescription& getImageEffectHostDescription();

// Host messages (message suite).
namespace Message {
enum MessageTypeEnum {
    eMessageFatal,
    eMessageError,
    eMessageWarning,
    eMessageMessage,
    eMessageLog,
    eMessageQuestion
};
enum MessageReplyEnum { eMessageReplyOK, eMessageReplyYes, eMessageReplyNo, eMessageReplyFailed };
const char* mapMessageTypeEnumToString(MessageTypeEnum type);
}  // namespace Message

// The plug-in's diagnostics. Silent unless the environment variable KOPRAVEL_OFX_LOG names a
// file to append to (the delivered plug-in writes no log by default).
namespace Log {
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warning(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace Log

class ImageEffect;

// Host memory (memory suite). allocate throws std::bad_alloc when the host has none to give.
namespace memory {
void* allocate(size_t nBytes, ImageEffect* effect = nullptr);
void free(void* ptr) noexcept;
}  // namespace memory

namespace detail {
// Set by the action dispatch.
void setHost(OfxHost* host);
void loadSuitesAndHostDescription();
}  // namespace detail

}  // namespace OFX
