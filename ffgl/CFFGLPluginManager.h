// What every plugin object knows without a GL context: its input counts, whether it takes the
// host's time, and its parameter list. The dispatch answers the host's global queries from the
// prototype instance through this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLParams.h"

class CFFGLPluginManager {
public:
    CFFGLPluginManager() = default;
    virtual ~CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }
    bool GetTimeSupported() const { return timeSupported_; }

    uint32_t GetNumParams() const { return uint32_t(params_.size()); }
    // The parameter at `index`, or null when there is none.
    ffglqs::Param* GetParam(uint32_t index) const {
        return index < params_.size() ? params_[index].get() : nullptr;
    }
    // The parameter whose name is exactly `name`, or null.
    ffglqs::Param* FindParam(const std::string& name) const;
    const std::vector<std::shared_ptr<ffglqs::Param>>& GetParams() const { return params_; }
    // Whether the parameter at `index` (a valid one) does anything with the values as they stand
    // (code 45): a plugin with modes answers false for what its current mode leaves unused, so a
    // host can grey it out. The prototype answers for its defaults.
    virtual bool IsParamVisible(uint32_t /*index*/) const { return true; }

protected:
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }
    void SetTimeSupported(bool supported) { timeSupported_ = supported; }
    void AddParamToList(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }

private:
    uint32_t minInputs_ = 0;
    uint32_t maxInputs_ = 0;
    bool timeSupported_ = true;
    std::vector<std::shared_ptr<ffglqs::Param>> params_;
};
