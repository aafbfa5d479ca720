#pragma once

#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

/**
    The decoded pixels of every picture that is decoded when drawn (DeferredImagePixelData),
    across the process: every instance's library, one limit. A picture entered here is the most
    recently drawn; each drawing makes it so again; when a decode needs room, the pictures drawn
    least recently give up their pixels first, and decode again from their bytes when next drawn.
    Pictures drawn within the last second keep theirs whatever the limit: they are on a screen
    (several editors open at once may show more than the limit holds), and taking them would
    have each repaint decode again what the last one dropped. A single picture larger than the
    whole limit still decodes: the limit then holds it alone.

    What passed the limit so comes back by itself: once the least recently drawn of the pictures
    over the limit has not been drawn for that second, the budget's own thread gives up pixels,
    least recently drawn first, until what it holds is within the limit again (or only pictures
    on a screen are left over it), with no decode needed to make room. A closed editor draws
    nothing, so what it showed past the limit comes back a second after its last drawing. What
    is within the limit stays, so that reopening an editor or scrolling back decodes no more
    than it did before.

    The holders' own pixels are guarded by this budget's lock, so that a picture can be asked
    for its pixels while another one is being decoded: the calls marked "lock held" expect the
    caller to hold lock(). Pixels that are given up are handed back to be freed once the lock is
    let go, never under it.

    Thread contract: any thread but the audio thread. The lock is held for bookkeeping only,
    never while a picture decodes nor while pixels are freed. Pixels given up to make room for a
    decode are freed on the decoding thread; those given back once the pictures over the limit
    are no longer drawn are freed on the budget's own thread ("pixel give-back"), started the
    first time the limit is passed and waiting, asleep, from then on for the next time.
*/
class DecodedPixelBudget
{
public:
    /** What the process may hold: some ten screens of the editor's largest pictures at display
        scale 2, while a library of hundreds of items costs no more than one of a few. */
    static constexpr size_t defaultLimitBytes = 64 * 1024 * 1024;
    /** How recently drawn a picture is still taken to be on a screen. */
    static constexpr juce::uint32 defaultShownMilliseconds = 1000;

    /** A picture whose pixels this budget may take. */
    class Holder
    {
    public:
        virtual ~Holder() = default;

    protected:
        Holder() = default;
        /** Lock held: the pixels, given up; the budget frees them after letting the lock go. */
        virtual juce::Image givePixelsUp() = 0;

    private:
        friend class DecodedPixelBudget;
        std::list<Holder*>::iterator place {};
        size_t bytes = 0;
        juce::uint32 drawnAt = 0;
        bool counted = false;
    };

    /** The process's budget. */
    static DecodedPixelBudget& process();

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex> (mutex); }

    /** Lock held: takes pixels from the least recently drawn holders other than `keep` until
        `bytes` more fit, moving them into `freed`. */
    void makeRoom (size_t bytes, const Holder* keep, std::vector<juce::Image>& freed);
    /** Lock held: counts the holder's new pixels as the most recently drawn, making room for
        them first; past the limit still (pictures on a screen), the give-back is scheduled. */
    void enter (Holder& holder, size_t bytes, std::vector<juce::Image>& freed);
    /** Lock held: the holder was drawn again. */
    void touch (Holder& holder);
    /** Lock held: the holder's pixels no longer count (it goes, or keeps them for good). */
    void leave (Holder& holder);

    /** The decoded pixels held now, in bytes. */
    size_t heldBytes();
    size_t getLimit();
    /** Changes the limit, giving up pixels down to it (tests; a host that knows better). */
    void setLimit (size_t bytes);
    /** How recently drawn pictures keep their pixels whatever the limit, and how long after its
        last drawing a picture over the limit is given back (tests: 0). */
    juce::uint32 getShownMilliseconds();
    void setShownMilliseconds (juce::uint32 milliseconds);

private:
    /** Only the process's: its thread lives as long as the process. */
    DecodedPixelBudget() = default;

    /** Lock held: wakes the give-back thread (starting it the first time) while more is held
        than the limit. */
    void scheduleGiveBack();
    /** The give-back thread's loop; it never ends (the budget is never destroyed). */
    void giveBackWhenUndrawn();

    std::mutex mutex;
    std::condition_variable giveBackWake;
    std::thread giveBackThread;
    std::list<Holder*> order; ///< least recently drawn first
    size_t held = 0;
    size_t limit = defaultLimitBytes;
    juce::uint32 shownMilliseconds = defaultShownMilliseconds;
};
