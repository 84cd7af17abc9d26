// Turning an effect's GLSL body into the fragment texts of its programs. Everything here is a
// pure function of its arguments (no GL, no instance state), so the texts can be checked without
// a context.
#pragma once

#include <string>
#include <string_view>

namespace fx {

// The compile-time switches of the main program.
struct MainProgramFlags {
    bool genericInertia = false; // FX_GENERIC_INERTIA: the wrapper rides the body for the effect
    bool make3D = false;         // FX_MAKE_3D: Studio 3D is offered
    bool motionReveal = false;   // FX_MOTION_REVEAL: the motion group was added by the set-up
    bool brand = false;          // FX_BRAND
};

// Rewrites calls of smoothstep, normalize, sqrt, pow, atan, log2 and log into their guarded
// fx… versions. A name counts as a call when it does not continue an identifier or follow a dot
// and the next character after spaces and tabs (not newlines) is "(".
std::string applySafeMath(std::string text);

// Replaces every occurrence of `from` in `text`, resuming after each inserted `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

// Replaces the first occurrence of `from` in `text`, if any.
std::string replaceFirst(std::string text, std::string_view from, std::string_view to);

// Whether the body drives the inertia ride itself: it mentions "bodyVel" or "inertia" anywhere,
// comments included.
bool bodyRidesItself(std::string_view body);

// The block of defines and declarations at the head of the main program's fragment text.
std::string mainDefines(const MainProgramFlags& flags);

// The fragment texts, before the SDK header and parameter uniforms are put in front.
std::string assembleMainFragment(std::string_view body, const MainProgramFlags& flags);
std::string assemblePreFragment(std::string_view body);
std::string assembleStateFragment(std::string_view body);

// A whole embedded program (a .glsl file with its own #version line) as it is compiled: the
// debris programs (debris_*_fs) get the shared debris text (debris_common) after their first
// line; every other text is returned as it is.
std::string programSource(std::string_view stem);

} // namespace fx
