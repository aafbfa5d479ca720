/*
 * Builds buttons drawn from picture strips and paints one chosen frame of the strip together with
 * a caption. Both constructors go through setImage, which records the frame count, maps it to a
 * strip layout and sizes the button to one frame. Concrete classes implement paintButtonState: it
 * picks a FrameChoice from the toggle and mouse states and passes it to paintChoice. The parameter
 * constructor adds its attachment only after the image has sized the button, and the destructor
 * drops the attachment first.
 */
#include "ui/toolkit/AKButton.h"

AKButton::AKButton (int tagToUse, std::shared_ptr<AKImage> imageToUse, int numStatesToUse)
    : AKTextButtonWithTag (tagToUse)
{
    setImage ({ 0, 0 }, std::move (imageToUse), numStatesToUse);
}

AKButton::AKButton (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, int tagToUse,
                    std::shared_ptr<AKImage> imageToUse)
    : AKButton (tagToUse, std::move (imageToUse), 2)
{
    // From here on, the attachment keeps the toggle state and the parameter in step.
    attachment = std::make_shared<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterID, *this);
    setComponentID (parameterID);
}

AKButton::~AKButton()
{
    // The parameter stops driving the button before anything of the button goes.
    attachment = nullptr;
}

void AKButton::setImage (juce::Point<int> topLeft, std::shared_ptr<AKImage> newImage, int newNumStates)
{
    numStates = newNumStates;
    // numStates and stripLayout change even when the picture turns out empty below. A count not
    // listed here, such as 3, keeps numStates at 3 but gives layout -1, so paintChoice draws
    // nothing.
    switch (numStates)
    {
        case 1: stripLayout = 0; break;
        case 2: stripLayout = 1; break;
        case 4: stripLayout = 2; break;
        case 6: stripLayout = 3; break;
        default: stripLayout = -1; break;
    }
    image = std::move (newImage);

    // No frame height exists for fewer than one frame.
    if (image == nullptr || numStates < 1)
        return;

    const auto width = (int) image->getWidth();
    const auto height = (int) image->getHeight();
    // Integer division: a strip 64 pixels tall with 4 frames gives a button 16 pixels tall, and
    // any leftover rows at the bottom of the strip are never shown.
    setBounds (topLeft.x, topLeft.y, width, height / numStates);
}

void AKButton::setButtonTexts (const juce::String& newOnText, const juce::String& newOffText)
{
    onText = newOnText;
    offText = newOffText.isEmpty() ? newOnText : newOffText;
}

void AKButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    paintButtonState (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void AKButton::paintChoice (juce::Graphics& g, const FrameChoice& choice)
{
    if (stripLayout == -1)
        return;

    const auto width = getWidth();
    const auto height = getHeight();

    // A button that ignores clicks says so: its picture and caption are drawn faded into what
    // lies behind, and the caption takes the palette's secondary grey.
    const bool enabled = isEnabled();
    if (! enabled)
        g.beginTransparencyLayer (disabledOpacity);

    if (image != nullptr)
    {
        // A vector picture is shifted up by frame times the height, so the chosen frame lands at
        // the top of the button's area.
        if (image->isVector() != 0)
        {
            if (auto drawable = image->getDrawable())
                drawable->draw (g, 1.0f, juce::AffineTransform::translation (0.0f, (float) (-choice.frame * height)));
        }
        else
        {
            // Copies the chosen row of the bitmap strip into the whole button. For example, frame
            // 2 of 20-pixel frames is read from y 40.
            AKImage::drawBitmapRegion (g, image->getBitmaps(), { 0, 0, width, height }, { 0, choice.frame * height, width, height });
        }
    }

    // onCaption and onColour are chosen independently, so a table can show the on caption in the
    // off colour.
    const auto& caption = choice.onCaption ? onText : offText;
    if (caption.isNotEmpty())
    {
        g.setColour (enabled ? findColour (choice.onColour ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                             : disabledTextColour);
        g.setFont (getLookAndFeel().getTextButtonFont (*this, height));
        // The margins shrink the text area, and jmax keeps its size from going negative. For
        // example, a width of 30 with margins of 20 and 20 gives a width of 0.
        const juce::Rectangle<int> area (textMargins.left, textMargins.top,
                                         juce::jmax (0, width - textMargins.left - textMargins.right),
                                         juce::jmax (0, height - textMargins.top - textMargins.bottom));
        // The final true lets a caption that is too long be shortened with an ellipsis.
        g.drawText (caption, area, textJustification, true);
    }

    // Uses the same flag as the layer begun above, so every begin has a matching end. The early
    // return at the top happens before any layer is begun.
    if (! enabled)
        g.endTransparencyLayer();
}
