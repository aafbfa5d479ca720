/*
 * Reads and writes the handler's one JSON file, through the buffered store functions when
 * `encoded` is set and the plain ones otherwise.
 */
#include "processor/foundation/AKJSONFileHandler.h"

#include "processor/foundation/JSONFileStore.h"

juce::Result AKJSONFileHandler::readJSON (juce::var& target) const
{
    return encoded ? readJSONFileBuffered (file, target) : readJSONFile (file, target);
}

juce::Result AKJSONFileHandler::writeJSON (const juce::var& value) const
{
    return encoded ? writeJSONFileBuffered (file, value) : writeJSONFile (file, value);
}
