#pragma once

#include "util/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// Who may read a file once it is in place. Temporary files are always private; a file meant to be
// passed on (a container, a public key file) gets the permissions the user's umask gives new files.
enum class EFileAccess { Private, Shared };

// What putting a file in place does with a file that stands at the destination.
enum class EExistingOutput {
    Replace, // the new file replaces it in one step
    Keep,    // the placing fails and the file stays, even one another process made meanwhile
};

// Every file the program writes is first written to a temporary file in the temp folder and only
// then moved to its place in one step, so a destination holds either its old or its new content.
//
// A CTempFile is such a file, open for writing, mode 0600 (it may hold plaintext or keys). Unless
// it is moved to its destination, it is deleted when it goes out of scope. A temporary file made
// for a destination (NewTempFileFor) has no name at all where the file system allows it
// (O_TMPFILE): a killed process then leaves nothing, and its name appears only when it is put in
// place.
//
// Every function here that fails leaves errno as the failing system call set it (the clean-up
// after it keeps errno), so that callers can say why: "cannot write X: No space left on device".
class CTempFile {
public:
    CTempFile() = default;
    // folderLock, when open, is a shared lock on the folder a hidden file is in, held until the
    // file goes (see RemoveLeftoversBeside).
    CTempFile(std::string path, CUniqueFd fd, CUniqueFd folderLock = {})
        : m_path(std::move(path)), m_fd(std::move(fd)), m_folderLock(std::move(folderLock))
    {
    }
    CTempFile(CTempFile&& other) noexcept
        : m_path(std::exchange(other.m_path, {})), m_fd(std::move(other.m_fd)),
          m_folderLock(std::move(other.m_folderLock)),
          m_nWritten(std::exchange(other.m_nWritten, 0)),
          m_nWrittenBack(std::exchange(other.m_nWrittenBack, 0))
    {
    }
    CTempFile& operator=(CTempFile&& other) noexcept;
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    ~CTempFile();

    explicit operator bool() const { return !m_path.empty() || m_fd.IsOpen(); }
    // Empty for a file without a name.
    const std::string& GetPath() const { return m_path; }
    int GetFd() const { return m_fd.Get(); }

    // Appends bytes. Every few MiB the disk is told to start taking what was written so far, so
    // that Finish does not wait for a big file's pages all at once.
    [[nodiscard]] bool Write(std::string_view bytes) const;

    // Sets the file's permissions for where it goes (a Shared file whose file system keeps no
    // permissions goes as it is), flushes the content to the disk and closes the file (a file
    // without a name stays open until it is put in place: it is reached only through its
    // descriptor); false if the flush or the close failed.
    [[nodiscard]] bool Finish(EFileAccess access = EFileAccess::Private);
    // Closes the file and forgets its name without deleting it.
    void Release();

private:
    std::string m_path;
    CUniqueFd m_fd;
    CUniqueFd m_folderLock;
    // Bytes appended by Write, and how many of them were sent on to the disk.
    mutable std::uint64_t m_nWritten = 0;
    mutable std::uint64_t m_nWrittenBack = 0;
};

// Makes a new, empty temporary file "tmpXXXXXX" in g_szTempFolder. An empty CTempFile on failure.
CTempFile NewTempFile();
// Why a temporary file could not be made or written: the temp folder and the system's text.
std::string TempFileFailure();

// Makes a new, empty temporary file for content that is to replace or create destPath, placed so
// that MoveTempFileTo can later put it there in one step, without a copy: in g_szTempFolder when
// that lies on destPath's file system, else beside destPath. Either way the file has no name
// where the file system allows it; else it is "tmpXXXXXX" in the temp folder or a hidden
// ".tmp-pellmar-XXXXXX" beside destPath (see RemoveLeftoversBeside). When the file cannot be made
// beside destPath, it stays in the temp folder and the move copies it. An empty CTempFile when
// the temp folder takes no file.
//
// It first removes what killed processes left beside destPath (RemoveLeftoversBeside).
CTempFile NewTempFileFor(const std::string& destPath);

// Appends the whole content of the file at fromPath to the temporary file.
[[nodiscard]] bool AppendFileContent(const std::string& fromPath, const CTempFile& to);
// Appends what is left to read of the open file from to the temporary file.
[[nodiscard]] bool AppendFileContent(int from, const CTempFile& to);

// Deletes what killed processes left in g_szTempFolder: temporary files that no live process
// holds and nothing wrote for ten minutes. A decryption killed where the temp folder's file system
// has no O_TMPFILE leaves plaintext there.
void RemoveStaleTempFiles();

// Deletes the hidden ".tmp-pellmar-" files that killed processes left in the folder of destPath
// (called whenever a file is made for a destination there), unless some process is writing one
// there: every process holds a shared lock on the folder while a hidden file of its own may stand
// in it, and the removal needs the lock exclusively. (A lock on each file would leave a moment
// between its creation and its lock in which another process takes it for a leftover.) When the
// lock is taken, the leftovers wait for the next run.
void RemoveLeftoversBeside(const std::string& destPath);

// Closes and deletes the temporary file.
void DiscardTempFile(CTempFile& file);

// Puts the temporary file's content at destPath in one step; existing says what happens to a file
// there. With Keep it fails with EEXIST, changing nothing, when destPath exists, even when another
// process creates it at the same moment. The name destPath never holds part of the content: on
// file systems without hard links and without a rename that refuses to replace (vfat through
// FUSE), it is claimed with an empty file made exclusively, over which the complete file is
// renamed at once. On failure the destination is as it was; the temporary file is gone afterwards
// in either case.
[[nodiscard]] bool MoveTempFileTo(CTempFile& file, const std::string& destPath,
                                  EExistingOutput existing,
                                  EFileAccess access = EFileAccess::Private);

// MoveTempFileTo, replacing a file at destPath.
[[nodiscard]] bool ReplaceFromTempFile(CTempFile& file, const std::string& destPath,
                                       EFileAccess access = EFileAccess::Private);

// MoveTempFileTo, never replacing a file at destPath.
[[nodiscard]] bool CopyTempFileTo(CTempFile& file, const std::string& destPath,
                                  EFileAccess access = EFileAccess::Private);

// Copies the file at fromPath to destPath byte for byte, replacing a file there in one step; the
// copy is private to the user, as key pair files are. False, with the reason, on failure.
[[nodiscard]] bool CopyFileReplacing(const std::string& fromPath, const std::string& destPath,
                                     std::string& reason);
