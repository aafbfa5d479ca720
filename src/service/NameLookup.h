#pragma once

#include <memory>
#include <string>

/**
    Looks the address of a host name up on a thread of its own, so that whoever needs the
    answer can stop waiting for it. The system's lookup cannot be interrupted: with a name
    server that never answers it lasts as long as the resolver's options say (tens of seconds),
    and a plug-in instance that goes away meanwhile must not wait for it.

    One lookup per host and service runs at a time; every waiter that asks meanwhile shares it.
    A lookup's thread holds only that lookup's own shared state and the process-wide table of
    running lookups, which is never destroyed, so a thread that outlives every waiter (and every
    plug-in instance) touches nothing that has gone. Waiters are held weakly: one that has gone
    is not told. Nothing is cached: a lookup asked for after the last one ended asks the system
    again.

    Thread contract: any thread, several at once; lookUp returns at once. A waiter is told on the
    lookup's thread, or on the asking thread when no thread could be started.
*/
class NameLookup
{
public:
    class Waiter
    {
    public:
        virtual ~Waiter() = default;
        /** Called once, when the lookup this waiter joined has ended. */
        virtual void nameLookupEnded (bool resolved) = 0;
    };

    /** True for a numeric IPv4 or IPv6 address, which needs no lookup. */
    static bool isNumericHost (const std::string& host);

    /** Starts a lookup of the host for the service (a port number or a service name) or joins
        the one running for them; the waiter is told when it ends. */
    static void lookUp (const std::string& host, const std::string& service, std::weak_ptr<Waiter> waiter);
};
