/*
 * Applies kHtmlEntities in table order to the whole text, replacing each entity's named, decimal
 * and padded decimal forms in that order.
 */
#include "ui/toolkit/HtmlEntities.h"

#include "processor/foundation/InterfaceTexts.h"

juce::String decodeHtmlEntities (const juce::String& text)
{
    auto decoded = text;
    for (const auto& entity : kHtmlEntities)
        for (const char* form : { entity.named, entity.decimal, entity.paddedDecimal })
            decoded = decoded.replace (form, entity.character);
    return decoded;
}
