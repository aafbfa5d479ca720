#pragma once

#include "processor/foundation/AKJSONFileHandler.h"

#include <memory>
#include <mutex>

/**
    The user settings that hold for every plug-in instance and project, kept in
    <documents>/ARNVEK/Aurelith/Settings/Settings.json (one flat JSON object of seven keys).
    Every setter writes the whole file at once.

    Thread contract: one object per process, shared by all plug-in instances through
    getSharedInstance(), so no instance writes stale values over another's change. A
    recursive mutex guards the values and the file: setters, load, save and the getters take
    it, so any thread (the message thread, the content-status callbacks) may call them.
    Code that reads several values together takes getLock() around the reads.
*/
class PersistanceSettingsHandler final : public AKJSONFileHandler
{
public:
    /** The settings file; no values are read. */
    PersistanceSettingsHandler();
    /** The same on another file (tests, tools). */
    explicit PersistanceSettingsHandler (const juce::File& settingsFile);

    /** The process's settings object, made and loaded once on first use and shared until the
        last holder lets it go. */
    static std::shared_ptr<PersistanceSettingsHandler> getSharedInstance();

    /** <documents>/ARNVEK/Aurelith/Settings/Settings.json */
    static juce::File getSettingsFile();

    /** Reads the file; a missing or unreadable file keeps the current values, a missing key
        gives that value's default. A file that is there but does not read as settings (no
        JSON, or JSON that is no object) is first kept beside it as "Settings.json.bad" (the
        one before replaced), and the refusal is logged. */
    void load() override;
    /** Writes all seven values; a failed write is ignored, the values in memory stay. */
    void save() override;

    void setTooltipsEnabled (bool enabled);
    void setOnboardShown();
    void setNewUpdateSkipThisVersion (bool skip);
    void setUserHeadphoneCompensation (juce::int64 id);
    void setUserBinauralProfile (juce::int64 id);
    /** Stores an offered update; an offer newer than the stored one clears the skip mark. */
    void storeSoftwareUpdate (const juce::String& version, const juce::String& link);

    bool getTooltipsEnabled() const;
    bool getOnboardShown() const;
    juce::String getNewUpdateVersion() const;
    juce::String getNewUpdateLink() const;
    bool getNewUpdateSkipThisVersion() const;
    juce::int64 getUserHeadphoneCompensation() const;
    juce::int64 getUserBinauralProfile() const;

    std::recursive_mutex& getLock() const { return mutex; }

private:
    mutable std::recursive_mutex mutex;

    bool tooltipsEnabled = true;
    bool onboardShown = false;
    juce::String newUpdateVersion;
    juce::String newUpdateLink;
    bool newUpdateSkipThisVersion = false;
    juce::int64 userHeadphoneCompensation = 0;
    juce::int64 userBinauralProfile = 0;
};
