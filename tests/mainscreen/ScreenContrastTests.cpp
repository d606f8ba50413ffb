/*
 * Checks that text on the screen keeps enough contrast with what lies behind it. Two methods are
 * used: colours looked up from the look-and-feel or the widgets are compared directly, and
 * rendered pictures are measured pixel by pixel where the ground is only known once drawn. For the
 * pictures, the commonest colour of an area stands for its ground, and drawnContrast builds on
 * that to find the strongest pixel against it. The first test walks the colour table, both panels
 * and then a few special widgets, while the second measures the dialog at two moments of its
 * countdown.
 */
#include <gtest/gtest.h>

#include "mainscreen/MainComponent.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "widgets/ColourContrast.h"
#include "widgets/QelHtmlTextEdit.h"
#include "widgets/QelTableList.h"
#include "widgets/ScreenLookAndFeel.h"

#include <map>

namespace
{
/** The colour most pixels of an area have: what the text there is drawn on. */
juce::Colour commonest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Keyed by the packed ARGB value, so two colours that differ only in alpha are counted apart.
    std::map<juce::uint32, int> counts;

    // Right and bottom are exclusive. JUCE gives transparent black for a pixel outside the image,
    // so an area that sticks out would count those as ground.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    // The area must hold at least one pixel: with an empty map there would be no entry to read at
    // the end.
    auto best = counts.begin();
    // The strict comparison keeps the earlier entry on a tie, which is the lower ARGB value: five
    // pixels each of 0xFF000000 and 0xFFFFFFFF give black.
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;

    return juce::Colour (best->first);
}

/** The pixel of an area that differs most from its background: the core of a glyph. */
double drawnContrast (const juce::Image& image, juce::Rectangle<int> area)
{
    // Holds only while the glyphs cover fewer pixels than the ground they stand on.
    const auto background = commonest (image, area);
    // A colour against itself has ratio 1, so an area with no text drawn in it returns 1 and fails
    // the callers' minimum.
    double best = 1.0;

    // Smoothed glyph edges are blends with the ground and score lower, hence the maximum. A single
    // pixel decides it, so the area must keep clear of borders and other strong colours.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, ColourContrast::ratio (image.getPixelAt (x, y), background));

    return best;
}
} // namespace

TEST (ScreenContrast, EveryTextOfTheScreenIsAtLeastFourAndAHalfToOne)
{
    // Both scopes come before the screen, so it is built after them and destroyed before them.
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    MainComponent screen;
    auto& ui = *screen.getUIContainer();
    const auto minimum = ColourContrast::minimumForText;

    // What the look-and-feel gives the screen's texts and JUCE's own windows (menus, tips, the
    // built-in file chooser), each on the colour it is drawn on.
    using LF = juce::LookAndFeel;
    const LF& lf = ui.lookAndFeel;
    struct Pair { int text, background; const char* what; };
    // Entries whose text has no ground of its own here, the label and the chooser's list, are
    // paired with the window background.
    const Pair pairs[] = {
        { juce::TextButton::textColourOffId, juce::TextButton::buttonColourId, "button" },
        { juce::TextButton::textColourOnId, juce::TextButton::buttonOnColourId, "button, on" },
        { juce::PopupMenu::textColourId, juce::PopupMenu::backgroundColourId, "menu" },
        { juce::PopupMenu::highlightedTextColourId, juce::PopupMenu::highlightedBackgroundColourId, "menu, highlighted" },
        { juce::TooltipWindow::textColourId, juce::TooltipWindow::backgroundColourId, "tooltip" },
        { juce::TableHeaderComponent::textColourId, juce::TableHeaderComponent::backgroundColourId, "table header" },
        { juce::AlertWindow::textColourId, juce::AlertWindow::backgroundColourId, "alert" },
        { juce::ComboBox::textColourId, juce::ComboBox::backgroundColourId, "combo box" },
        { juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId, "text field" },
        { juce::ListBox::textColourId, juce::ListBox::backgroundColourId, "list" },
        { juce::DirectoryContentsDisplayComponent::textColourId, juce::ResizableWindow::backgroundColourId, "chooser's list" },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::DirectoryContentsDisplayComponent::highlightColourId, "chooser's selected row" },
        { juce::Label::textColourId, juce::ResizableWindow::backgroundColourId, "label" },
    };

    for (const auto& pair : pairs)
    {
        // A see-through background is first blended over the window colour, since the ratio needs
        // the colour that is really seen.
        const auto background = ColourContrast::over (lf.findColour (pair.background), lf.findColour (juce::ResizableWindow::backgroundColourId));
        EXPECT_GE (ColourContrast::ratio (lf.findColour (pair.text), background), minimum) << pair.what;
    }

    // Every text widget of both panels as drawn: its text colour on what is behind it.
    for (const auto* panelName : { "MAIN", "HELP" })
    {
        // The panel must be showing before the picture is taken, because the areas below are read
        // from that picture.
        ui.showPanel (panelName);
        const auto shot = renderComponent (screen);
        auto* panel = ui.tabs->getPanelByName (panelName);
        ASSERT_NE (panel, nullptr);
        int checked = 0;

        // Direct children only; widgets nested deeper are not visited.
        for (auto* child : panel->getChildren())
        {
            if (! child->isVisible() || ! child->isEnabled())
                continue;   // text of a control that cannot be used is exempt

            // The picture is of the whole screen, so the child's bounds are converted to the
            // screen's coordinates.
            const auto area = screen.getLocalArea (child, child->getLocalBounds());
            std::optional<juce::Colour> text;

            // An empty label matches none of the branches and leaves the text colour unset, so it
            // is not counted as checked.
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
                text = label->findColour (juce::Label::textColourId);
            else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                text = toggle->findColour (juce::ToggleButton::textColourId);
            else if (auto* group = dynamic_cast<juce::GroupComponent*> (child))
                text = group->findColour (juce::GroupComponent::textColourId);

            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                const auto caption = button->findColour (juce::TextButton::textColourOffId);
                const auto fill = button->findColour (juce::TextButton::buttonColourId);

                // The picture shows a button in one state only, so the fill is computed for plain,
                // hovered and pressed.
                for (const auto& [over, down] : { std::pair { false, false }, std::pair { true, false }, std::pair { false, true } })
                    EXPECT_GE (ColourContrast::ratio (caption, ScreenLookAndFeel::buttonFill (fill, caption, over, down)), minimum)
                        << child->getComponentID() << (over ? " hovered" : "") << (down ? " pressed" : "");
                ++checked;
            }
            else if (text.has_value())
            {
                EXPECT_GE (ColourContrast::ratio (*text, commonest (shot, area)), minimum) << child->getComponentID();
                ++checked;
            }
        }

        // Without this, a panel where no widget was recognised would pass unnoticed.
        EXPECT_GT (checked, 0) << panelName;
    }

    ui.showPanel ("MAIN");

    // The file list's rows, the manual's text, links and selection, a progress bar's text.
    auto* table = dynamic_cast<QelTableList*> (ui.findComponent ("table_FileList"));
    ASSERT_NE (table, nullptr);
    const auto rows = table->getTableListBox()->findColour (juce::ListBox::backgroundColourId);
    // Two neighbouring rows, so a ground that depends on odd or even is measured both ways.
    for (int row : { 0, 1 })
        EXPECT_GE (ColourContrast::ratio (QelTableList::cellTextColour (rows, false, true), QelTableList::rowBackgroundColour (rows, row, false, true)), minimum);

    auto* help = dynamic_cast<QelHtmlTextEdit*> (ui.findComponent ("text_Help", ui.tabs->getPanelByName ("HELP")));
    ASSERT_NE (help, nullptr);
    auto* editor = help->getTextEditor();
    const auto page = ColourContrast::over (editor->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF202020));
    // White here and the yellow below are written out, not read from the widget, so they must be
    // kept in step with it.
    EXPECT_GE (ColourContrast::ratio (juce::Colours::white, page), minimum) << "manual";
    EXPECT_GE (ColourContrast::ratio (juce::Colour (0xFFFFFF00), page), minimum) << "manual's links";
    EXPECT_GE (ColourContrast::ratio (editor->findColour (juce::TextEditor::highlightedTextColourId),
                                      editor->findColour (juce::TextEditor::highlightColourId)), minimum) << "manual's selection";

    // A bar's white text on its black ground, half covered by its light blue fill.
    EXPECT_GE (ColourContrast::ratio (juce::Colours::white, ColourContrast::over (juce::Colour (0x80ADD8E6), juce::Colour (0xFF000000))), minimum) << "progress bar";
}

TEST (ScreenContrast, DialogTitlesAndMessagesReadWellAlsoOnTheCountdown)
{
    ScopedTempHome home;
    ScopedTempWorkingDirectory cwd;
    MainComponent screen;
    auto& dialog = *screen.getDialog();
    // Fixed areas in the dialog's own coordinates, as the dialog is rendered alone; a change of
    // its layout must be followed here.
    const juce::Rectangle<int> titleStrip (8, 4, 200, 28), message (10, 44, 380, 40);

    using Kind = QelDialogWindow::DialogKind;
    for (const auto kind : { Kind::notice, Kind::error, Kind::confirm })
    {
        dialog.showDialog (kind, "SOME FILES LEFT OUT", "Left out, not an image Pixolune reads: notes.txt.");

        // Fresh, the countdown covers the whole strip; half run, the title's start is on the bare strip.
        for (int ticks : { 0, 150 })
        {
            // The timer is called directly, so no real time passes. Ticks add up within one
            // dialog: 0 and then 150 makes 150, but a third value of 50 would be measured at 200.
            for (int i = 0; i < ticks; ++i)
                dialog.timerCallback();

            const auto image = renderComponent (dialog);
            // Saved before the checks, so the picture is there to look at when one fails.
            saveArtefact (image, "dialog-contrast-" + juce::String ((int) kind) + "-" + juce::String (ticks) + ".png");
            EXPECT_GE (drawnContrast (image, titleStrip), ColourContrast::minimumForText) << "title, kind " << (int) kind << ", " << ticks << " ticks";
            EXPECT_GE (drawnContrast (image, message), ColourContrast::minimumForText) << "message, kind " << (int) kind;
        }
    }

    dialog.dismiss();
}
