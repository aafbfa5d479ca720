#pragma once

#include <string>
#include <unistd.h>

namespace testsupport
{
/** The display number from which `xvfb-run -a -n` looks for a free one. xvfb-run -a alone
    always starts at 99, so tests that start virtual displays at the same moment can both find
    99 free and one of the servers then fails; starting each process's search at its own number
    keeps parallel tests apart. */
inline std::string xvfbFirstDisplayNumber()
{
    return std::to_string (100 + (int) (::getpid() % 20000));
}
} // namespace testsupport
