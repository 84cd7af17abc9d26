/*
 * Searches parameters in the order added, so the first duplicate name wins.
 */
#include "ffgl/CFFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::FindParam(const std::string& name) const {
    for (const auto& param : params_)
        if (param->GetName() == name) return param.get();
    return nullptr;
}
