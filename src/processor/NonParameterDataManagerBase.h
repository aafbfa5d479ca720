#pragma once

#include "processor/foundation/IdentifierTextOrder.h"
#include "processor/foundation/ProcessorStateKeys.h"

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

/**
    Typed values kept outside the parameters (selections, browser filters and sort orders),
    addressed by a row index and saved in the plug-in state.

    Type codes: 0 int32, 1 int64, 2 bool, 3 double, 4 text.

    Thread contract: any thread except the audio thread. Every access takes one mutex for the
    length of a copy: the message thread (the editor and the processor's setters) reads and
    writes while a host restores or saves the state on its own thread.
*/
class NonParameterDataManagerBase
{
public:
    struct Entry
    {
        int typeCode = 0;
        juce::var value;
    };

    using Entries = std::map<juce::Identifier, Entry, IdentifierTextOrder>;

    NonParameterDataManagerBase() = default;
    virtual ~NonParameterDataManagerBase() = default;

    virtual void registerKeys() = 0;
    virtual void setValue (unsigned int index, const juce::var& value);
    virtual juce::var getValue (unsigned int index);
    virtual NonParameterKey getKeyForIndex (unsigned int index) = 0;
    /** Converts value to the row's type and stores it (a stored entry keeps its type code).
        A row without a key is ignored. */
    virtual void setValueForKey (const NonParameterKey& row, const juce::var& value);
    /** A copy of the stored value; void when the key has no entry. */
    virtual juce::var getValueForKey (const juce::Identifier& key);

    /** A copy of the entries, in key order. */
    Entries getEntries() const;

    /** The conversion applied by setValueForKey. */
    static juce::var convertToType (int typeCode, const juce::var& value);

private:
    mutable std::mutex entriesLock;
    Entries entries;
};
