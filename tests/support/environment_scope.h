#pragma once

#include <optional>
#include <string>

// Sets an environment variable (or, given null, removes it) for the scope's lifetime, and puts
// back what it was at the end, whatever the outcome of the test.
class CEnvironmentScope {
public:
    CEnvironmentScope(const char* name, const char* value);
    ~CEnvironmentScope();
    CEnvironmentScope(const CEnvironmentScope&) = delete;
    CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

private:
    void Set(const char* value) const;

    std::string m_name;
    std::optional<std::string> m_previous;
};
