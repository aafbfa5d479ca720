#pragma once

#include "ui/editor/DownloadProgressIndicator.h"
#include "ui/editor/GridButton.h"
#include "ui/toolkit/AKComponentWithBackgroundImg.h"
#include "ui/toolkit/AKImage.h"
#include "ui/toolkit/HtmlEntities.h"
#include "ui/toolkit/MRImagesContainer.h"

#include <memory>

/**
    What the tiles of spaces and of headphone emulations share: the item's picture with its name
    on a dark strip, a green frame while the tile is the selected one, a cloud on items that are
    not installed and the ring of a running download.

    A tile keeps its own copy of the record and a handle of its picture, never pointers into the
    content library: other threads erase and refill the library's maps and its pictures while
    the tile is drawn. Clicks never change the toggle state; the browser sets it.

    Thread contract: message thread only.
*/
template <typename Record>
class ContentTileButton : public GridButton
{
public:
    ContentTileButton (int width, int height, std::shared_ptr<AKImage> picture, MRImagesContainer& imagesToUse,
                       const Record& record)
        : GridButton (record.Name),
          description (record),
          images (&imagesToUse)
    {
        setSize (width, height);
        tileImage = std::move (picture);
        setToggleable (true);
        applyTexts();

        progressIndicator.setBounds (149, 56, 15, 15);
        addChildComponent (progressIndicator);

        cloudIcon.setBackgroundImage (images->getImage ("UnionCloud_svg"));
        addChildComponent (cloudIcon);
        cloudIcon.setTopLeftPosition ((int) (0.9f * (float) width - 4.0f), (int) ((float) (height - 16) + 2.0f));

        // A tile made for an item that is not installed shows its cloud at once, not only after
        // the next reload.
        applyCloudRule();
    }

    /** A reload found the item again: its new record and picture. */
    void updateFromDescription (const Record& record, std::shared_ptr<AKImage> picture)
    {
        description = record;
        tileImage = std::move (picture);
        applyTexts();
        applyCloudRule();
        repaint();
    }

    juce::int64 getItemId() const noexcept { return description.ID; }
    const Record& getDescription() const noexcept { return description; }
    std::shared_ptr<AKImage> getTileImage() const { return tileImage; }
    bool isCloudIconShown() const noexcept { return cloudIconShown; }

    /** The favourite mark of the tile's copy, which the browser's favourites filter reads. */
    void setFavouriteMark (bool on)
    {
        description.isFavourite = on;
        repaint();
    }

    void paintButton (juce::Graphics& g, bool, bool) override
    {
        const auto w = getWidth();
        const auto h = getHeight();

        juce::Path clip;
        clip.addRoundedRectangle (borderThickness / 2.0f, borderThickness / 2.0f, (float) w - borderThickness,
                                  (float) h - borderThickness, cornerSize);
        g.reduceClipRegion (clip);

        if (tileImage != nullptr)
        {
            if (tileImage->getBitmaps() != nullptr)
                AKImage::drawBitmapRegion (g, tileImage->getBitmaps(), { 0, 0, w, h },
                                           { 0, 0, (int) tileImage->getWidth(), (int) tileImage->getHeight() });
            else if (auto drawable = tileImage->getDrawable())
                drawable->drawWithin (g, { 0.0f, 0.0f, (float) w, (float) h }, juce::RectanglePlacement::stretchToFit, 1.0f);
        }

        g.setColour (juce::Colour (0xb2000000));
        g.fillRect (0, h - 16, w, 16);

        g.setColour (findColour (juce::TextButton::textColourOffId));
        g.drawText (getButtonText(), juce::Rectangle<int> (0, h - 16, w, 16), juce::Justification::centred, true);

        if (getToggleState())
        {
            g.setColour (juce::Colour (0xff96be0d));
            g.drawRoundedRectangle (0.75f * borderThickness, 0.75f * borderThickness, (float) w - 1.5f * borderThickness,
                                    (float) h - 1.5f * borderThickness, cornerSize, borderThickness);
        }
    }

    /** The tile's copy of the item's record; the editor reads its ID. Only the tile and its
        browser change it. */
    Record description;
    DownloadProgressIndicator progressIndicator;
    AKComponentWithBackgroundImg cloudIcon;

protected:
    /** The cloud marks an item that is not installed, unless its download's ring shows. */
    void applyCloudRule()
    {
        cloudIconShown = description.DescriptionType != 0;
        cloudIcon.setVisible (cloudIconShown && ! progressIndicator.isVisible());
    }

    std::shared_ptr<AKImage> tileImage;
    MRImagesContainer* images;
    bool cloudIconShown = false;
    float borderThickness = 2.0f;
    float cornerSize = 4.0f;

private:
    void applyTexts()
    {
        setTooltip (decodeHtmlEntities (description.Tooltip));
        setButtonText (decodeHtmlEntities (description.Name));
    }
};
