#pragma once

#include <juce_core/juce_core.h>

/**
    Texts from the content service may carry character references for the quotation mark,
    apostrophe, ampersand and the two angle brackets; this turns them back into the characters.
    For each character in turn, its named, decimal and zero-padded decimal forms are replaced
    (case-sensitively) in the whole text, so an ampersand decoded early can complete a later
    reference ("&amp;lt;" gives "<"), while one decoded late cannot ("&amp;quot;" gives "&quot;").

    Thread contract: a pure function; any thread.
*/
juce::String decodeHtmlEntities (const juce::String& text);
