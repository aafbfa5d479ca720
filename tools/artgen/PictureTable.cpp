/*
 * Builds the list of every picture once and hands it out. Small factory functions fill in a
 * Picture's stem, format, frame size, frame count and drawing callback. makeTable pushes one entry
 * per picture in a fixed order, and pictureTable keeps the result in a function-local static.
 * Drawers that take no ArtText are wrapped in lambdas that ignore it, so every entry has the same
 * callback signature.
 */
#include "artgen/PictureTable.h"

#include "artgen/ControlArt.h"
#include "artgen/IconArt.h"
#include "artgen/MeterArt.h"
#include "artgen/PageArt.h"
#include "artgen/PanelArt.h"

namespace artgen
{

namespace
{

using Format = Picture::Format;
using Graphics = juce::Graphics;

// Always sets PNG and only drawBitmap; an entry that needs another bitmap format changes format
// afterwards, as the start screen does below.
Picture bitmap (const juce::String& stem, int width, int height, int frames, std::function<void (Graphics&, const ArtText&)> draw)
{
    Picture picture;
    picture.stem = stem;
    picture.format = Format::png;
    picture.width = width;
    picture.height = height;
    picture.frames = frames;
    picture.drawBitmap = std::move (draw);
    return picture;
}

// Adapts a drawer that needs only the Graphics: the lambda holds its own copy of draw and drops
// the ArtText argument.
Picture plain (const char* stem, int width, int height, int frames, std::function<void (Graphics&)> draw)
{
    return bitmap (stem, width, height, frames, [draw] (Graphics& g, const ArtText&) { draw (g); });
}

// Sets SVG and only drawVector, so isVector() is true and drawBitmap stays empty for these
// entries.
Picture vector (const char* stem, int width, int height, int frames, std::function<void (VectorPicture&, const ArtText&)> draw)
{
    Picture picture;
    picture.stem = stem;
    picture.format = Format::svg;
    picture.width = width;
    picture.height = height;
    picture.frames = frames;
    picture.drawVector = std::move (draw);
    return picture;
}

Picture vectorPlain (const char* stem, int width, int height, int frames, std::function<void (VectorPicture&)> draw)
{
    return vector (stem, width, height, frames, [draw] (VectorPicture& picture, const ArtText&) { draw (picture); });
}

// Page index 0 to 5 gives stems "Image 1" to "Image 6". The index is captured by value, so each
// entry draws its own page.
Picture onboardingPage (int index)
{
    return bitmap ("Image " + juce::String (index + 1), 1096, 632, 1,
                   [index] (Graphics& g, const ArtText& text) { pages::onboardingPage (g, text, index); });
}

std::vector<Picture> makeTable()
{
    using namespace controls;
    std::vector<Picture> table;
    // Six stacked 100 x 24 frames, so stripHeight() is 144.
    table.push_back (plain ("button_small", 100, 24, 6, [] (Graphics& g) { buttonStrip (g, 100, 24, 6); }));
    // kind picks both the stem and the button drawn; it is captured by value, so each of the three
    // entries keeps its own kind.
    for (int kind = 1; kind <= 3; ++kind)
        table.push_back (vectorPlain (kind == 1 ? "Onboarding_btn1" : kind == 2 ? "Onboarding_btn2"
                                                                                : "Onboarding_btn3",
                                      80, 28, 6,
                                      [kind] (VectorPicture& picture) { icons::onboardingButton (picture, kind); }));
    // The six onboarding pages sit between the onboarding buttons and the login trigger, keeping
    // the table's order.
    for (int page = 0; page < 6; ++page)
        table.push_back (onboardingPage (page));
    table.push_back (plain ("VELDHALL_trigger_login", 160, 28, 2, [] (Graphics& g) { buttonStrip (g, 160, 28, 2); }));
    table.push_back (plain ("button_large", 160, 28, 6, [] (Graphics& g) { buttonStrip (g, 160, 28, 6); }));
    table.push_back (plain ("Frame 5", 320, 433, 1, panels::loginFrame));
    table.push_back (vectorPlain ("Lock", 14, 18, 1, icons::lock));
    table.push_back (plain ("PreviewDlgBtn", 140, 32, 2, [] (Graphics& g) { buttonStrip (g, 140, 32, 2); }));
    table.push_back (plain ("Preview_bg_position_bott", 504, 24, 1, [] (Graphics& g) { panels::previewEdge (g, false); }));
    table.push_back (plain ("Preview_bg_position_top", 504, 24, 1, [] (Graphics& g) { panels::previewEdge (g, true); }));
    table.push_back (plain ("PreviewDlgBckg", 600, 400, 1, panels::dialogCard));
    table.push_back (vectorPlain ("UnionCloud", 16, 11, 1, icons::cloud));
    table.push_back (plain ("Toggle_L_center_slice", 100, 28, 2, [] (Graphics& g) { segmentStrip (g, 100, 28, false, false); }));
    table.push_back (plain ("Toggle_L_left_slice", 100, 28, 2, [] (Graphics& g) { segmentStrip (g, 100, 28, true, false); }));
    table.push_back (plain ("Toggle_L_right_slice", 100, 28, 2, [] (Graphics& g) { segmentStrip (g, 100, 28, false, true); }));
    table.push_back (plain ("Toggle_S_center_slice", 60, 24, 2, [] (Graphics& g) { segmentStrip (g, 60, 24, false, false); }));
    table.push_back (plain ("Toggle_S_left_slice", 60, 24, 2, [] (Graphics& g) { segmentStrip (g, 60, 24, true, false); }));
    table.push_back (plain ("Toggle_S_right_slice", 60, 24, 2, [] (Graphics& g) { segmentStrip (g, 60, 24, false, true); }));
    // vector rather than vectorPlain because this drawer takes the ArtText as well.
    table.push_back (vector ("VELDHALL", 100, 16, 1, icons::wordmarkPicture));
    table.push_back (plain ("VELDHALL_gain_wheel", 130, 130, 1, gainWheel));
    table.push_back (plain ("VELDHALL_yaw_wheel", 130, 130, 1, yawWheel));
    table.push_back (plain ("VELDHALL_headtracker_reset", 24, 24, 2, headtrackerResetButton));
    table.push_back (plain ("VELDHALL_ONOFF", 32, 16, 2, onOffSwitch));
    table.push_back (plain ("VELDHALL_feedback", 28, 28, 2, feedbackButton));
    table.push_back (plain ("VEDLHALL_settings", 28, 28, 2, settingsButton));
    table.push_back (plain ("VEDLHALL_synchronize", 28, 28, 2, synchronizeButton));
    table.push_back (plain ("VELDHALL_menu", 236, 28, 1, [] (Graphics& g) { menuFace (g, 236, 28, true); }));
    // Made as a bitmap and then switched to JPEG, so fileName gives ".jpg" names; it is the only
    // JPEG entry.
    Picture start = bitmap ("VELDHALL_Startscreen", 1096, 360, 1, pages::startScreen);
    start.format = Format::jpeg;
    table.push_back (std::move (start));
    table.push_back (plain ("VELDHALL_trigger_L", 236, 28, 2, [] (Graphics& g) { addButtonStrip (g, 236, 28); }));
    table.push_back (plain ("FavouriteStar", 24, 24, 2, favouriteStar));
    table.push_back (plain ("bottomPanel", 1096, 280, 1, panels::bottomPanel));
    // titlePlate draws its plate from y -16 to 80, so this 80-row frame cuts off the plate's
    // rounded top and shows only its lower part.
    table.push_back (plain ("bg_position", 360, 80, 1, panels::titlePlate));
    table.push_back (vectorPlain ("Favourite_toggle", 16, 16, 2, icons::favouriteToggle));
    table.push_back (vectorPlain ("Logo white", 20, 20, 1, icons::logo));
    table.push_back (plain ("noInternet", 22, 22, 1, icons::noInternet));
    table.push_back (vectorPlain ("Speaker", 14, 14, 1, icons::speaker));
    table.push_back (vectorPlain ("VELDHALL_filter", 16, 14, 1, icons::filter));
    table.push_back (vectorPlain ("VELDHALL_sort", 16, 14, 2, icons::sortDirection));
    table.push_back (plain ("Meter_bckg", 8, 172, 1, meters::track));
    table.push_back (plain ("Meter_green", 6, 170, 1, meters::bar));
    table.push_back (plain ("Peak_bckg", 8, 10, 1, meters::clipSocket));
    table.push_back (plain ("Peak_red", 6, 8, 1, meters::clipLight));
    table.push_back (plain ("Single_item_menu", 236, 28, 1, [] (Graphics& g) { menuFace (g, 236, 28, false); }));
    // Like the wordmark, this drawer needs the ArtText, so it uses vector directly.
    table.push_back (vector ("Scale", 22, 172, 1, icons::meterScale));
    return table;
}

}

const std::vector<Picture>& pictureTable()
{
    // Built on the first call only; C++ makes this initialisation run once even when threads race,
    // and every later call returns the same vector.
    static const std::vector<Picture> table = makeTable();
    return table;
}

}
