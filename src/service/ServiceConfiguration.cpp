/*
 * Builds the single per-process configuration by starting from the defaults and replacing the base
 * URL and the reachability host and port wherever the platform layer returns an override.
 */
#include "service/ServiceConfiguration.h"

#include "platform/PlatformServices.h"

namespace
{
ServiceConfiguration withEnvironmentOverrides()
{
    ServiceConfiguration configuration;
    if (const auto baseUrl = PlatformServices::serviceBaseUrlOverride())
        configuration.baseUrl = *baseUrl;
    if (const auto target = PlatformServices::reachabilityTargetOverride())
    {
        configuration.reachabilityHost = target->host;
        configuration.reachabilityPort = target->port;
    }
    return configuration;
}
}

const ServiceConfiguration& ServiceConfiguration::forThisProcess()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // reach it together; every later call returns that same object.
    static const ServiceConfiguration configuration = withEnvironmentOverrides();
    return configuration;
}
