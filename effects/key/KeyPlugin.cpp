// Qor Key's identity towards the host and the factory that makes its instances: the library
// registers it as it loads.
#include "effects/key/KeyEffect.h"
#include "ffgl/FFGLPluginInfo.h"

namespace {

CFFGLPlugin* createKey() { return new KeyEffect(); }

const CFFGLPluginInfo kPluginInfo(createKey, "QK01", "Qor Key",
                                  2, 1, // FFGL API version
                                  1, 0, // plugin version
                                  ffgl::FF_EFFECT, "The picture with alpha on the person: person segmentation or chroma key", "");

} // namespace
