/*
 * Builds the panel's captions, its headphone and profile choosers and its buttons, and keeps each
 * chooser in step with the content library. Each fill copies the library's items into MenuEntry
 * values and compares their sorted IDs with the chooser's ContentMenuIds table before touching the
 * menu. A rebuild numbers entries from 2 and records each item id with its content ID in the same
 * loop, keeping item 1 for the default entry. The get and select methods translate between menu
 * items and content IDs through those two tables, and the select methods fall back to item 1.
 */
#include "ui/editor/BinauralProfileView.h"

#include "content/VeldhallDCLoader.h"
#include "ui/toolkit/HtmlEntities.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
/** What a menu entry needs of one content item, copied while the library's map is locked. */
struct MenuEntry
{
    juce::int64 id = 0;
    juce::String group;
    juce::String name;
};

/** Group, then name (both by code point, case-sensitive), then ID: a repeatable order even for
    equal texts. */
bool entryBefore (const MenuEntry& a, const MenuEntry& b)
{
    // compare gives negative, zero or positive, so equal groups fall through to the name and then
    // the ID: ("A", "X", 7) against ("A", "X", 3) puts ID 3 first.
    const auto byGroup = a.group.compare (b.group);
    if (byGroup != 0)
        return byGroup < 0;
    const auto byName = a.name.compare (b.name);
    if (byName != 0)
        return byName < 0;
    return a.id < b.id;
}

/** The entries' IDs ascending, in the type of the menus' tables. */
std::vector<int64_t> idsOf (const std::vector<MenuEntry>& entries)
{
    // Sorted so that two equal sets of IDs give equal vectors whatever order the library's map
    // yielded them in.
    std::vector<int64_t> ids;
    for (const auto& entry : entries)
        ids.push_back (entry.id);
    std::sort (ids.begin(), ids.end());
    return ids;
}

// Only the y differs between captions; the constructor later resets the headphone and profile
// captions' bounds relative to their choosers.
void placeCaption (juce::Label& caption, juce::LookAndFeel& lookAndFeel, const juce::String& text, int y)
{
    caption.setText (text, juce::dontSendNotification);
    caption.setLookAndFeel (&lookAndFeel);
    caption.setBounds (18, y, 120, 20);
}

// Text of item 1 in both choosers, and the name used for a default profile whose own name is
// empty.
const juce::String defaultItemText { "Default" };
}

BinauralProfileView::BinauralProfileView (MRImagesContainer& imagesToUse, juce::LookAndFeel& captionLookAndFeel,
                                          AKControlsListener* listener, VeldhallAudioProcessor&,
                                          std::shared_ptr<VeldhallDCLoader> library)
    : headTrackerButton (6, nullptr),
      newProfileButton (5, nullptr, 2),
      profileCombo (22, listener, nullptr),
      headphoneCombo (21, listener, nullptr),
      calibrateButton (-1, nullptr, 2),
      comboLookAndFeel (std::make_shared<VeldhallComboBoxLookAndFeel>()),
      images (imagesToUse)
{
    placeCaption (headphoneCaption, captionLookAndFeel, "Your headphone", 15);
    placeCaption (profileCaption, captionLookAndFeel, "Your binaural profile", 72);
    placeCaption (headTrackerCaption, captionLookAndFeel, "Headtracker", 178);
    addAndMakeVisible (headphoneCaption);
    addAndMakeVisible (profileCaption);
    addAndMakeVisible (headTrackerCaption);

    // Both choosers take the menu picture's size; a missing picture leaves them 0 by 0.
    const auto menuImage = images.getImage ("VELDHALL_menu_png");
    const auto w = menuImage != nullptr ? (int) menuImage->getWidth() : 0;
    const auto h = menuImage != nullptr ? (int) menuImage->getHeight() : 0;

    headphoneCombo.setBounds (18, 36, w, h);
    headphoneCombo.setImage (menuImage);
    headphoneCombo.setJustificationType (juce::Justification::centred);
    // The caption sits one chooser-height above the chooser, overlapping it by 2 px: with h = 20
    // and the chooser at y 36, the caption lands at y 18.
    headphoneCaption.setBounds (headphoneCombo.getX(), headphoneCombo.getY() - h + 2, headphoneCombo.getWidth(), headphoneCombo.getHeight());
    headphoneCaption.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (headphoneCombo);
    headphoneCombo.setLookAndFeel (comboLookAndFeel.get());
    // The wheel over a chooser scrolls the panel's parent instead of changing the headphones.
    headphoneCombo.wheelEnabled = false;
    headphoneCombo.setTooltip ("Select the headphone you are using");
    fillHeadphoneMenu (library);

    profileCombo.setBounds (18, 94, w, h);
    profileCombo.setImage (menuImage);
    addAndMakeVisible (profileCombo);
    // Added here so the chooser has an entry even when the library is null and the fill returns
    // early; a rebuild clears and re-adds item 1 itself.
    profileCombo.addItem (defaultItemText, 1);
    profileCombo.setSelectedId (1, juce::dontSendNotification);
    profileCombo.wheelEnabled = false;
    profileCombo.setLookAndFeel (comboLookAndFeel.get());
    profileCombo.setJustificationType (juce::Justification::centred);
    profileCombo.setTooltip ("Select your personalized binaural profile");
    profileCaption.setBounds (profileCombo.getX(), profileCombo.getY() - h + 2, profileCombo.getWidth(), profileCombo.getHeight());
    profileCaption.setJustificationType (juce::Justification::centred);
    fillProfileMenu (library);

    newProfileButton.setToggleable (false);
    newProfileButton.setClickingTogglesState (false);
    newProfileButton.setImage ({ 18, 126 }, images.getImage ("VELDHALL_trigger_L_png"), 2);
    newProfileButton.setTooltip ("Create a personalized binaural profile");
    newProfileButton.setButtonTexts ("New binaural profile", {});
    addAndMakeVisible (newProfileButton);
    // The listener is optional; with null the button reports its clicks to no one.
    if (listener != nullptr)
        newProfileButton.addListener (listener);

    calibrateButton.setClickingTogglesState (true);
    calibrateButton.setImage ({ 188, 174 }, images.getImage ("VELDHALL_headtracker_reset_png"), 2);
    calibrateButton.setTooltip ("Calibrate headtracker");
    addAndMakeVisible (calibrateButton);

    headTrackerButton.setClickingTogglesState (true);
    headTrackerButton.setImage ({ 222, 179 }, images.getImage ("VELDHALL_ONOFF_png"), 2);
    headTrackerButton.setTooltip ("Headtracker on/off");
    if (listener != nullptr)
        headTrackerButton.addListener (listener);
    addAndMakeVisible (headTrackerButton);

    // No head tracker is supported yet: the section is built but never shown.
    headTrackerButton.setVisible (false);
    calibrateButton.setVisible (false);
    headTrackerCaption.setVisible (false);
}

BinauralProfileView::~BinauralProfileView()
{
    // Every component drops its look-and-feel pointer before comboLookAndFeel is released, so none
    // is left pointing at a freed look-and-feel.
    headphoneCaption.setLookAndFeel (nullptr);
    profileCaption.setLookAndFeel (nullptr);
    headTrackerCaption.setLookAndFeel (nullptr);
    headphoneCombo.resetLookAndFeel();
    profileCombo.resetLookAndFeel();
    comboLookAndFeel = nullptr;
}

void BinauralProfileView::fillHeadphoneMenu (std::shared_ptr<VeldhallDCLoader> library)
{
    if (library == nullptr)
        return;

    std::vector<MenuEntry> entries;
    {
        // The copies are made inside this block, so the map view is released before the menu is
        // compared and rebuilt.
        const auto compensations = library->getCompensationsMap();
        for (const auto& [id, entry] : compensations)
            entries.push_back ({ id, decodeHtmlEntities (entry.description.Brand), decodeHtmlEntities (entry.description.Name) });
    }

    // An unchanged set of IDs returns here, keeping the menu and whatever the user had selected.
    if (idsOf (entries) == compensationItemIds.getContentIds())
        return;

    // The table and the menu are emptied together, so item ids restart at 2 with no stale mapping
    // left over.
    compensationItemIds.clear();
    headphoneCombo.clear (juce::dontSendNotification);
    headphoneCombo.addItem (defaultItemText, 1);

    // Brands ascending, models ascending within a brand; each entry is numbered and mapped in
    // the same step, so an entry can never report a neighbour's compensation.
    std::sort (entries.begin(), entries.end(), entryBefore);
    int nextItemId = 2;
    // Walks runs of equal brand in the sorted entries: (A, x), (A, y), (B, z) gives sub-menu A
    // with items 2 and 3 and sub-menu B with item 4. The inner loop always takes entries[first],
    // so next moves past first and the outer loop ends.
    for (size_t first = 0; first < entries.size();)
    {
        const auto& brand = entries[first].group;
        juce::PopupMenu brandMenu;
        auto next = first;
        for (; next < entries.size() && entries[next].group == brand; ++next)
        {
            const auto itemId = nextItemId++;
            brandMenu.addItem (itemId, entries[next].name, true, false);
            compensationItemIds.add (itemId, entries[next].id);
        }
        headphoneCombo.getRootMenu()->addSubMenu (brand, brandMenu, true);
        first = next;
    }

    // Without notification, so a rebuild does not reach the listener as a user choice.
    headphoneCombo.setSelectedId (1, juce::dontSendNotification);
}

void BinauralProfileView::fillProfileMenu (std::shared_ptr<VeldhallDCLoader> library)
{
    if (library == nullptr)
        return;

    std::vector<MenuEntry> entries;
    {
        const auto profiles = library->getBinauralProfilesMap();
        for (const auto& [id, entry] : profiles)
            entries.push_back ({ id, {}, decodeHtmlEntities (entry.description.Name) });
    }
    const auto defaultProfile = library->getDefaultBinauralProfile();
    // An ID of 0 or below is taken as no default profile.
    const bool hasDefault = defaultProfile.ID > 0;

    // The default profile counts whether or not it is also among the installed ones: leaving
    // it out would make every call rebuild the menu and drop the selection.
    auto wanted = idsOf (entries);
    // Inserted at its sorted position to keep wanted ascending: {3, 9} with default 5 becomes {3,
    // 5, 9}.
    if (hasDefault && ! std::binary_search (wanted.begin(), wanted.end(), defaultProfile.ID))
        wanted.insert (std::lower_bound (wanted.begin(), wanted.end(), defaultProfile.ID), defaultProfile.ID);
    if (wanted == profileItemIds.getContentIds())
        return;

    profileItemIds.clear();
    profileCombo.clear (juce::dontSendNotification);

    if (hasDefault)
    {
        const auto name = decodeHtmlEntities (defaultProfile.Name);
        profileCombo.addItem (name.isNotEmpty() ? name : defaultItemText, 1);
        // Item 1 maps to the default's ID; in the else branch it gets no mapping.
        profileItemIds.add (1, defaultProfile.ID);
    }
    else
    {
        // Without a default profile item 1 stays the placeholder, which stands for none (0).
        profileCombo.addItem (defaultItemText, 1);
    }

    std::sort (entries.begin(), entries.end(), entryBefore);
    int nextItemId = 2;
    for (const auto& entry : entries)
    {
        // The default already holds item 1, so it is not listed a second time.
        if (hasDefault && entry.id == defaultProfile.ID)
            continue;
        const auto itemId = nextItemId++;
        profileCombo.getRootMenu()->addItem (itemId, entry.name, true, false);
        profileItemIds.add (itemId, entry.id);
    }

    profileCombo.setSelectedId (1, juce::dontSendNotification);
}

long long BinauralProfileView::getCompensationIdForItem (int itemId) const
{
    return compensationItemIds.getContentId (itemId);
}

long long BinauralProfileView::getProfileIdForItem (int itemId) const
{
    return profileItemIds.getContentId (itemId);
}

void BinauralProfileView::selectCompensation (long long id)
{
    const auto itemId = compensationItemIds.getItemId (id);
    // An item of 0 means the table has no entry for the ID, and item 1 is selected instead; unlike
    // a fill, this notifies the listener, asynchronously.
    headphoneCombo.setSelectedId (itemId != 0 ? itemId : 1, juce::sendNotificationAsync);
}

void BinauralProfileView::selectProfile (long long id)
{
    const auto itemId = profileItemIds.getItemId (id);
    profileCombo.setSelectedId (itemId != 0 ? itemId : 1, juce::sendNotificationAsync);
}

void BinauralProfileView::setHeadTrackerState (bool on)
{
    // Set without notification, so a state pushed in from outside does not come back as a click.
    headTrackerButton.setToggleState (on, juce::dontSendNotification);
}
