#pragma once

#include "util/unique_fd.h"

#include <optional>
#include <string>

// Who writes to a data folder.
enum class EDataWriter {
    Window,  // the window program, from its start to its end
    Command, // a `pellmar` command that changes the data folder, for its whole run
};

// Makes one writer at a time of a data folder. The window program keeps the user's lists in
// memory and writes a list back whole when it changes; whatever another process changed in it
// meanwhile is then lost. So every writer holds this lock for as long as it may write.
//
// The lock lives in the data folder itself, so every process that reaches the folder sees it,
// whatever its environment, runtime folder or file system: an open file description lock
// (F_OFD_SETLK) on the file kFileName there, which the kernel releases when its holder ends,
// however it ends. The file is made once (0600) and never removed: a process that opened it just
// before its removal would lock a file no one else sees. Its bytes stay empty; the locks on them
// are what count:
//   byte 0  write-locked by every writer: one at a time
//   byte 1  write-locked by the window program too, in the same call, so that a refused writer
//           can tell from the lock in its way who holds the folder
class CDataFolderLock {
public:
    static constexpr const char* kFileName = "pellmar.lock";

    // Tries once, without waiting, to become the writer of dataFolder.
    CDataFolderLock(const std::string& dataFolder, EDataWriter writer);

    // True while this object is the writer; the lock goes with the object.
    bool IsHeld() const { return m_file.IsOpen(); }
    // When it is not held: the writer that holds it, or nothing when the lock could not be tried
    // (GetError says why).
    const std::optional<EDataWriter>& GetHolder() const { return m_holder; }
    const std::string& GetError() const { return m_error; }

private:
    CUniqueFd m_file;
    std::optional<EDataWriter> m_holder;
    std::string m_error;
};
