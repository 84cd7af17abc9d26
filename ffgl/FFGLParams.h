// Parameters as the boundary layer stores and reports them: a name that is also the GLSL uniform
// name, a display name for the host, a kind, a range or a list of options, and the current value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    uint32_t GetType() const { return type_; }

    // The name the host shows; the GLSL name when none was given.
    const std::string& GetDisplayName() const { return displayName_.empty() ? name_ : displayName_; }
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }

    float GetValue() const { return value_; }
    float GetDefault() const { return default_; }
    // Stores a value the host sets. Non-finite values are refused (false) and change nothing;
    // finite values are brought into the parameter's range.
    virtual bool SetValue(float value) = 0;

    // The range reported to the host, in the parameter's own units.
    virtual RangeStruct GetRange() const = 0;

    // Option elements; range parameters have none.
    virtual uint32_t GetElementCount() const { return 0; }
    virtual const std::string* GetElementName(uint32_t) const { return nullptr; }
    virtual bool GetElementValue(uint32_t, float&) const { return false; }

    // The text the host shows for the current value.
    virtual std::string GetDisplayText() const;

protected:
    Param(std::string name, uint32_t type, float defaultValue)
        : value_(defaultValue), name_(std::move(name)), type_(type), default_(defaultValue) {}
    float value_;

private:
    std::string name_;
    std::string displayName_;
    uint32_t type_;
    float default_;
};

// A continuous value between a minimum and a maximum.
class ParamRange : public Param {
public:
    ParamRange(std::string name, float defaultValue, RangeStruct range);
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, RangeStruct range) {
        return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
    }
    bool SetValue(float value) override;
    RangeStruct GetRange() const override { return range_; }

private:
    RangeStruct range_;
};

// A choice among labelled options; element k has the value k and the value is the chosen index.
class ParamOption : public Param {
public:
    ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex = 0);
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels,
                                               uint32_t defaultIndex = 0) {
        return std::make_shared<ParamOption>(std::move(name), std::move(labels), defaultIndex);
    }
    bool SetValue(float value) override;
    RangeStruct GetRange() const override;
    uint32_t GetElementCount() const override { return uint32_t(labels_.size()); }
    const std::string* GetElementName(uint32_t element) const override;
    bool GetElementValue(uint32_t element, float& value) const override;
    std::string GetDisplayText() const override;
    // The chosen option's index.
    uint32_t GetIndex() const { return uint32_t(value_); }

private:
    std::vector<std::string> labels_;
};

} // namespace ffglqs
