#include <ofxs/Param.h>

#include <cstring>

namespace OFX {

namespace {

const OfxParameterSuiteV1* paramSuite() {
    const OfxParameterSuiteV1* s = getSuites().parameter;
    if (!s) throw Exception::HostInadequate("The host provides no parameter suite.");
    return s;
}

void checkParam(OfxStatus status, const std::string& name, const char* what) {
    if (status != kOfxStatOK)
        throwSuiteStatusException(status, std::string(what) + " of parameter " + name);
}

// Strings returned by the host: a char* it keeps.
std::string hostString(const char* value) { return value ? std::string(value) : std::string(); }

}  // namespace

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
// One hint line per labelled option, "option: label".
void extendHint(PropertySet& props, const std::string& option, const std::string& label) {
    if (label.empty()) return;
    std::string hint = props.propGetString(kOfxParamPropHint, 0, false);
    if (!hint.empty()) hint += "\n";
    props.propSetString(kOfxParamPropHint, hint + option + ": " + label, 0, false);
}
}  // namespace

void ChoiceParamDescriptor::appendOption(const std::string& option, const std::string& label) {
    props_.propSetString(kOfxParamPropChoiceOption, option, getNOptions());
    extendHint(props_, option, label);
}
int ChoiceParamDescriptor::getNOptions() const {
    return props_.propGetDimension(kOfxParamPropChoiceOption);
}
void ChoiceParamDescriptor::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }

void StrChoiceParamDescriptor::setDefault(const std::string& id) {
    props_.propSetString(kOfxParamPropDefault, id);
}
void StrChoiceParamDescriptor::appendOption(const std::string& id, const std::string& label) {
    const int n = getNOptions();
    props_.propSetString(kOfxParamPropChoiceEnum, id, n);
    props_.propSetString(kOfxParamPropChoiceOption, label, n);
}
int StrChoiceParamDescriptor::getNOptions() const {
    return props_.propGetDimension(kOfxParamPropChoiceEnum);
}
void StrChoiceParamDescriptor::resetOptions() {
    props_.propReset(kOfxParamPropChoiceEnum);
    props_.propReset(kOfxParamPropChoiceOption);
}

void StringParamDescriptor::setDefault(const std::string& value) {
    props_.propSetString(kOfxParamPropDefault, value);
}
void StringParamDescriptor::setStringType(StringTypeEnum type) {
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
    const int n = props_.propGetDimension(kOfxParamPropPageChild);
    props_.propSetString(kOfxParamPropPageChild, param.getName(), n);
}

// ---------------------------------------------------------------------------------------------
// Instances

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : name_(name), type_(type), handle_(handle) {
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
double ValueParam::getKeyTime(int nthKey) const {
    OfxTime t = 0;
    checkParam(paramSuite()->paramGetKeyTime(handle_, static_cast<unsigned int>(nthKey), &t), name_,
               "Key time");
    return t;
}
int ValueParam::getKeyIndex(double time, int direction) const {
    int index = -1;
    const OfxStatus s = paramSuite()->paramGetKeyIndex(handle_, time, direction, &index);
    if (s == kOfxStatFailed) return -1;
    checkParam(s, name_, "Key index");
    return index;
}
void ValueParam::deleteKeyAt(double time) {
    const OfxStatus s = paramSuite()->paramDeleteKey(handle_, time);
    if (s != kOfxStatErrBadIndex) checkParam(s, name_, "Key deletion");
}
void ValueParam::deleteAllKeys() {
    checkParam(paramSuite()->paramDeleteAllKeys(handle_), name_, "Key deletion");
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
    props_.propSetString(kOfxParamPropChoiceOption, option, getNOptions());
    extendHint(props_, option, label);
}
void ChoiceParam::setOption(int index, const std::string& label) {
    props_.propSetString(kOfxParamPropChoiceOption, label, index);
}
void ChoiceParam::getOption(int index, std::string& label) const {
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}
void ChoiceParam::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }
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
void StrChoiceParam::setDefault(const std::string& id) {
    props_.propSetString(kOfxParamPropDefault, id);
}
std::string StrChoiceParam::getDefault() const {
    return props_.propGetString(kOfxParamPropDefault);
}
int StrChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceEnum); }
void StrChoiceParam::appendOption(const std::string& id, const std::string& label) {
    const int n = getNOptions();
    props_.propSetString(kOfxParamPropChoiceEnum, id, n);
    props_.propSetString(kOfxParamPropChoiceOption, label, n);
}
void StrChoiceParam::getOption(int index, std::string& id, std::string& label) const {
    id = props_.propGetString(kOfxParamPropChoiceEnum, index);
    label = props_.propGetString(kOfxParamPropChoiceOption, index);
}
int StrChoiceParam::findOption(const std::string& id) const {
    const int n = getNOptions();
    for (int i = 0; i < n; ++i)
        if (props_.propGetString(kOfxParamPropChoiceEnum, i) == id) return i;
    return -1;
}
void StrChoiceParam::resetOptions() {
    props_.propReset(kOfxParamPropChoiceEnum);
    props_.propReset(kOfxParamPropChoiceOption);
}
void StrChoiceParam::getValue(std::string& value) const {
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
    checkParam(paramSuite()->paramSetValue(handle_, value.c_str()), name_, "Setting");
}
void StrChoiceParam::setValueAtTime(double time, const std::string& value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value.c_str()), name_, "Setting");
}

// String
void StringParam::setDefault(const std::string& value) {
    props_.propSetString(kOfxParamPropDefault, value);
}
std::string StringParam::getDefault() const { return props_.propGetString(kOfxParamPropDefault); }
void StringParam::getValue(std::string& value) const {
    char* v = nullptr;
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
    checkParam(paramSuite()->paramSetValue(handle_, value.c_str()), name_, "Setting");
}
void StringParam::setValueAtTime(double time, const std::string& value) {
    checkParam(paramSuite()->paramSetValueAtTime(handle_, time, value.c_str()), name_, "Setting");
}

bool GroupParam::getIsOpen() const {
    return props_.propGetInt(kOfxParamPropGroupOpen, 0, false) != 0;
}

}  // namespace OFX
