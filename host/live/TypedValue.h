// A parameter's value as qor-live's panel shows it beside its control, and a value the VJ types
// over it, checked before it is applied: the same rules as qor-host's --param and OSC (a number
// in the parameter's range; an option by its label, in any case, the start of one label, or its number; a switch also
// on/off, true/false, yes/no), with a short message for the panel when it is refused. Needs no
// GL and no window.
#pragma once

#include <string>

#include "host/PluginLibrary.h"

namespace qor {

// The value of `row` as text for the panel's value column: a range's number with three decimals
// (fewer for wide ranges), an integer whole, an option's label, a switch "on" or "off", nothing
// for a button.
std::string shownValue(const ParameterInfo& row, float value);

// Whether a value of `row` can be typed at all (not a button, a text or a file).
bool typeable(const ParameterInfo& row);

// The value `text` gives `row` into `value`, the text trimmed of blanks. False with one line in
// `error` that says why and what `row` takes ("1.5 is out of range; Threshold takes 0 to 1"),
// `value` untouched.
bool parseTypedValue(const ParameterInfo& row, const std::string& text, float& value, std::string& error);

} // namespace qor
