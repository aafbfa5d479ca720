/*
 * Checks the news view. A left press anywhere in its bounds calls onOpenLink. It keeps no child
 * components, so only its background picture is drawn, while the texts it was given stay readable.
 * A press with no callback set must not throw.
 */
#include "ui/editor/AKNewsView.h"

#include "EditorViewFixtures.h"

using namespace editorfixtures;

using NewsViewTest = ViewTest;

TEST_F (NewsViewTest, APressAnywhereOpensTheLinkAndOnlyThePictureShows)
{
    AKNewsView view;
    int opened = 0;
    view.onOpenLink = [&] { ++opened; };
    view.setBackgroundImage (images.getImage ("bottomPanel_png"));
    view.setBounds (35, 28, 522, 160); // the editor restores the bounds after the picture
    view.setNewsTexts ("Title", "Subtitle", "Text", "Read more");

    // These are points near the top-left corner, at the centre and one pixel inside the
    // bottom-right of the 522 x 160 bounds, so presses at the edges count as well as the middle.
    const juce::Point<float> points[] = { { 1.0f, 1.0f }, { 261.0f, 80.0f }, { 520.0f, 158.0f } };
    for (const auto& p : points)
    {
        const auto now = juce::Time::getCurrentTime();
        view.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                          1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, p, now, 1, false));
    }
    EXPECT_EQ (opened, 3);

    EXPECT_EQ (view.getNumChildComponents(), 0);
    EXPECT_EQ (view.titleLabel.getText(), "Title");
    EXPECT_EQ (view.textBox.getText(), "Text");
    // The link button holds no URL, so the link opens only through onOpenLink.
    EXPECT_TRUE (view.linkButton.getURL().isEmpty());
    writePng (view, "news-view");

    view.onOpenLink = nullptr;
    EXPECT_NO_THROW (view.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                                       0.0f, &view, &view, juce::Time(), {}, juce::Time(), 1, false)));
}
