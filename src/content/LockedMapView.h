#pragma once

#include <juce_core/juce_core.h>

/**
    Read access to one of the content library's maps while holding that map's lock. The lock is
    taken when the view is made and released when it goes, so a reader iterates, and uses the
    records it finds, without a writer changing the map underneath. The lock is recursive: the
    library's own lookups may be called while a view of the same map is held.

    Keep a view only as long as the reading takes: every writer of the map waits for it. Never
    hold views of two maps at once (the library never nests its map locks, and a reader that
    does can deadlock against it), and never make one on the audio thread.

    Thread contract: a view belongs to the thread that made it.
*/
template <typename Map>
class LockedMapView
{
public:
    LockedMapView (const juce::CriticalSection& mapLock, const Map& guardedMap)
        : lock (mapLock), map (guardedMap)
    {
        lock.enter();
    }

    ~LockedMapView() { lock.exit(); }

    LockedMapView (const LockedMapView&) = delete;
    LockedMapView& operator= (const LockedMapView&) = delete;

    const Map& operator*() const noexcept { return map; }
    const Map* operator->() const noexcept { return &map; }

    auto begin() const { return map.begin(); }
    auto end() const { return map.end(); }
    auto size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    template <typename Key>
    auto find (const Key& key) const
    {
        return map.find (key);
    }
    template <typename Key>
    auto count (const Key& key) const
    {
        return map.count (key);
    }

private:
    const juce::CriticalSection& lock;
    const Map& map;
};
