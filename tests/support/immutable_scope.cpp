/*
 * Sets the immutable inode flag on construction and clears it on destruction, using ioctl on a
 * descriptor opened for reading. m_bSet records whether setting worked, and the destructor clears
 * the flag only in that case.
 */
#include "support/immutable_scope.h"

#include "util/unique_fd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

CImmutableScope::CImmutableScope(std::string path)
    : m_path(std::move(path)), m_bSet(SetImmutable(m_path, true))
{
}

CImmutableScope::~CImmutableScope()
{
    if (m_bSet)
        SetImmutable(m_path, false);
}

bool CImmutableScope::SetImmutable(const std::string& path, bool immutable)
{
    // Read-only access is enough for the flag ioctls and also opens folders. O_NONBLOCK keeps the
    // open from waiting, as it would on a FIFO with no writer.
    const CUniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    if (!file.IsOpen() || ::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    // Read-modify-write, so that the file's other inode flags are written back unchanged.
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(file.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}
