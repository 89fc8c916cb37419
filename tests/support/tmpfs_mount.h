#pragma once

#include <string>

// A tmpfs mounted for one test, as a second disk or a RAM folder the user writes to: another file
// system than the data folder's, with O_TMPFILE and hard links. Only root may mount; the mount is
// undone (detached, should a file in it still be open) when the object goes, whatever the test's
// outcome. The mount point stays in folder for its owner to remove.
class CTmpfsMount {
public:
    explicit CTmpfsMount(const std::string& folder);
    ~CTmpfsMount();
    CTmpfsMount(const CTmpfsMount&) = delete;
    CTmpfsMount& operator=(const CTmpfsMount&) = delete;

    // Empty when the file system is mounted; else why it is not, for GTEST_SKIP.
    const std::string& GetSkipReason() const { return m_skipReason; }
    // The mounted folder.
    const std::string& Path() const { return m_mountPoint; }

private:
    std::string m_mountPoint;
    std::string m_skipReason;
    bool m_bMounted = false;
};
