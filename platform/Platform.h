// What the plugin needs from the operating system, behind one interface. One implementation file
// per OS (Platform_linux.cpp, Platform_windows.cpp) is chosen by the build.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// Opaque handle of the GL context current on the calling thread (null when none). It keys the
// per-context caches: two handles are equal exactly when they name the same context.
void* currentGLContext();

// The value of an environment variable, or nothing when it is not set (an empty value is set).
std::optional<std::string> environment(const char* name);

// Writes a message (UTF-8) to the debugger output; where there is none, to standard error.
void debugOutput(const std::string& message);

// UTF-8 text in the system's ANSI code page, the narrow encoding of Windows' "A" calls and of
// text that hosts hand over there, and back. Characters the code page lacks become '?'. Where
// narrow text is UTF-8 (Linux) both are the identity.
std::string ansiFromUtf8(const std::string& utf8);
std::string utf8FromAnsi(const std::string& ansi);

// The per-user documents folder, with a trailing separator, or an empty string when unknown.
std::string documentsFolder();

// The separator between folder names in paths of this system.
char pathSeparator();

// Opens a file given by a UTF-8 path (wide-character calls on Windows); null on failure.
std::FILE* openFile(const std::string& utf8Path, const char* mode);

// Whether a file exists at a UTF-8 path.
bool fileExists(const std::string& utf8Path);

// Makes the one folder a UTF-8 path names (a trailing separator is allowed), not its parents.
// True when the folder exists afterwards, made now or before; otherwise false with the system's
// reason in `error`.
bool makeFolder(const std::string& utf8Path, std::string& error);

// The local date and time as "YYYY-MM-DD HH:MM:SS".
std::string localDateTime();

} // namespace platform
