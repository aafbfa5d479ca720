#pragma once

#include "ui/toolkit/SvgPictureReader.h"

/**
    What the picture reader may do once it holds a picture's bytes: as the image loaders of
    desktop systems, it is a process of its own, limited in resources, and from the moment it
    reads its input it may make only the system calls that reading its input, allocating,
    drawing and writing its reply need. A picture that takes the framework's reader over gets
    no file, no socket, no new process or program, no signal to another process and no tracing:
    the kernel ends the reader (SIGSYS) at the first call outside the list, and the host keeps
    that end as the picture's refusal.

    Thread contract: the reader's main thread, in the order the functions are declared, before
    any other thread exists.
*/
namespace ReaderConfinement
{
/** Limits set before anything else: the first place in line when the system runs out of memory
    (before the process is made not dumpable, which makes its /proc files root's), processor time
    (past it the kernel ends the process), memory (an allocation past it fails), no core file, no
    file written, no new privileges, the end of the reader with its host (the host sets that too,
    before the reader starts). A read that confirms a first read's end at a limit (see
    SvgPictureReader) takes SvgPictureReader::confirmingProcessorFactor times the processor time
    at a low priority (a nice value of at least SvgPictureReader::confirmingNiceness). All or
    nothing: false when any could not be set (the reader then reads nothing). */
bool limitResources (SvgPictureReader::Read read);

/** Installs the system-call allowlist for the rest of the process's life; false when it could
    not be installed (the reader then reads nothing). */
bool allowOnlyDrawing();
}
