#pragma once

#include <juce_core/juce_core.h>

/**
    Keys of the login record that the account session keeps.

    Built while the module loads and only read afterwards: any thread may read them.
*/

namespace LoginRecordKeys
{
inline const juce::Identifier kLoginSuccessful { "loginSuccessful" };
inline const juce::Identifier kToken { "token" };
inline const juce::Identifier kLogoutToken { "logout_token" };
inline const juce::Identifier kUsername { "username" };
inline const juce::Identifier kUserId { "user_id" };
inline const juce::Identifier kHrttfTrainingLink { "hrttfTrainingLink" };
inline const juce::Identifier kTimeStamp { "timeStamp" };
}
