#pragma once

#include <juce_core/juce_core.h>

/**
    One news item. A fresh record counts as read, so that an empty record never shows as news.

    Thread contract: a plain value without shared state.
*/
struct NewsDescription
{
    juce::int64 ID = 0;
    juce::String Title;
    juce::String Text;
    juce::String Subtitle;
    juce::String ImgName;
    juce::String Link;
    juce::String LinkText;
    bool WasRead = true;
};
