#pragma once

#include <string>

// Marks a file or folder immutable for the object's lifetime: not even root may delete, rename
// or change it, nor change what a folder holds. Cleared again at the end of the scope, whatever
// the outcome of the test. IsSet() is false where the file system or the process's privileges
// do not allow it.
class CImmutableScope {
public:
    explicit CImmutableScope(std::string path);
    ~CImmutableScope();
    CImmutableScope(const CImmutableScope&) = delete;
    CImmutableScope& operator=(const CImmutableScope&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    static bool SetImmutable(const std::string& path, bool immutable);

    std::string m_path;
    bool m_bSet = false;
};
