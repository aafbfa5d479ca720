#pragma once

// Ports on 127.0.0.1 for the tests' stand-in servers.

namespace test_support
{

/// A port on 127.0.0.1 that nothing listens on at the moment of the call: the system's choice
/// for a socket bound to port 0, closed again. A stand-in server opens it next; a test that
/// needs a closed port leaves it closed.
int unusedLoopbackPort();

} // namespace test_support
