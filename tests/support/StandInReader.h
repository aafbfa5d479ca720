#pragma once

#include "ui/toolkit/PictureReaderReply.h"

#include <cstdio>
#include <string>

/** Shell lines for stand-ins of the picture reader (scripts the tests put in its place, which get
    no PATH): the marks the real reader writes, so that a stand-in says what it does in a line or
    two. A whole reply, with its end, is PictureReaderReply::encode's, written to a file the
    stand-in hands back. Thread contract: stateless; any thread. */
namespace testsupport
{
/** A printf command that writes the bytes as they are. */
inline std::string printfBytes (const char* bytes, size_t size)
{
    std::string command = "printf '";
    for (size_t i = 0; i < size; ++i)
    {
        char escaped[8];
        std::snprintf (escaped, sizeof (escaped), "\\%03o", (unsigned) (unsigned char) bytes[i]);
        command += escaped;
    }
    return command + "'";
}

/** Reads the whole request, then says it took it, as the reader does before it draws. */
inline std::string standInTakesItsInput()
{
    return "/bin/cat > /dev/null\n" + printfBytes (PictureReaderReply::inputTaken, sizeof (PictureReaderReply::inputTaken)) + "\n";
}
} // namespace testsupport
