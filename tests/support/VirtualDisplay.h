#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/** An X server of the test's own (Xvfb) for programs that open windows, living exactly as long
    as this object.

    It takes a free display from :100 on (a display taken by another server at the same moment
    makes the server end at once, and the next is tried), says when it takes connections
    (`-displayfd`) and listens on no TCP port. A command is run on it with `environment()` set
    (the display's name in DISPLAY), so what the test reads is the command's own exit status,
    never a wrapper's. The destructor ends the server and waits for it, also when the test failed
    or threw; should the test process die first, the kernel ends the server
    (PR_SET_PDEATHSIG). Nothing is written outside the X server's own lock and socket.

    Thread contract: made and destroyed on one thread, which outlives it (the kernel ties the
    server to the thread that started it); the getters from any thread. */
class VirtualDisplay
{
public:
    /** Starts the server with a screen of 1280 x 800 at 24 bits and `moreOptions` (for example
        "-noreset"), and waits until it takes connections (a minute at most). */
    explicit VirtualDisplay (const std::vector<std::string>& moreOptions = {});
    ~VirtualDisplay();

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    /** Whether the server runs and takes connections. */
    bool isRunning() const { return ! name.empty(); }

    /** ":N", or empty when the server did not start. */
    const std::string& getName() const { return name; }

    /** Why the server did not start, with what it said; empty while it runs. */
    const std::string& getFailure() const { return failure; }

    /** "DISPLAY=:N", for env(1) or a shell's assignment before a command. */
    std::string environment() const { return "DISPLAY=" + name; }

    /** Whether Xvfb is on the PATH. */
    static bool isInstalled();

private:
    /** Starts the server on display :number and waits until it takes connections; false when it
        ended before (the display was taken), true when it runs or failed otherwise. */
    bool start (const std::string& program, int number, const std::vector<std::string>& moreOptions);
    void end();

    pid_t server = -1;
    std::string name, failure;
};
} // namespace testsupport
