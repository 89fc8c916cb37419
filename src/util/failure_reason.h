#pragma once

#include <cerrno>
#include <cstring>
#include <string>

// Multi-step operations keep the reason of their first failing step in a text for the caller
// (the command line shows it): `return Fail(reason, "cannot open ...");`.
inline bool Fail(std::string& reason, std::string text)
{
    reason = std::move(text);
    return false;
}

// The system's text for the last error (errno).
inline std::string ErrnoText()
{
    return std::strerror(errno);
}

// "cannot write PATH: " and the system's text for the last error.
inline std::string CannotWrite(const std::string& path)
{
    return "cannot write " + path + ": " + ErrnoText();
}

// Keeps errno through the clean-up after a failed system call (deleting a temporary file, closing
// a descriptor), so that the caller can still tell why the call failed.
class CErrnoKeeper {
public:
    CErrnoKeeper() = default;
    CErrnoKeeper(const CErrnoKeeper&) = delete;
    CErrnoKeeper& operator=(const CErrnoKeeper&) = delete;
    ~CErrnoKeeper() { errno = m_nSaved; }

private:
    int m_nSaved = errno;
};
