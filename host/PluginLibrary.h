// One FFGL 2 plugin library, loaded at run time and driven only through its exported plugMain,
// the way a VJ host drives it. The typed helpers below wrap the function codes; none of them
// needs a GL context except where stated.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

namespace qor {

// Floats travel as their IEEE-754 bit pattern in the low 32 bits of the value union; the other
// four bytes are zero.
inline FFMixed mixedFromFloat(float value) {
    FFMixed mixed;
    std::memset(&mixed, 0, sizeof mixed);
    std::memcpy(&mixed.UIntValue, &value, sizeof value);
    return mixed;
}
inline float floatFromMixed(FFMixed mixed) {
    float value;
    std::memcpy(&value, &mixed.UIntValue, sizeof value);
    return value;
}
inline FFMixed mixedFromUInt(uint32_t value) {
    FFMixed mixed;
    std::memset(&mixed, 0, sizeof mixed);
    mixed.UIntValue = value;
    return mixed;
}
inline FFMixed mixedFromPointer(const void* pointer) {
    FFMixed mixed;
    std::memset(&mixed, 0, sizeof mixed);
    mixed.PointerValue = const_cast<void*>(pointer);
    return mixed;
}

// One option of an option parameter: its label (code 35) and the value that selects it (code 36).
struct ParameterOption {
    std::string label;
    float value = 0.0f;
};

// What the plugin reports about one parameter.
struct ParameterInfo {
    uint32_t index = 0;
    std::string name;        // code 5: the name hosts save projects by
    std::string displayName; // code 51; the name itself when the plugin gives none
    bool displayNameReported = false;
    uint32_t type = 0;          // code 15
    float defaultValue = 0.0f;  // code 6, in the parameter's own units
    bool rangeReported = false; // code 41 answered
    float minimum = 0.0f, maximum = 1.0f;
    std::vector<ParameterOption> options; // codes 31, 35, 36 (option parameters)
    bool visible = true;                  // code 45

    bool isOption() const { return type == ffgl::FF_TYPE_OPTION; }
    // "range", "option", "boolean", "event", "integer", "text" or "type N".
    std::string kindName() const;
};

class PluginLibrary {
public:
    // Loads the library at `path` and resolves plugMain (and SetLogCallback, when exported). On
    // failure returns null with one line in `error`.
    static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string& error);
    // De-initialises (code 2) when initialise succeeded, then unloads. Every instance must have
    // been de-instantiated before.
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }

    // The raw entry point.
    FFMixed call(uint32_t code, FFMixed input, FFInstanceID instance = nullptr) const;
    uint32_t callUInt(uint32_t code, FFMixed input, FFInstanceID instance = nullptr) const {
        return call(code, input, instance).UIntValue;
    }

    bool hasLogCallback() const { return setLogCallback_ != nullptr; }
    // Hands the plugin a log function (code-less export SetLogCallback); no-op when absent.
    void setLogCallback(FFLogCallback callback) const;

    // Code 0; null when the plugin answers null. The record belongs to the library.
    const PluginInfoStruct* info() const;
    // Code 13; null when the plugin answers null or FAIL.
    const PluginExtendedInfoStruct* extendedInfo() const;
    // Code 10: the raw answer for one capability number.
    uint32_t capability(uint32_t which) const;

    // Code 34, once; later calls return the first answer. Code 2 follows at destruction.
    bool initialise();

    // Global parameter queries (null instance). Names of bad indices come back empty.
    uint32_t parameterCount() const;
    std::string parameterName(uint32_t index) const;
    uint32_t parameterType(uint32_t index) const;
    float parameterDefault(uint32_t index) const;
    // Code 41: false when the plugin answers FAIL.
    bool parameterRange(uint32_t index, float& minimum, float& maximum) const;
    uint32_t parameterElementCount(uint32_t index, FFInstanceID instance = nullptr) const;
    std::string parameterElementName(uint32_t index, uint32_t element,
                                     FFInstanceID instance = nullptr) const;
    float parameterElementValue(uint32_t index, uint32_t element,
                                FFInstanceID instance = nullptr) const;
    // Code 51: false when the plugin answers FAIL; an empty `name` means "use the name".
    bool parameterDisplayName(uint32_t index, std::string& name,
                              FFInstanceID instance = nullptr) const;
    // Code 45: 1 visible, 0 hidden, FAIL on a bad index.
    uint32_t parameterVisibility(uint32_t index, FFInstanceID instance = nullptr) const;

    // Code 46: the parameter events `instance` has pending, taken, as (index, flags) in the order
    // the plugin gives them; empty when it has none or answers FAIL. Asked with a list of room
    // for a few at a time, never with a null list (a count alone), which not every plugin answers.
    std::vector<ParamEventStruct> parameterEvents(FFInstanceID instance) const;

    // Every parameter with everything above, asked globally, or of `instance` for the codes that
    // take one (display names, visibility, elements).
    std::vector<ParameterInfo> describeParameters(FFInstanceID instance = nullptr) const;

    // Instance codes. The GL context the instance lives in must be current for 17, 18 and 19.
    // Code 18: a new instance drawing into `width` × `height`; null on failure (the plugin's
    // null and 0xFFFFFFFF both count as failure).
    FFInstanceID instantiate(uint32_t width, uint32_t height) const;
    bool deinstantiate(FFInstanceID instance) const;                             // 19
    bool processOpenGL(FFInstanceID instance, ProcessOpenGLStruct& frame) const; // 17
    bool setTime(FFInstanceID instance, double seconds) const;                   // 20
    bool setBeat(FFInstanceID instance, float bpm, float barPhase) const;        // 38
    bool setParameter(FFInstanceID instance, uint32_t index, float value) const; // 8
    float parameter(FFInstanceID instance, uint32_t index) const;                // 9
    bool resize(FFInstanceID instance, uint32_t width, uint32_t height) const;   // 23

private:
    PluginLibrary() = default;

    std::string path_;
    void* handle_ = nullptr;
    FFPlugMainFunc plugMain_ = nullptr;
    FFSetLogCallbackFunc setLogCallback_ = nullptr;
    bool initialiseAsked_ = false;
    bool initialised_ = false;
};

} // namespace qor
