// The operating-system layer, on whichever system the tests were built for (Linux, or Windows
// under Wine): environment, debugger output, code pages, documents folder and UTF-8 file names.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// "flamme-é-火.txt": a name outside every single-byte code page.
const std::string kWideName = "flamme-\xC3\xA9-\xE7\x81\xAB.txt";

// Names and values are UTF-8, as the platform layer takes them.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
    // The conversion goes from UTF-8 to UTF-16 whatever the code page. SetEnvironmentVariableW
    // changes the process environment but not the C run-time's own copy, so getenv would not see
    // the new value.
    const auto wide = [](const char* utf8) { return fs::u8path(utf8).wstring(); };
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(value).c_str() : nullptr);
#else
    // setenv needs a real string, so null takes the unset branch; the 1 lets an existing value be
    // overwritten.
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// Sets or clears a variable for the life of the object, then puts back what was there.
class ScopedVariable {
public:
    // The old value is read in the initialiser list, which runs before the body overwrites it. A
    // null value clears the variable.
    ScopedVariable(const char* name, const char* value) : name_(name), saved_(platform::environment(name)) {
        setVariable(name, value);
    }
    // A variable that was unset is removed again, while one that was empty goes back to empty.
    // Several objects in one scope are undone in reverse order.
    ~ScopedVariable() { setVariable(name_.c_str(), saved_ ? saved_->c_str() : nullptr); }

private:
    // A copy, so the destructor does not depend on the caller's pointer still being valid.
    std::string name_;
    std::optional<std::string> saved_;
};

// Gives each test a new temporary folder, made before its body and removed afterwards with
// everything in it.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's tick count keeps the folder names of different tests and runs apart.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("qor-platform-" + std::to_string(stamp));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a file system failure instead of throwing, so a
        // folder that will not go does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Joins as UTF-8 text, the form the platform functions take. This relies on u8string()
    // returning std::string, as in C++17; in C++20 it returns another type and the sum would not
    // compile.
    std::string pathOf(const std::string& utf8Name) const {
        return dir_.u8string() + platform::pathSeparator() + utf8Name;
    }
    fs::path dir_;
};

TEST(Platform, NoGLContextOutsideOne) {
    EXPECT_EQ(platform::currentGLContext(), nullptr);
}

TEST(Platform, EnvironmentTellsUnsetFromEmpty) {
    {
        // The inner braces matter: the variable is put back at the closing one, and the check
        // after it expects to find it unset again.
        ScopedVariable set("QOR_PLATFORM_TEST", "on \xC3\xA9");
        auto value = platform::environment("QOR_PLATFORM_TEST");
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, "on \xC3\xA9");
    }
    EXPECT_FALSE(platform::environment("QOR_PLATFORM_TEST").has_value());
    {
        // On Windows the length comes back as 0 for an empty and for a missing variable alike, and
        // the last error tells them apart.
        ScopedVariable empty("QOR_PLATFORM_TEST", "");
        auto value = platform::environment("QOR_PLATFORM_TEST");
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, "");
    }
    EXPECT_FALSE(platform::environment("QOR_PLATFORM_TEST").has_value());
}

TEST(Platform, LongEnvironmentValueComesBackWhole) {
    // Long enough to outgrow a small fixed buffer, so a value cut short would show up.
    const std::string longValue(5000, 'x');
    ScopedVariable set("QOR_PLATFORM_TEST", longValue.c_str());
    // value_or turns an unset result into an ordinary mismatch instead of an exception.
    EXPECT_EQ(platform::environment("QOR_PLATFORM_TEST").value_or(""), longValue);
}

TEST(Platform, DebugOutputWithoutDebuggerGoesToStandardErrorAsOneLine) {
    ::testing::internal::CaptureStderr();
    // The first message gains a newline; the second already ends in one and must not get another.
    platform::debugOutput("Fragment Shader error: 0:12: oops");
    platform::debugOutput("ends with its own newline\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Fragment Shader error: 0:12: oops\nends with its own newline\n");
}

TEST(Platform, AsciiIsTheSameInEveryCodePage) {
    const std::string ascii = "Documents\\QorFX\\perf.log 0123 ~!";
    EXPECT_EQ(platform::ansiFromUtf8(ascii), ascii);
    EXPECT_EQ(platform::utf8FromAnsi(ascii), ascii);
    EXPECT_EQ(platform::ansiFromUtf8(""), "");
    // The length is given because construction from a plain literal would stop at the zero byte.
    // The conversions must likewise go by length and not by terminator.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(platform::ansiFromUtf8(withZero), withZero);
}

TEST(Platform, CodePageConversions) {
    const std::string eAcute = "\xC3\xA9", fire = "\xE7\x81\xAB";
#ifdef _WIN32
    // The right answer depends on the ANSI code page of the machine, so it is chosen at run time.
    switch (GetACP()) {
    case 1252: // Western European: é is one byte, 火 is not there
        EXPECT_EQ(platform::ansiFromUtf8(eAcute), "\xE9");
        EXPECT_EQ(platform::utf8FromAnsi("\xE9"), eAcute);
        // A character the code page lacks becomes a question mark, and its neighbours come through
        // unchanged.
        EXPECT_EQ(platform::ansiFromUtf8("x" + fire + "y"), "x?y");
        break;
    case CP_UTF8:
        EXPECT_EQ(platform::ansiFromUtf8(eAcute + fire), eAcute + fire);
        EXPECT_EQ(platform::utf8FromAnsi(eAcute + fire), eAcute + fire);
        break;
    default:
        // Whatever the code page, what it can hold survives the round trip.
        EXPECT_EQ(platform::utf8FromAnsi(platform::ansiFromUtf8("plain")), "plain");
        break;
    }
#else
    // Outside Windows both conversions hand the bytes back as they are.
    EXPECT_EQ(platform::ansiFromUtf8(eAcute + fire), eAcute + fire);
    EXPECT_EQ(platform::utf8FromAnsi(eAcute + fire), eAcute + fire);
#endif
}

TEST(Platform, DocumentsFolder) {
#ifdef _WIN32
    // The shell's answer, an absolute folder with a drive or a share.
    const std::string folder = platform::documentsFolder();
    // Stops the test before folder[1] and folder[2] are read from too short a string. A bare drive
    // root has three characters and would not pass.
    ASSERT_GE(folder.size(), 4u) << folder;
    EXPECT_EQ(folder.back(), '\\') << folder;
    const bool drive = folder[1] == ':' && folder[2] == '\\';
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // path begins with two backslashes.
    const bool share = folder.rfind("\\\\", 0) == 0;
    EXPECT_TRUE(drive || share) << folder;
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder))) << folder;
    EXPECT_EQ(platform::pathSeparator(), '\\');
#else
    {
        // The XDG variable is used as given, with the separator added at the end.
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", "/srv/papers");
        EXPECT_EQ(platform::documentsFolder(), "/srv/papers/");
    }
    {
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", nullptr);
        // With the XDG variable cleared, the folder falls back to Documents under HOME.
        ScopedVariable home("HOME", "/home/vj");
        EXPECT_EQ(platform::documentsFolder(), "/home/vj/Documents/");
    }
    {
        ScopedVariable xdg("XDG_DOCUMENTS_DIR", nullptr);
        ScopedVariable home("HOME", nullptr);
        // With neither variable there is no folder to name, and the answer is empty rather than
        // "/Documents/".
        EXPECT_EQ(platform::documentsFolder(), "");
    }
    EXPECT_EQ(platform::pathSeparator(), '/');
#endif
}

TEST(Platform, LocalDateTimeIsNowInLocalTime) {
    const std::string text = platform::localDateTime();
    ASSERT_EQ(text.size(), 19u) << text;
    std::tm fields{};
    char tail = 0;
    // The final %c has to find nothing: six conversions mean the text ends after the seconds,
    // while any trailing character would make it seven.
    ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                          &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &tail),
              6)
        << text;
    EXPECT_EQ(text[4], '-');
    // A space in a scanf format also matches no space or other white space, so the separator is
    // checked by itself.
    EXPECT_EQ(text[10], ' ');
    // struct tm counts years from 1900 and months from 0. The -1 lets mktime work out daylight
    // saving; a fixed 0 could put the result an hour off in summer.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_isdst = -1;
    // Read back as local time by the C run-time, it is the present to within a few seconds.
    const double offset = std::difftime(std::mktime(&fields), std::time(nullptr));
    EXPECT_LE(std::abs(offset), 3.0) << text;
}

TEST_F(PlatformFiles, Utf8NamesAreCreatedFoundAndReadUnderTheirOwnName) {
    const std::string path = pathOf(kWideName);
    EXPECT_FALSE(platform::fileExists(path));
    // Opening a missing file for reading gives null and must not create it, or the entry count
    // below would mean nothing.
    EXPECT_EQ(platform::openFile(path, "rb"), nullptr);

    std::FILE* out = platform::openFile(path, "wb");
    ASSERT_NE(out, nullptr) << path;
    EXPECT_GE(std::fputs("perf_on\n", out), 0);
    // Closing flushes the text to disk, so the later read finds it.
    std::fclose(out);

    EXPECT_TRUE(platform::fileExists(path));
    // The name on disk is the one asked for, not its bytes read in some code page.
    int entries = 0;
    // Lists the folder through std::filesystem, so the name is checked by something other than the
    // layer under test.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ++entries;
        EXPECT_EQ(entry.path().filename().u8string(), kWideName);
    }
    EXPECT_EQ(entries, 1);

    std::FILE* in = platform::openFile(path, "rb");
    ASSERT_NE(in, nullptr);
    // Eight characters and a terminator fit with room to spare. The binary modes keep the newline
    // a single byte on Windows too.
    char text[16] = {};
    EXPECT_NE(std::fgets(text, sizeof text, in), nullptr);
    std::fclose(in);
    EXPECT_STREQ(text, "perf_on\n");
}

// One folder is made, never its parents; an existing folder counts as made, a file in the way
// does not.
TEST_F(PlatformFiles, MakeFolderMakesOneFolder) {
    const char sep = platform::pathSeparator();
    // The trailing separator is deliberate: a folder path must be accepted in the same form that
    // documentsFolder returns.
    const std::string folder = pathOf(kWideName) + sep;
    std::string error;
    EXPECT_TRUE(platform::makeFolder(folder, error)) << error;
    EXPECT_TRUE(fs::is_directory(fs::u8path(pathOf(kWideName))));
    EXPECT_TRUE(platform::makeFolder(folder, error)) << "already there: " << error;

    const std::string nested = pathOf("parent") + sep + "child";
    EXPECT_FALSE(platform::makeFolder(nested, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(fs::u8path(pathOf("parent")))) << "parents are not made";

    std::FILE* file = platform::openFile(pathOf("plain"), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The nested attempt left its message here; without clearing, the check for a new one would
    // pass on the old text.
    error.clear();
    EXPECT_FALSE(platform::makeFolder(pathOf("plain"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::makeFolder("", error));
}

TEST_F(PlatformFiles, FoldersExistAndBadPathsDoNot) {
    // fileExists answers for folders as well as files, but not for an empty path.
    EXPECT_TRUE(platform::fileExists(dir_.u8string()));
    EXPECT_FALSE(platform::fileExists(pathOf("missing")));
    EXPECT_FALSE(platform::fileExists(""));
    // Opening for writing creates a file, not the folder it should go in.
    EXPECT_EQ(platform::openFile(pathOf("no-such-folder") + platform::pathSeparator() + "x", "wb"), nullptr);
}

} // namespace
