#pragma once

// A session of the stand-in content service's known user, stored as a log-in leaves it: a
// hosted instance's start-up pass asks the service for content only with one.
#include "support/ScopedEnvironmentVariable.h"
#include "support/StandInContentService.h"

#include "platform/PlatformServices.h"
#include "processor/foundation/JSONFileStore.h"
#include "service/ContentStatusHandler.h"
#include "service/ServiceConfiguration.h"
#include "service/TokensDescription.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hostsession
{
/** Writes the session into the documents folder that a hosted instance is given. */
inline void writeSession (const std::filesystem::path& documents)
{
    using test_support::StandInContentService;
    const testsupport::ScopedEnvironmentVariable folder ("AURELITH_DOCUMENTS_DIR", documents.string());
    TokensDescription tokens;
    tokens.loginSuccessful = true;
    tokens.token = StandInContentService::loginToken;
    tokens.username = StandInContentService::knownUser;
    tokens.user_id = StandInContentService::knownUid;
    tokens.timeStamp = juce::Time (PlatformServices::currentTimeMillis()).toISO8601 (true);
    const auto file = ContentStatusHandler::getTokensFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (writeEncryptedJSONFile (file, tokens.toVar(), ServiceConfiguration::forThisProcess().tokensFileKey).wasOk());
}
} // namespace hostsession
