#include "app/data_folder_lock.h"

#include "util/failure_reason.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The bytes writer locks (see the layout in the header).
struct flock RangeOf(EDataWriter writer)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = writer == EDataWriter::Window ? 2 : 1;
    return range;
}

// Only the window program's lock reaches byte 1.
EDataWriter WriterOf(const struct flock& lock)
{
    const bool reachesByteOne = lock.l_len == 0 || lock.l_start + lock.l_len > 1;
    return reachesByteOne ? EDataWriter::Window : EDataWriter::Command;
}

} // namespace

CDataFolderLock::CDataFolderLock(const std::string& dataFolder, EDataWriter writer)
{
    const std::string path = (std::filesystem::path(dataFolder) / kFileName).string();
    // Without blocking: something other than a file put there must not hold up the start.
    CUniqueFd file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0) {
        m_error = "cannot open " + path + ": " + ErrnoText();
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = path + " is not a regular file";
        return;
    }
    const auto cannotLock = [&](const std::string& reason) {
        m_error = "cannot lock " + path + ": " + reason;
    };
    // A holder may end between a refused try and the look at its lock: then try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock mine = RangeOf(writer);
        if (::fcntl(file.Get(), F_OFD_SETLK, &mine) == 0) {
            m_file = std::move(file);
            return;
        }
        struct flock inTheWay = RangeOf(EDataWriter::Window);
        if ((errno != EAGAIN && errno != EACCES) ||
            ::fcntl(file.Get(), F_OFD_GETLK, &inTheWay) != 0) {
            cannotLock(ErrnoText());
            return;
        }
        if (inTheWay.l_type != F_UNLCK) {
            m_holder = WriterOf(inTheWay);
            return;
        }
    }
    cannotLock("its holders change too fast");
}
