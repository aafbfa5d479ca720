#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

/**
    How the plug-in reaches the content service: where it is, how the internet is tested, how
    long each wait may last, and the fixed texts that go with the service. One value per
    process (forThisProcess); tests build their own and hand it to the facade.

    Thread contract: a plain value. forThisProcess may be called from any thread; it computes
    the value once, on its first call, and hands out the same object afterwards.
*/
struct ServiceConfiguration
{
    /** The version of the running plug-in, as the User-Agent and the update check give it. */
    static constexpr const char* kRunningVersion = "1.0.1";

    /** The maker's service host and the interface's base path: the default base URL. */
    static constexpr const char* kDefaultServiceHost = "https://services.arnvek.com";
    static constexpr const char* kServiceBasePath = "/api/v3/aurelith";

    /** A public DNS resolver that answers on TCP port 53; only connected to, never asked. */
    static constexpr const char* kDefaultReachabilityHost = "1.1.1.1";
    static constexpr int kDefaultReachabilityPort = 53;

    /** The defaults below, with the platform layer's environment overrides of the base URL
        and the reachability target applied (an override that is refused leaves the value
        empty, so nothing is sent anywhere rather than to the real service). */
    static const ServiceConfiguration& forThisProcess();

    /** No slash at the end; the operations append their paths. Empty: no request is sent. */
    juce::String baseUrl = juce::String (kDefaultServiceHost) + kServiceBasePath;

    /** A numeric address and port; an empty host makes the test fail at once. */
    juce::String reachabilityHost = kDefaultReachabilityHost;
    int reachabilityPort = kDefaultReachabilityPort;
    std::chrono::milliseconds reachabilityTimeLimit { 3000 };

    /** The HTTP client's time-out for each send or receive of a request. */
    std::chrono::milliseconds requestTimeLimit { 30000 };

    /** How long the status handler lets running usage events finish when it shuts down; what
        has not been answered by then is dropped. Short: a host removing an instance waits for
        it on its message thread, once per instance. */
    std::chrono::milliseconds usageEventGrace { 100 };

    /** The reverse-domain identifier that starts the User-Agent. */
    juce::String applicationIdentifier = "com.arnvek.aurelith";

    /** The key text with which "Tokens.json" is enciphered: 30 ASCII characters. Changing it
        makes every stored session unreadable (the user logs in again). */
    juce::String tokensFileKey = "vK3qT8mWz1Lr6bNx4Hc9Pd2Fy7Gs5J";
};
