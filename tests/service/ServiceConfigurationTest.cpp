// The process's service configuration: defaults, and the environment's overrides applied once.

#include "service/ServiceConfiguration.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (ServiceConfiguration, DefaultsAreTheMakersServiceAndAPublicResolver)
{
    const ServiceConfiguration configuration;
    // The default address is the built-in host plus a fixed API path and must use https; the
    // reachability probe goes to port 53 on a host written as a numeric address, which the
    // IPAddress round trip checks by getting the same text back.
    EXPECT_EQ (configuration.baseUrl, juce::String (ServiceConfiguration::kDefaultServiceHost) + "/api/v3/aurelith");
    EXPECT_TRUE (configuration.baseUrl.startsWith ("https://"));
    EXPECT_EQ (configuration.reachabilityPort, 53);
    EXPECT_TRUE (juce::IPAddress (configuration.reachabilityHost).toString() == configuration.reachabilityHost);
    EXPECT_EQ (configuration.reachabilityTimeLimit.count(), 3000);
    EXPECT_EQ (configuration.requestTimeLimit.count(), 30000);
    EXPECT_EQ (configuration.usageEventGrace.count(), 100);
    // Only the key's length and alphabet are checked here, so any 30-character key of letters and
    // digits passes.
    EXPECT_EQ (configuration.tokensFileKey.length(), 30);
    EXPECT_TRUE (configuration.tokensFileKey.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
}

// The only test of this program that asks for the process's value: it is computed once.
TEST (ServiceConfiguration, ProcessValueTakesTheEnvironmentOnceAndARefusedUrlSendsNothingAnywhere)
{
    // Both variables are set before the first call to forThisProcess because the value is read
    // only once. The plain http address is refused and leaves baseUrl empty, while the host:port
    // target is split into its host and port.
    setenv ("AURELITH_SERVICE_URL", "http://content.example.test/api/v3/aurelith", 1);
    setenv ("AURELITH_REACHABILITY_TARGET", "127.0.0.1:5353", 1);
    const auto& configuration = ServiceConfiguration::forThisProcess();
    EXPECT_EQ (configuration.baseUrl, "");
    EXPECT_EQ (configuration.reachabilityHost, "127.0.0.1");
    EXPECT_EQ (configuration.reachabilityPort, 5353);

    setenv ("AURELITH_SERVICE_URL", "http://127.0.0.1:1234/api/v3/aurelith", 1);
    // Changing the environment later has no effect: the same object comes back and baseUrl stays
    // empty.
    EXPECT_EQ (&ServiceConfiguration::forThisProcess(), &configuration);
    EXPECT_EQ (ServiceConfiguration::forThisProcess().baseUrl, "");
    // Clearing the variables keeps them out of later tests in this process.
    unsetenv ("AURELITH_SERVICE_URL");
    unsetenv ("AURELITH_REACHABILITY_TARGET");
}
