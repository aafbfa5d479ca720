#pragma once

/**
    The tag every in-house control carries, by which the editor's single handler tells the
    controls apart (see AKControlsListener). A plain mix-in: the tagged control classes put it
    second, after their framework control.

    Thread contract: message thread only.
*/
class AKControlBase
{
public:
    explicit AKControlBase (int tagToUse = -1) noexcept : tag (tagToUse) {}

    /** -1 for controls built without a tag. */
    int tag;
};
