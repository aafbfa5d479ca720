/*
 * Shows a title and a message on a centred card with a single OK button. constructor() fixes the
 * card, label and button-strip geometry once the dialog has its full size. show() fills the texts,
 * right-aligns OK in the strip and makes the dialog visible, and OK runs onOk before hiding.
 * constructor() must run before show(), because the strip that show() lays out into is set there.
 */
#include "ui/editor/SomeErrorDialog.h"

SomeErrorDialog::SomeErrorDialog (MRImagesContainer& imagesToUse)
    : okButton (-1, nullptr, 2),
      images (imagesToUse)
{
}

SomeErrorDialog::~SomeErrorDialog() = default;

void SomeErrorDialog::constructor()
{
    setBackgroundColour (juce::Colour (0x50141414));

    card.setBackgroundImage (images.getImage ("PreviewDlgBckg_png"));
    card.setCentrePosition (getWidth() / 2, getHeight() / 2);
    addAndMakeVisible (card);

    const auto cw = card.getWidth();
    const auto ch = card.getHeight();
    // Example: a 600 by 400 card gives 540-pixel rows at x 30, a message area from y 200 to 280,
    // and a button strip from y 347 to 373.
    const auto w = (int) (cw * 0.9);
    const auto x0 = cw / 2 - w / 2;

    okButton.setImage ({ 0, 0 }, images.getImage ("PreviewDlgBtn_png"), 2);
    okButton.setButtonTexts ("OK", {});
    okButton.addListener (this);
    card.addAndMakeVisible (okButton);

    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setBounds (x0, 15, w, 30);
    messageLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps glyphs at full width, so long text is never squeezed horizontally to fit.
    messageLabel.setMinimumHorizontalScale (1.0f);
    messageLabel.setBounds (x0, (int) (ch * 0.6) - 40, w, 80);
    card.addAndMakeVisible (titleLabel);
    card.addAndMakeVisible (messageLabel);

    buttonStrip = { x0, (int) (ch * 0.9) - 13, w, 26 };
}

void SomeErrorDialog::show (const juce::String& title, const juce::String& message)
{
    titleLabel.setText (title, juce::dontSendNotification);
    messageLabel.setText (message, juce::dontSendNotification);
    okButton.setVisible (true);

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    row.alignContent = juce::FlexBox::AlignContent::stretch;
    row.alignItems = juce::FlexBox::AlignItems::stretch;
    // flexEnd pushes the single item to the strip's right end; its width and height are taken from
    // the button's current size.
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    row.items.add (juce::FlexItem (okButton).withWidth ((float) okButton.getWidth()).withHeight ((float) okButton.getHeight()));
    row.performLayout (buttonStrip);

    setVisible (true);
}

void SomeErrorDialog::buttonClicked (juce::Button* button)
{
    if (button != &okButton)
        return;

    // A copy runs: the download-failure callback clears onOk while it runs, which would
    // otherwise destroy the function object during its own call.
    if (auto callback = onOk)
        callback();
    setVisible (false);
}
