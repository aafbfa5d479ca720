#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport
{
/** Sets an environment variable for the object's lifetime, then restores the earlier value or
    its absence. Tests point the documents, factory-content and home folders into folders of
    their own with it.

    Thread contract: setenv may not run beside a getenv on another thread, so make and destroy
    it while the test runs no other thread that reads the environment. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const std::string& value)
        : name (variableName)
    {
        if (const char* old = std::getenv (variableName))
            previous = old;
        ::setenv (variableName, value.c_str(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};
} // namespace testsupport
