#include "cli/command_support.h"

#include "app/data_folder_lock.h"
#include "app/data_folders.h"
#include "app/repository.h"
#include "cli/interrupt.h"
#include "config/conf_file.h"
#include "config/machine_id.h"
#include "crypto/key_fingerprint.h"
#include "crypto/key_strength.h"
#include "util/failure_reason.h"
#include "util/folder_paths.h"
#include "util/time_stamp.h"
#include "util/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

int Fail(const std::string& message)
{
    std::cerr << "pellmar: " << message << "\n";
    return kExitFailure;
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool PrepareDataFolders()
{
    std::string reason;
    if (StartDataFolders(reason))
        return true;
    Fail("cannot make the data folder: " + reason);
    return false;
}

bool KindOf(const std::string& path, EFileKind& kind, std::string& reason)
{
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0)
        return Fail(reason, "cannot open it: " + ErrnoText());
    if (!S_ISREG(status.st_mode))
        return Fail(reason, "not a regular file");
    return ReadFileKind(file.Get(), kind, reason);
}

void Line(const std::string& label, const std::string& value)
{
    constexpr std::size_t kValueColumn = 14;
    const std::string text = label.empty() ? "" : label + ":";
    std::cout << "  " << text
              << std::string(text.size() < kValueColumn ? kValueColumn - text.size() : 1, ' ')
              << value << "\n";
}

std::string StampText(const std::string& stamp)
{
    std::string text;
    FormatTimeStamp(stamp, text);
    return text.empty() ? stamp + " (no valid time)" : text;
}

void FingerprintLines(const CPublicKey& key)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(key.GetKey());
    if (!fingerprint)
        return;
    Line("fingerprint", fingerprint->HexText());
    Line("", fingerprint->Base64Text());
    if (const std::optional<std::string> weakness = KeyWeakness(key))
        Line("warning", "too weak to protect anything: " + *weakness);
}

namespace {

// While it lives, what is typed on the terminal at fd is not shown.
class CEchoOff {
public:
    explicit CEchoOff(int fd) : m_fd(fd)
    {
        if (::tcgetattr(fd, &m_previous) != 0)
            return;
        termios quiet = m_previous;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_bChanged = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~CEchoOff()
    {
        if (m_bChanged)
            (void)::tcsetattr(m_fd, TCSAFLUSH, &m_previous);
    }
    CEchoOff(const CEchoOff&) = delete;
    CEchoOff& operator=(const CEchoOff&) = delete;

private:
    int m_fd;
    termios m_previous {};
    bool m_bChanged = false;
};

// A password is a line; beyond this many bytes the input is not a password.
constexpr std::size_t kMaxPasswordBytes = 4096;

// The first line of what fd gives, without its line end; false when reading fails, a caught stop
// signal came, or the line is longer than a password.
bool ReadFirstLine(int fd, std::string& line)
{
    line.clear();
    // Room for all of it at once: a buffer that grew would leave copies of the secret behind.
    line.reserve(kMaxPasswordBytes + 1);
    char c = 0;
    while (line.size() <= kMaxPasswordBytes) {
        if (!CInterruptCatcher::WaitForInput(fd))
            return false;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0 || c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line.size() <= kMaxPasswordBytes;
}

// Makes this command the writer of the data folder until it ends, as long as the repository it
// loads is kept. kExitSuccess, or the exit status, having said why it cannot be.
int HoldDataFolder()
{
    static std::optional<CDataFolderLock> s_lock;
    s_lock.emplace(g_szDataFolder, EDataWriter::Command);
    if (s_lock->IsHeld())
        return kExitSuccess;
    const std::optional<EDataWriter>& holder = s_lock->GetHolder();
    if (!holder)
        return Fail(s_lock->GetError() + "; nothing was changed");
    if (*holder == EDataWriter::Window)
        Fail("Pellmar-Gate is running: close it first, or make this change there (it keeps the "
             "lists in memory and would undo a change made here)");
    else
        Fail("another pellmar command is changing your lists: try again when it has ended");
    return kExitDataFolderBusy;
}

} // namespace

int RepositoryToChange(CPellmarRepository*& repository)
{
    repository = nullptr;
    if (!PrepareDataFolders())
        return kExitFailure;
    if (const int status = HoldDataFolder())
        return status;
    std::string reason;
    repository = GetRepository(&reason);
    if (!repository)
        return Fail("cannot read your lists (keys.conf, dest.conf, inet.conf):\n" + reason);
    return kExitSuccess;
}

int PasswordAndRepositoryToChange(const SCommandLine& command, CSecretText& password,
                                  CPellmarRepository*& repository)
{
    repository = nullptr;
    if (command.GivesPassword() && !ReadPassword(command, password))
        return kExitFailure;
    return RepositoryToChange(repository);
}

bool LoadToRead(CConfFile& file)
{
    if (!PrepareDataFolders())
        return false;
    // The stored FTP password is encrypted under this computer's identifier.
    ComputeMachineId();
    if (file.LoadReadOnly(g_szDataFolder))
        return true;
    Fail("cannot read " + g_szDataFolder + file.GetFileName() + ": " + file.GetErrorText());
    return false;
}

int SaveResult(bool saved, const CConfFile& file)
{
    if (saved)
        return kExitSuccess;
    const std::string& reason = file.GetErrorText();
    return Fail(reason.empty() ? "cannot write " + file.GetPath() : reason);
}

bool ReadPassword(const SCommandLine& command, CSecretText& secret)
{
    std::string& password = secret.Get();
    if (command.m_bPasswordStdin) {
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        if (terminal)
            std::cerr << "FTP password: " << std::flush;
        // A stop ends the wait for the line at once.
        CInterruptCatcher interrupts;
        bool read = false;
        {
            const CEchoOff hidden(STDIN_FILENO);
            read = ReadFirstLine(STDIN_FILENO, password);
        }
        if (terminal)
            std::cerr << "\n";
        // Only now, with the echo back on.
        interrupts.Reraise();
        if (!read)
            Fail("cannot read the password from standard input");
        return read;
    }
    CUniqueFd file(::open(command.m_passwordFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.IsOpen() && ReadFirstLine(file.Get(), password))
        return true;
    Fail("cannot read the password from " + command.m_passwordFile);
    return false;
}
