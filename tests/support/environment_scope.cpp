/*
 * The constructor saves the variable's current value, if any, then sets the new one. The
 * destructor hands the saved value back to Set, which sets it or, when there was none, removes the
 * variable.
 */
#include "support/environment_scope.h"

#include <cstdlib>

CEnvironmentScope::CEnvironmentScope(const char* name, const char* value) : m_name(name)
{
    // Copied into a string because a later setenv may overwrite the text getenv pointed to.
    if (const char* previous = std::getenv(name))
        m_previous = previous;
    Set(value);
}

CEnvironmentScope::~CEnvironmentScope()
{
    Set(m_previous ? m_previous->c_str() : nullptr);
}

void CEnvironmentScope::Set(const char* value) const
{
    if (value)
        ::setenv(m_name.c_str(), value, 1);
    else
        ::unsetenv(m_name.c_str());
}
