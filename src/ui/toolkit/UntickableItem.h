#pragma once

/**
    Menu entries that act instead of selecting: choosing one reports its id to a listener and
    leaves the combo's selection as it was (see UntickableItemCustomCallback).
*/
class UntickableItem
{
public:
    /** Thread contract: called on the message thread, from the menu that triggers the entry. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void untickableItemChosen (int itemId) = 0;
    };
};
