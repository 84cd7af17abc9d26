// Qor Pyrella's identity towards the host and the factory that makes its instances: the library
// registers it as it loads. This is the only place that names the effect class.
#include "effects/pyrella/IMAG_Pyrella.h"
#include "ffgl/FFGLPluginInfo.h"

namespace {

CFFGLPlugin* createPyrella() { return new IMAG_Pyrella(); }

const CFFGLPluginInfo kPluginInfo(createPyrella, "QV27", "Qor Pyrella",
                                  2, 1, // FFGL API version
                                  1, 0, // plugin version
                                  ffgl::FF_EFFECT, "", "");

} // namespace
