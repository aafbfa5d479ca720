#include "ui/toolkit/DecodedPixelBudget.h"

#include <chrono>
#include <system_error>

DecodedPixelBudget& DecodedPixelBudget::process()
{
    // Never destroyed: a picture that outlives the statics of this module (one held by an
    // object that goes late in the process's end) still finds its budget.
    static auto* const budget = new DecodedPixelBudget();
    return *budget;
}

void DecodedPixelBudget::makeRoom (size_t bytes, const Holder* keep, std::vector<juce::Image>& freed)
{
    const auto now = juce::Time::getMillisecondCounter();
    for (auto it = order.begin(); it != order.end() && held + bytes > limit;)
    {
        auto* holder = *it;
        if (holder == keep)
        {
            ++it;
            continue;
        }
        // Least recently drawn first: from here on every picture is on a screen.
        if (now - holder->drawnAt < shownMilliseconds)
            break;
        it = order.erase (it);
        holder->counted = false;
        held -= holder->bytes;
        holder->bytes = 0;
        freed.push_back (holder->givePixelsUp());
    }
}

void DecodedPixelBudget::enter (Holder& holder, size_t bytes, std::vector<juce::Image>& freed)
{
    leave (holder);
    makeRoom (bytes, &holder, freed);
    holder.place = order.insert (order.end(), &holder);
    holder.bytes = bytes;
    holder.drawnAt = juce::Time::getMillisecondCounter();
    holder.counted = true;
    held += bytes;
    scheduleGiveBack();
}

void DecodedPixelBudget::scheduleGiveBack()
{
    if (held <= limit)
        return;
    if (! giveBackThread.joinable())
    {
        try
        {
            giveBackThread = std::thread ([this] { giveBackWhenUndrawn(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the next decode makes room, as it always did.
            return;
        }
    }
    giveBackWake.notify_one();
}

void DecodedPixelBudget::giveBackWhenUndrawn()
{
    juce::Thread::setCurrentThreadName ("pixel give-back");
    std::unique_lock<std::mutex> hold (mutex);
    for (;;)
    {
        if (held <= limit || order.empty())
        {
            giveBackWake.wait (hold);
            continue;
        }
        // The least recently drawn picture is the first to go, once it is no longer on a screen.
        const auto sinceDrawn = juce::Time::getMillisecondCounter() - order.front()->drawnAt;
        if (sinceDrawn < shownMilliseconds)
        {
            giveBackWake.wait_for (hold, std::chrono::milliseconds (shownMilliseconds - sinceDrawn));
            continue;
        }
        std::vector<juce::Image> freed;
        makeRoom (0, nullptr, freed);
        hold.unlock();
        freed.clear();
        hold.lock();
    }
}

void DecodedPixelBudget::touch (Holder& holder)
{
    if (! holder.counted)
        return;
    order.splice (order.end(), order, holder.place);
    holder.drawnAt = juce::Time::getMillisecondCounter();
}

void DecodedPixelBudget::leave (Holder& holder)
{
    if (! holder.counted)
        return;
    order.erase (holder.place);
    held -= holder.bytes;
    holder.bytes = 0;
    holder.counted = false;
}

size_t DecodedPixelBudget::heldBytes()
{
    const std::lock_guard<std::mutex> hold (mutex);
    return held;
}

size_t DecodedPixelBudget::getLimit()
{
    const std::lock_guard<std::mutex> hold (mutex);
    return limit;
}

juce::uint32 DecodedPixelBudget::getShownMilliseconds()
{
    const std::lock_guard<std::mutex> hold (mutex);
    return shownMilliseconds;
}

void DecodedPixelBudget::setShownMilliseconds (juce::uint32 milliseconds)
{
    const std::lock_guard<std::mutex> hold (mutex);
    shownMilliseconds = milliseconds;
    giveBackWake.notify_one();
}

void DecodedPixelBudget::setLimit (size_t bytes)
{
    std::vector<juce::Image> freed;
    {
        const std::lock_guard<std::mutex> hold (mutex);
        limit = bytes;
        makeRoom (0, nullptr, freed);
        scheduleGiveBack();
    }
}
