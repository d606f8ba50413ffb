/*
 * Loads one UI description four times, with its numbers left alone or replaced by extreme ones,
 * and checks that the widgets built from it stay within the limits in Ranges. hostileDescription
 * prepares the text, PluginUI builds the widgets, and the test reads sizes, slider ranges and list
 * lengths from PluginUI's public lists. Building is checked first, since a list without a widget
 * ends the test before its first entry is used. Painting comes last, tab by tab, through
 * paintClipped.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "uiframework/WidgetFactory.h"

#include <fstream>
#include <regex>

#include <unistd.h>

using namespace DescriptionValues;

namespace
{
/** The hostile fixture with every plain number replaced (unless replacement is empty) and thousands of list entries. */
juce::String hostileDescription (const std::string& replacement)
{
    auto text = juce::File (PIXOLUNE_FIXTURE_DIR).getChildFile ("HostileUI.xml").loadFileAsString().toStdString();

    // The pattern takes an attribute value only when the whole of it looks like a number:
    // Width="300" would become Width="-1e308", while a colour such as 0xFF101010 stays because of
    // its x. An empty replacement skips this step and keeps the fixture's own numbers.
    if (! replacement.empty())
        text = std::regex_replace (text, std::regex ("=\"-?[0-9][0-9.eE+-]*\""), "=\"" + replacement + "\"");

    juce::String items, columns;
    for (int i = 1; i <= 3000; ++i)
    {
        items << "<Item ID=\"" << i << "\" Text=\"item " << i << "\"/>";
        columns << "<Column Title=\"c" << i << "\" Width=\"99999999999\"/>";
    }

    // The lists go in after the number replacement, so the item IDs stay distinct, 1 to 3000.
    // Inserted earlier, they would all be turned into the same value.
    return juce::String (text).replace ("ITEMS", items).replace ("COLUMNS", columns);
}

/** Paints a component and everything in it into a picture of at most 512 x 384 pixels. */
void paintClipped (juce::Component& component)
{
    // The lower limit of 1 gives a component of zero width or height a valid image, and the upper
    // limits keep the picture small however large the component is.
    juce::Image image (juce::Image::ARGB, juce::jlimit (1, 512, component.getWidth()), juce::jlimit (1, 384, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
}

// Requires minimum, maximum and value to be finite and no further from zero than
// sliderValue.highest. The text in what is printed on failure; the callers pass the widget's ID.
void expectSaneSlider (const juce::Slider& slider, const juce::String& what)
{
    for (const auto value : { slider.getMinimum(), slider.getMaximum(), slider.getValue() })
    {
        EXPECT_TRUE (std::isfinite (value)) << what;
        EXPECT_LE (std::abs (value), Ranges::sliderValue.highest) << what;
    }
}
} // namespace

TEST (HostileDescription, EveryWidgetTypeBuildsAndPaintsWithSaneNumbers)
{
    // -2147483648 is the lowest 32-bit int, -1e308 is near the limit of a double and far outside a
    // float, and 1e-308 is so small that dividing 100 by it gives infinity.
    for (const std::string replacement : { "", "-2147483648", "-1e308", "1e-308" })
    {
        SCOPED_TRACE ("numbers replaced by \"" + replacement + "\"");
        const auto description = hostileDescription (replacement);
        // 512u << 20 is 536,870,912, or 512 MiB. Being declared before ui, this object outlives it
        // and so spans building, painting and destruction.
        ScopedAddressSpaceHeadroom headroom (512u << 20);

        PluginUI ui;
        ui.setVisible (true);
        ASSERT_NO_THROW (ui.loadDescription (description));

        EXPECT_EQ (ui.tabs->getTabNames(), juce::StringArray ({ "STOCK", "VIEWS", "CONTROLS", "METERS" }));
        EXPECT_LE (ui.getWidth(), Ranges::size.highest);
        EXPECT_LE (ui.getHeight(), Ranges::size.highest);

        // Every type was built, so its numbers went through the ranges.
        const std::pair<const char*, int> counts[] = {
            { "groups", ui.groups.size() }, { "imgKnobs", ui.imgKnobs.size() }, { "imgButtons", ui.imgButtons.size() },
            { "singleImgButtons", ui.singleImgButtons.size() }, { "imgSliders", ui.imgSliders.size() },
            { "sliders", ui.sliders.size() }, { "comboBoxes", ui.comboBoxes.size() }, { "customComboBoxes", ui.customComboBoxes.size() },
            { "toggleButtons", ui.toggleButtons.size() }, { "textButtons", ui.textButtons.size() }, { "padsXY", ui.padsXY.size() },
            { "needleVuMeters", ui.needleVuMeters.size() }, { "htmlViews", ui.htmlViews.size() }, { "tableLists", ui.tableLists.size() },
            { "imgSlideSelectors", ui.imgSlideSelectors.size() }, { "textFields", ui.textFields.size() },
            { "textEditors", ui.textEditors.size() }, { "keyboards", ui.keyboards.size() }, { "vuMeters", ui.vuMeters.size() },
            { "imgAnimations", ui.imgAnimations.size() }, { "slideMenus", ui.slideMenus.size() }, { "leds", ui.leds.size() },
            { "labels", ui.labels.size() },
        };
        // This has to be an ASSERT: the checks below use entry 0 of several lists directly, and an
        // empty list would give them a null pointer.
        for (const auto& [list, count] : counts)
            ASSERT_GT (count, 0) << list;

        for (auto* page : ui.panels)
        {
            for (auto* child : page->getChildren())
            {
                const auto b = child->getBounds();
                EXPECT_TRUE (std::abs (b.getX()) <= 2 * Ranges::size.highest && std::abs (b.getY()) <= 2 * Ranges::size.highest
                             && b.getWidth() <= 2 * Ranges::size.highest && b.getHeight() <= 2 * Ranges::size.highest)
                    << child->getComponentID() << " " << b.toString();
            }
        }

        for (auto* shadower : ui.dropShadowers)
        {
            EXPECT_LE (shadower->getShadow().radius, Ranges::shadowRadius.highest);
            EXPECT_LE (std::abs (shadower->getShadow().offset.x), Ranges::shadowOffset.highest);
            EXPECT_LE (std::abs (shadower->getShadow().offset.y), Ranges::shadowOffset.highest);
        }

        EXPECT_LE (ui.imgKnobs[0]->getFrameCount(), Ranges::frameCount.highest);
        EXPECT_LE (ui.imgButtons[0]->getFrameCount(), Ranges::frameCount.highest);
        EXPECT_LE (ui.needleVuMeters[0]->getFrameCount(), Ranges::frameCount.highest);
        EXPECT_LE (ui.imgSlideSelectors[0]->getNumSlides(), Ranges::frameCount.highest);
        EXPECT_LE (ui.imgAnimations[0]->getFrameCount(), Ranges::frameCount.highest);
        EXPECT_LE (ui.vuMeters[0]->getSegmentColours().size(), 3 * Ranges::segmentCount.highest);

        // Equality, not an upper limit: a list with too many entries has to be cut at the cap,
        // neither dropped nor left empty.
        EXPECT_EQ (ui.comboBoxes[0]->getNumItems(), Ranges::maxListEntries);
        EXPECT_EQ (ui.customComboBoxes[0]->getNumItems(), Ranges::maxListEntries);
        EXPECT_EQ (ui.slideMenus[0]->getNumItems(), Ranges::maxListEntries);
        EXPECT_EQ (ui.tableLists[0]->getTableListBox()->getHeader().getNumColumns (false), Ranges::maxListEntries);
        EXPECT_LE (ui.tableLists[0]->getTableListBox()->getRowHeight(), Ranges::rowHeight.highest);

        for (auto* slider : ui.sliders)
            expectSaneSlider (*slider, slider->getComponentID());
        for (auto* knob : ui.imgKnobs)
            expectSaneSlider (*knob, knob->getComponentID());
        for (auto* slider : ui.imgSliders)
            expectSaneSlider (*slider, slider->getComponentID());

        auto* keyboard = ui.keyboards[0];
        EXPECT_TRUE (keyboard->getRangeStart() >= 0 && keyboard->getRangeEnd() <= 127);
        // In this mask bit 0 stands for channel 1, so the highest value allowed, 0x8000, is
        // channel 16.
        EXPECT_TRUE (juce::isPowerOfTwo (keyboard->getMidiChannelsToDisplay()) && keyboard->getMidiChannelsToDisplay() <= 0x8000);

        // Lists and menus laid out with their largest rows.
        ui.customComboBoxes[0]->showPopup();
        ui.slideMenus[0]->open();

        for (const auto& name : ui.tabs->getTabNames())
        {
            ui.showPanel (name);
            paintClipped (ui);

            auto* page = ui.tabs->getCurrentContentComponent();
            ASSERT_NE (page, nullptr);

            // The picture of the whole UI ends at 512 x 384, so widgets further right or down are
            // missing from it. Painting the children one at a time runs their drawing code too.
            for (auto* child : page->getChildren())
                EXPECT_NO_THROW (paintClipped (*child)) << child->getComponentID();
        }
    }
}
