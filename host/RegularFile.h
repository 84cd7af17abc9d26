// Opening what the user names as a picture, clip or preset without ever waiting on it: the file
// is opened without blocking and its type checked on the open descriptor, so a FIFO, a socket or
// a device is refused at once (and cannot be swapped in between a check and the open).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qor {

#ifndef _WIN32
// The file at `path` opened for reading when it is a regular file (after symbolic links); a
// descriptor in blocking mode again, owned by the caller. -1 with the reason in `why` ("not a
// regular file", or the system's reason) otherwise. The file's size goes to `bytes` when given.
int openRegularFile(const std::string& path, std::string& why, std::uint64_t* bytes = nullptr);
#endif

// The same as a stdio stream ("rb"); null with the reason in `why`.
std::FILE* openRegularStream(const std::string& path, std::string& why, std::uint64_t* bytes = nullptr);

} // namespace qor
