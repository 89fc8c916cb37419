#pragma once

#include "util/unique_fd.h"

#include <cstdint>
#include <limits>
#include <string>

// Files the program opens on its own (its configuration files, the key pair files keys.conf
// names) come from a data folder that may have been copied or restored from anywhere, so a FIFO,
// a device or a link to an endless file may stand at their names. They are read only when they
// are regular files: the open does not block (a FIFO without a writer would wait forever), and
// the check is made on the open descriptor, so the name cannot be swapped between check and read.
// Files the user names are opened as they are (a pipe is a fair thing to name).

// A configuration file holds a few dozen lines; one larger than this is refused unread.
inline constexpr std::uint64_t kMaxConfFileSize = 1024 * 1024;

// Opens path for reading when it is a regular file of at most maxSize bytes. A closed descriptor
// on failure, with the fault in reason (the path is the caller's to name) and in errno: the
// open's own (ENOENT: nothing there), EINVAL for "not a regular file", EFBIG for one too large.
CUniqueFd OpenRegularFile(const std::string& path, std::string& reason,
                          std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max());
