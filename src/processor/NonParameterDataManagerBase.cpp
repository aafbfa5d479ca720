/*
 * Keeps typed values in a key-ordered map behind one mutex. Index access goes through the
 * subclass's getKeyForIndex, and each value is converted to its row's type code before it is
 * stored.
 */
#include "processor/NonParameterDataManagerBase.h"

#include "platform/PlatformServices.h"

void NonParameterDataManagerBase::setValue (unsigned int index, const juce::var& value)
{
    setValueForKey (getKeyForIndex (index), value);
}

juce::var NonParameterDataManagerBase::getValue (unsigned int index)
{
    return getValueForKey (getKeyForIndex (index).key);
}

juce::var NonParameterDataManagerBase::convertToType (int typeCode, const juce::var& value)
{
    // Every code except bool converts from the value's text; code 3 with "2.5" gives 2.5, and an
    // unknown code gives a void var.
    const auto text = value.toString();
    switch (typeCode)
    {
        case 0: return juce::var (PlatformServices::leadingInteger32 (text));
        case 1: return juce::var ((juce::int64) PlatformServices::leadingInteger64 (text));
        case 2: return juce::var ((bool) value);
        case 3: return juce::var (text.getDoubleValue());
        case 4: return juce::var (text);
        default: return {};
    }
}

void NonParameterDataManagerBase::setValueForKey (const NonParameterKey& row, const juce::var& value)
{
    // A row without a key (an index past the table) names nothing; an entry without a name
    // would become an attribute without a name in the saved state.
    if (row.key.isNull() || row.key.toString().isEmpty())
        return;

    // The conversion runs before the lock is taken, so it is not done while the lock is held.
    auto converted = convertToType (row.typeCode, value);
    const std::lock_guard<std::mutex> lock (entriesLock);
    // The value is converted by the row's code, while an existing entry keeps the type code it was
    // created with.
    if (auto it = entries.find (row.key); it != entries.end())
        it->second.value = std::move (converted);
    else
        entries.emplace (row.key, Entry { row.typeCode, std::move (converted) });
}

juce::var NonParameterDataManagerBase::getValueForKey (const juce::Identifier& key)
{
    const std::lock_guard<std::mutex> lock (entriesLock);
    if (auto it = entries.find (key); it != entries.end())
        return it->second.value;
    return {};
}

NonParameterDataManagerBase::Entries NonParameterDataManagerBase::getEntries() const
{
    const std::lock_guard<std::mutex> lock (entriesLock);
    // Returns a copy made under the lock, so a caller can iterate it while other threads write.
    return entries;
}
