/*
 * Drives an open editor and reports on it by searching its component tree with dynamic_cast, so
 * nothing here needs more than the editor window and its processor. applyView reaches a view the
 * way the program would: a button's triggerClick, a parameter change, a processor callback and
 * flag, or a call on a dialog. isViewShown checks the editor afterwards against the frontmost
 * full-window dialog among the editor's direct children, and report prints key=value lines
 * followed by picture-probe rows. Both read state that clicks and flags change only once the
 * message loop has run after applyView.
 */
#include "testhost/EditorInspector.h"

#include "content/VeldhallDCLoader.h"
#include "pictureprobes/PictureProbe.h"
#include "processor/VeldhallAudioProcessor.h"
#include "ui/editor/AKNewsView.h"
#include "ui/editor/AKOnBoardingView.h"
#include "ui/editor/AKTooltipComponent.h"
#include "ui/editor/AccountLoginPage.h"
#include "ui/editor/GridButton.h"
#include "ui/editor/MetersView.h"
#include "ui/editor/PreviewDialog.h"
#include "ui/editor/SettingsDialog.h"
#include "ui/editor/SomeErrorDialog.h"
#include "ui/editor/SpaceBigImgView.h"
#include "ui/editor/SpaceButton.h"
#include "ui/editor/SpaceHeadphonesNewsGroup.h"
#include "ui/editor/UpdateDialog.h"
#include "ui/editor/VeldhallAudioProcessorEditor.h"
#include "ui/toolkit/AKControlBase.h"

namespace
{
// The predicate already requires a successful cast, so the outer cast only turns the Component
// pointer back into Type and is null only when nothing matched.
template <class Type>
Type* findOf (juce::Component& root)
{
    // Depth first in child order, so when several components match, the first one reached in the
    // tree wins.
    return dynamic_cast<Type*> (EditorInspector::find (root, [] (juce::Component& c) { return dynamic_cast<Type*> (&c) != nullptr; }));
}

// -1 marks a component that is not an AKControlBase; "tag:N" lookups and the tag 7 and tag 4
// buttons are matched through this.
int tagOf (juce::Component& c)
{
    // Only AKControlBase carries a tag, so any other component needs its own value here.
    auto* tagged = dynamic_cast<AKControlBase*> (&c);
    return tagged != nullptr ? tagged->tag : -1;
}

/** Visible with every parent up to the editor: isShowing() also asks for a window on the
    desktop, which an editor drawn off-screen never has. */
bool visibleIn (const juce::Component& editor, const juce::Component& c)
{
    // Stops at the editor without testing it. A component outside the editor's tree is checked all
    // the way to its top-level parent.
    for (auto* p = &c; p != nullptr && p != &editor; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

/** The browser's layout lines (see EditorInspector::reportBrowserLayout). */
template <typename Browser>
bool reportLayoutOf (juce::Component& editor, juce::Component& tab, Browser& browser, const juce::String& name,
                     const std::function<void (const juce::String&)>& out, juce::String& error)
{
    // The browser type must expose a viewport, getShownItemIds and getTile; the spaces and
    // headphones views both go through this template.
    auto& viewport = browser.viewport;
    const auto ids = browser.getShownItemIds();
    // A browser with no tiles gives no layout, so nothing is written to out before this check.
    if (ids.empty())
    {
        error = "the " + name + " browser shows no tiles";
        return false;
    }
    // Both areas are converted to editor coordinates, the frame that a driver of a hosted copy of
    // the editor works in.
    out ("tab." + name + "=" + editor.getLocalArea (&tab, tab.getLocalBounds()).toString());
    out ("viewport." + name + "=" + editor.getLocalArea (&viewport, viewport.getLocalBounds()).toString());
    out ("visible_height." + name + "=" + juce::String (viewport.getMaximumVisibleHeight()));

    // Where the real viewport goes, notch after notch, from its top: what JUCE's X11 peer makes
    // of one notch of button 5 is this delta, and the viewport turns it into pixels by its own
    // step size and its bounds.
    const auto restore = viewport.getViewPosition();
    // The walk starts from the top, which is why positions begins with "0"; the position saved
    // before it is put back afterwards.
    viewport.setViewPosition (0, 0);
    const juce::MouseWheelDetails notch { 0.0f, -50.0f / 256.0f, false, false, false };
    const auto centre = viewport.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // A single event at the viewport's centre serves every notch: the viewport reads the wheel
    // delta and takes only the target from the event.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &viewport, &viewport, now,
                                  centre, now, 0, false);
    juce::StringArray positions { "0" };
    // The loop ends when a notch no longer moves the view down, which means the end has been
    // reached. For example, with 120-pixel steps and a maximum of 300, it records "0,120,240,300",
    // and the next notch leaves the view at 300. The count bounds the loop in case the view keeps
    // moving.
    for (int i = 0; i < 100000; ++i)
    {
        const auto before = viewport.getViewPositionY();
        viewport.mouseWheelMove (event, notch);
        if (viewport.getViewPositionY() <= before)
            break;
        positions.add (juce::String (viewport.getViewPositionY()));
    }
    // The user's scroll position comes back, so this report leaves the browser as it found it.
    viewport.setViewPosition (restore);
    out ("view_positions." + name + "=" + positions.joinIntoString (","));

    // One tab-separated row per shown tile, in the order getShownItemIds gives: name, id, 1 or 0
    // for isToggleable, and bounds in the tile's parent, which is the scrolled grid. Ids with no
    // tile are skipped.
    for (const auto id : ids)
        if (auto* tile = browser.getTile (id))
            out ("tile\t" + name + "\t" + juce::String (id) + "\t" + juce::String (tile->isToggleable() ? 1 : 0) + "\t"
                 + tile->getBounds().toString());
    return true;
}

/** The number N of "onboarding-N", 0 for any other name. */
int onboardingPage (const juce::String& view)
{
    // "onboarding-3" gives 3. "onboarding-3a" or "news" gives 0, which every caller reads as "not
    // an onboarding view".
    const auto number = view.fromFirstOccurrenceOf ("onboarding-", false, false);
    return view.startsWith ("onboarding-") && number.containsOnly ("0123456789") ? number.getIntValue() : 0;
}
} // namespace

// Holds references only: the editor and processor must outlive this inspector.
EditorInspector::EditorInspector (juce::Component& editorToDrive, VeldhallAudioProcessor& processorOfEditor)
    : editor (editorToDrive), processor (processorOfEditor)
{
}

juce::StringArray EditorInspector::getViewNames()
{
    // "onboarding-1..6" is a label for the usage text and not a view name. isViewName and
    // applyView handle the numbered pages through onboardingPage instead.
    return { "spaces", "headphones", "news", "plugin-off", "settings", "error", "preview", "preview-downloading",
             "login", "login-failed", "update", "update-latest", "onboarding-1..6" };
}

bool EditorInspector::isViewName (const juce::String& view)
{
    // "onboarding-7" gives page 7 and is rejected. The literal "onboarding-1..6" is in the list
    // but starts with "onboarding", and its page is 0 because of the dots, so it is rejected as
    // well.
    const auto page = onboardingPage (view);
    return (getViewNames().contains (view) && ! view.startsWith ("onboarding")) || (page >= 1 && page <= 6);
}

// Pre-order search: a child is tested before its own children and before its later siblings. A
// predicate that always returns false visits the whole tree, which report uses to count tiles.
juce::Component* EditorInspector::find (juce::Component& root, const std::function<bool (juce::Component&)>& accept)
{
    for (auto* child : root.getChildren())
    {
        if (accept (*child))
            return child;
        if (auto* found = find (*child, accept))
            return found;
    }
    return nullptr;
}

bool EditorInspector::clickButton (const std::function<bool (juce::Button&)>& accept, const juce::String& what, juce::String& error)
{
    // The first button in search order that accept takes gets the click; any later matching
    // buttons are never clicked.
    auto* button = dynamic_cast<juce::Button*> (find (editor, [&accept] (juce::Component& c) {
        auto* b = dynamic_cast<juce::Button*> (&c);
        return b != nullptr && accept (*b);
    }));
    if (button == nullptr)
    {
        error = "the editor has no " + what;
        return false;
    }
    // triggerClick posts the click, so listeners run on a later message-loop pass, not inside this
    // call.
    button->triggerClick();
    return true;
}

bool EditorInspector::applyView (const juce::String& view, juce::String& error)
{
    // The tabs: a click goes through the tab selector like the user's.
    if (view == "spaces" || view == "headphones" || view == "news")
    {
        // The tabs are found through the group, whatever holds it in the editor.
        auto* group = findOf<SpaceHeadphonesNewsGroup> (editor);
        if (group == nullptr)
        {
            error = "the editor has no view tabs";
            return false;
        }
        (view == "spaces" ? group->spacesTab : view == "headphones" ? group->headphonesTab
                                                                    : group->newsTab)
            ->triggerClick();
        return true;
    }

    if (view == "plugin-off")
    {
        // The state is set through the parameter with host notification, so the editor sees it as
        // it would see a host automation change.
        auto* state = processor.publicTreeState.getParameter ("PluginState");
        if (state == nullptr)
        {
            error = "no PluginState parameter";
            return false;
        }
        // 0.0f is the normalised value, the lowest end of the parameter's range.
        state->setValueNotifyingHost (0.0f);
        return true;
    }
    if (view == "settings")
        return clickButton ([] (juce::Button& b) { return tagOf (b) == 7; }, "settings button", error);

    if (view == "error")
    {
        // A failed download, as the processor hands finished downloads to the open editor.
        if (! processor.onDownloadResults)
        {
            error = "the editor takes no download results";
            return false;
        }
        // One result for id 1, passed through the same callback the processor uses for finished
        // downloads. The flag set next makes the editor pick up the change on its timer.
        processor.onDownloadResults ({ { 1, { "Demo item", false } } });
        processor.editorFlags.contentChanged.store (true);
        return true;
    }

    if (view == "preview" || view == "preview-downloading")
    {
        auto* preview = findOf<PreviewDialog> (editor);
        // The library is only required to exist here; the tile lookup below is what finds a space
        // to preview.
        auto library = processor.getContentLibrary();
        if (preview == nullptr || library == nullptr)
        {
            error = "the editor has no preview dialog";
            return false;
        }
        // The user's way in: the tile of a space not yet installed, so the dialog shows what the
        // browser gives it (decoded texts, the category line, the picture).
        auto* tile = dynamic_cast<SpaceButton*> (find (editor, [] (juce::Component& c) {
            auto* t = dynamic_cast<SpaceButton*> (&c);
            return t != nullptr && t->description.isPreview();
        }));
        auto* window = dynamic_cast<VeldhallAudioProcessorEditor*> (&editor);
        if (tile == nullptr || window == nullptr)
        {
            error = "the library has no space to preview";
            return false;
        }
        // What the tile's preview listener does with that click (the click itself would
        // arrive only after this call returns).
        window->getSpacesView().showPreview (tile);
        // Offline, a real Download would fail at once; the dialog's own downloading state shows
        // what the user sees while a download runs.
        if (view == "preview-downloading")
            preview->setItem (ContentDescriptionVariant (tile->description), true);
        // toFront(false) raises the dialog without taking keyboard focus.
        preview->toFront (false);
        return true;
    }

    if (view == "login" || view == "login-failed")
    {
        auto* page = findOf<AccountLoginPage> (editor);
        if (page == nullptr)
        {
            error = "the editor has no login page";
            return false;
        }
        if (view == "login")
        {
            // Logged out, the login gate opens the form by itself; logged in, the logo opens
            // the account panel.
            return page->isLoggedIn() ? clickButton ([] (juce::Button& b) { return tagOf (b) == 4; }, "logo button", error) : true;
        }
        // A Submit that the service (a closed port) cannot answer.
        page->showPanel (AccountLoginPage::Panel::loginForm);
        // false means the editors send no change message; the form is filled just as a user would
        // have left it before pressing Submit.
        page->userEditor.setText ("demo", false);
        page->passwordEditor.setText ("not-the-password", false);
        page->submitButton.triggerClick();
        return true;
    }

    if (view == "update" || view == "update-latest")
    {
        // The offer (or, for the latest, none newer than this version) comes from the
        // settings, as the update check leaves it; a manual check also reports the latest.
        if (view == "update-latest")
        {
            auto* dialog = findOf<UpdateDialog> (editor);
            if (dialog == nullptr)
            {
                error = "the editor has no update dialog";
                return false;
            }
            // This must happen before notifyUpdateAvailable, so the dialog already knows the check
            // is manual when the notice arrives. Plain "update" needs no dialog lookup.
            dialog->markManualCheck();
        }
        processor.notifyUpdateAvailable();
        return true;
    }

    // Any name giving page 0 falls through to the unknown-view error below.
    if (const int page = onboardingPage (view); page > 0)
    {
        auto* onboarding = findOf<AKOnBoardingView> (editor);
        if (onboarding == nullptr || page > 6)
        {
            error = "the editor has no onboarding page " + juce::String (page);
            return false;
        }
        // showPage counts from zero, so "onboarding-1" shows page 0. Pages above 6 are refused
        // before this point.
        onboarding->showPage ((unsigned short) (page - 1));
        // Made visible explicitly: showPage alone is not relied on to show the view.
        onboarding->setVisible (true);
        return true;
    }

    error = "unknown view " + view + " (one of " + getViewNames().joinIntoString (", ") + ")";
    return false;
}

bool EditorInspector::isViewShown (const juce::String& view, juce::String& error)
{
    // "none" stands for no dialog in the error messages; dialogName never returns it.
    auto* dialog = visibleDialogComponent();
    const auto front = dialog != nullptr ? dialogName (*dialog) : juce::String ("none");
    const auto fail = [&error] (const juce::String& reason) {
        error = reason;
        return false;
    };

    // These four views live under the tabs, so any visible dialog counts as covering them.
    if (view == "spaces" || view == "headphones" || view == "news" || view == "plugin-off")
    {
        if (dialog != nullptr)
            return fail ("the " + front + " dialog covers it");
        auto* group = findOf<SpaceHeadphonesNewsGroup> (editor);
        auto* window = dynamic_cast<VeldhallAudioProcessorEditor*> (&editor);
        if (group == nullptr || window == nullptr)
            return fail ("the editor has no view tabs");
        if (view == "spaces" && ! visibleIn (editor, window->getSpacesView()))
            return fail ("the spaces browser is not shown");
        if (view == "headphones" && ! visibleIn (editor, window->getHeadphonesView()))
            return fail ("the headphones browser is not shown");
        // The news view also needs its background image. A disabled News tab is reported on its
        // own, since it means the library has no news.
        if (view == "news" && ! (visibleIn (editor, window->getNewsView()) && window->getNewsView().getBackgroundImage() != nullptr))
            return fail (group->newsTab->isEnabled() ? "the news view is not shown" : "the News tab is disabled: the library has no news to show");
        if (view == "plugin-off" && ! visibleIn (editor, window->getBigImageView().overlay))
            return fail ("the plug-in-off overlay is not shown");
        return true;
    }

    // Variants share their dialog: "preview-downloading" expects "preview", "login-failed" expects
    // "login", "update-latest" expects "update". "settings" and "error" map to themselves. An
    // unknown name such as "foo" expects "foo", which dialogName never returns, so it fails here.
    const auto expected = view.startsWith ("onboarding-") ? juce::String ("onboarding")
                        : view.startsWith ("preview")     ? juce::String ("preview")
                        : view.startsWith ("update")      ? juce::String ("update")
                        : view.startsWith ("login")       ? juce::String ("login")
                                                          : view;
    if (front != expected)
        return fail ("the " + expected + " dialog is not in front (" + (dialog != nullptr ? "the " + front + " dialog is" : juce::String ("no dialog is")) + ")");

    // The variants also need their dialog's particular state; the plain names pass on the front
    // check alone.
    if (view == "preview-downloading")
        if (auto* preview = findOf<PreviewDialog> (editor); preview == nullptr || ! visibleIn (editor, preview->progressIndicator))
            return fail ("the preview shows no download");
    if (view == "login-failed")
        if (auto* page = findOf<AccountLoginPage> (editor); page == nullptr || ! visibleIn (editor, page->messagePanel))
            return fail ("the login page shows no message");
    if (view == "update" || view == "update-latest")
        if (auto* update = findOf<UpdateDialog> (editor); update == nullptr || update->isLatest() != (view == "update-latest"))
            return fail (view == "update" ? "the update dialog offers no newer version" : "the update dialog offers a newer version");
    // getCurrentPage counts from zero, like showPage, so "onboarding-2" needs page 1.
    if (const int page = onboardingPage (view); page > 0)
        if (auto* onboarding = findOf<AKOnBoardingView> (editor); onboarding == nullptr || onboarding->getCurrentPage() != page - 1)
            return fail ("the first-run pages show another page");
    return true;
}

bool EditorInspector::hover (const juce::String& componentId, juce::String& error)
{
    auto* line = findOf<AKTooltipComponent> (editor);
    if (line == nullptr)
    {
        error = "the editor has no tooltip line";
        return false;
    }
    // "tag:12" matches tag 12 and "tag:-1" matches tag -1. "tag:abc" is not a tag form, so the
    // whole text is matched against component ids and names.
    const bool byTag = componentId.startsWith ("tag:") && componentId.substring (4).containsOnly ("0123456789-");
    auto* target = find (editor, [&] (juce::Component& c) {
        return byTag ? tagOf (c) == componentId.substring (4).getIntValue() : c.getComponentID() == componentId || c.getName() == componentId;
    });
    if (target == nullptr)
    {
        error = "the editor has no component " + componentId;
        return false;
    }
    // The target is handed over directly, with no real mouse position involved; the tooltip line
    // takes its text from that component.
    line->pollComponentUnderMouse (target);
    return true;
}

bool EditorInspector::reportBrowserLayout (const juce::String& browser, const std::function<void (const juce::String&)>& out,
                                           juce::String& error)
{
    auto* group = findOf<SpaceHeadphonesNewsGroup> (editor);
    auto* window = dynamic_cast<VeldhallAudioProcessorEditor*> (&editor);
    if (group == nullptr || window == nullptr)
    {
        error = "the editor has no view tabs";
        return false;
    }
    // A covered browser's layout would send pointer events to the dialog, so the report is
    // refused.
    if (auto* dialog = visibleDialogComponent())
    {
        error = "the " + dialogName (*dialog) + " dialog covers the " + browser + " browser";
        return false;
    }
    // The news view has no tile grid, so it falls through to "no browser".
    if (browser == "spaces")
        return reportLayoutOf (editor, *group->spacesTab, window->getSpacesView(), browser, out, error);
    if (browser == "headphones")
        return reportLayoutOf (editor, *group->headphonesTab, window->getHeadphonesView(), browser, out, error);
    error = "no browser " + browser;
    return false;
}

juce::String EditorInspector::dialogName (juce::Component& c)
{
    // The names returned here are the ones isViewShown compares against and report prints. Any
    // other component gives an empty name, which visibleDialogComponent treats as "not a dialog".
    if (dynamic_cast<AKOnBoardingView*> (&c) != nullptr)
        return "onboarding";
    if (dynamic_cast<SomeErrorDialog*> (&c) != nullptr)
        return "error";
    if (dynamic_cast<SettingsDialog*> (&c) != nullptr)
        return "settings";
    if (dynamic_cast<UpdateDialog*> (&c) != nullptr)
        return "update";
    if (dynamic_cast<AccountLoginPage*> (&c) != nullptr)
        return "login";
    if (dynamic_cast<PreviewDialog*> (&c) != nullptr)
        return "preview";
    return {};
}

// Only the editor's direct children are considered, so a dialog nested deeper is never reported as
// in front.
juce::Component* EditorInspector::visibleDialogComponent()
{
    // The editor's own children, front first: the full-window dialogs sit directly on it.
    for (int i = editor.getNumChildComponents(); --i >= 0;)
        if (auto* c = editor.getChildComponent (i); c->isVisible() && dialogName (*c).isNotEmpty())
            return c;
    return nullptr;
}

void EditorInspector::report (const std::function<void (const juce::String&)>& out, float scale)
{
    // The same dialog decides what the probes below picture.
    auto* dialog = visibleDialogComponent();
    out ("dialog=" + (dialog != nullptr ? dialogName (*dialog) : juce::String ("none")));
    if (dialog != nullptr)
        out ("dialog_bounds=" + dialog->getBounds().toString());
    // The tiles the showing browser holds (a tile scrolled out of the panel counts too).
    int tiles = 0;
    juce::String selected ("none");
    // The predicate always returns false, so every component is visited. When several visible
    // tiles are toggled on, the last one visited supplies selected_tile.
    find (editor, [&] (juce::Component& c) {
        if (auto* tile = dynamic_cast<GridButton*> (&c); tile != nullptr && visibleIn (editor, *tile))
        {
            ++tiles;
            if (tile->getToggleState())
                selected = editor.getLocalArea (tile, tile->getLocalBounds()).toString();
        }
        return false;
    });
    out ("tiles=" + juce::String (tiles));
    out ("selected_tile=" + selected);

    // Each group of lines appears only when its component is in the tree, so a reader must accept
    // missing keys.
    if (auto* bigImage = findOf<SpaceBigImgView> (editor))
        out ("off_overlay=" + juce::String (visibleIn (editor, bigImage->overlay) ? 1 : 0));
    if (auto* meters = findOf<MetersView> (editor))
    {
        out ("volume_lock=" + juce::String (visibleIn (editor, meters->lockIcon) ? 1 : 0));
        out ("volume_knob_enabled=" + juce::String (meters->volumeKnob.isEnabled() ? 1 : 0));
    }
    if (auto* news = findOf<AKNewsView> (editor))
    {
        out ("news_shown=" + juce::String (visibleIn (editor, *news) ? 1 : 0));
        out ("news_picture=" + juce::String (news->getBackgroundImage() != nullptr ? 1 : 0));
    }
    if (auto* group = findOf<SpaceHeadphonesNewsGroup> (editor))
    {
        out ("green_dot=" + juce::String (visibleIn (editor, *group->greenDot) ? 1 : 0));
        out ("news_tab_enabled=" + juce::String (group->newsTab->isEnabled() ? 1 : 0));
        // Every tab's bounds are printed, and "tab=" appears once for each tab whose toggle is on.
        for (const auto& [name, tab] : { std::pair<const char*, AKOnOffButton*> { "spaces", group->spacesTab.get() },
                                         { "headphones", group->headphonesTab.get() }, { "news", group->newsTab.get() } })
        {
            out (juce::String ("tab_bounds.") + name + "=" + editor.getLocalArea (tab, tab->getLocalBounds()).toString());
            if (tab->getToggleState())
                out (juce::String ("tab=") + name);
        }
    }
    if (auto* window = dynamic_cast<VeldhallAudioProcessorEditor*> (&editor))
    {
        auto& icon = window->getTopBar().noInternetIcon;
        out ("no_internet=" + juce::String (visibleIn (editor, icon) ? 1 : 0));
        out ("no_internet_bounds=" + editor.getLocalArea (&icon, icon.getLocalBounds()).toString());
    }
    if (auto* line = findOf<AKTooltipComponent> (editor))
        out ("tooltip=" + line->getText());

    // What the picture must show: the dialog in front, or the whole window.
    for (const auto& probe : PictureProbe::probesOf (editor, dialog != nullptr ? *dialog : editor, scale))
    {
        const auto cells = probe.toRow();
        juce::StringArray row;
        for (const auto& cell : cells)
            row.add (cell);
        // Each probe becomes one tab-separated row, so these rows can be told apart from the
        // "key=value" lines above.
        out (row.joinIntoString ("\t"));
    }
}
