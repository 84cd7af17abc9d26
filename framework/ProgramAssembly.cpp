/*
 * Builds fragment shader text from an effect's body and the framework's own pieces. The body's
 * main is renamed so that the framework's main can take its place, calls to certain built-ins are
 * redirected to guarded versions, and defines at the top select the variant: main, pre or state.
 * programSource serves the stand-alone programs and adds shared code to the debris fragment
 * shaders.
 */
#include "framework/ProgramAssembly.h"

#include "gl/ShaderSources.h"

namespace fx {

namespace {

bool continuesIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

// Renames calls only: the name must not continue an identifier on its left and must be followed by
// an opening bracket, with blanks allowed between. "pow (x, 2.0)" becomes "fxPow (x, 2.0)", while
// "inversesqrt(" is left alone by the sqrt rule.
std::string substituteCalls(std::string text, std::string_view name, std::string_view replacement) {
    size_t pos = text.find(name);
    while (pos != std::string::npos) {
        // After a rejected match the search moves on one character; after a replacement it skips
        // the new text.
        size_t next = pos + 1;
        if (pos == 0 || !continuesIdentifier(text[pos - 1])) {
            size_t after = pos + name.size();
            while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
            if (after < text.size() && text[after] == '(') {
                text.replace(pos, name.size(), replacement);
                next = pos + replacement.size();
            }
        }
        pos = text.find(name, next);
    }
    return text;
}

// The framework-owned pieces of every program: the guarded built-ins and the common prelude.
std::string libraryAndPrelude(std::string_view header, std::string_view body, std::string_view mainName,
                              bool renameCoordinates, std::string_view frameworkMain) {
    // The match is literal, so the body has to spell its entry point exactly "void main()". Left
    // unrenamed, it would clash with a main in the framework's piece.
    std::string effect = replaceFirst(std::string(body), "void main()", std::string(mainName));
    if (renameCoordinates) effect = replaceAll(std::move(effect), "i_uv", "fxUV");

    std::string rewritten;
    rewritten += shaderSource("prelude");
    rewritten += "\n";
    rewritten += effect;
    rewritten += "\n";
    rewritten += frameworkMain;

    std::string text(header);
    // Joined outside applySafeMath on purpose: a built-in call inside a guarded function must stay
    // one, or the function could end up calling itself. The prelude and the effect are both
    // rewritten.
    text += shaderSource("safe_math");
    text += "\n";
    text += applySafeMath(std::move(rewritten));
    return text;
}

const char* const kMemoryDeclarations = "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";

} // namespace

std::string applySafeMath(std::string text) {
    // The order does not matter: "log" cannot take "log2(", because the character after the name
    // is then 2 and not a bracket.
    static constexpr std::string_view kRules[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    for (const auto& rule : kRules) text = substituteCalls(std::move(text), rule[0], rule[1]);
    return text;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, so the loop would never end.
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains the pattern,
    // such as a to aa, still ends.
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string replaceFirst(std::string text, std::string_view from, std::string_view to) {
    size_t pos = text.find(from);
    if (pos != std::string::npos && !from.empty()) text.replace(pos, from.size(), to);
    return text;
}

bool bodyRidesItself(std::string_view body) {
    // A plain text search: the words also count inside longer names and in comments.
    return body.find("bodyVel") != std::string_view::npos || body.find("inertia") != std::string_view::npos;
}

std::string mainDefines(const MainProgramFlags& flags) {
    // Flags that are off are defined as 0, not left out, so shader code has to test them with #if;
    // #ifdef would be true either way.
    auto line = [](const char* name, bool on) { return std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    std::string text;
    text += line("FX_GENERIC_INERTIA", flags.genericInertia);
    text += line("FX_MAKE_3D", flags.make3D);
    text += line("FX_MOTION_REVEAL", flags.motionReveal);
    text += line("FX_BRAND", flags.brand);
    text += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
            "uniform float fxInertiaPre;\n";
    return text;
}

std::string assembleMainFragment(std::string_view body, const MainProgramFlags& flags) {
    return libraryAndPrelude(mainDefines(flags), body, "void fxMainQor()", true, shaderSource("wrapper_main"));
}

std::string assemblePreFragment(std::string_view body) {
    // The body's main is kept under a name that marks it unused, and its i_uv is not renamed as it
    // is for the main program.
    return libraryAndPrelude(std::string("#define FX_PRE 1\n") + kMemoryDeclarations, body,
                             "void fxUnusedMainQor()", false, shaderSource("pre_main"));
}

std::string assembleStateFragment(std::string_view body) {
    return libraryAndPrelude(std::string("#define FX_STATE 1\n") + kMemoryDeclarations, body,
                             "void fxUnusedMainQor()", false, shaderSource("state_main"));
}

std::string programSource(std::string_view stem) {
    std::string text(shaderSource(stem));
    // "debris_x_fs" qualifies, "debris_x_vs" and "debris_common" do not.
    const bool debris = stem.substr(0, 7) == "debris_" && stem.size() > 3 && stem.substr(stem.size() - 3) == "_fs";
    if (!debris) return text;
    const size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos) return text;
    // The shared code follows the first line, so a directive that must open the shader keeps its
    // place.
    text.insert(lineEnd + 1, std::string(shaderSource("debris_common")) + "\n");
    return text;
}

} // namespace fx
