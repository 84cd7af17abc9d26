// The texts an effect body becomes, checked without GL.
#include <gtest/gtest.h>

#include <string>

#include "framework/ProgramAssembly.h"
#include "gl/ShaderSources.h"

namespace {

// One row of the table below. The name takes no part in the comparison; it is printed when the row
// fails, so it should say which rule the row pins down.
struct SubstitutionCase {
    const char* name;
    const char* input;
    const char* expected;
};

// Taken together, the rows say that a name is rewritten only when no letter, digit, underscore or
// dot stands before it and only spaces or tabs lie between it and the parenthesis. In "log2(x) +
// log(y)" the log rule skips the first call because a 2 follows the name, and the result fxLog2 is
// not matched again. Comments are not parsed, so a call inside one changes too.
const SubstitutionCase kSubstitutions[] = {
    {"plain call", "x = pow(a, b);", "x = fxPow(a, b);"},
    {"spaces and tabs before the parenthesis", "pow  \t(a, b)", "fxPow  \t(a, b)"},
    {"newline before the parenthesis is no call", "pow\n(a, b)", "pow\n(a, b)"},
    {"name at the very start", "sqrt(x)", "fxSqrt(x)"},
    {"name ending the text", "y = sqrt", "y = sqrt"},
    {"tail of a longer identifier", "inversesqrt(x)", "inversesqrt(x)"},
    {"after a dot", "v.pow(x)", "v.pow(x)"},
    {"after an underscore", "my_log(x)", "my_log(x)"},
    {"after a digit", "a2log(x)", "a2log(x)"},
    {"identifier continuing the name", "smoothstep2(x)", "smoothstep2(x)"},
    {"log2 is not rewritten twice", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
    {"every rule", "smoothstep(0,1,x) normalize(v) sqrt(a) pow(a,b) atan(y,x) log2(c) log(d)",
     "fxSmoothstep(0,1,x) fxNormalize(v) fxSqrt(a) fxPow(a,b) fxAtan(y,x) fxLog2(c) fxLog(d)"},
    {"nested calls", "pow(sqrt(a), log(b))", "fxPow(fxSqrt(a), fxLog(b))"},
    {"already guarded names stay", "fxPow(a, b)", "fxPow(a, b)"},
    {"name inside a comment is a call too", "// pow(a)", "// fxPow(a)"},
    {"adjacent occurrences", "pow(pow(a,b),c)", "fxPow(fxPow(a,b),c)"},
};

TEST(SafeMathSubstitution, RewritesOnlyCallsOfTheBuiltIns) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    for (const SubstitutionCase& c : kSubstitutions)
        EXPECT_EQ(fx::applySafeMath(c.input), c.expected) << c.name;
}

TEST(ProgramAssembly, ReplacementsResumeAfterTheInsertedText) {
    // Unlike the safe-math rewrite, this replacement ignores identifier boundaries: x_i_uv_y
    // becomes x_fxUV_y.
    EXPECT_EQ(fx::replaceAll("i_uvi_uv x_i_uv_y", "i_uv", "fxUV"), "fxUVfxUV x_fxUV_y");
    // The replacement contains the searched text: resuming after it keeps the loop finite.
    EXPECT_EQ(fx::replaceAll("aa", "a", "ab"), "abab");
    // Only the first match changes, so the second main stays as written.
    EXPECT_EQ(fx::replaceFirst("void main() {} void main() {}", "void main()", "void fxMainQor()"),
              "void fxMainQor() {} void main() {}");
}

TEST(ProgramAssembly, InertiaRideIsOffWhenTheBodyMentionsTheBody) {
    // A body with neither bodyVel nor inertia in it gives false, the baseline for the next three
    // checks.
    EXPECT_FALSE(fx::bodyRidesItself("void main() { fragColor = vec4(0); }"));
    EXPECT_TRUE(fx::bodyRidesItself("vec2 v = bodyVel(uv);"));
    EXPECT_TRUE(fx::bodyRidesItself("// no inertia here, only a comment"));
    EXPECT_FALSE(fx::bodyRidesItself("// Inertia with a capital does not count"));
}

TEST(ProgramAssembly, DefinesBlockFollowsTheFlags) {
    // Only two flags are set, so the other two defines must appear as 0 instead of being left out.
    // The whole block is compared, so a new line or another order has to be entered here as well.
    fx::MainProgramFlags flags;
    flags.genericInertia = true;
    flags.make3D = true;
    EXPECT_EQ(fx::mainDefines(flags),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n"
              "#define FX_BRAND 0\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
              "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n");
}

// The pieces stand in their order: defines, safe-math library (untouched), then the rewritten
// prelude, body and framework main.
TEST(ProgramAssembly, MainTextOrderAndRewrites) {
    // The parameter my_i_uvx contains i_uv on purpose. Its declaration and its use both turn into
    // my_fxUVx, so the function stays consistent.
    const std::string body = "float f(vec2 my_i_uvx) { return pow(my_i_uvx.x, 2.0); }\n"
                             "void main() { fragColor = vec4(f(i_uv)); }\n";
    fx::MainProgramFlags flags;
    flags.genericInertia = true;
    const std::string text = fx::assembleMainFragment(body, flags);

    const std::string safeMath(fx::shaderSource("safe_math"));
    // Searching for an empty string succeeds at position 0, so an empty library would let the
    // check below pass without proving anything.
    ASSERT_FALSE(safeMath.empty());
    EXPECT_EQ(text.find("#define FX_GENERIC_INERTIA 1\n"), 0u);
    const size_t library = text.find(safeMath);
    ASSERT_NE(library, std::string::npos) << "the safe-math library is put in front unrewritten";
    const size_t prelude = text.find("QorFX common");
    const size_t effect = text.find("float f(vec2 my_fxUVx) { return fxPow(my_fxUVx.x, 2.0); }");
    // This is the body's own main, renamed so that the framework can supply the real one.
    const size_t entry = text.find("void fxMainQor() { fragColor = vec4(f(fxUV)); }");
    // These must hold before the order is compared: npos is the largest size_t, so a missing piece
    // would count as coming last and could pass.
    ASSERT_NE(prelude, std::string::npos);
    ASSERT_NE(effect, std::string::npos);
    ASSERT_NE(entry, std::string::npos);
    EXPECT_LT(library, prelude);
    EXPECT_LT(prelude, effect);
    EXPECT_LT(effect, entry);
}

TEST(ProgramAssembly, PreAndStateTextsKeepTheBodyCoordinates) {
    // The body defines both stage functions because each text below carries the whole body, not
    // just the function its stage needs.
    const std::string body = "vec4 fxPre(vec2 uv) { return texture(inputTexture, i_uv); }\n"
                             "vec4 fxState(vec2 uv) { return vec4(sqrt(uv.x)); }\n"
                             "void main() { fragColor = vec4(0); }\n";
    const std::string pre = fx::assemblePreFragment(body);
    const std::string state = fx::assembleStateFragment(body);
    EXPECT_EQ(pre.find("#define FX_PRE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"), 0u);
    EXPECT_EQ(state.find("#define FX_STATE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"), 0u);
    // Both texts obey the same rules: i_uv stays, unlike in the main program, while the math calls
    // are still guarded and main gets a different new name.
    for (const std::string* text : {&pre, &state}) {
        EXPECT_NE(text->find("texture(inputTexture, i_uv)"), std::string::npos);
        EXPECT_NE(text->find("return vec4(fxSqrt(uv.x));"), std::string::npos);
        EXPECT_NE(text->find("void fxUnusedMainQor() { fragColor = vec4(0); }"), std::string::npos);
        // The inertia define must be absent altogether, not merely 0.
        EXPECT_EQ(text->find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(text->find("inertiaField"), std::string::npos);
    }
}

// A main written another way is not found; the program will not compile, which is what tells
// the effect's author.
TEST(ProgramAssembly, OnlyTheExactMainIsRenamed) {
    // One body has a space inside the parentheses, the other two spaces before main; either is
    // enough to miss the literal search for "void main()".
    for (const char* body : {"void main( ) {}", "void  main() {}"}) {
        std::string text = fx::assembleMainFragment(body, {});
        EXPECT_EQ(text.find("void fxMainQor()"), std::string::npos) << body;
        // Neither body contains i_uv or a guarded call, so it must come through unchanged.
        EXPECT_NE(text.find(body), std::string::npos) << body;
    }
}

} // namespace
