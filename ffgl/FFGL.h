// The FFGL 2 binary interface: the codes, the value union and the request records that cross
// plugMain. Everything here is a plain C aggregate with a fixed 64-bit layout, because hosts built
// with any compiler read and write these records directly.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The 8-byte value that plugMain takes and returns. It must stay a plain aggregate: a constructor
// would make MSVC x64 return it through a hidden pointer and shift every argument.
typedef union FFMixed {
    // Writing this member leaves the other four bytes of the union as they were, so a value built
    // through it needs those bytes cleared first if the other side may read PointerValue.
    uint32_t UIntValue;
    void* PointerValue;
} FFMixed;

// An opaque handle: its bits may be null, stale or foreign, so the dispatch looks it up in its
// table of live instances before following it.
typedef void* FFInstanceID;
typedef void (*FFLogCallback)(const char* message);

// Sizes add up without padding: 4 + 4 + 4 + 16 + 4 = 32. A four-character ID fills its array and
// leaves no room for a terminator, and the same holds for a 16-character name.
typedef struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
} PluginInfoStruct;

// Four padding bytes follow FreeFrameExtendedDataSize so that the last pointer is 8-byte aligned:
// 8 + 8 + 8 + 4 + 4 + 8 = 40.
typedef struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
} PluginExtendedInfoStruct;

typedef struct SetParameterStruct {
    uint32_t ParameterNumber;
    // Float values travel as their bit pattern in UIntValue, so 1.0f arrives as 0x3F800000. The
    // union's alignment puts this field at offset 8, after four padding bytes.
    FFMixed NewParameterValue;
} SetParameterStruct;

typedef struct FFGLViewportStruct {
    uint32_t x, y, width, height;
} FFGLViewportStruct;

// The image may fill only part of the allocated texture. With Width 1920 and HardwareWidth 2048,
// the largest horizontal texture coordinate that holds image data is 1920 / 2048 = 0.9375.
typedef struct FFGLTextureStruct {
    uint32_t Width, Height;
    uint32_t HardwareWidth, HardwareHeight;
    uint32_t Handle;
} FFGLTextureStruct;

typedef struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    // An array of numInputTextures pointers, not of records: each element must be followed once
    // more to reach a texture.
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
} ProcessOpenGLStruct;

typedef struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
} SetBeatinfoStruct;

typedef struct SetHostinfoStruct {
    const char* name;
    const char* version;
} SetHostinfoStruct;

typedef struct RangeStruct {
    float min;
    float max;
} RangeStruct;

// Works in both directions: the host fills in parameterNumber and the plugin writes range. With
// four-byte members only, there is no padding and the size is 12.
typedef struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
} GetRangeStruct;

typedef struct GetStringStruct {
    uint32_t parameterNumber;
    // The buffer belongs to the host; the plugin may write at most maxToWrite bytes into it and
    // keeps no claim on it.
    char* stringBuffer;
    uint32_t maxToWrite;
} GetStringStruct;

typedef struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
} GetParameterElementNameStruct;
// Name and value queries share one layout, which lets the dispatch decode both codes with a single
// cast. Giving either its own fields means splitting that case.
typedef GetParameterElementNameStruct GetParameterElementValueStruct;

typedef struct SetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
    FFMixed NewParameterValue;
} SetParameterElementValueStruct;

typedef struct GetThumbnailStruct {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
} GetThumbnailStruct;

typedef struct ParamEventStruct {
    uint32_t ParameterNumber;
    // The 64-bit flags force 8-byte alignment, so four padding bytes precede them and event i
    // begins at offset 16 * i.
    uint64_t eventFlags;
} ParamEventStruct;

typedef struct GetParamEventsStruct {
    // On entry the number of records that events can hold, on return the number written.
    uint32_t numEvents;
    ParamEventStruct* events;
} GetParamEventsStruct;

typedef FFMixed (*FFPlugMainFunc)(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance);
typedef void (*FFSetLogCallbackFunc)(FFLogCallback callback);

} // extern "C"

// A 32-bit build stops here, because its pointers are 4 bytes and the union would shrink with
// them.
static_assert(sizeof(FFMixed) == 8 && alignof(FFMixed) == 8, "FFMixed is 8 bytes");
static_assert(sizeof(PluginInfoStruct) == 32, "plugin info record layout");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "extended info record layout");
static_assert(sizeof(SetParameterStruct) == 16, "set-parameter record layout");
static_assert(sizeof(FFGLTextureStruct) == 20, "texture record layout");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "process-OpenGL record layout");
static_assert(sizeof(GetRangeStruct) == 12, "get-range record layout");
static_assert(sizeof(GetStringStruct) == 24, "get-string record layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16, "set-element record layout");
static_assert(sizeof(GetParamEventsStruct) == 16 && offsetof(GetParamEventsStruct, events) == 8,
              "events query layout");
// The events list is an array: its stride is the host's too.
static_assert(sizeof(ParamEventStruct) == 16 && offsetof(ParamEventStruct, eventFlags) == 8,
              "parameter event layout");

namespace ffgl {

// Results.
constexpr uint32_t FF_SUCCESS = 0;
// Shares its field with ordinary answers such as counts and types, so no such answer may take this
// value.
constexpr uint32_t FF_FAIL = 0xFFFFFFFFu;
constexpr uint32_t FF_TRUE = 1;
// Zero also stands for FF_SUCCESS and FF_UNSUPPORTED; which one is meant depends on the function
// code that was asked.
constexpr uint32_t FF_FALSE = 0;
constexpr uint32_t FF_SUPPORTED = 1;
constexpr uint32_t FF_UNSUPPORTED = 0;

// Plugin types.
constexpr uint32_t FF_EFFECT = 0;
constexpr uint32_t FF_SOURCE = 1;
constexpr uint32_t FF_MIXER = 2;

// Capabilities (code 10).
constexpr uint32_t FF_CAP_SET_TIME = 5;
// This capability and the next are answered with a number of inputs, not with FF_SUPPORTED or
// FF_UNSUPPORTED.
constexpr uint32_t FF_CAP_MINIMUM_INPUT_FRAMES = 10;
constexpr uint32_t FF_CAP_MAXIMUM_INPUT_FRAMES = 11;
constexpr uint32_t FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16;

// Input status (code 16).
constexpr uint32_t FF_INPUT_NOT_IN_USE = 0;
constexpr uint32_t FF_INPUT_IN_USE = 1;

// Parameter usage (code 32).
constexpr uint32_t FF_USAGE_STANDARD = 0;
constexpr uint32_t FF_USAGE_FFT = 1;

// Parameter-event flags (code 46).
constexpr uint64_t FF_EVENT_FLAG_VISIBILITY = 0x01;
// Each flag is one bit, so an event can combine them: a changed display name and value give 0x02 |
// 0x04 = 0x06.
constexpr uint64_t FF_EVENT_FLAG_DISPLAY_NAME = 0x02;
constexpr uint64_t FF_EVENT_FLAG_VALUE = 0x04;
constexpr uint64_t FF_EVENT_FLAG_ELEMENTS = 0x08;

// Parameter types (code 15).
constexpr uint32_t FF_TYPE_BOOLEAN = 0;
constexpr uint32_t FF_TYPE_EVENT = 1;
constexpr uint32_t FF_TYPE_STANDARD = 10;
constexpr uint32_t FF_TYPE_OPTION = 11;
constexpr uint32_t FF_TYPE_INTEGER = 13;
constexpr uint32_t FF_TYPE_FILE = 14;
constexpr uint32_t FF_TYPE_TEXT = 100;

// Function codes.
enum FunctionCode : uint32_t {
    // The numbers are what the host sends, gaps included (23 is followed by 31), so an entry must
    // never be renumbered or left to count on from its neighbour.
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAMETER_GROUP = 50,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// The value instantiation returns on failure: some hosts test for null, others for this.
inline FFInstanceID failedInstance() {
    // Widening through uintptr_t fills the upper half with zeros: the handle is
    // 0x00000000FFFFFFFF, not a pointer with all 64 bits set.
    return reinterpret_cast<FFInstanceID>(static_cast<uintptr_t>(FF_FAIL));
}

} // namespace ffgl
