/*
 * Turns each plugMain request into calls on a CFFGLPlugin and packs the answer into the eight
 * bytes the host reads. Questions about the plugin as a whole go to a prototype made on demand,
 * while requests for an instance first have their handle looked up in the table of live ones.
 * Instantiation tests the context, its version and the entry points in that order, then gives the
 * new instance the prototype's defaults, initialises its GL side and enters it in the table.
 * Prototype, table and GL entry-point state are process-wide and used without a lock, so the code
 * relies on calls not overlapping.
 */
#include "ffgl/FFGLDispatch.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "ffgl/FFGLPluginInfo.h"
#include "gl/GLState.h"
#include "gl/GLLoader.h"
#include "platform/Platform.h"

namespace ffgl {

namespace {

FFLogCallback gLogCallback = nullptr;

// Built by the first request that needs it and dropped by FF_DEINITIALISE. Name pointers handed to
// the host point into its parameters, so they end with it.
std::unique_ptr<CFFGLPlugin> gPrototype;
// Owns its elements although they are raw pointers: instantiate() inserts a finished instance, and
// deinstantiate() erases and deletes it.
std::unordered_set<CFFGLPlugin*> gInstances;

// Leaves Untried once, on the first instantiation with a recent enough context. Failed is kept as
// well, so later instantiations are refused without another attempt.
enum class GlewState { Untried, Ready, Failed };
GlewState gGlewState = GlewState::Untried;

// GLEW loads the entry points once per process; whether a context offers OpenGL 4.1 is asked of
// each instantiation's own context (contextOffers41), before GLEW is first tried.
bool (*gGlewInit)() = fx::loadGLEntryPoints;

// glGetString is OpenGL 1.1, exported by the system's GL library itself: it needs no GLEW.
const char* realGLVersion() { return reinterpret_cast<const char*>(glGetString(GL_VERSION)); }
const char* (*gGLVersion)() = realGLVersion;
CFFGLPlugin* (*gFactoryOverride)() = nullptr;

// The caller owns the result and must expect null. The doubled call is deliberate: GetFactory()
// yields the factory, and the second pair of parentheses runs it.
CFFGLPlugin* makePlugin() {
    return gFactoryOverride ? gFactoryOverride() : CFFGLPluginInfo::Get().GetFactory()();
}

// Loaded entry points last for the process, but a context can be current in one call and gone in
// the next, so both are asked each time.
bool glReady() { return gGlewState == GlewState::Ready && platform::currentGLContext() != nullptr; }

// A host call that may touch GL: the GL state record reads the host's framebuffers and viewport
// when it begins and hands back what the host expects when it ends (fx::GLState). Nothing happens
// before GL's entry points are loaded or without a current context.
class HostCall {
public:
    // The decision is taken once and kept, so that end() runs exactly when begin() did, even if
    // the context or the GLEW state changes in between.
    HostCall() : active_(glReady()) {
        if (active_) fx::GLState::get().begin();
    }
    ~HostCall() {
        if (active_) fx::GLState::get().end();
    }
    // A copy would call end() a second time for one begin().
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

private:
    bool active_;
};

FFMixed number(uint32_t value) {
    FFMixed result;
    result.PointerValue = nullptr; // zero all eight bytes before writing the low half
    result.UIntValue = value;
    return result;
}
FFMixed pointer(const void* p) {
    FFMixed result;
    result.PointerValue = const_cast<void*>(p);
    return result;
}
// Copies the bits instead of converting the number: 0.5f becomes 0x3F000000, where a plain cast to
// an integer would give 0.
FFMixed floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return number(bits);
}
// The reverse of floatBits(). Patterns for NaN and infinity come through unchanged, so the
// receiver of the value has to deal with them.
float toFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
const FFMixed kSuccess = number(FF_SUCCESS);
// As a pointer this is 0x00000000FFFFFFFF, not null. Requests answered with a string therefore
// return pointer(nullptr) when there is none, or the host would follow a bad address.
const FFMixed kFail = number(FF_FAIL);
FFMixed result(bool ok) { return ok ? kSuccess : kFail; }

CFFGLPlugin* prototype() {
    // If the factory returns null nothing is stored, so the next request tries again. A request
    // after FF_DEINITIALISE builds a new prototype.
    if (!gPrototype) gPrototype.reset(makePlugin());
    return gPrototype.get();
}

// The instance behind a handle, or null for null, dead or foreign handles.
CFFGLPlugin* liveInstance(FFInstanceID id) {
    // The cast and the lookup use only the address and never read the object, which is why a
    // handle to a deleted instance can be tested here.
    auto* plugin = static_cast<CFFGLPlugin*>(id);
    return gInstances.count(plugin) ? plugin : nullptr;
}

// Queries that may name an instance or none: a live instance answers for itself, a null handle
// gets the prototype, anything else is refused.
CFFGLPlugin* queryTarget(FFInstanceID id) {
    if (id == nullptr) return prototype();
    return liveInstance(id);
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
    if (!viewport || platform::currentGLContext() == nullptr) return pointer(failedInstance());
    // An older context fails only its own instantiation.
    if (!glVersionAtLeast(gGLVersion(), 4, 1)) return pointer(failedInstance());
    // An older context was turned away above, so it cannot use up this single attempt and leave
    // Failed behind for contexts that would have worked.
    if (gGlewState == GlewState::Untried) gGlewState = gGlewInit() ? GlewState::Ready : GlewState::Failed;
    if (gGlewState != GlewState::Ready) return pointer(failedInstance());

    // The place matters twice. Before the GLEW step the first instantiation would find GL not
    // ready and run InitGL without begin() and end(). Declared ahead of the plugin, it is
    // destroyed after it, so a failed instance is deleted while the state record is still open.
    HostCall call;
    const CFFGLPlugin* proto = prototype();
    std::unique_ptr<CFFGLPlugin> plugin(makePlugin());
    if (!plugin) return pointer(failedInstance());
    for (uint32_t i = 0; i < plugin->GetNumParams(); ++i) {
        // The host was told the prototype's defaults, so the instance has to start from the same
        // values. A parameter the prototype lacks, or a default the instance refuses, fails the
        // instantiation.
        const ffglqs::Param* reported = proto->GetParam(i);
        if (!reported || !plugin->SetFloatParameter(i, reported->GetDefault())) return pointer(failedInstance());
    }
    // On failure the instance is deleted without a call to DeInitGL, so InitGL has to release
    // whatever it made before it returns false.
    if (!plugin->InitGL(*viewport)) return pointer(failedInstance());
    CFFGLPlugin* handle = plugin.release();
    gInstances.insert(handle);
    return pointer(handle);
}

FFMixed deinstantiate(CFFGLPlugin* plugin) {
    // Without the instance's context its GL objects cannot be released; keep it for a retry.
    if (platform::currentGLContext() == nullptr) return kFail;
    {
        // The inner block ends this record before the instance is deleted, so the host's state is
        // handed back right after DeInitGL.
        HostCall call;
        if (gGlewState == GlewState::Ready) plugin->DeInitGL();
    }
    // Erased first, so the table never holds the address of an instance that is being destroyed.
    gInstances.erase(plugin);
    delete plugin;
    return kSuccess;
}

FFMixed processOpenGL(CFFGLPlugin* plugin, const ProcessOpenGLStruct* frame) {
    // HostCall alone would not refuse: without GL it merely stays inactive, and the effect would
    // go on to draw with no context.
    if (!frame || !glReady()) return kFail;
    HostCall call;
    return result(plugin->ProcessOpenGL(*frame));
}

FFMixed copyIntoHostBuffer(const GetStringStruct* query, const std::string& text) {
    if (!query || !query->stringBuffer || query->maxToWrite == 0) return kFail;
    // Cut to the host's limit: a 20-byte text for a 16-byte buffer gives its first 16 bytes.
    size_t n = std::min<size_t>(text.size(), query->maxToWrite);
    std::memcpy(query->stringBuffer, text.data(), n);
    return kSuccess;
}

// Works in two stages. The first switch answers codes that need no instance, whatever handle comes
// with them; the rest fall out of its default to the handle check and the second switch. A new
// code that uses an instance belongs in the second, or in the first with queryTarget().
FFMixed dispatchUnchecked(uint32_t code, FFMixed input, FFInstanceID id) {
    const CFFGLPluginInfo& info = CFFGLPluginInfo::Get();
    // Meaningful only for codes whose input is a plain number. For those that pass a record it is
    // just the low half of an address, and their cases use PointerValue instead.
    const uint32_t index = input.UIntValue;

    switch (code) {
    // --- global requests -----------------------------------------------------------------
    case FF_GET_INFO: return pointer(info.GetPluginInfo());
    case FF_GET_EXTENDED_INFO: return pointer(info.GetPluginExtendedInfo());
    case FF_INITIALISE: return kFail; // FFGL 1 hosts must reject this plugin
    case FF_INITIALISE_V2: return result(prototype() != nullptr);
    // Live instances are left alone; they end only through FF_DEINSTANTIATE_GL.
    case FF_DEINITIALISE: gPrototype.reset(); return kSuccess;
    case FF_GET_PLUGIN_CAPS:
        switch (index) {
        case FF_CAP_SET_TIME: return number(prototype()->GetTimeSupported() ? FF_SUPPORTED : FF_UNSUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES: return number(prototype()->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES: return number(prototype()->GetMaxInputs());
        // Not kFail, which is non-zero and could be taken for support.
        default: return number(FF_UNSUPPORTED);
        }
    case FF_GET_PLUGIN_SHORT_NAME: return pointer(nullptr);
    case FF_GET_NUM_PARAMETERS: return number(prototype()->GetNumParams());
    case FF_GET_PARAMETER_NAME: {
        const ffglqs::Param* param = prototype()->GetParam(index);
        // GetName() returns a reference, so the text lives in the parameter. If it returned a
        // copy, this pointer would dangle as soon as the case returned.
        return pointer(param ? param->GetName().c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const ffglqs::Param* param = prototype()->GetParam(index);
        // Read as a float, the bits of kFail are a NaN, so a failure cannot be mistaken for a
        // finite default.
        return param ? floatBits(param->GetDefault()) : kFail;
    }
    case FF_GET_PARAMETER_TYPE: {
        const ffglqs::Param* param = prototype()->GetParam(index);
        return param ? number(param->GetType()) : kFail;
    }
    case FF_GET_PARAMETER_USAGE:
        return prototype()->GetParam(index) ? number(FF_USAGE_STANDARD) : kFail;
    case FF_GET_RANGE: {
        auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
        const ffglqs::Param* param = query ? prototype()->GetParam(query->parameterNumber) : nullptr;
        if (!param) return kFail;
        query->range = param->GetRange();
        return kSuccess;
    }
    case FF_GET_THUMBNAIL: {
        auto* query = static_cast<GetThumbnailStruct*>(input.PointerValue);
        // Clears the size as well as failing, so a host that reads the record anyway finds an
        // image of 0 by 0.
        if (query) query->width = query->height = 0;
        return kFail;
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
        // Zero means the parameter exists and has none; an unknown index gets kFail instead.
        return prototype()->GetParam(index) ? number(0) : kFail;
    case FF_GET_FILE_PARAMETER_EXTENSION: return pointer(nullptr);
    case FF_GET_SEPARATOR_ELEMENT_INDEX: return kFail;
    case FF_GET_PARAMETER_GROUP: return kFail;
    case FF_INSTANTIATE_GL: return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case FF_PROCESSFRAME:
    case FF_INSTANTIATE:
    case FF_DEINSTANTIATE:
    case FF_PROCESSFRAMECOPY: return kFail; // CPU processing was retired with FFGL 1

    // --- requests that may name an instance ------------------------------------------------
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        const CFFGLPlugin* target = queryTarget(id);
        const ffglqs::Param* param = target ? target->GetParam(index) : nullptr;
        return param ? number(param->GetElementCount()) : kFail;
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        const CFFGLPlugin* target = queryTarget(id);
        auto* query = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
        // A parameter is found only when the record is there too, so the lines below may read
        // query->ElementNumber once they have tested param.
        const ffglqs::Param* param = target && query ? target->GetParam(query->ParameterNumber) : nullptr;
        if (code == FF_GET_PARAMETER_ELEMENT_NAME) {
            const std::string* name = param ? param->GetElementName(query->ElementNumber) : nullptr;
            return pointer(name ? name->c_str() : nullptr);
        }
        float value = 0.0f;
        return param && param->GetElementValue(query->ElementNumber, value) ? floatBits(value) : kFail;
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        const CFFGLPlugin* target = queryTarget(id);
        // Tested first to keep "no such parameter" (0xFFFFFFFF) apart from "hidden" (0).
        if (!target || !target->GetParam(index)) return kFail;
        return number(target->IsParamVisible(index) ? FF_TRUE : FF_FALSE);
    }
    case FF_GET_PARAMETER_DISPLAY_NAME: {
        const CFFGLPlugin* target = queryTarget(id);
        auto* query = static_cast<const GetStringStruct*>(input.PointerValue);
        const ffglqs::Param* param = target && query ? target->GetParam(query->parameterNumber) : nullptr;
        return param ? copyIntoHostBuffer(query, param->GetDisplayName()) : kFail;
    }
    default: break;
    }

    // --- requests that need an instance ------------------------------------------------------
    CFFGLPlugin* plugin = liveInstance(id);
    // From here on a null handle is refused too; the prototype never stands in for an instance.
    if (!plugin) return kFail;

    switch (code) {
    case FF_DEINSTANTIATE_GL: return deinstantiate(plugin);
    case FF_PROCESS_OPENGL: return processOpenGL(plugin, static_cast<const ProcessOpenGLStruct*>(input.PointerValue));
    case FF_RESIZE: {
        auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!viewport) return kFail;
        // Unlike a frame request, a resize is not refused when GL is not ready: the record stays
        // inactive and Resize still runs.
        HostCall call;
        plugin->Resize(*viewport);
        return kSuccess;
    }
    case FF_SET_PARAMETER: {
        auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
        return result(set &&
                      plugin->SetParameterFromHost(set->ParameterNumber, toFloat(set->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
        float value = 0.0f;
        return plugin->GetFloatParameter(index, value) ? floatBits(value) : kFail;
    }
    case FF_GET_PARAMETER_DISPLAY: {
        const ffglqs::Param* param = plugin->GetParam(index);
        if (!param) return pointer(nullptr);
        static std::string text; // valid until the next display-text request, as hosts expect
        // One buffer serves all instances and parameters, so asking about another instance also
        // replaces the text returned before.
        text = param->GetDisplayText();
        return pointer(text.c_str());
    }
    case FF_GET_INPUT_STATUS:
        // Goes by the effect's maximum alone, not by what is connected: with a maximum of 2,
        // inputs 0 and 1 are in use and input 2 fails.
        return index < plugin->GetMaxInputs() ? number(FF_INPUT_IN_USE) : kFail;
    case FF_SET_TIME: {
        auto* seconds = static_cast<const double*>(input.PointerValue);
        // Stops only NaN and infinity. A huge but finite value, such as the -6.3e66 some hosts
        // send before their clock is set, is passed on.
        if (!seconds || !std::isfinite(*seconds)) return kFail;
        plugin->SetTime(*seconds);
        return kSuccess;
    }
    case FF_SET_BEATINFO: {
        auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        if (!beat) return kFail;
        plugin->SetBeatInfo(beat->bpm, beat->barPhase);
        return kSuccess;
    }
    case FF_SET_HOSTINFO: {
        auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
        if (!host) return kFail;
        // Either text may be missing; the instance then gets an empty string and never sees null.
        plugin->SetHostInfo(host->name ? host->name : "", host->version ? host->version : "");
        return kSuccess;
    }
    // The number here is the sample rate itself, for instance 48000, not a parameter index.
    case FF_SET_SAMPLERATE: plugin->SetSampleRate(index); return kSuccess;
    case FF_CONNECT: plugin->Connect(); return kSuccess;
    case FF_DISCONNECT: plugin->Disconnect(); return kSuccess;
    case FF_GET_PARAMETER_EVENTS: {
        auto* query = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!query) return kFail;
        // Visibility changes with the values the host sets; display names and values never
        // change behind the host's back.
        query->numEvents = plugin->TakeParamEvents(query->events, query->numEvents);
        return kSuccess;
    }
    // Element values can be read but not set, so this request gets the same refusal as an unknown
    // code.
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_ENABLE_PLUGIN_CAP:
    default: return kFail;
    }
}

} // namespace

FFMixed dispatch(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance) noexcept {
    // Without this handler an exception would meet noexcept and end the host's process. Unwinding
    // also runs the destructors on the way, so an open HostCall still calls end() and a half-made
    // instance is deleted.
    try {
        return dispatchUnchecked(functionCode, inputValue, instance);
    } catch (...) {
        if (functionCode == FF_INSTANTIATE_GL) return pointer(failedInstance());
        return kFail;
    }
}

void setLogCallback(FFLogCallback callback) noexcept { gLogCallback = callback; }

bool glVersionAtLeast(const char* version, int major, int minor) {
    // Desktop OpenGL's GL_VERSION begins "major.minor"; OpenGL ES's begins "OpenGL ES".
    if (!version || !std::isdigit(static_cast<unsigned char>(version[0]))) return false;
    int haveMajor = 0, haveMinor = 0;
    const char* p = version;
    // The limit ends the loop before the number can overflow an int. For "12345.0" it stops at
    // 1234, and the test for the dot then meets a 5 and returns false.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && haveMajor < 1000; ++p) haveMajor = haveMajor * 10 + (*p - '0');
    // For a text that ends after the major number, such as "4", the first test already fails, so
    // nothing past the terminator is read.
    if (*p++ != '.' || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && haveMinor < 1000; ++p) haveMinor = haveMinor * 10 + (*p - '0');
    // The minor number counts only when the majors are equal: for 4.1, "5.0" passes and "3.9" does
    // not.
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

namespace testing {
void overrideGlewInit(bool (*init)()) {
    gGlewInit = init ? init : fx::loadGLEntryPoints;
    // Live instances are affected too: glReady() is false until another instantiation succeeds in
    // loading, so their frames fail until then.
    gGlewState = GlewState::Untried;
}
void overrideGLVersion(const char* (*version)()) { gGLVersion = version ? version : realGLVersion; }
void overrideFactory(CFFGLPlugin* (*factory)()) {
    gFactoryOverride = factory;
    // The next request then builds its prototype with the new factory; instances already made are
    // kept.
    gPrototype.reset();
}
} // namespace testing

} // namespace ffgl
