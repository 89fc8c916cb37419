/*
 * Mounts a 64 MiB tmpfs without setuid or device files at folder/tmpfs when running as root. At
 * the first failing step it records a skip reason instead; only a completed mount sets the flag
 * that makes the destructor unmount.
 */
#include "support/tmpfs_mount.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

CTmpfsMount::CTmpfsMount(const std::string& folder) : m_mountPoint(folder + "/tmpfs")
{
    if (::geteuid() != 0) {
        m_skipReason = "only root can mount a tmpfs";
        return;
    }
    if (::mkdir(m_mountPoint.c_str(), 0755) != 0) {
        m_skipReason = "cannot make the mount point " + m_mountPoint;
        return;
    }
    if (::mount("tmpfs", m_mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") != 0) {
        m_skipReason = "cannot mount a tmpfs at " + m_mountPoint + ": " + std::strerror(errno);
        return;
    }
    m_bMounted = true;
}

CTmpfsMount::~CTmpfsMount()
{
    if (m_bMounted)
        (void)::umount2(m_mountPoint.c_str(), MNT_DETACH);
}
