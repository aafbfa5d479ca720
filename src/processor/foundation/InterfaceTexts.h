#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    Fixed texts of the user interface: the entries of the browsers' filter and sort boxes, a
    message that the service threads and the editor share, the web pages the editor opens and
    the table of HTML entities the text decoder replaces.

    Built while the module loads and only read afterwards: any thread may read them without a
    lock.
*/

// ---- Browser lists (item number n of a browser box stands for entry n - 1) ----------------
inline const juce::StringArray kSpacesFilterNames { "All spaces", "Favourites", "Studios", "Consumer", "Live venues", "Other" };
inline const juce::StringArray kSpacesSortNames { "Default", "Name", "Type" };
inline const juce::StringArray kHeadphonesFilterNames { "All", "Favourites", "Over-ear", "In-ear" };
inline const juce::StringArray kHeadphonesSortNames { "Default", "Name", "Type" };

// ---- Messages ------------------------------------------------------------------------------
/** What a download, log-in, sync or update check says when the content service gave no reply
    (offline, or the service down); a refusal by the service has texts of its own. */
inline const juce::String kNoServiceConnectionText { "No connection to the content service." };

// ---- Web links ----------------------------------------------------------------------------
/** The maker's link-shortening host. */
inline const juce::String kLinkHost { "https://go.arnvek.com" };
inline const juce::URL kFeedbackLink { kLinkHost + "/al-bug" };
inline const juce::URL kBinauralProfileLink { kLinkHost + "/al-binaural-profile" };
inline const juce::URL kCreateAccountLink { kLinkHost + "/al-register" };
inline const juce::URL kForgotPasswordLink { kLinkHost + "/al-pwd" };

// ---- HTML entities: padded decimal, decimal, named, character -----------------------------
struct HtmlEntity
{
    const char* paddedDecimal;
    const char* decimal;
    const char* named;
    const char* character;
};

inline constexpr std::array<HtmlEntity, 5> kHtmlEntities { {
    { "&#034;", "&#34;", "&quot;", "\"" },
    { "&#039;", "&#39;", "&apos;", "'" },
    { "&#038;", "&#38;", "&amp;", "&" },
    { "&#060;", "&#60;", "&lt;", "<" },
    { "&#062;", "&#62;", "&gt;", ">" },
} };
