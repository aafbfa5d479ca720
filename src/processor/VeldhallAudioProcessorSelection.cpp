// The parameters with the Volume's coupling to SafeHeadroom, the selection of content and the
// values stored beside the parameters.
#include "processor/VeldhallAudioProcessor.h"

#include "content/VeldhallDCLoader.h"
#include "processor/VeldhallAudioProcessorInternals.h"
#include "processor/foundation/ApproximateEquality.h"
#include "processor/foundation/PersistanceSettingsHandler.h"
#include "processor/foundation/ProcessorStateKeys.h"
#include "service/EventTracker.h"

#include <algorithm>

using namespace VeldhallAudioProcessorInternals;

namespace
{
// Output gain in decibels while a space plays, and also when no content is selected.
constexpr float spaceOutputDecibels = -1.0f;
// Output gain in decibels while a headphone emulation plays.
constexpr float headphonesOutputDecibels = -2.0f;
// While SafeHeadroom is on, the Volume parameter is held at this value and the volume gain follows
// it.
constexpr float safeHeadroomDecibels = -12.0f;
// Index of the SafeHeadroom switch among the private parameters, read through
// getPrivateParameterValue and matched against kPrivateParameterIDs.
constexpr int safeHeadroomIndex = 1;

using namespace NonParameterIndex;
}

//==============================================================================
void VeldhallAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    AKPluginProcessorBase::parameterChanged (parameterID, newValue);

    // The plugin state is off below 0.5. Processing is reset only on the change from off to on,
    // and before pluginOff is cleared. The early return keeps this parameter out of the Volume
    // coupling, even during a restore.
    if (parameterID == pluginStateID())
    {
        const bool off = newValue < 0.5f;
        if (! off && pluginOff.load())
            resetProcessing();
        pluginOff.store (off);
        bypassDurationCounter.setBypassed (off);
        return;
    }

    // A restore sets both trees in the framework's order; parametersRestored settles them.
    if (isRestoringParameters())
        return;

    // While SafeHeadroom is on, userVolumeDecibels is not touched, so it still holds the volume to
    // return to when SafeHeadroom is switched off.
    if (parameterID == volumeID())
    {
        if (isSafeHeadroomOn())
        {
            // The pin writes -12 dB, and that write comes back here as -12. It compares equal and
            // asks for nothing more, so pinning does not loop.
            if (! isApproximatelyEqual (newValue, safeHeadroomDecibels))
                requestVolumeWrite (pinVolume);
        }
        else
        {
            volumeDecibels.store (newValue);
            userVolumeDecibels.store (newValue);
        }
    }
    else if (parameterID == kPrivateParameterIDs[safeHeadroomIndex])
    {
        // Switching on lowers the gain to -12 dB at once, before the parameter write, which may
        // have to wait for the message thread.
        if (newValue > 0.5f)
        {
            volumeDecibels.store (safeHeadroomDecibels);
            requestVolumeWrite (pinVolumeWithGesture);
        }
        else
        {
            // The Volume write that follows sets the gain too; off the message thread it waits.
            volumeDecibels.store (userVolumeDecibels.load());
            requestVolumeWrite (restoreUserVolume);
        }
    }
}

// Settles the Volume once both trees are restored. The normalised value is converted to decibels
// first. With SafeHeadroom on, the remembered user volume is left as it was.
void VeldhallAudioProcessor::parametersRestored()
{
    auto* volume = publicTreeState.getParameter (volumeID());
    if (volume == nullptr)
        return;

    const auto restored = volume->convertFrom0to1 (volume->getValue());
    if (isSafeHeadroomOn())
    {
        volumeDecibels.store (safeHeadroomDecibels);
        if (! isApproximatelyEqual (restored, safeHeadroomDecibels))
            requestVolumeWrite (pinVolume);
    }
    else
    {
        volumeDecibels.store (restored);
        userVolumeDecibels.store (restored);
    }
}

// The private parameter is read as a switch: any value above 0.5 is on.
bool VeldhallAudioProcessor::isSafeHeadroomOn()
{
    return getPrivateParameterValue (safeHeadroomIndex) > 0.5f;
}

// A write runs at once only on the known message thread. From any other thread, or before
// messageThread is set, it is parked in pendingVolumeWrite. Only one write is parked: a
// pinVolumeWithGesture followed by a restoreUserVolume leaves only the restore.
void VeldhallAudioProcessor::requestVolumeWrite (VolumeWrite write)
{
    if (messageThread != nullptr && juce::Thread::getCurrentThreadId() == messageThread)
    {
        // A write the timer still holds is replaced by this newer one.
        pendingVolumeWrite.store (noVolumeWrite);
        performVolumeWrite (write);
    }
    else
    {
        pendingVolumeWrite.store (write);
    }
}

void VeldhallAudioProcessor::performVolumeWrite (VolumeWrite write)
{
    // Each write checks SafeHeadroom again: it may have changed since the write was requested.
    switch (write)
    {
        case pinVolume:
            if (isSafeHeadroomOn())
                setVolumeParameter (safeHeadroomDecibels, false);
            break;
        // The gain is stored again so that it is -12 dB whenever this write lands with
        // SafeHeadroom still on, whatever was stored in between.
        case pinVolumeWithGesture:
            if (isSafeHeadroomOn())
            {
                setVolumeParameter (safeHeadroomDecibels, true);
                volumeDecibels.store (safeHeadroomDecibels);
            }
            break;
        // The parameter write reaches parameterChanged with SafeHeadroom off, which stores the
        // same value as gain and user volume.
        case restoreUserVolume:
            if (! isSafeHeadroomOn())
                setVolumeParameter (userVolumeDecibels.load(), true);
            break;
        case noVolumeWrite:
            break;
    }
}

// Does nothing when the public tree has no Volume parameter. Writes with a gesture are wrapped in
// begin and end calls so the host records them as one change; the silent pin has none.
void VeldhallAudioProcessor::setVolumeParameter (float decibels, bool withGesture)
{
    auto* volume = publicTreeState.getParameter (volumeID());
    if (volume == nullptr)
        return;
    if (withGesture)
        volume->beginChangeGesture();
    volume->setValueNotifyingHost (volume->convertTo0to1 (decibels));
    if (withGesture)
        volume->endChangeGesture();
}

//==============================================================================
juce::int64 VeldhallAudioProcessor::nonParameterInt (unsigned int index)
{
    // The stored value is cast to an integer; any fractional part is dropped.
    return (juce::int64) getNonParameterValue (index);
}

// Returns 0 when no playback system has been recorded for the space. The lock is recursive, so the
// call also works from applyCurrentSelection, which already holds it.
juce::int64 VeldhallAudioProcessor::getCurrentPlaybackSystem (juce::int64 spaceId) const
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    const auto found = currentPlaybackSystems.find (spaceId);
    return found != currentPlaybackSystems.end() ? found->second : 0;
}

// Each receiver is optional: the callback gets the item only when set, and the tracker only when
// present.
void VeldhallAudioProcessor::sendSelectContentEvent (const ContentDescriptionVariant& item)
{
    if (onSelectContentEvent)
        onSelectContentEvent (item);
    if (eventTracker != nullptr)
        eventTracker->sendSelectContentEvent (item);
}

// A selection taken from a stored state does not notify the host, so restoring does not mark the
// project as modified. The editor is flagged in both cases.
void VeldhallAudioProcessor::applyNonParameterData (bool fromState)
{
    applyCurrentSelection (fromState);
    editorFlags.selectionChanged.store (true);
    if (! fromState)
        notifyHostOfStateChange();
}

void VeldhallAudioProcessor::notifyHostOfStateChange()
{
    // A non-parameter change marks the project as modified; no parameter is touched for it.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

// Turns the stored selection into renderer state under selectionLock: the render mode, live
// rendering, the space or headphones to load, the output gain and the compensation.
void VeldhallAudioProcessor::applyCurrentSelection (bool fromState)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    const auto environment = nonParameterInt (selectedEnvironment);
    auto profile = nonParameterInt (selectedBinauralProfile);

    // Only a restore swaps a missing profile for the library's default and writes it back. The
    // setters store 0 for an unknown id instead.
    if (fromState && ! holds (contentLibrary->getBinauralProfilesMap(), profile))
    {
        profile = contentLibrary->getDefaultBinauralProfile().ID;
        setNonParameterValue (selectedBinauralProfile, profile);
    }

    const bool headtracker = (bool) getNonParameterValue (headtrackerOnOff);
    const auto kind = contentLibrary->getContentType (environment);
    // The content type itself is stored as the requested render mode. Any other type leaves the
    // previous request standing.
    if (kind == eDCSpace || kind == eDCHeadphones)
        requestedRenderMode.store ((int) kind);

    // Live rendering is switched only when it differs from the stored headtracker flag.
    if (spatialWrapper.isLiveRendering() != headtracker)
        spatialWrapper.setLiveRendering (headtracker);

    // Environment 0 means nothing is selected: empty render data is loaded and space mode is
    // requested. An unknown non-zero id changes no renderer and only sets the space gain.
    if (kind == eDCNone)
    {
        if (environment == 0)
        {
            spatialWrapper.loadRenderData (0, 0, 0);
            requestedSpaceId.store (0);
            requestedRenderMode.store (spaceMode);
        }
        setOutputGainDecibels (spaceOutputDecibels);
    }
    else if (const auto space = requestedRenderMode.load() == spaceMode ? readRecord (contentLibrary->getSpacesMap(), environment, wholeRecord)
                                                                         : std::nullopt)
    {
        // Reached only when space mode is requested and the library holds the space. The whole
        // record is copied under the map's lock.
        auto playbackSystem = getCurrentPlaybackSystem (environment);
        // A restored state names its own playback system, also for the space already playing
        // (undo, a preset, a host's A/B compare).
        if (! fromState && spatialWrapper.getCurrentSpace() == environment && playbackSystem != 0)
        {
            // Reselecting the space already playing keeps its recorded system and only mirrors it
            // into the stored value; no event is sent.
            setNonParameterValue (selectedPlaybackSystem, playbackSystem);
        }
        else
        {
            if (fromState)
                playbackSystem = nonParameterInt (selectedPlaybackSystem);
            // A system the space does not hold would only fail to load and leave the space dry.
            const bool held = std::any_of (space->playbackSystems.begin(), space->playbackSystems.end(),
                                           [&] (const auto& entry) { return entry.second.ID == playbackSystem; });
            // For example, a stored system 7 that the space does not list, or 0, is replaced by
            // the space's DefaultPlaybackSystem.
            if (playbackSystem == 0 || ! held)
                playbackSystem = space->DefaultPlaybackSystem;
            // Recording the system per space lets a later return to the space pick the same one.
            currentPlaybackSystems[environment] = playbackSystem;
            setNonParameterValue (selectedPlaybackSystem, playbackSystem);
            // An event is sent only for an entry whose ID matches; with no match, none is sent.
            for (const auto& entry : space->playbackSystems)
                if (entry.second.ID == playbackSystem)
                    sendSelectContentEvent (entry.second);
        }
        spatialWrapper.loadRenderData (environment, profile, currentPlaybackSystems[environment]);
        requestedSpaceId.store (environment);
        // Asks the render step to clear the compensation's history when the new render data takes
        // over.
        compensationResetRequested.store (true);
        setOutputGainDecibels (spaceOutputDecibels);
    }
    else if (requestedRenderMode.load() == headphonesMode)
    {
        // The environment id selects the headphone emulation directly.
        headphoneSimulation.selectHeadphones (environment);
        setOutputGainDecibels (headphonesOutputDecibels);
    }

    // The compensation is selected in every case, including a space the library no longer holds,
    // where nothing else is loaded.
    headphoneCompensation.selectCompensation (nonParameterInt (headphoneCompensationIndex));
}

// The lock is held across the event and the apply. An id the library does not hold still gets
// stored, and a null event is sent for it.
void VeldhallAudioProcessor::setSelectedSpace (juce::int64 id)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    setNonParameterValue (selectedEnvironment, id);
    if (const auto space = readRecord (contentLibrary->getSpacesMap(), id, wholeRecord))
        sendSelectContentEvent (*space);
    else
        sendSelectContentEvent (nullptr);
    applyNonParameterData (false);
}

void VeldhallAudioProcessor::setSelectedHeadphones (juce::int64 id)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    setNonParameterValue (selectedEnvironment, id);
    // The stored playback system is reset to 0 while headphones are selected.
    setNonParameterValue (selectedPlaybackSystem, (juce::int64) 0);
    if (const auto headphones = readRecord (contentLibrary->getHeadphonesMap(), id, descriptionOf))
        sendSelectContentEvent (*headphones);
    else
        sendSelectContentEvent (nullptr);
    applyNonParameterData (false);
}

// If the selected environment is not a space in the library, only the stored value changes before
// the selection is applied.
void VeldhallAudioProcessor::setSelectedPlaybackSystem (juce::int64 id)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    setNonParameterValue (selectedPlaybackSystem, id);
    const auto spaceId = nonParameterInt (selectedEnvironment);
    if (const auto space = readRecord (contentLibrary->getSpacesMap(), spaceId, wholeRecord))
    {
        // The space now plays this system, so the selection applied below loads it.
        currentPlaybackSystems[spaceId] = id;
        for (const auto& entry : space->playbackSystems)
            if (entry.second.ID == id)
                sendSelectContentEvent (entry.second);
    }
    applyNonParameterData (false);
}

void VeldhallAudioProcessor::setHeadphoneCompensation (juce::int64 id)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    const auto compensation = readRecord (contentLibrary->getCompensationsMap(), id, descriptionOf);
    // An unknown id is stored as 0, both in the state and in the user settings.
    const auto stored = compensation ? id : (juce::int64) 0;
    setNonParameterValue (headphoneCompensationIndex, stored);
    settingsHandler->setUserHeadphoneCompensation (stored);
    if (compensation)
        sendSelectContentEvent (*compensation);
    else
    {
        // With no compensation found, the event carries a description with ID 0 named "Default".
        HeadphoneCompensationDescription none;
        none.ID = 0;
        none.Name = "Default";
        sendSelectContentEvent (none);
    }
    applyNonParameterData (false);
}

void VeldhallAudioProcessor::setBinauralProfile (juce::int64 id)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    const auto profile = readRecord (contentLibrary->getBinauralProfilesMap(), id, descriptionOf);
    // An unknown id is stored as 0; a later restore replaces that with the library's default
    // profile.
    const auto stored = profile ? id : (juce::int64) 0;
    setNonParameterValue (selectedBinauralProfile, stored);
    if (profile)
        sendSelectContentEvent (*profile);
    else
        sendSelectContentEvent (nullptr);
    settingsHandler->setUserBinauralProfile (stored);
    applyNonParameterData (false);
}

void VeldhallAudioProcessor::setHeadtrackerOn (bool on)
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    setNonParameterValue (headtrackerOnOff, on);
    applyNonParameterData (false);
}

// These view settings are only stored: no selection is applied and the host is not notified.
void VeldhallAudioProcessor::setSpacesFilter (int value) { setNonParameterValue (spacesFilter, value); }
void VeldhallAudioProcessor::setSpacesOrder (int value) { setNonParameterValue (spacesOrder, value); }
void VeldhallAudioProcessor::setSpacesOrderDirection (bool value) { setNonParameterValue (spacesOrderDirection, value); }
void VeldhallAudioProcessor::setHeadphonesFilter (int value) { setNonParameterValue (headphonesFilter, value); }
void VeldhallAudioProcessor::setHeadphonesOrder (int value) { setNonParameterValue (headphonesOrder, value); }
void VeldhallAudioProcessor::setHeadphonesOrderDirection (bool value) { setNonParameterValue (headphonesOrderDirection, value); }

// Checks the user settings against the library. A missing profile falls back to the default, and a
// missing compensation to 0, in both the state and the settings. Nothing is applied here.
void VeldhallAudioProcessor::validateStoredSelections()
{
    const std::lock_guard<std::recursive_mutex> lock (selectionLock);
    if (! holds (contentLibrary->getBinauralProfilesMap(), settingsHandler->getUserBinauralProfile()))
    {
        const auto profile = contentLibrary->getDefaultBinauralProfile().ID;
        setNonParameterValue (selectedBinauralProfile, profile);
        settingsHandler->setUserBinauralProfile (profile);
    }
    if (! holds (contentLibrary->getCompensationsMap(), settingsHandler->getUserHeadphoneCompensation()))
    {
        setNonParameterValue (headphoneCompensationIndex, (juce::int64) 0);
        settingsHandler->setUserHeadphoneCompensation (0);
    }
}

// Without a default space, the stored selection is applied as it stands, and the host is still
// notified.
void VeldhallAudioProcessor::selectInitialSpace()
{
    if (const auto space = contentLibrary->findDefaultSpaceId())
        setSelectedSpace (*space);
    else
        applyNonParameterData (false);
}
