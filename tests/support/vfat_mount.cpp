/*
 * Creates a 16 MiB image file, formats it with mkfs.vfat and mounts it with fusefat, running both
 * tools through env with the system sbin folders in PATH. Each failing step leaves a skip reason
 * and returns early. The destructor unmounts with fusermount only when fusefat succeeded.
 */
#include "support/vfat_mount.h"

#include "support/run_program.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t kImageBytes = 16 * 1024 * 1024;

std::string PathWithSystemFolders()
{
    const char* path = std::getenv("PATH");
    // The sbin folders are put ahead of the caller's PATH; an unset PATH falls back to
    // /usr/bin:/bin.
    return std::string("/usr/sbin:/sbin:") + (path ? path : "/usr/bin:/bin");
}

bool IsOtherFileSystem(const std::string& path, const std::string& parent)
{
    struct stat inside {};
    struct stat outside {};
    // A mount shows a different st_dev from its parent folder's; a failed stat counts as not
    // mounted.
    return ::stat(path.c_str(), &inside) == 0 && ::stat(parent.c_str(), &outside) == 0 &&
           inside.st_dev != outside.st_dev;
}

} // namespace

CVfatMount::CVfatMount(const std::string& folder)
    : m_image(folder + "/vfat.img"), m_mountPoint(folder + "/vfat")
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_skipReason = "/dev/fuse is not available: no FUSE file system can be mounted here";
        return;
    }
    // O_EXCL makes an image left over in folder fail here, which becomes a skip reason.
    const int image = ::open(m_image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = image >= 0 && ::ftruncate(image, kImageBytes) == 0;
    if (image >= 0)
        ::close(image);
    if (!sized || ::mkdir(m_mountPoint.c_str(), 0700) != 0) {
        m_skipReason = "cannot make the image or the mount point in " + folder;
        return;
    }
    if (!Run("mkfs.vfat", {m_image}) || !Run("fusefat", {"-o", "rw+", m_image, m_mountPoint}))
        return;
    // Set before the check so the destructor still unmounts when fusefat exited with 0 but the
    // check below fails.
    m_bMounted = true;
    if (!IsOtherFileSystem(m_mountPoint, folder))
        m_skipReason = "fusefat reported success, but nothing is mounted at " + m_mountPoint;
}

CVfatMount::~CVfatMount()
{
    if (m_bMounted)
        (void)Run("fusermount", {"-u", m_mountPoint});
}

bool CVfatMount::Run(const std::string& tool, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command {tool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const SProgramResult result =
        RunProgram("/usr/bin/env", command, "/", {{"PATH", PathWithSystemFolders()}});
    if (result.m_nExitStatus == 0)
        return true;
    m_skipReason = tool + " failed (is it installed? scripts/install-deps.sh): " + result.m_err;
    return false;
}
