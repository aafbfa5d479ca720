#pragma once

#include "content/BinauralProfileDescription.h"
#include "content/HeadphoneCompensationDescription.h"
#include "content/HeadphonesContentDescription.h"
#include "content/NewsDescription.h"
#include "content/PlaybackSystemDescription.h"
#include "content/SpaceContentDescription.h"

#include <juce_core/juce_core.h>

/**
    Conversions between the content records and the JSON values of their description files.

    Readers never fail: a missing key, or a value that is not an object, leaves the field at its
    default; keys they do not know are ignored. Writers build a new object whose keys are added
    in ascending code-point order, so written files list them that way. Fields without a key
    (folders, favourites, playback systems, the selected playback system) are never written.

    Thread contract: stateless free functions; any thread.
*/

SpaceContentDescription spaceDescriptionFromVar (const juce::var& value);
PlaybackSystemDescription playbackSystemDescriptionFromVar (const juce::var& value);
HeadphonesContentDescription headphonesDescriptionFromVar (const juce::var& value);
BinauralProfileDescription binauralProfileDescriptionFromVar (const juce::var& value);
HeadphoneCompensationDescription compensationDescriptionFromVar (const juce::var& value);
NewsDescription newsDescriptionFromVar (const juce::var& value);

juce::var spaceDescriptionToVar (const SpaceContentDescription& description);
juce::var headphonesDescriptionToVar (const HeadphonesContentDescription& description);
juce::var binauralProfileDescriptionToVar (const BinauralProfileDescription& description);
/** Leaves out `zipFileLink`, which only the service supplies. */
juce::var compensationDescriptionToVar (const HeadphoneCompensationDescription& description);
juce::var newsDescriptionToVar (const NewsDescription& description);
