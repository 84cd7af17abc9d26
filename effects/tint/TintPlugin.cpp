// Qor Tint's identity towards the host and the factory that makes its instances: the library
// registers it as it loads.
#include "effects/tint/IMAG_Tint.h"
#include "ffgl/FFGLPluginInfo.h"

namespace {

CFFGLPlugin* createTint() { return new IMAG_Tint(); }

const CFFGLPluginInfo kPluginInfo(createTint, "QT01", "Qor Tint",
                                  2, 1, // FFGL API version
                                  1, 0, // plugin version
                                  ffgl::FF_EFFECT, "The person washed towards one colour", "");

} // namespace
