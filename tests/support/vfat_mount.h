#pragma once

#include <string>
#include <vector>

// A small vfat file system, as on a USB stick: an image made with mkfs.vfat and mounted through
// FUSE (fusefat, read-write), since the kernel here may have no vfat driver. vfat has no hard
// links and no permissions, unlike the disks the other tests write to. The mount is undone when
// the object goes; the image and the mount point stay in folder for its owner to remove.
class CVfatMount {
public:
    explicit CVfatMount(const std::string& folder);
    ~CVfatMount();
    CVfatMount(const CVfatMount&) = delete;
    CVfatMount& operator=(const CVfatMount&) = delete;

    // Empty when the file system is mounted; else why it is not, for GTEST_SKIP.
    const std::string& GetSkipReason() const { return m_skipReason; }
    // The mounted folder.
    const std::string& Path() const { return m_mountPoint; }

private:
    // Runs a tool of the mount (found in the system's sbin folders too); false, with the reason
    // kept, when it fails.
    bool Run(const std::string& tool, const std::vector<std::string>& arguments);

    std::string m_image;
    std::string m_mountPoint;
    std::string m_skipReason;
    bool m_bMounted = false;
};
