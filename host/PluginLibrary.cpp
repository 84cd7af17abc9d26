/*
 * Loads a plugin through the system's loader and turns typed calls into plugMain calls. Each
 * helper packs its argument into an FFMixed, as an integer or as a pointer to a record, sends it
 * through call and unpacks the answer as an integer, float, pointer or copied text. load has to
 * succeed before any helper can run, and the destructor undoes initialise and load in reverse
 * order. Null and FAIL become false, null, zero or empty text in the helpers that test for them;
 * capability, type, visibility and the float getters pass on the raw answer.
 */
#include "PluginLibrary.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qor {

namespace {

// The only system-specific part: opening a library, finding a symbol, closing it.
#ifdef _WIN32
void* openLibrary(const std::string& path, std::string& error) {
    // A length of -1 makes the count include the terminating zero, so "a.dll" gives 6 and the
    // second call fills a buffer of just that size.
    int count = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(count > 0 ? count : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), count);
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module)
        error = "cannot load " + path + ": Windows error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::string& path, std::string& error) {
    // A name without a slash would make dlopen search the system's library path; a host loads
    // the file it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a frame.
    // RTLD_LOCAL keeps this plugin's symbols from being used to resolve those of libraries loaded
    // later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror also clears it, so it is called once and its text copied before anything
        // else.
        const char* reason = dlerror();
        std::string text = reason ? reason : "unknown reason";
        // Callers are promised a one-line error, so line breaks in the loader's text become
        // spaces.
        for (char& c : text) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        // dlerror usually starts with the path already.
        error =
            text.rfind(file, 0) == 0 ? "cannot load " + text : "cannot load " + path + ": " + text;
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif

// Plugin-owned strings come back as pointers; null and the FAIL pattern both mean "none".
std::string textOf(FFMixed result) {
    // The pointer is judged by its bits before it is read as text. The result is a copy, so it
    // stays valid whatever the plugin later does with its own buffer.
    const auto bits = reinterpret_cast<uintptr_t>(result.PointerValue);
    if (bits == 0 || bits == uintptr_t(ffgl::FF_FAIL)) return {};
    return std::string(static_cast<const char*>(result.PointerValue));
}

// Same test as in textOf, for records and instance handles: a plugin may answer with the 32-bit
// FAIL value in a slot read as a pointer, which is not null and must not be dereferenced.
bool isFailedPointer(const void* pointer) {
    const auto bits = reinterpret_cast<uintptr_t>(pointer);
    return bits == 0 || bits == uintptr_t(ffgl::FF_FAIL);
}

} // namespace

std::string ParameterInfo::kindName() const {
    switch (type) {
    case ffgl::FF_TYPE_STANDARD: return "range";
    case ffgl::FF_TYPE_OPTION: return "option";
    case ffgl::FF_TYPE_BOOLEAN: return "boolean";
    case ffgl::FF_TYPE_EVENT: return "event";
    case ffgl::FF_TYPE_INTEGER: return "integer";
    case ffgl::FF_TYPE_TEXT: return "text";
    case ffgl::FF_TYPE_FILE: return "file";
    // A type without a case keeps its number in the text, so it can still be told apart in a
    // listing.
    default: return "type " + std::to_string(type);
    }
}

// Every early return destroys the half-built object, whose destructor closes the handle if there
// is one. Nothing is called in the plugin yet; that starts with the first helper or initialise.
std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string& error) {
    std::unique_ptr<PluginLibrary> library(new PluginLibrary());
    library->path_ = path;
    library->handle_ = openLibrary(path, error);
    if (!library->handle_) return nullptr;
    library->plugMain_ = reinterpret_cast<FFPlugMainFunc>(findSymbol(library->handle_, "plugMain"));
    if (!library->plugMain_) {
        error = path + " is not an FFGL plugin: it exports no plugMain";
        return nullptr;
    }
    // This export is optional: a missing symbol leaves the pointer null, which hasLogCallback and
    // setLogCallback test.
    library->setLogCallback_ =
        reinterpret_cast<FFSetLogCallbackFunc>(findSymbol(library->handle_, "SetLogCallback"));
    return library;
}

PluginLibrary::~PluginLibrary() {
    // De-initialising must come before closing, because plugMain_ points into the library's code.
    // When load failed for want of plugMain, initialised_ is still false, so the null pointer is
    // not called.
    if (initialised_) call(ffgl::FF_DEINITIALISE, mixedFromUInt(0));
    if (handle_) closeLibrary(handle_);
}

// Every helper ends up here. plugMain_ is not tested, which load makes unnecessary by handing out
// only objects that have it.
FFMixed PluginLibrary::call(uint32_t code, FFMixed input, FFInstanceID instance) const {
    return plugMain_(code, input, instance);
}

void PluginLibrary::setLogCallback(FFLogCallback callback) const {
    if (setLogCallback_) setLogCallback_(callback);
}

const PluginInfoStruct* PluginLibrary::info() const {
    const void* record = call(ffgl::FF_GET_INFO, mixedFromUInt(0)).PointerValue;
    return isFailedPointer(record) ? nullptr : static_cast<const PluginInfoStruct*>(record);
}

const PluginExtendedInfoStruct* PluginLibrary::extendedInfo() const {
    const void* record = call(ffgl::FF_GET_EXTENDED_INFO, mixedFromUInt(0)).PointerValue;
    return isFailedPointer(record) ? nullptr : static_cast<const PluginExtendedInfoStruct*>(record);
}

uint32_t PluginLibrary::capability(uint32_t which) const {
    return callUInt(ffgl::FF_GET_PLUGIN_CAPS, mixedFromUInt(which));
}

bool PluginLibrary::initialise() {
    if (!initialiseAsked_) {
        // Set before the call, so a refused initialisation is remembered too: a second call
        // returns false without asking the plugin again.
        initialiseAsked_ = true;
        initialised_ = callUInt(ffgl::FF_INITIALISE_V2, mixedFromUInt(0)) == ffgl::FF_SUCCESS;
    }
    return initialised_;
}

uint32_t PluginLibrary::parameterCount() const {
    const uint32_t count = callUInt(ffgl::FF_GET_NUM_PARAMETERS, mixedFromUInt(0));
    // Without this, FAIL would be taken as a count of over four billion and describeParameters
    // would loop over it.
    return count == ffgl::FF_FAIL ? 0 : count;
}

std::string PluginLibrary::parameterName(uint32_t index) const {
    return textOf(call(ffgl::FF_GET_PARAMETER_NAME, mixedFromUInt(index)));
}

uint32_t PluginLibrary::parameterType(uint32_t index) const {
    return callUInt(ffgl::FF_GET_PARAMETER_TYPE, mixedFromUInt(index));
}

float PluginLibrary::parameterDefault(uint32_t index) const {
    return floatFromMixed(call(ffgl::FF_GET_PARAMETER_DEFAULT, mixedFromUInt(index)));
}

bool PluginLibrary::parameterRange(uint32_t index, float& minimum, float& maximum) const {
    GetRangeStruct query{};
    query.parameterNumber = index;
    // The plugin writes its answer into query through the pointer. On failure minimum and maximum
    // keep whatever the caller had in them.
    if (callUInt(ffgl::FF_GET_RANGE, mixedFromPointer(&query)) != ffgl::FF_SUCCESS) return false;
    minimum = query.range.min;
    maximum = query.range.max;
    return true;
}

uint32_t PluginLibrary::parameterElementCount(uint32_t index, FFInstanceID instance) const {
    const uint32_t count =
        callUInt(ffgl::FF_GET_NUM_PARAMETER_ELEMENTS, mixedFromUInt(index), instance);
    return count == ffgl::FF_FAIL ? 0 : count;
}

std::string PluginLibrary::parameterElementName(uint32_t index, uint32_t element,
                                                FFInstanceID instance) const {
    // The record lives on this stack frame, so the pointer handed over is good only for the length
    // of the call.
    GetParameterElementNameStruct query{index, element};
    return textOf(call(ffgl::FF_GET_PARAMETER_ELEMENT_NAME, mixedFromPointer(&query), instance));
}

float PluginLibrary::parameterElementValue(uint32_t index, uint32_t element,
                                           FFInstanceID instance) const {
    GetParameterElementValueStruct query{index, element};
    return floatFromMixed(
        call(ffgl::FF_GET_PARAMETER_ELEMENT_VALUE, mixedFromPointer(&query), instance));
}

bool PluginLibrary::parameterDisplayName(uint32_t index, std::string& name,
                                         FFInstanceID instance) const {
    // The plugin copies at most maxToWrite characters and writes no terminator, so the buffer
    // starts zeroed and keeps its last byte for the terminator.
    char buffer[256] = {};
    GetStringStruct query{};
    query.parameterNumber = index;
    query.stringBuffer = buffer;
    query.maxToWrite = sizeof buffer - 1;
    if (callUInt(ffgl::FF_GET_PARAMETER_DISPLAY_NAME, mixedFromPointer(&query), instance) !=
        ffgl::FF_SUCCESS) {
        return false;
    }
    // Copies up to the first zero byte, so at most 255 characters. On the failure path above, name
    // is left untouched.
    name = buffer;
    return true;
}

uint32_t PluginLibrary::parameterVisibility(uint32_t index, FFInstanceID instance) const {
    return callUInt(ffgl::FF_GET_PARAMETER_VISIBILITY, mixedFromUInt(index), instance);
}

// Drains the list in batches: with 70 events pending the first ask yields 64 and the second 6,
// which ends the loop. Exactly 64 pending take a second ask that yields none. The cap of 64 asks
// bounds one call at 4096 events.
std::vector<ParamEventStruct> PluginLibrary::parameterEvents(FFInstanceID instance) const {
    // The list the plugin writes into lives here: a live host asks every frame and most frames
    // have no events, which then cost no allocation.
    constexpr uint32_t kRoom = 64;
    ParamEventStruct room[kRoom];
    // A plugin that keeps filling the list is not asked for ever.
    constexpr int kMostAsks = 64;
    std::vector<ParamEventStruct> events;
    for (int ask = 0; ask < kMostAsks; ++ask) {
        GetParamEventsStruct query;
        // Rebuilt for every ask, since numEvents goes in as the room available and comes back as
        // the number written.
        std::memset(&query, 0, sizeof query);
        query.numEvents = kRoom;
        query.events = room;
        const bool ok = callUInt(ffgl::FF_GET_PARAMETER_EVENTS, mixedFromPointer(&query), instance) ==
                        ffgl::FF_SUCCESS;
        // The reported number is capped at the room, so a plugin that claims more cannot make the
        // insert below read past the array. A failed ask counts as zero and ends the loop, keeping
        // the events already gathered.
        const uint32_t written = ok ? std::min(query.numEvents, kRoom) : 0;
        events.insert(events.end(), room, room + written);
        if (written < kRoom) break;
    }
    return events;
}

std::vector<ParameterInfo> PluginLibrary::describeParameters(FFInstanceID instance) const {
    std::vector<ParameterInfo> parameters;
    const uint32_t count = parameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        ParameterInfo p;
        p.index = i;
        p.name = parameterName(i);
        p.type = parameterType(i);
        p.defaultValue = parameterDefault(i);
        p.rangeReported = parameterRange(i, p.minimum, p.maximum);
        // 0 to 1 stands in for a range that was not reported; rangeReported lets a caller tell it
        // from a real 0 to 1.
        if (!p.rangeReported) {
            p.minimum = 0.0f;
            p.maximum = 1.0f;
        }
        if (p.isOption()) {
            const uint32_t elements = parameterElementCount(i, instance);
            for (uint32_t e = 0; e < elements; ++e) {
                p.options.push_back(
                    {parameterElementName(i, e, instance), parameterElementValue(i, e, instance)});
            }
        }
        std::string shown;
        p.displayNameReported = parameterDisplayName(i, shown, instance);
        // shown stays empty when the call fails and may also be empty when it succeeds; both fall
        // back to the plain name, while displayNameReported keeps the two apart.
        p.displayName = shown.empty() ? p.name : shown;
        // Any nonzero answer counts as visible, FAIL included.
        p.visible = parameterVisibility(i, instance) != 0;
        parameters.push_back(std::move(p));
    }
    return parameters;
}

FFInstanceID PluginLibrary::instantiate(uint32_t width, uint32_t height) const {
    FFGLViewportStruct viewport{0, 0, width, height};
    // The viewport is a local, so its address is valid only during this call. The returned handle
    // is what the instance helpers pass back, and it has to go through deinstantiate before the
    // library is destroyed.
    void* handle = call(ffgl::FF_INSTANTIATE_GL, mixedFromPointer(&viewport)).PointerValue;
    return isFailedPointer(handle) ? nullptr : handle;
}

bool PluginLibrary::deinstantiate(FFInstanceID instance) const {
    return callUInt(ffgl::FF_DEINSTANTIATE_GL, mixedFromUInt(0), instance) == ffgl::FF_SUCCESS;
}

bool PluginLibrary::processOpenGL(FFInstanceID instance, ProcessOpenGLStruct& frame) const {
    // frame is passed by address, so the plugin works on the caller's own record and not on a
    // copy.
    return callUInt(ffgl::FF_PROCESS_OPENGL, mixedFromPointer(&frame), instance) ==
           ffgl::FF_SUCCESS;
}

bool PluginLibrary::setTime(FFInstanceID instance, double seconds) const {
    // Time travels as a pointer to a double, unlike parameter values, which sit in the union
    // itself as float bits. The pointer refers to this function's argument and ends with the call.
    return callUInt(ffgl::FF_SET_TIME, mixedFromPointer(&seconds), instance) == ffgl::FF_SUCCESS;
}

bool PluginLibrary::setBeat(FFInstanceID instance, float bpm, float barPhase) const {
    SetBeatinfoStruct beat{bpm, barPhase};
    return callUInt(ffgl::FF_SET_BEATINFO, mixedFromPointer(&beat), instance) == ffgl::FF_SUCCESS;
}

bool PluginLibrary::setParameter(FFInstanceID instance, uint32_t index, float value) const {
    SetParameterStruct record;
    std::memset(&record, 0, sizeof record);
    record.ParameterNumber = index;
    // The value is carried as its bit pattern, not converted to an integer: 1.0 is sent as
    // 0x3F800000. Zeroing the record first leaves no stray bytes around the fields.
    record.NewParameterValue = mixedFromFloat(value);
    return callUInt(ffgl::FF_SET_PARAMETER, mixedFromPointer(&record), instance) ==
           ffgl::FF_SUCCESS;
}

float PluginLibrary::parameter(FFInstanceID instance, uint32_t index) const {
    // The bits are read back as a float without a check, so a FAIL answer comes out as a NaN.
    return floatFromMixed(call(ffgl::FF_GET_PARAMETER, mixedFromUInt(index), instance));
}

bool PluginLibrary::resize(FFInstanceID instance, uint32_t width, uint32_t height) const {
    FFGLViewportStruct viewport{0, 0, width, height};
    return callUInt(ffgl::FF_RESIZE, mixedFromPointer(&viewport), instance) == ffgl::FF_SUCCESS;
}

} // namespace qor
