// Parameter descriptors (describe-in-context) and parameter instances (plug-in instance).
// Kinds: integer, double, 2D double, boolean, choice, string choice, string, group, page,
// push button.
#pragma once

#include <ofxs/Core.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OFX {

enum ParamTypeEnum {
    eDummyParam,
    eStringParam,
    eIntParam,
    eDoubleParam,
    eDouble2DParam,
    eBooleanParam,
    eChoiceParam,
    eStrChoiceParam,
    eGroupParam,
    ePageParam,
    ePushButtonParam
};

enum DoubleTypeEnum {
    eDoubleTypePlain,
    eDoubleTypeAngle,
    eDoubleTypeScale,
    eDoubleTypeTime,
    eDoubleTypeAbsoluteTime,
    eDoubleTypeX,
    eDoubleTypeXAbsolute,
    eDoubleTypeY,
    eDoubleTypeYAbsolute,
    eDoubleTypeXY,
    eDoubleTypeXYAbsolute
};

enum StringTypeEnum {
    eStringTypeSingleLine,
    eStringTypeMultiLine,
    eStringTypeFilePath,
    eStringTypeDirectoryPath,
    eStringTypeLabel,
    eStringTypeRichTextFormat
};

enum CoordinateSystemEnum { eCoordinatesCanonical, eCoordinatesNormalised };

// The OFX type string of a kind ("OfxParamTypeDouble" ...) and back (eDummyParam if unknown).
const char* mapParamTypeEnumToString(ParamTypeEnum type);
ParamTypeEnum mapParamTypeStringToEnum(const std::string& type);
const char* mapDoubleTypeEnumToString(DoubleTypeEnum type);

class GroupParamDescriptor;

namespace detail {
// The identifier of the plug-in whose action runs on this thread, set by the action dispatch
// for the action's duration (empty outside actions).
const std::string& currentPluginId();
class PluginScope {
public:
    explicit PluginScope(const std::string& pluginId);
    ~PluginScope();
    PluginScope(const PluginScope&) = delete;
    PluginScope& operator=(const PluginScope&) = delete;

private:
    const std::string* previous_;
};
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Descriptors

class ParamDescriptor {
public:
    ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
    virtual ~ParamDescriptor() = default;
    ParamDescriptor(const ParamDescriptor&) = delete;
    ParamDescriptor& operator=(const ParamDescriptor&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    PropertySet& getPropertySet() { return props_; }
    const PropertySet& getPropertySet() const { return props_; }

    void setLabel(const std::string& label);
    void setShortLabel(const std::string& label);
    void setLongLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel,
                   const std::string& longLabel);
    void setHint(const std::string& hint);
    void setScriptName(const std::string& name);
    void setIsSecret(bool secret);
    void setEnabled(bool enabled);
    void setParent(const GroupParamDescriptor& group);
    // Parameters that are not persistent are not saved with the host's project.
    void setIsPersistent(bool persistent);
    void setIsPersistant(bool persistent) { setIsPersistent(persistent); }
    void setEvaluateOnChange(bool evaluate);
    void setCanUndo(bool canUndo);

protected:
    std::string name_;
    ParamTypeEnum type_;
    PropertySet props_;
};

class ValueParamDescriptor : public ParamDescriptor {
public:
    using ParamDescriptor::ParamDescriptor;
    void setAnimates(bool animates);
};

class IntParamDescriptor : public ValueParamDescriptor {
public:
    IntParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eIntParam, props) {}
    void setDefault(int value);
    void setRange(int min, int max);
    void setDisplayRange(int min, int max);
};

class DoubleParamDescriptor : public ValueParamDescriptor {
public:
    DoubleParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eDoubleParam, props) {}
    void setDefault(double value);
    void setRange(double min, double max);
    void setDisplayRange(double min, double max);
    void setIncrement(double increment);
    void setDigits(int digits);
    void setDoubleType(DoubleTypeEnum type);
};

class Double2DParamDescriptor : public ValueParamDescriptor {
public:
    Double2DParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eDouble2DParam, props) {}
    void setDefault(double x, double y);
    void setRange(double xmin, double ymin, double xmax, double ymax);
    void setDisplayRange(double xmin, double ymin, double xmax, double ymax);
    void setIncrement(double increment);
    void setDigits(int digits);
    void setDoubleType(DoubleTypeEnum type);
    void setDefaultCoordinateSystem(CoordinateSystemEnum system);
    void setDimensionLabels(const std::string& x, const std::string& y);
    // Asks the host to draw its own handle for this position (when it can).
    void setUseHostOverlayHandle(bool use);
    // True when the host offers its own overlay handle for this parameter (false when the host
    // does not know the property).
    bool getHostHasNativeOverlayHandle() const;
};

class BooleanParamDescriptor : public ValueParamDescriptor {
public:
    BooleanParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eBooleanParam, props) {}
    void setDefault(bool value);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
public:
    ChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eChoiceParam, props) {}
    void setDefault(int index);
    // Appends an option. With a label, the hint gains a line "option: label" (set the hint
    // first).
    void appendOption(const std::string& option, const std::string& label = {});
    int getNOptions() const;
    void resetOptions();
};

// A choice whose value is the string id of the chosen option. On hosts that announce
// string choices it is an OfxParamTypeStrChoice (option labels in OfxParamPropChoiceOption,
// option ids in OfxParamPropChoiceEnum, string default). On other hosts it is declared as a
// plain choice with the same options in the same order; the ids stay with the plug-in and the
// parameter speaks ids to its callers all the same.
class StrChoiceParamDescriptor : public ValueParamDescriptor {
public:
    // asChoice: declared as a plain choice (the host has no string choices). pluginId names
    // the plug-in whose instances read the option ids back.
    StrChoiceParamDescriptor(const std::string& name, OfxPropertySetHandle props,
                             bool asChoice = false, std::string pluginId = {});
    void setDefault(const std::string& id);
    void appendOption(const std::string& id, const std::string& label);
    int getNOptions() const;
    void resetOptions();
    bool isPlainChoice() const { return asChoice_; }

private:
    bool asChoice_;
    std::string pluginId_;
    std::string pendingDefault_;  // a default id given before its option
};

class StringParamDescriptor : public ValueParamDescriptor {
public:
    StringParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ValueParamDescriptor(name, eStringParam, props) {}
    void setDefault(const std::string& value);
    void setStringType(StringTypeEnum type);
    void setFilePathExists(bool exists);
};

class GroupParamDescriptor : public ParamDescriptor {
public:
    GroupParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ParamDescriptor(name, eGroupParam, props) {}
    void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
public:
    PageParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ParamDescriptor(name, ePageParam, props) {}
    // Appends a parameter to the page's children.
    void addChild(const ParamDescriptor& param);
};

class PushButtonParamDescriptor : public ParamDescriptor {
public:
    PushButtonParamDescriptor(const std::string& name, OfxPropertySetHandle props)
        : ParamDescriptor(name, ePushButtonParam, props) {}
};

// ---------------------------------------------------------------------------------------------
// Instances

class Param {
public:
    Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle);
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name_; }
    ParamTypeEnum getType() const { return type_; }
    OfxParamHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    const PropertySet& getPropertySet() const { return props_; }

    std::string getLabel() const;
    void setLabel(const std::string& label);
    void setLabels(const std::string& label, const std::string& shortLabel,
                   const std::string& longLabel);
    std::string getHint() const;
    void setHint(const std::string& hint);
    std::string getScriptName() const;
    std::string getParentName() const;
    bool getIsSecret() const;
    void setIsSecret(bool secret);
    bool getIsEnable() const;
    void setEnabled(bool enabled);
    bool getEvaluateOnChange() const;

protected:
    std::string name_;
    ParamTypeEnum type_;
    OfxParamHandle handle_;
    PropertySet props_;
};

class ValueParam : public Param {
public:
    using Param::Param;
    bool getIsAnimating() const;
    unsigned int getNumKeys() const;
    double getKeyTime(int nthKey) const;
    // Index of the key at (direction 0), before (-1) or after (1) the time; -1 when none.
    int getKeyIndex(double time, int direction) const;
    void deleteKeyAt(double time);
    // Fails quietly when the parameter has no keys (some hosts refuse the call on parameters
    // that do not animate) or the host has no key functions at all (both paramDeleteAllKeys and
    // paramGetNumKeys missing): nothing would change.
    void deleteAllKeys();
};

class IntParam : public ValueParam {
public:
    IntParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eIntParam, handle) {}
    void setDefault(int value);
    int getDefault() const;
    void setRange(int min, int max);
    void getRange(int& min, int& max) const;
    void setDisplayRange(int min, int max);
    void getDisplayRange(int& min, int& max) const;
    void getValue(int& value) const;
    int getValue() const;
    void getValueAtTime(double time, int& value) const;
    int getValueAtTime(double time) const;
    void setValue(int value);
    void setValueAtTime(double time, int value);
};

class DoubleParam : public ValueParam {
public:
    DoubleParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eDoubleParam, handle) {}
    void setDefault(double value);
    double getDefault() const;
    void setRange(double min, double max);
    void getRange(double& min, double& max) const;
    void setDisplayRange(double min, double max);
    void getDisplayRange(double& min, double& max) const;
    void setIncrement(double increment);
    void getValue(double& value) const;
    double getValue() const;
    void getValueAtTime(double time, double& value) const;
    double getValueAtTime(double time) const;
    void setValue(double value);
    void setValueAtTime(double time, double value);
};

class Double2DParam : public ValueParam {
public:
    Double2DParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eDouble2DParam, handle) {}
    void setDefault(double x, double y);
    OfxPointD getDefault() const;
    void setRange(double xmin, double ymin, double xmax, double ymax);
    void setDisplayRange(double xmin, double ymin, double xmax, double ymax);
    // True when the host draws its own overlay handle for this parameter (false when the host
    // does not know the property).
    bool getHostHasNativeOverlayHandle() const;
    void getValue(double& x, double& y) const;
    OfxPointD getValue() const;
    void getValueAtTime(double time, double& x, double& y) const;
    OfxPointD getValueAtTime(double time) const;
    void setValue(double x, double y);
    void setValueAtTime(double time, double x, double y);
};

class BooleanParam : public ValueParam {
public:
    BooleanParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eBooleanParam, handle) {}
    void setDefault(bool value);
    bool getDefault() const;
    void getValue(bool& value) const;
    bool getValue() const;
    void getValueAtTime(double time, bool& value) const;
    bool getValueAtTime(double time) const;
    void setValue(bool value);
    void setValueAtTime(double time, bool value);
};

class ChoiceParam : public ValueParam {
public:
    ChoiceParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eChoiceParam, handle) {}
    void setDefault(int index);
    int getDefault() const;
    int getNOptions() const;
    // As ChoiceParamDescriptor::appendOption.
    void appendOption(const std::string& option, const std::string& label = {});
    void setOption(int index, const std::string& label);
    void getOption(int index, std::string& label) const;
    void resetOptions();
    void getValue(int& value) const;
    int getValue() const;
    void getValueAtTime(double time, int& value) const;
    int getValueAtTime(double time) const;
    void setValue(int value);
    void setValueAtTime(double time, int value);
};

// The instance of a string choice. On a host without string choices the host holds a plain
// choice whose index is read through the option ids this object keeps: those of the
// descriptor first, then those the instance sets (options filled per instance). A value whose
// id is not listed yet (set before its option, or the unset value of a fresh instance) is held
// until its option arrives or the host's index changes.
class StrChoiceParam : public ValueParam {
public:
    StrChoiceParam(const std::string& name, OfxParamHandle handle, std::string pluginId = {});
    bool isPlainChoice() const { return asChoice_; }
    void setDefault(const std::string& id);
    std::string getDefault() const;
    int getNOptions() const;
    void appendOption(const std::string& id, const std::string& label);
    void getOption(int index, std::string& id, std::string& label) const;
    // Index of the option with this id, -1 when none.
    int findOption(const std::string& id) const;
    void resetOptions();
    void getValue(std::string& value) const;
    std::string getValue() const;
    void getValueAtTime(double time, std::string& value) const;
    std::string getValueAtTime(double time) const;
    void setValue(const std::string& value);
    void setValueAtTime(double time, const std::string& value);

private:
    int hostIndex(const double* time) const;
    std::string idOf(int index, const double* time) const;
    void setIndex(int index, const double* time);

    bool asChoice_ = false;
    // Plain-choice mode only, under mutex_ (never held while the host is asked to set the
    // index: the host may run the plug-in's instance-changed action, which reads the value).
    mutable std::mutex mutex_;
    std::vector<std::string> ids_;
    mutable bool held_ = false;  // heldId_ stands while the host's index is heldIndex_
    std::string heldId_;
    int heldIndex_ = -1;
    std::string pendingDefault_;
};

class StringParam : public ValueParam {
public:
    StringParam(const std::string& name, OfxParamHandle handle)
        : ValueParam(name, eStringParam, handle) {}
    void setDefault(const std::string& value);
    std::string getDefault() const;
    void getValue(std::string& value) const;
    std::string getValue() const;
    void getValueAtTime(double time, std::string& value) const;
    std::string getValueAtTime(double time) const;
    void setValue(const std::string& value);
    void setValueAtTime(double time, const std::string& value);
};

class GroupParam : public Param {
public:
    GroupParam(const std::string& name, OfxParamHandle handle) : Param(name, eGroupParam, handle) {}
    bool getIsOpen() const;
};

class PageParam : public Param {
public:
    PageParam(const std::string& name, OfxParamHandle handle) : Param(name, ePageParam, handle) {}
};

class PushButtonParam : public Param {
public:
    PushButtonParam(const std::string& name, OfxParamHandle handle)
        : Param(name, ePushButtonParam, handle) {}
};

}  // namespace OFX
