#include "ui/toolkit/HtmlEntities.h"

#include <gtest/gtest.h>

TEST (HtmlEntities, DecodesTheFiveCharactersRowByRow)
{
    struct Case
    {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        { "Rock &amp; Roll", "Rock & Roll" },
        { "&#034;Studio&#034;", "\"Studio\"" },
        { "&quot;&#34;&#034; &apos;&#39;&#039; &#38;&#038; &lt;&#60;&#060; &gt;&#62;&#062;", "\"\"\" ''' && <<< >>>" },
        { "&amp;lt;", "<" }, // the ampersand row runs before the less-than row
        { "&amp;quot;", "&quot;" }, // ...and after the quotation-mark row
        { "&AMP; &#x26; &Lt;", "&AMP; &#x26; &Lt;" }, // upper case and hexadecimal stay
        { "Studio A (live) 3 > 2", "Studio A (live) 3 > 2" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeHtmlEntities (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.decoded)) << c.text;
}
