/*
 * Sends one usage event on a thread of its own: run() picks the facade's synchronous call by kind,
 * then tells the listener the thread's name, which the listener can use to find this thread and
 * take it away.
 */
#include "service/EventThread.h"

#include "service/AKAPIWrapper.h"

EventThread::EventThread (const juce::String& name, AKAPIWrapper* wrapperToUse, Listener* listenerToTell, int userIdOfEvent, EventThreadKind kindOfEvent, int firstValue, int secondValue, ContentDescriptionVariant selectedItem)
    : juce::Thread (name),
      wrapper (wrapperToUse),
      kind (kindOfEvent),
      userId (userIdOfEvent),
      first (firstValue),
      second (secondValue),
      item (std::move (selectedItem)),
      listener (listenerToTell)
{
}

EventThread::~EventThread()
{
    // Never with a time limit: JUCE would kill a thread still inside its request.
    stopThread (-1);
}

void EventThread::run()
{
    // With no facade nothing is sent, but the listener is still told below, so the thread can
    // still be taken away.
    if (wrapper != nullptr)
    {
        switch (kind)
        {
            case EventThreadKind::logIn:
                wrapper->sendLogInTrackEventSync (userId);
                break;
            case EventThreadKind::logOut:
                wrapper->sendLogOutTrackEventSync (userId);
                break;
            case EventThreadKind::selectContent:
                wrapper->sendSelectContentTrackEventSync (item, userId);
                break;
            case EventThreadKind::sessionLength:
                // first and second carry the session and bypass seconds given at construction.
                wrapper->sendSessionLegnthEventSync (userId, first, second);
                break;
        }
    }

    if (listener != nullptr)
        listener->eventThreadFinished (getThreadName());
}
