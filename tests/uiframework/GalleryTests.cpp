/*
 * Loads one description, GalleryUI.xml, into a real container and checks what comes out: the
 * widget lists, captions, values, events, rendered pixels and clean destruction. Each test builds
 * a Gallery of its own, so values set in one cannot reach another. Widgets are reached through the
 * container's typed lists or by panel and id, values go in through setParameterValue, and reports
 * come back through onValueChanged into the recorded events. Clicks, rendering and destruction
 * involve work done later on the message thread, so those tests run the message loop before they
 * look at results.
 */
#include <gtest/gtest.h>

#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "uiframework/WidgetFactory.h"

namespace
{
// One report from the container. The description's code is checked on arrival and not stored.
struct Event
{
    juce::String id;
    double value;
};

// The folder is a macro set by the build. JUCE gives an empty string for a file it cannot read, so
// a wrong path shows up as an empty gallery rather than as an error here.
juce::String galleryText()
{
    return juce::File (PIXOLUNE_FIXTURE_DIR).getChildFile ("GalleryUI.xml").loadFileAsString();
}

/** The gallery, built in a visible container that records its value events. */
struct Gallery
{
    Gallery()
    {
        ui->setVisible (true);
        // Set before the description is loaded, so reports made while the widgets are built would
        // be recorded too. The callback holds this, so a Gallery has to stay where it was
        // constructed.
        ui->onValueChanged = [this] (const juce::String& code, const juce::String& id, double value)
        {
            EXPECT_EQ (code, "GAL");
            events.push_back ({ id, value });
        };
        ui->loadDescription (galleryText());
        // Without a tab bar the pages start at the container's top edge, which lets the rendering
        // test use widget bounds as positions in the snapshot.
        ui->tabs->setTabBarDepth (0);
    }

    template <typename T>
    T* find (const juce::String& panel, const juce::String& id)
    {
        // Null means either that the panel has no such id or that the widget is of another type.
        // Asking for juce::Component leaves only the first meaning.
        return dynamic_cast<T*> (ui->findComponent (id, ui->tabs->getPanelByName (panel)));
    }

    std::unique_ptr<PluginUI> ui = std::make_unique<PluginUI>();
    std::vector<Event> events;
};

// Shows a panel, lets pending messages run so that the page is settled, and returns its picture,
// with a copy saved for looking at afterwards. The scale of 1 keeps one image pixel to one
// component unit, so bounds can be passed to getPixelAt unchanged.
juce::Image renderPanel (PluginUI& ui, const juce::String& name)
{
    ui.showPanel (name);
    runMessageLoop (50);
    auto image = ui.createComponentSnapshot (ui.getLocalBounds(), true, 1.0f);
    saveArtefact (image, "gallery-" + name.toLowerCase() + ".png");
    return image;
}

// Gathers children depth first, without the parent itself. A SafePointer turns null when its
// component is deleted, so the list can be examined after the whole tree has gone.
void collectDescendants (juce::Component& parent, std::vector<juce::Component::SafePointer<juce::Component>>& into)
{
    for (auto* child : parent.getChildren())
    {
        into.emplace_back (child);
        collectDescendants (*child, into);
    }
}
} // namespace

TEST (Gallery, EveryTypeBuildsIntoItsList)
{
    Gallery gallery;
    auto& ui = *gallery.ui;

    EXPECT_EQ (ui.tabs->getTabNames(), juce::StringArray ({ "CONTROLS", "METERS", "VIEWS" }));
    // Several description types can share a list. The names in brackets tell which ones add up to
    // the number expected, as with the three kinds in sliders.
    const std::pair<const char*, int> counts[] = {
        { "groups", ui.groups.size() }, { "imgKnobs", ui.imgKnobs.size() }, { "imgButtons", ui.imgButtons.size() },
        { "singleImgButtons", ui.singleImgButtons.size() }, { "imgSliders", ui.imgSliders.size() },
        { "sliders (slider, custom slider, custom knob)", ui.sliders.size() }, { "comboBoxes", ui.comboBoxes.size() },
        { "customComboBoxes", ui.customComboBoxes.size() }, { "toggleButtons (toggle, rocker)", ui.toggleButtons.size() },
        { "textButtons (2 radio, text, everywhere)", ui.textButtons.size() }, { "padsXY", ui.padsXY.size() },
        { "needleVuMeters", ui.needleVuMeters.size() }, { "htmlViews", ui.htmlViews.size() }, { "tableLists", ui.tableLists.size() },
        { "imgSlideSelectors", ui.imgSlideSelectors.size() }, { "textFields", ui.textFields.size() },
        { "textEditors", ui.textEditors.size() }, { "keyboards", ui.keyboards.size() }, { "vuMeters", ui.vuMeters.size() },
        { "imgAnimations", ui.imgAnimations.size() }, { "slideMenus", ui.slideMenus.size() }, { "leds", ui.leds.size() },
    };
    // Matched to the rows above by position, so a new row needs its number at the same place here.
    const int expected[] = { 1, 1, 1, 1, 1, 3, 1, 1, 2, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    for (size_t i = 0; i < std::size (counts); ++i)
        EXPECT_EQ (counts[i].second, expected[i]) << counts[i].first;

    // Captions: slider, custom slider, custom knob, combo box, custom combo box, rocker; plus the unnamed label.
    EXPECT_EQ (ui.labels.size(), 7);
    // A label without a name is filed under a generated id. The 6 in it equals the number of
    // captions listed above.
    EXPECT_NE (ui.findLabel ("_unnamed_label_6"), nullptr);
    EXPECT_EQ (ui.findLabel ("_unnamed_label_6")->getText(), "Every widget type");

    // Shadowers for the text button, custom slider, knob, custom combo box and rocker; the image slider draws its own.
    EXPECT_EQ (ui.dropShadowers.size(), 5);

    // The restriction rule at work: the widget for another platform is never built, while its
    // unrestricted neighbour is.
    EXPECT_EQ (gallery.find<juce::Component> ("CONTROLS", "mac_only"), nullptr);
    EXPECT_NE (gallery.find<juce::Component> ("CONTROLS", "everywhere"), nullptr);
}

TEST (Gallery, CaptionsSitWhereTheDescriptionSays)
{
    Gallery gallery;
    auto& ui = *gallery.ui;

    // Captions are labels filed under "label_for_" plus the widget's id.
    const auto above = [&ui] (const char* id) { return ui.findLabel (juce::String ("label_for_") + id); };
    auto* customSlider = gallery.find<juce::Slider> ("CONTROLS", "custom_slider");
    ASSERT_NE (customSlider, nullptr);
    EXPECT_FALSE (above ("custom_slider")->isAttachedOnLeft());
    EXPECT_LE (above ("custom_slider")->getBottom(), customSlider->getY());
    EXPECT_TRUE (above ("custom_knob")->isAttachedOnLeft());
    EXPECT_EQ (above ("custom_knob")->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (above ("custom_combo")->isAttachedOnLeft()) << "no LabelPosition puts the caption on the left";
    EXPECT_FALSE (above ("rocker")->isAttachedOnLeft());
    EXPECT_EQ (above ("slider")->findColour (juce::Label::textColourId).getARGB(), 0xFFB0B0FFu);
}

TEST (Gallery, ValueRulesAndEvents)
{
    Gallery gallery;
    auto& ui = *gallery.ui;

    // The value is cut to a whole item id: 3.7 selects 3, and 0.5 becomes 0, which in a JUCE combo
    // box means that nothing is selected.
    ui.setParameterValue ("custom_combo", 0.5);
    EXPECT_EQ (ui.customComboBoxes[0]->getSelectedId(), 0);
    ui.setParameterValue ("custom_combo", 3.7);
    EXPECT_EQ (ui.customComboBoxes[0]->getSelectedId(), 3);

    // The level never drops below 0.4, so -3 and 0.2 look alike; 0.7 passes unchanged and 7 stops
    // at 1.
    const std::pair<double, float> ledCases[] = { { -3.0, 0.4f }, { 0.2, 0.4f }, { 0.7, 0.7f }, { 7.0, 1.0f } };
    for (const auto& [value, level] : ledCases)
    {
        ui.setParameterValue ("led", value);
        EXPECT_FLOAT_EQ (ui.leds[0]->getLevel(), level) << value;
    }

    // The rows fit a decibel scale from -60 to 0: 0.1 is -20 dB, and (-20 + 60) / 60 is 2/3. 0.001
    // is -60 dB and gives 0, as does a negative value, which has no logarithm.
    const std::pair<double, float> vuCases[] = { { 0.001, 0.0f }, { 0.1, 2.0f / 3.0f }, { 1.0, 1.0f }, { -5.0, 0.0f } };
    for (const auto& [value, level] : vuCases)
    {
        ui.setParameterValue ("vu", value);
        EXPECT_NEAR (ui.vuMeters[0]->getLevel(), level, 1.0e-4) << value;
    }

    ui.setParameterValue ("needle", 1.0);
    EXPECT_EQ (ui.needleVuMeters[0]->getCurrentFrame(), 1);
    ui.setParameterValue ("animation", 1.0);
    EXPECT_EQ (ui.imgAnimations[0]->getCurrentFrame(), 1);
    ui.setParameterValue ("slides", 1.0);
    EXPECT_EQ (ui.imgSlideSelectors[0]->getCurrentSlide(), 1);
    // The value is spread over the slide indices: 0.5 of five slides is 0.5 * 4 = 2. With one
    // slide or none the index must still be 0.
    EXPECT_EQ (QelImageSlideSelector::slideForValue (1.0, 1), 0);
    EXPECT_EQ (QelImageSlideSelector::slideForValue (0.7, 0), 0);
    EXPECT_EQ (QelImageSlideSelector::slideForValue (0.5, 5), 2);

    ui.setParameterValue ("img_button", 1.0);
    EXPECT_TRUE (ui.imgButtons[0]->getToggleState());
    EXPECT_TRUE (gallery.events.empty()) << "setting values reports nothing";

    // JUCE delivers triggerClick through the message queue, so nothing is reported until the loop
    // runs. The button was switched on above, hence the first click reports 0 and the second 1.
    ui.imgButtons[0]->triggerClick();
    ui.imgButtons[0]->triggerClick();
    runMessageLoop (30);
    ASSERT_EQ (gallery.events.size(), 2u);
    EXPECT_EQ (gallery.events[0].id, "img_button");
    EXPECT_EQ (gallery.events[0].value, 0.0);
    EXPECT_EQ (gallery.events[1].value, 1.0);

    gallery.events.clear();
    // One movement of the pad makes two events, x before y, with the suffixes _x and _y added to
    // its id.
    ui.padsXY[0]->onValueChange (0.25f, 0.75f);
    ASSERT_EQ (gallery.events.size(), 2u);
    EXPECT_EQ (gallery.events[0].id, "pad_x");
    EXPECT_FLOAT_EQ ((float) gallery.events[0].value, 0.25f);
    EXPECT_EQ (gallery.events[1].id, "pad_y");

    gallery.events.clear();
    // JUCE's combo box announces a selection asynchronously by default, so the callback is run by
    // hand instead of waiting for the loop. The checks look at the last event and allow for more
    // than one.
    ui.customComboBoxes[0]->setSelectedId (2);
    if (ui.customComboBoxes[0]->onChange)
        ui.customComboBoxes[0]->onChange();
    ASSERT_FALSE (gallery.events.empty());
    EXPECT_EQ (gallery.events.back().id, "custom_combo");
    EXPECT_EQ (gallery.events.back().value, 2.0);
}

TEST (Gallery, KeyboardMenuAndSliderSetUp)
{
    Gallery gallery;
    auto& ui = *gallery.ui;

    auto* keyboard = ui.keyboards[0];
    EXPECT_FLOAT_EQ (keyboard->getKeyWidth(), 20.0f);
    EXPECT_EQ (keyboard->getRangeStart(), 36);
    EXPECT_EQ (keyboard->getRangeEnd(), 96);

    std::vector<juce::MidiMessage> notes;
    ui.onMidiMessage = [&notes] (const juce::MidiMessage& m) { notes.push_back (m); };
    // The listener is called within noteOn, so no message loop is needed. In the raw bytes 0x90 is
    // a note-on for channel 1, since MIDI counts channels from 0 there, and the full velocity 1.0
    // becomes 127.
    ui.keyboardState.noteOn (1, 64, 1.0f);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].getRawData()[0], 0x90);
    EXPECT_EQ (notes[0].getRawData()[2], 127);

    EXPECT_EQ (ui.slideMenus[0]->getBounds(), juce::Rectangle<int> (0, 0, 800, 500)) << "a slide menu covers the container";
    EXPECT_EQ (ui.slideMenus[0]->getNumItems(), 3);

    auto* imgSlider = ui.imgSliders[0];
    // No parameter has been set in this test, so 0.5 here and 0.75 for the knob are what loading
    // alone leaves behind.
    EXPECT_DOUBLE_EQ (imgSlider->getValue(), 0.5);
    EXPECT_EQ (imgSlider->getMouseDragSensitivity(), 128);

    auto* knob = gallery.find<juce::Slider> ("CONTROLS", "custom_knob");
    ASSERT_NE (knob, nullptr);
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.75);
    EXPECT_EQ (knob->getName(), "Knob");
}

TEST (Gallery, PanelsRenderTheirWidgets)
{
    Gallery gallery;
    auto& ui = *gallery.ui;

    const auto controls = renderPanel (ui, "CONTROLS");
    const auto button = gallery.find<juce::Component> ("CONTROLS", "text_button")->getBounds();
    // The button's body is compared loosely, with 40, and the flat panel background closely, with
    // 2.
    EXPECT_TRUE (coloursNear (controls.getPixelAt (button.getX() + 6, button.getY() + 6), juce::Colour (0xFF3060C0), 40)) << "text button body";
    EXPECT_TRUE (coloursNear (controls.getPixelAt (790, 5), juce::Colour (0xFF2A2A30), 2)) << "panel background";
    const auto led = gallery.find<juce::Component> ("CONTROLS", "led")->getBounds();
    EXPECT_GT (controls.getPixelAt (led.getCentreX(), led.getCentreY()).getGreen(), 100) << "the LED glows green";

    // A shadow darkens the panel just below the text button.
    const auto belowButton = controls.getPixelAt (button.getCentreX(), button.getBottom() + 2);
    EXPECT_LT (belowButton.getBrightness(), juce::Colour (0xFF2A2A30).getBrightness());

    const auto meters = renderPanel (ui, "METERS");
    const auto keyboard = ui.keyboards[0]->getBounds();
    // Eight pixels above the bottom edge is below the ends of the black keys, so the sample meets
    // a white one.
    EXPECT_GT (meters.getPixelAt (keyboard.getX() + 20, keyboard.getBottom() - 8).getBrightness(), 0.8f) << "white keys";

    const auto views = renderPanel (ui, "VIEWS");
    const auto table = ui.tableLists[0]->getBounds();
    // Asks only that something other than this colour was drawn there, which leaves the header's
    // own look free to change.
    EXPECT_FALSE (coloursNear (views.getPixelAt (table.getX() + 100, table.getY() + 12), juce::Colour (0xFF181818), 2)) << "table header drawn";
}

TEST (Gallery, DestroyingTheContainerLeavesNothingBehind)
{
    std::vector<juce::Component::SafePointer<juce::Component>> everything;
    // Counts windows placed directly on the desktop. These are not children of the container, so
    // the pointers collected below would miss one left open.
    const auto desktopBefore = juce::Desktop::getInstance().getNumComponents();
    {
        Gallery gallery;
        for (const auto& panel : { "CONTROLS", "METERS", "VIEWS" })
        {
            gallery.ui->showPanel (panel);
            runMessageLoop (10);
        }
        // A tabbed component has just its current page as a child, so the other pages must be
        // walked separately. Widgets of the current page are collected twice, which does no harm
        // as each entry is only tested for null.
        for (auto* page : gallery.ui->panels)
            collectDescendants (*page, everything);
        collectDescendants (*gallery.ui, everything);
        // Without this the final loop would also pass on an empty list.
        ASSERT_GT (everything.size(), 60u);

        // The note is never released, so the container is destroyed while a key is held down.
        gallery.ui->keyboardState.noteOn (1, 60, 0.5f);
        // Destroys the container while the Gallery's event list, which the callback writes to,
        // still exists.
        gallery.ui.reset();
    }
    runMessageLoop (300);   // animations and delayed steps of the dead widgets must do nothing

    for (const auto& component : everything)
        EXPECT_EQ (component.getComponent(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}
