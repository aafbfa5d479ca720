#pragma once

#include "processor/VeldhallAudioProcessor.h"

#include "content/LockedMapView.h"
#include "processor/foundation/ProcessorStateKeys.h"

#include <optional>
#include <type_traits>
#include <utility>

/** What several of the processor's source files share and nothing else includes: the chain's
    width, the renderer's latency, the record reads under the library's lock and the public
    parameters' identifiers. Holds no state, so any thread may use it. */
namespace VeldhallAudioProcessorInternals
{
constexpr int numWorkChannels = 2;
constexpr int rendererLatency = (int) SpatialWrapper::latencySamples;
constexpr int headphonesExtraDelay = rendererLatency - HeadphoneSimulationDSP::engineLatency;

/** What `read` takes out of the record of that id, read under the map's lock (the view), or
    nothing when the library holds no such record. The status handler's thread replaces and
    erases records while previews refresh, so a record is never used after its view is gone. */
template <class Map, class Read>
auto readRecord (const LockedMapView<Map>& view, juce::int64 id, Read&& read)
    -> std::optional<std::decay_t<decltype (read (std::declval<const typename Map::mapped_type&>()))>>
{
    const auto found = view.find (id);
    if (found == view.end())
        return std::nullopt;
    return read (found->second);
}

template <class Map>
bool holds (const LockedMapView<Map>& view, juce::int64 id)
{
    return view.count (id) != 0;
}

inline const auto descriptionOf = [] (const auto& entry) { return entry.description; };
inline const auto wholeRecord = [] (const auto& record) { return record; };

inline const juce::String& pluginStateID() { return kPublicParameterIDs[0]; }
inline const juce::String& volumeID() { return kPublicParameterIDs[1]; }
}
