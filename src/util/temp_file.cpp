#include "util/temp_file.h"

#include "util/failure_reason.h"
#include "util/file_system.h"
#include "util/folder_paths.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Makes "<folder>/<prefix>XXXXXX" with mkostemp (mode 0600). An empty CTempFile on failure.
CTempFile MakeUniqueFile(const std::string& prefixPath, CUniqueFd folderLock = {})
{
    std::vector<char> name(prefixPath.begin(), prefixPath.end());
    const std::string pattern = "XXXXXX";
    name.insert(name.end(), pattern.begin(), pattern.end());
    name.push_back('\0');
    CUniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.IsOpen())
        return {};
    // The lock tells RemoveStaleTempFiles that a live process still writes this file.
    (void)::flock(fd.Get(), LOCK_EX | LOCK_NB);
    return CTempFile(std::string(name.data()), std::move(fd), std::move(folderLock));
}

// A temporary file is stale when no process holds its lock and nothing has written it for a
// while (a file is unlocked for a moment between its creation and its lock, and again between
// its closing and its move into place).
constexpr time_t kStaleAfterSeconds = 600;

// How much CTempFile::Write gathers before it asks the disk to start writing it.
constexpr std::uint64_t kWriteBehindBytes = 8 * 1024 * 1024;

bool IsStaleTempFile(int folderFd, const char* name, time_t now)
{
    CUniqueFd file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    return file.IsOpen() && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
           now - status.st_mtime > kStaleAfterSeconds &&
           ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0;
}

// The process's umask, read without changing it (umask(2) can only be read by setting it, which
// would race with other threads creating files).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

bool SyncFolderOf(const std::string& path)
{
    CUniqueFd folder(::open(ParentFolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.IsOpen() && ::fsync(folder.Get()) == 0;
}

// Hidden files beside a destination begin with this; RemoveLeftoversBeside removes what a killed
// process left under it, so it must name no file but ours.
constexpr std::string_view kBesidePrefix = ".tmp-pellmar-";

// How long a writer waits for a removal of leftovers in the same folder to end (it takes the
// folder's lock only while it deletes files).
constexpr int kFolderLockTries = 100;
constexpr useconds_t kFolderLockPause = 20000;

// Opens folder and takes a shared lock on it, which keeps RemoveLeftoversBeside away while this
// process may have a hidden file there. A file system that keeps no locks leaves the folder
// unlocked: the removal, which needs the lock, then removes nothing there either.
CUniqueFd LockFolderShared(const std::string& folder)
{
    CUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int tries = 0; fd.IsOpen() && ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0; ++tries) {
        if (errno != EWOULDBLOCK)
            break;
        if (tries == kFolderLockTries)
            return {};
        ::usleep(kFolderLockPause);
    }
    return fd;
}

// A file without a name in folder (O_TMPFILE), or an empty CTempFile where the file system has
// none. It is put in place through /proc/self/fd, which, unlike linkat's AT_EMPTY_PATH, needs no
// privilege; without /proc it could never get a name, so it is not made.
CTempFile NewAnonymousFile(const std::string& folder)
{
    if (::access("/proc/self/fd", X_OK) != 0)
        return {};
    CUniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    return fd.IsOpen() ? CTempFile({}, std::move(fd)) : CTempFile();
}

std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Gives the file without a name the name `to`; fails with EEXIST when the name is taken.
bool LinkAnonymous(const CTempFile& file, const std::string& to)
{
    return ::linkat(AT_FDCWD, DescriptorPath(file.GetFd()).c_str(), AT_FDCWD, to.c_str(),
                    AT_SYMLINK_FOLLOW) == 0;
}

// A hidden name beside `to` that no file has yet; the caller makes it, retrying on EEXIST.
std::string HiddenNameBeside(const std::string& to)
{
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 6> random {};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        random.fill(0);
    std::string name = ParentFolderOf(to) + "/" + std::string(kBesidePrefix);
    for (unsigned char byte : random)
        name += kLetters[byte % kLetters.size()];
    return name;
}

// Gives the file without a name a new hidden name beside `to`; empty on failure.
std::string LinkUnderHiddenName(const CTempFile& file, const std::string& to)
{
    for (;;) {
        std::string hidden = HiddenNameBeside(to);
        if (LinkAnonymous(file, hidden))
            return hidden;
        if (errno != EEXIST)
            return {};
    }
}

// Puts the file without a name at `to`, replacing a file there. linkat cannot replace: the file
// gets a hidden name beside `to` first, which is renamed over `to`.
bool LinkAnonymousReplacing(const CTempFile& file, const std::string& to)
{
    if (LinkAnonymous(file, to))
        return true;
    if (errno != EEXIST)
        return false;
    const CUniqueFd folderLock = LockFolderShared(ParentFolderOf(to));
    const std::string hidden = folderLock.IsOpen() ? LinkUnderHiddenName(file, to) : "";
    if (hidden.empty())
        return false;
    if (::rename(hidden.c_str(), to.c_str()) == 0)
        return true;
    const CErrnoKeeper failure;
    (void)::unlink(hidden.c_str());
    return false;
}

// True when the file system, not the names, refused a link or a rename flag: vfat and exFAT have
// no hard links (EPERM), and FUSE file systems may not take RENAME_NOREPLACE (EINVAL).
bool IsRefusedByFileSystem(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

bool IsSameFile(const struct stat& one, const std::string& path)
{
    struct stat other {};
    return ::lstat(path.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

// Where the file system has neither hard links nor a rename that refuses to replace, `to` is
// claimed first with an empty file created exclusively, so that nothing there is replaced, and
// the complete file at `from` is renamed over the claim at once. Writing into the claimed file
// instead would leave part of the content under the final name when the process is killed; this
// way the name holds nothing, for a moment an empty file, or the whole file. (A kill between the
// two steps leaves the empty claim: it stays, since a later run cannot tell it from a file the
// user made.)
bool ClaimThenRename(const std::string& from, const std::string& to)
{
    CUniqueFd claim(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    struct stat claimed {};
    if (!claim.IsOpen() || ::fstat(claim.Get(), &claimed) != 0)
        return false;
    claim.Close();
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    const CErrnoKeeper failure;
    // Only the claim itself is taken back, never what another process put there since.
    if (IsSameFile(claimed, to))
        (void)::unlink(to.c_str());
    return false;
}

// Puts the file at `from` at `to` in one step that never replaces a file there: a hard link (the
// temporary name is deleted afterwards); where the file system has no hard links, a rename that
// refuses to replace; where that is refused as well, a claim and a rename.
bool PlaceNew(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    if (!IsRefusedByFileSystem(errno))
        return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (!IsRefusedByFileSystem(errno))
        return false;
    return ClaimThenRename(from, to);
}

// Puts the temporary file at `to` in one step; fails with EXDEV when the two are on different
// file systems.
bool PlaceOnSameFileSystem(const CTempFile& file, const std::string& to, EExistingOutput existing)
{
    if (file.GetPath().empty())
        return existing == EExistingOutput::Keep ? LinkAnonymous(file, to)
                                                 : LinkAnonymousReplacing(file, to);
    return existing == EExistingOutput::Keep ? PlaceNew(file.GetPath(), to)
                                             : ::rename(file.GetPath().c_str(), to.c_str()) == 0;
}

// A file beside destPath for content that cannot be moved there: without a name where the file
// system allows it, else hidden, under the folder's shared lock.
CTempFile NewFileBeside(const std::string& destPath)
{
    const std::string folder = ParentFolderOf(destPath);
    CTempFile anonymous = NewAnonymousFile(folder);
    if (anonymous)
        return anonymous;
    CUniqueFd folderLock = LockFolderShared(folder);
    if (!folderLock.IsOpen())
        return {};
    return MakeUniqueFile(folder + "/" + std::string(kBesidePrefix), std::move(folderLock));
}

// Gives the copy the access and modification time of the file read through `from`, as a move
// keeps them (a restored file's time is set before it is put in place).
bool CopyFileTimes(int from, const CTempFile& to)
{
    struct stat status {};
    if (::fstat(from, &status) != 0)
        return false;
    const timespec times[2] = {status.st_atim, status.st_mtim};
    return ::futimens(to.GetFd(), times) == 0;
}

// The temporary file opened anew for reading from its start (one without a name through
// /proc/self/fd).
CUniqueFd OpenForReading(const CTempFile& file)
{
    const std::string path = file.GetPath().empty() ? DescriptorPath(file.GetFd()) : file.GetPath();
    return CUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Puts the temporary file at `to`. When the two are on different file systems, the content goes
// first into a new file beside the destination, which is put in place the same way (and what
// killed runs left there goes first, as when NewTempFileFor makes a file there).
bool PlaceFile(const CTempFile& file, const std::string& to, EFileAccess access,
               EExistingOutput existing)
{
    if (PlaceOnSameFileSystem(file, to, existing))
        return true;
    if (errno != EXDEV)
        return false;
    RemoveLeftoversBeside(to);
    const CUniqueFd from = OpenForReading(file);
    CTempFile beside = from.IsOpen() ? NewFileBeside(to) : CTempFile();
    return beside && AppendFileContent(from.Get(), beside) && CopyFileTimes(from.Get(), beside) &&
           beside.Finish(access) && PlaceOnSameFileSystem(beside, to, existing);
}

bool MoveIntoPlace(CTempFile& file, const std::string& destPath, EFileAccess access,
                   EExistingOutput existing)
{
    const bool placed = file.Finish(access) && PlaceFile(file, destPath, access, existing);
    DiscardTempFile(file);
    if (placed)
        (void)SyncFolderOf(destPath);
    return placed;
}

} // namespace

CTempFile& CTempFile::operator=(CTempFile&& other) noexcept
{
    if (this != &other) {
        DiscardTempFile(*this);
        m_path = std::exchange(other.m_path, {});
        m_fd = std::move(other.m_fd);
        m_folderLock = std::move(other.m_folderLock);
        m_nWritten = std::exchange(other.m_nWritten, 0);
        m_nWrittenBack = std::exchange(other.m_nWrittenBack, 0);
    }
    return *this;
}

CTempFile::~CTempFile()
{
    DiscardTempFile(*this);
}

bool CTempFile::Write(std::string_view bytes) const
{
    if (!WriteAll(m_fd.Get(), bytes.data(), bytes.size()))
        return false;
    m_nWritten += bytes.size();
    if (m_nWritten - m_nWrittenBack >= kWriteBehindBytes) {
        // Only a hint to start the disk writes early; Finish's fsync still waits for them all.
        (void)::sync_file_range(m_fd.Get(), static_cast<off64_t>(m_nWrittenBack),
                                static_cast<off64_t>(m_nWritten - m_nWrittenBack),
                                SYNC_FILE_RANGE_WRITE);
        m_nWrittenBack = m_nWritten;
    }
    return true;
}

bool CTempFile::Finish(EFileAccess access)
{
    // Where the file system keeps no permissions (vfat, exFAT), fchmod fails: a file meant to be
    // passed on is no less fit for it, and one whose mode could not be widened stays 0600, which
    // loses nothing. Private files keep mkostemp's 0600 without a call.
    if (access == EFileAccess::Shared)
        (void)::fchmod(m_fd.Get(), 0666 & ~CurrentUmask());
    const bool synced = ::fsync(m_fd.Get()) == 0;
    if (m_path.empty())
        return synced;
    return m_fd.Close() && synced;
}

void CTempFile::Release()
{
    m_fd.Close();
    m_path.clear();
    m_folderLock.Close();
}

bool AppendFileContent(const std::string& fromPath, const CTempFile& to)
{
    CUniqueFd from(::open(fromPath.c_str(), O_RDONLY | O_CLOEXEC));
    return from.IsOpen() && AppendFileContent(from.Get(), to);
}

bool AppendFileContent(int from, const CTempFile& to)
{
    std::array<char, 65536> buffer {};
    for (;;) {
        long long got = ReadFull(from, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!to.Write(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return false;
    }
}

void RemoveStaleTempFiles()
{
    CUniqueFd folder(::open(g_szTempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (g_szTempFolder.empty() || !folder.IsOpen())
        return;
    const time_t now = ::time(nullptr);
    for (const std::string& name : FolderEntries(folder.Get())) {
        if (name.rfind("tmp", 0) == 0 && IsStaleTempFile(folder.Get(), name.c_str(), now))
            (void)::unlinkat(folder.Get(), name.c_str(), 0);
    }
}

CTempFile NewTempFile()
{
    if (g_szTempFolder.empty())
        return {};
    return MakeUniqueFile(g_szTempFolder + "tmp");
}

std::string TempFileFailure()
{
    return "cannot write a temporary file in " + g_szTempFolder + ": " + ErrnoText();
}

CTempFile NewTempFileFor(const std::string& destPath)
{
    // The temp folder comes first even when the file ends up beside the destination: an
    // operation that cannot have its temporary files there does not start.
    if (g_szTempFolder.empty())
        return {};
    CTempFile inTempFolder = NewAnonymousFile(g_szTempFolder);
    if (!inTempFolder)
        inTempFolder = NewTempFile();
    if (!inTempFolder)
        return {};
    RemoveLeftoversBeside(destPath);
    struct stat tempStatus {};
    struct stat destStatus {};
    if (::fstat(inTempFolder.GetFd(), &tempStatus) != 0 ||
        ::stat(ParentFolderOf(destPath).c_str(), &destStatus) != 0 ||
        tempStatus.st_dev == destStatus.st_dev)
        return inTempFolder;
    CTempFile beside = NewFileBeside(destPath);
    return beside ? std::move(beside) : std::move(inTempFolder);
}

void RemoveLeftoversBeside(const std::string& destPath)
{
    CUniqueFd folder(::open(ParentFolderOf(destPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen() || ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    for (const std::string& name : FolderEntries(folder.Get())) {
        struct stat status {};
        if (name.starts_with(kBesidePrefix) &&
            ::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            (void)::unlinkat(folder.Get(), name.c_str(), 0);
    }
}

void DiscardTempFile(CTempFile& file)
{
    if (!file)
        return;
    const CErrnoKeeper failure;
    // The name goes before the folder lock that guards it.
    if (!file.GetPath().empty())
        (void)ForceDeleteFile(file.GetPath());
    file.Release();
}

bool MoveTempFileTo(CTempFile& file, const std::string& destPath, EExistingOutput existing,
                    EFileAccess access)
{
    return MoveIntoPlace(file, destPath, access, existing);
}

bool ReplaceFromTempFile(CTempFile& file, const std::string& destPath, EFileAccess access)
{
    return MoveIntoPlace(file, destPath, access, EExistingOutput::Replace);
}

bool CopyTempFileTo(CTempFile& file, const std::string& destPath, EFileAccess access)
{
    return MoveIntoPlace(file, destPath, access, EExistingOutput::Keep);
}

bool CopyFileReplacing(const std::string& fromPath, const std::string& destPath,
                       std::string& reason)
{
    CTempFile file = NewTempFile();
    if (!file)
        return Fail(reason, TempFileFailure());
    if (!AppendFileContent(fromPath, file))
        return Fail(reason, "cannot copy " + fromPath + ": " + ErrnoText());
    return ReplaceFromTempFile(file, destPath, EFileAccess::Private) ||
           Fail(reason, CannotWrite(destPath));
}
