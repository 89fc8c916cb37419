/*
 * Opens a path read-only without blocking, then checks on the descriptor that it is a regular file
 * within maxSize before clearing O_NONBLOCK. Each failure returns an empty CUniqueFd with reason
 * set and errno telling the kind.
 */
#include "util/regular_file.h"

#include "util/failure_reason.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

CUniqueFd OpenRegularFile(const std::string& path, std::string& reason, std::uint64_t maxSize)
{
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
        // strerror may change errno, so the open's own error is saved and put back.
        const int openError = errno;
        reason = ErrnoText();
        errno = openError;
        return {};
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        Fail(reason, "cannot read its status: " + ErrnoText());
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        Fail(reason, "not a regular file");
        errno = EINVAL;
        return {};
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxSize) {
        Fail(reason, "larger than " + std::to_string(maxSize) + " bytes");
        errno = EFBIG;
        return {};
    }
    // Reads of a regular file never block; the flag goes so that nothing later trips over it.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Fail(reason, "cannot set it up for reading: " + ErrnoText());
        return {};
    }
    return file;
}
