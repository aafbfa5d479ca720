/*
 * Tests the combo box's wheel and step selection, its asynchronous change notice and strip-image
 * frames, the nested variant's depth-first indexing and tick path, the popup look-and-feel's
 * drawing and sizing, and the two-way map from menu item ids to 64-bit content ids. Most combo
 * tests build the same menu through fillMenu, and its disabled and action entries are what
 * stepping must skip. Table tests run one row at a time under SCOPED_TRACE, so a failure names its
 * row. Drawing checks render into an image, then sample or count pixels.
 */
#include "ui/toolkit/AKComboBox.h"
#include "ui/toolkit/ContentMenuIds.h"
#include "ui/toolkit/NestedComboBox.h"
#include "ui/toolkit/UntickableItemCustomCallback.h"

#include "WidgetFixtures.h"

using namespace widgetfixtures;

namespace
{
/** Entries A (1), B (2, disabled), C (3), a separator, D (4, an action entry), E (5): flat
    indices 0 to 4. */
void fillMenu (AKComboBox& combo)
{
    combo.addItem ("A", 1);
    combo.addItem ("B", 2);
    // setItemEnabled takes an item id, so this disables B and not the entry at index 2.
    combo.setItemEnabled (2, false);
    combo.addItem ("C", 3);
    combo.addSeparator();
    juce::PopupMenu::Item action ("D");
    action.itemID = 4;
    // The custom callback makes D an action entry, which the stepping tests expect to be skipped
    // and which selectItemIfSelectable refuses.
    action.customCallback = new UntickableItemCustomCallback (4, &combo);
    combo.getRootMenu()->addItem (std::move (action));
    combo.addItem ("E", 5);
}

/** Records the wheel events the combo passes on. */
struct Parent : juce::Component
{
    // The combo is made this component's child, so each event it passes on to its parent lands
    // here and is counted.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
    int wheelEvents = 0;
};

/** Brand A { A1 (10), A2 (11) }, a separator, Brand B { B1 (20) }, Loose (30). */
void fillNestedMenu (NestedComboBox& combo)
{
    juce::PopupMenu brandA, brandB;
    brandA.addItem (10, "A1");
    brandA.addItem (11, "A2");
    brandB.addItem (20, "B1");
    combo.getRootMenu()->addSubMenu ("Brand A", brandA);
    combo.getRootMenu()->addSeparator();
    combo.getRootMenu()->addSubMenu ("Brand B", brandB);
    combo.getRootMenu()->addItem (30, "Loose");
}

/** Every entry's text and tick, depth first, sub-menu entries included. */
std::vector<std::pair<juce::String, bool>> ticks (NestedComboBox& combo)
{
    std::vector<std::pair<juce::String, bool>> result;
    // The true argument makes the iterator descend into sub-menus, giving the order Brand A, A1,
    // A2, Brand B, B1, Loose once separators are dropped.
    for (juce::PopupMenu::MenuItemIterator iterator (*combo.getRootMenu(), true); iterator.next();)
        if (! iterator.getItem().isSeparator)
            result.emplace_back (iterator.getItem().text, iterator.getItem().isTicked);
    return result;
}

// Renders one 160 x 20 popup row into a transparent ARGB image. The four flags go to the
// same-named drawPopupMenuItem arguments, with no sub-menu, shortcut, icon or text colour, so
// every pixel comes from the look-and-feel.
juce::Image drawItem (AKComboBox::AKComboBoxLookAndFeel& lookAndFeel, bool isSeparator, bool isActive, bool isHighlighted,
                      bool isTicked, const juce::String& text = "Headphones")
{
    juce::Image image (juce::Image::ARGB, 160, 20, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuItem (g, image.getBounds(), isSeparator, isActive, isHighlighted, isTicked, false, text, {}, nullptr, nullptr);
    return image;
}

// Returns the highest alpha of any pixel, or 0 for a fully transparent image.
int maxAlpha (const juce::Image& image)
{
    int alpha = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            alpha = juce::jmax (alpha, (int) image.getPixelAt (x, y).getAlpha());
    return alpha;
}
}

TEST (AKComboBox, TheWheelStepsOneEntryPerNotchOrPerFifthOfSmoothTravelAndOtherwiseGoesToTheParent)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    enum class Source
    {
        combo,
        label
    };
    struct Row
    {
        const char* what;
        int startId;
        std::vector<float> deltas;
        bool smooth;
        bool wheelEnabled;
        bool popupShowing;
        Source source;
        int expectedId;
        int parentEvents;
    };
    // A notch (smooth false) moves one selectable entry whatever its size: -0.01 and -5.0 both go
    // 1 to 3, past disabled B. Smooth travel adds up, and each full fifth moves one entry: -0.12
    // twice is -0.24, one step, and -0.45 is two steps, 1 to 3 to 5. The last four rows leave the
    // selection alone and pass the event to the parent instead.
    const std::vector<Row> rows {
        { "small notch down", 1, { -0.01f }, false, true, false, Source::combo, 3, 0 },
        { "large notch down", 1, { -5.0f }, false, true, false, Source::combo, 3, 0 },
        { "notch up", 3, { 0.3f }, false, true, false, Source::combo, 1, 0 },
        { "action entry skipped", 3, { -1.0f }, false, true, false, Source::combo, 5, 0 },
        { "stays at the last", 5, { -1.0f }, false, true, false, Source::combo, 5, 0 },
        { "stays at the first", 1, { 1.0f }, false, true, false, Source::combo, 1, 0 },
        { "smooth under a fifth", 1, { -0.19f }, true, true, false, Source::combo, 1, 0 },
        { "smooth over a fifth", 1, { -0.21f }, true, true, false, Source::combo, 3, 0 },
        { "smooth travel adds up", 1, { -0.12f, -0.12f }, true, true, false, Source::combo, 3, 0 },
        { "smooth over two fifths", 1, { -0.45f }, true, true, false, Source::combo, 5, 0 },
        { "wheel off", 1, { -1.0f }, false, false, false, Source::combo, 1, 1 },
        { "popup showing", 1, { -1.0f }, false, true, true, Source::combo, 1, 1 },
        { "event of another component", 1, { -1.0f }, false, true, false, Source::label, 1, 1 },
        { "no vertical travel", 1, { 0.0f }, false, true, false, Source::combo, 1, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Parent parent;
        // The arguments are used here as in the other tests: tag, listener, image.
        AKComboBox combo (1, nullptr, nullptr);
        parent.addAndMakeVisible (combo);
        // Gives the combo a size, so the 5,5 event position falls inside it.
        combo.setBounds (0, 0, 100, 20);
        fillMenu (combo);
        combo.setSelectedId (row.startId, juce::dontSendNotification);
        combo.wheelEnabled = row.wheelEnabled;
        if (row.popupShowing)
        {
            // The press marks the popup as showing; the menu itself would open on the next
            // message, which this test never lets run.
            combo.mouseDown (mouseEvent (combo, { 5.0f, 5.0f }, leftButton, { 5.0f, 5.0f }));
            ASSERT_TRUE (combo.isPopupActive());
        }

        juce::Component* source = &combo;
        if (row.source == Source::label)
            source = combo.getChildComponent (0);
        ASSERT_NE (source, nullptr);

        for (const auto delta : row.deltas)
            combo.mouseWheelMove (mouseEvent (*source, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }), wheel (delta, row.smooth));

        // Each row builds its own parent and combo, so the wheel count and any accumulated smooth
        // travel start from zero.
        EXPECT_EQ (combo.getSelectedId(), row.expectedId);
        EXPECT_EQ (parent.wheelEvents, row.parentEvents);
    }
}

TEST (AKComboBox, StepsSkipDisabledAndActionEntriesAndStopAtEitherEnd)
{
    struct Row
    {
        // With nothing selected, a step down picks the first selectable entry. A step up reports
        // no move.
        int startId; // 0: nothing selected
        int step;
        bool moved;
        int expectedId;
    };
    // 1 plus 1 gives 3 past disabled B, 3 plus 1 gives 5 past action D, and at either end the step
    // returns false and keeps the selection.
    const std::vector<Row> rows {
        { 0, 1, true, 1 },
        { 0, -1, false, 0 },
        { 1, 1, true, 3 },
        { 3, -1, true, 1 },
        { 3, 1, true, 5 },
        { 5, 1, false, 5 },
        { 1, -1, false, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("from " + std::to_string (row.startId) + " by " + std::to_string (row.step));
        AKComboBox combo;
        fillMenu (combo);
        combo.setSelectedId (row.startId, juce::dontSendNotification);
        EXPECT_EQ (combo.selectNextSelectableItem (row.step), row.moved);
        EXPECT_EQ (combo.getSelectedId(), row.expectedId);
    }

    AKComboBox combo;
    fillMenu (combo);
    // selectItemIfSelectable takes a flat index: 1 is B, 3 is D, and 5 is one past E at 4.
    EXPECT_FALSE (combo.selectItemIfSelectable (1)) << "disabled";
    EXPECT_FALSE (combo.selectItemIfSelectable (3)) << "action entry";
    EXPECT_FALSE (combo.selectItemIfSelectable (5)) << "beyond the last";
    // A nullptr past the end is what stops the index loop in the nested test.
    EXPECT_EQ (combo.getItemForIndex (5), nullptr);
}

TEST (AKComboBox, ASelectionItMakesItselfIsAnnouncedAsynchronously)
{
    struct Counter : juce::ComboBox::Listener
    {
        void comboBoxChanged (juce::ComboBox*) override { ++changes; }
        int changes = 0;
    } counter;

    AKComboBox combo;
    fillMenu (combo);
    combo.addListener (&counter);
    combo.setSelectedId (1, juce::dontSendNotification);
    // A step the combo makes itself notifies listeners only through the message queue, so the
    // count stays 0 until the messages are pumped.
    ASSERT_TRUE (combo.selectNextSelectableItem (1));
    EXPECT_EQ (counter.changes, 0);
    pumpMessages();
    EXPECT_EQ (counter.changes, 1);
    combo.removeListener (&counter);
}

TEST (AKComboBox, IsSizedToOneFrameAndShowsTheSecondWhileItsMenuIsOpen)
{
    const std::vector<juce::Colour> frames { juce::Colour (0xff203040), juce::Colour (0xff406080) };
    // The strip stacks two 60 x 12 frames, and the combo takes the size of one frame.
    AKComboBox combo (1, nullptr, std::make_shared<AKImage> (stripSet (frames, 60, 12)));
    combo.setTopLeftPosition (7, 9);
    combo.setVisible (true);
    ASSERT_EQ (combo.getBounds(), juce::Rectangle<int> (7, 9, 60, 12));

    for (const float scale : { 1.0f, 2.0f })
        EXPECT_EQ (snapshot (combo, scale).getPixelAt ((int) (3 * scale), (int) (6 * scale)), frames[0]);

    combo.mouseDown (mouseEvent (combo, { 5.0f, 5.0f }, leftButton, { 5.0f, 5.0f }));
    // A press and release open the popup state, and the combo then draws the second frame.
    combo.mouseUp (mouseEvent (combo, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
    ASSERT_TRUE (combo.isPopupActive());
    for (const float scale : { 1.0f, 2.0f })
        EXPECT_EQ (snapshot (combo, scale).getPixelAt ((int) (3 * scale), (int) (6 * scale)), frames[1]);

    // A single-frame picture replaces the strip: frame 0 whatever the state; the bounds stay.
    combo.setImage (std::make_shared<AKImage> (stripSet ({ juce::Colour (0xff00a000) }, 30, 30)));
    EXPECT_EQ (combo.getBounds(), juce::Rectangle<int> (7, 9, 60, 12));
    EXPECT_EQ (snapshot (combo, 1.0f).getPixelAt (3, 6), juce::Colour (0xff00a000));
    // Closes the popup state opened by the press above.
    combo.hidePopup();
}

TEST (NestedComboBox, CountsEntriesOfSubMenusDepthFirstAndTheWheelWalksTheirLeaves)
{
    NestedComboBox combo (1, nullptr, nullptr);
    fillNestedMenu (combo);

    std::vector<int> ids;
    for (int i = 0; auto* item = combo.getItemForIndex (i); ++i)
        ids.push_back (item->itemID);
    // Only leaves are indexed. Sub-menu headers and the separator take no index, so the walk is
    // 10, 11, 20, 30.
    EXPECT_EQ (ids, (std::vector<int> { 10, 11, 20, 30 }));

    combo.setSelectedId (11, juce::dontSendNotification);
    std::vector<int> walked;
    while (combo.selectNextSelectableItem (1))
        walked.push_back (combo.getSelectedId());
    // Starting at 11, the wheel walk crosses from Brand A into Brand B and stops after Loose,
    // where the step returns false.
    EXPECT_EQ (walked, (std::vector<int> { 20, 30 }));
}

TEST (NestedComboBox, TicksThePathToTheChosenEntryAndDrawsItInTheTickedColour)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    NestedComboBox combo (1, nullptr, nullptr);
    fillNestedMenu (combo);

    using Ticks = std::vector<std::pair<juce::String, bool>>;
    combo.setSelectedId (20, juce::dontSendNotification);
    // Ticks the chosen entry and each sub-menu that leads to it. It runs before each opening, and
    // the second call below must also clear the old path.
    combo.prepareMenuTicks();
    EXPECT_EQ (ticks (combo), (Ticks { { "Brand A", false }, { "A1", false }, { "A2", false }, { "Brand B", true }, { "B1", true }, { "Loose", false } }));

    // The next opening moves the path.
    combo.setSelectedId (10, juce::dontSendNotification);
    combo.prepareMenuTicks();
    EXPECT_EQ (ticks (combo), (Ticks { { "Brand A", true }, { "A1", true }, { "A2", false }, { "Brand B", false }, { "B1", false }, { "Loose", false } }));

    // The ticked and plain colours the combo's look-and-feel uses for item text. A threshold of
    // more than 10 pixels leaves room for anti-aliased edge pixels.
    const juce::Colour ticked (0xff96be0d), plain (0xffd9d9d9);
    const auto tickedImage = drawItem (combo.getComboLookAndFeel(), false, true, false, true);
    const auto plainImage = drawItem (combo.getComboLookAndFeel(), false, true, false, false);
    EXPECT_GT (countPixels (tickedImage, [=] (juce::Colour c) { return c == ticked; }), 10);
    EXPECT_EQ (countPixels (tickedImage, [=] (juce::Colour c) { return c == plain; }), 0);
    EXPECT_GT (countPixels (plainImage, [=] (juce::Colour c) { return c == plain; }), 10);
}

// For an empty or separator-only menu, preparing the ticks must leave exactly one disabled,
// unticked entry with id 1 and the no-choices text. The second pass checks that it isn't added
// again.
TEST (NestedComboBox, AMenuWithoutChoicesShowsOneDisabledNoChoicesEntryThatStays)
{
    for (const bool withSeparator : { false, true })
    {
        SCOPED_TRACE (withSeparator ? "separator only" : "empty");
        NestedComboBox combo;
        combo.setTextWhenNoChoicesAvailable ("Nothing installed");
        if (withSeparator)
            combo.addSeparator();

        for (int opening = 0; opening < 2; ++opening)
        {
            combo.prepareMenuTicks();
            int entries = 0;
            for (juce::PopupMenu::MenuItemIterator iterator (*combo.getRootMenu(), true); iterator.next();)
            {
                const auto& item = iterator.getItem();
                if (item.isSeparator)
                    continue;
                ++entries;
                EXPECT_EQ (item.itemID, 1);
                EXPECT_EQ (item.text, "Nothing installed");
                EXPECT_FALSE (item.isEnabled);
                EXPECT_FALSE (item.isTicked);
            }
            EXPECT_EQ (entries, 1);
        }
    }
}

TEST (AKComboBoxLookAndFeel, SeparatorsAreOnePixelInsetTenAndItemsTwentyHigh)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    AKComboBox::AKComboBoxLookAndFeel lookAndFeel;

    const auto separator = drawItem (lookAndFeel, true, true, false, false);
    // The separator colour at alpha 0x4c. nearColour allows a difference of 4 for blending.
    const auto lineColour = juce::Colour (0xffd9d9d9).withAlpha ((juce::uint8) 0x4c);
    for (int y = 0; y < separator.getHeight(); ++y)
        for (int x = 0; x < separator.getWidth(); ++x)
        {
            // A one-pixel line at row 10 of the 20-pixel row, inset 10 pixels from each side.
            // Every other pixel must stay transparent.
            const bool onLine = y == 10 && x >= 10 && x < separator.getWidth() - 10;
            ASSERT_EQ (nearColour (separator.getPixelAt (x, y), onLine ? lineColour : juce::Colours::transparentBlack, 4), true)
                << x << ", " << y;
        }

    struct Row
    {
        bool isSeparator;
        int standardHeight;
        int idealHeight;
    };
    // A separator is 5 high for standard height 25 and 10 high for 0, always 50 wide. An item is
    // 20 high whatever the standard height, and wider than 20 because of its text.
    for (const auto& row : std::vector<Row> { { true, 25, 5 }, { true, 0, 10 }, { false, 0, 20 }, { false, 25, 20 }, { false, 60, 20 } })
    {
        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSize ("Headphones", row.isSeparator, row.standardHeight, width, height);
        EXPECT_EQ (height, row.idealHeight) << row.isSeparator << " " << row.standardHeight;
        if (row.isSeparator)
            EXPECT_EQ (width, 50);
        else
            EXPECT_GT (width, 20);
    }
}

TEST (AKComboBoxLookAndFeel, AHighlightedDisabledItemIsDrawnAtHalfAlphaWithoutTheHighlight)
{
    juce::SharedResourcePointer<AKDefaultLookAndFeel> inter;
    AKComboBox::AKComboBoxLookAndFeel lookAndFeel;
    const juce::Colour highlight (0xff383838);

    const auto disabled = drawItem (lookAndFeel, false, false, true, false);
    EXPECT_EQ (countPixels (disabled, [=] (juce::Colour c) { return c == highlight; }), 0);
    // Half alpha is about 128 of 255. The tolerance of 2 covers rounding in the blend.
    EXPECT_NEAR (maxAlpha (disabled), 128, 2);

    const auto enabled = drawItem (lookAndFeel, false, true, true, false);
    // An enabled highlighted row fills much of its background in the highlight colour, which the
    // disabled row never shows.
    EXPECT_GT (countPixels (enabled, [=] (juce::Colour c) { return c == highlight; }), 100);
}

TEST (AKComboBoxLookAndFeel, ThePopupBackgroundIsARoundedDarkPanelWithAGreyRim)
{
    AKComboBox::AKComboBoxLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackground (g, 80, 40);
    }
    // The rounded corner leaves the outermost pixel unpainted.
    EXPECT_TRUE (image.getPixelAt (0, 0).isTransparent()) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (40, 20), juce::Colour (0xff222222));
    // The one-pixel rim is stroked on the line between the first two rows, so each shows half.
    const auto rim = image.getPixelAt (40, 1);
    EXPECT_GT (rim.getRed(), 0x30) << rim.toString();
    EXPECT_LT (rim.getRed(), 0x7c) << rim.toString();
    // Red inside 0x30 to 0x7c bounds the half-covered rim pixel blended over the fill, and equal
    // red and blue checks that its colour is neutral in those channels.
    EXPECT_EQ (rim.getRed(), rim.getBlue());
}

TEST (ContentMenuIds, MapsSmallItemIdsToSixtyFourBitContentIdsBothWays)
{
    ContentMenuIds ids;
    // Above the 32-bit int maximum of 2,147,483,647, so narrowing it to int changes its value.
    const int64_t large = 5'000'000'123;
    EXPECT_TRUE (ids.add (2, large));
    EXPECT_TRUE (ids.add (3, 7));
    // add refuses an item id or a content id that is already mapped, and the existing pair stays.
    EXPECT_FALSE (ids.add (2, 8)) << "item id taken";
    EXPECT_FALSE (ids.add (4, large)) << "content id taken";

    EXPECT_EQ (ids.getContentId (2), large);
    EXPECT_EQ (ids.getItemId (large), 2);
    EXPECT_EQ (ids.getItemId ((int64_t) (int) large), 0) << "a narrowed id must not find the entry";
    // An unknown id maps to 0, in either direction.
    EXPECT_EQ (ids.getContentId (4), 0);
    // Comes back as 7 then large, though large was added first and under the smaller item id.
    EXPECT_EQ (ids.getContentIds(), (std::vector<int64_t> { 7, large }));

    ids.clear();
    EXPECT_TRUE (ids.isEmpty());
    // clear empties both directions of the map.
    EXPECT_EQ (ids.getContentId (2), 0);
}
