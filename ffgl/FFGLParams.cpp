/*
 * Stores what the host sets as plain floats and turns them back into text and option labels. Both
 * SetValue overrides refuse NaN and infinities before clamping, so a successful set always leaves
 * the value inside what GetRange reports. Options keep a whole index in the same float, which
 * GetIndex casts back.
 */
#include "ffgl/FFGLParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffglqs {

std::string Param::GetDisplayText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(value_));
    return text;
}

// The default is stored as given; only SetValue clamps.
ParamRange::ParamRange(std::string name, float defaultValue, RangeStruct range)
    : Param(std::move(name), ffgl::FF_TYPE_STANDARD, defaultValue), range_(range) {}

bool ParamRange::SetValue(float value) {
    if (!std::isfinite(value)) return false;
    value_ = std::clamp(value, range_.min, range_.max);
    return true;
}

// The base is initialised before labels_, so the list is still full when the index is limited:
// with 3 labels, a default of 7 becomes 2.
ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name), ffgl::FF_TYPE_OPTION,
            float(labels.empty() ? 0 : std::min<size_t>(defaultIndex, labels.size() - 1))),
      labels_(std::move(labels)) {}

bool ParamOption::SetValue(float value) {
    if (!std::isfinite(value) || labels_.empty()) return false;
    // Hosts send the element value; anything between elements picks the nearest one.
    value_ = std::clamp(std::round(value), 0.0f, float(labels_.size() - 1));
    return true;
}

RangeStruct ParamOption::GetRange() const { return {0.0f, float(labels_.empty() ? 0 : labels_.size() - 1)}; }

const std::string* ParamOption::GetElementName(uint32_t element) const {
    return element < labels_.size() ? &labels_[element] : nullptr;
}

bool ParamOption::GetElementValue(uint32_t element, float& value) const {
    if (element >= labels_.size()) return false;
    value = float(element);
    return true;
}

std::string ParamOption::GetDisplayText() const {
    uint32_t index = GetIndex();
    return index < labels_.size() ? labels_[index] : std::string();
}

} // namespace ffglqs
