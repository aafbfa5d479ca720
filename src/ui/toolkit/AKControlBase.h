#pragma once

/**
    The tag every in-house control carries, by which the editor's single handler tells the
    controls apart (see AKControlsListener). A plain mix-in: the tagged control classes put it
    second, after their framework control. Polymorphic, so that a handler given the tag can
    reach the control itself (its toggle state, its selected item) with a checked cast.

    Thread contract: message thread only.
*/
class AKControlBase
{
public:
    explicit AKControlBase (int tagToUse = -1) noexcept : tag (tagToUse) {}
    virtual ~AKControlBase() = default;
    AKControlBase (const AKControlBase&) = default;
    AKControlBase& operator= (const AKControlBase&) = default;

    /** -1 for controls built without a tag. */
    int tag;
};
