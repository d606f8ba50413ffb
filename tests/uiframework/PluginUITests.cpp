/*
 * Builds PluginUI containers from XML descriptions, both the shipped MainUI.xml and small ones
 * written in the tests, and checks the resulting widgets, events, lookups, error texts and pixels.
 * BuiltUI does the set-up: it attaches an event recorder, loads the description and offers a typed
 * lookup. Tests of single widget types wrap their XML with onePanel, then inspect PluginUI's
 * public widget lists, which fill in document order. Tests that click or take a picture run the
 * message loop first, so that pending messages are handled before the result is read.
 */
#include <gtest/gtest.h>

#include "resources/EmbeddedResources.h"
#include "tests/support/TestHelpers.h"
#include "uiframework/PluginUI.h"
#include "uiframework/WidgetFactory.h"

namespace
{
// One call of onValueChanged, kept in the order of arrival so that tests can check both the number
// and the sequence of events.
struct Event
{
    juce::String code, id;
    double value;
};

/** A visible container built from a description, recording its value events. */
struct BuiltUI
{
    // The recorder is attached before loading, so an event sent while the widgets are being built
    // would be recorded as well. The lambda holds this, so a BuiltUI has to stay where it was
    // constructed.
    explicit BuiltUI (const juce::String& description, bool listen = true)
    {
        ui.setVisible (true);
        if (listen)
            ui.onValueChanged = [this] (const juce::String& code, const juce::String& id, double value) { events.push_back ({ code, id, value }); };
        ui.loadDescription (description);
    }

    // Gives null both when no widget has the ID and when the widget is not a T, so a non-null
    // result proves the type too. Without a page the lookup covers the current tab only.
    template <typename T>
    T* find (const juce::String& id, juce::Component* page = nullptr)
    {
        return dynamic_cast<T*> (ui.findComponent (id, page));
    }

    PluginUI ui;
    std::vector<Event> events;
};

juce::String shippedDescription()
{
    return EmbeddedResources::loadText ("MainUI.xml");
}

/** Wraps parameters in one panel of a 400 x 300 product. */
juce::String onePanel (const juce::String& parameters, const juce::String& code = "UI1")
{
    // The parameters go in exactly as given, without escaping. The tests of bad input rely on this
    // to place comments, processing instructions and unclosed elements inside a panel.
    return "<Product Name=\"Test\" Code=\"" + code + "\" Width=\"400\" Height=\"300\"><MainWindow>"
           "<Panel ID=\"p\" Name=\"ONE\" Color=\"0xFF101010\">" + parameters + "</Panel></MainWindow></Product>";
}

} // namespace

TEST (PluginUI, ShippedDescriptionBuildsBothPanels)
{
    BuiltUI built (shippedDescription());
    auto& ui = built.ui;

    EXPECT_EQ (ui.productName, "Qel Pixolune");
    EXPECT_EQ (ui.productCode, "");
    EXPECT_EQ (ui.getWidth(), 1024);
    EXPECT_EQ (ui.getHeight(), 640);
    ASSERT_EQ (ui.tabs->getNumTabs(), 3);
    EXPECT_EQ (ui.tabs->getTabNames(), juce::StringArray ({ "MAIN", "HELP", "FORMATS" }));
    EXPECT_EQ (ui.tabs->getTabBarDepth(), 30);   // two panels keep the tab bar until the owner hides it
    EXPECT_EQ (ui.tabs->getCurrentTabIndex(), 0);

    auto& factory = WidgetFactory::getInstance();
    auto* main = ui.tabs->getPanelByName ("MAIN");
    auto* help = ui.tabs->getPanelByName ("HELP");
    ASSERT_NE (main, nullptr);
    ASSERT_NE (help, nullptr);
    // A panel has two names: the tab name, by which getPanelByName finds it, and the component
    // name, which comes from the panel's ID.
    EXPECT_EQ (main->getName(), "panel_main");
    EXPECT_EQ (main->getDescription(), "Panel: MAIN");
    // A type the factory does not know builds nothing, so the expected number of children is one
    // lower where TableList or HtmlView is not registered.
    EXPECT_EQ (main->getNumChildComponents(), factory.knowsType ("TableList") ? 24 : 23);
    EXPECT_EQ (help->getNumChildComponents(), factory.knowsType ("HtmlView") ? 3 : 2);

    for (int n = 1; n <= 12; ++n)
    {
        auto* toggle = built.find<juce::ToggleButton> ("toggle_Format_" + juce::String (n));
        ASSERT_NE (toggle, nullptr) << n;
        EXPECT_EQ (toggle->getButtonText(), "Format " + juce::String (n));
        // The toggles fill three columns of four from top to bottom. For n = 7, 6 / 4 = 1 gives x
        // = 20 + 330 = 350, and 6 % 4 = 2 gives y = 522 + 54 = 576.
        EXPECT_EQ (toggle->getBounds(), juce::Rectangle<int> (20 + 330 * ((n - 1) / 4), 522 + 27 * ((n - 1) % 4), 320, 27));
        EXPECT_FALSE (toggle->getToggleState());
    }

    auto* folder = ui.findLabel ("lbl_DestFolder");
    ASSERT_NE (folder, nullptr);
    EXPECT_EQ (folder->getText(), "{Desktop}");
    // The type matters beyond this test: the click on this label in
    // ValueEventsComeFromUserActionsOnly casts to ClickableLabel without checking the result.
    EXPECT_NE (dynamic_cast<PluginUI::ClickableLabel*> (folder), nullptr);
    EXPECT_TRUE (folder->getFont().isItalic());
    EXPECT_EQ (ui.findLabel ("lbl_VersionInfo")->getText(), "User's manual");

    EXPECT_NE (built.find<SingleFrameImgButton> ("btn_Help_close", help), nullptr);
    EXPECT_EQ (ui.findComponent ("btn_Help_back", help), nullptr);   // commented out
}

TEST (PluginUI, ShippedMainPanelRendersItsPixels)
{
    BuiltUI built (shippedDescription());
    // Without the tab bar the page fills the whole container, so positions in the picture are the
    // same as positions in the panel.
    built.ui.tabs->setTabBarDepth (0);
    runMessageLoop (30);

    const auto image = built.ui.createComponentSnapshot (built.ui.getLocalBounds(), true, 1.0f);
    saveArtefact (image, "main-panel.png");

    // The button's body may differ by 40 from the given colour, while the flat panel background
    // has to match within 2.
    EXPECT_TRUE (coloursNear (image.getPixelAt (905, 32), juce::Colour (0xFFC84240), 40)) << "START button body";
    EXPECT_TRUE (coloursNear (image.getPixelAt (1017, 560), juce::Colour (0xFF202020), 2)) << "panel background beside the group";
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 20), juce::Colour (0xFF202020), 2)) << "panel background right of the logo";

    // The logo fills 186 x 60 at (5, 5): bright pixels inside, none just outside.
    int brightInside = 0, brightOutside = 0;
    // The scan goes a little past the logo, whose rectangle covers x 5 to 190 and y 5 to 64. That
    // leaves 5 pixels to the left and above, 9 to the right and 10 below, where a logo drawn too
    // large or shifted would show.
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // The background 0x202020 has a brightness of 32 / 255, about 0.13, so it stays far
            // below the threshold and only the logo's light parts count.
            const bool bright = image.getPixelAt (x, y).getBrightness() > 0.6f;
            const bool inside = juce::Rectangle<int> (5, 5, 186, 60).contains (x, y);
            (inside ? brightInside : brightOutside) += bright ? 1 : 0;
        }
    EXPECT_GT (brightInside, 200);
    EXPECT_EQ (brightOutside, 0);
}

TEST (PluginUI, ValueEventsComeFromUserActionsOnly)
{
    BuiltUI built (shippedDescription());
    auto& ui = built.ui;

    // Setting a value from code changes the widget but must not be reported. Otherwise an owner
    // that sets values in response to events could set off further events.
    ui.setParameterValue ("toggle_Format_3", 1);
    EXPECT_TRUE (built.find<juce::Button> ("toggle_Format_3")->getToggleState());
    EXPECT_TRUE (built.events.empty());

    built.find<juce::Button> ("btn_Start")->triggerClick();
    built.find<juce::Button> ("toggle_Format_1")->triggerClick();
    // triggerClick only posts a message, so neither click has happened until the loop runs. The
    // label's onMouseUp below is called directly and takes effect at once, which makes it the
    // third event.
    runMessageLoop (30);
    dynamic_cast<PluginUI::ClickableLabel*> (ui.findLabel ("lbl_DestFolder"))->onMouseUp (makeMouseEvent (*ui.findLabel ("lbl_DestFolder"), {}));

    ASSERT_EQ (built.events.size(), 3u);
    EXPECT_EQ (built.events[0].id, "btn_Start");
    EXPECT_EQ (built.events[0].value, 0.0);
    EXPECT_EQ (built.events[1].id, "toggle_Format_1");
    // A toggle reports its new state, here 1 because it started off. The push button and the label
    // have no state and report 0.
    EXPECT_EQ (built.events[1].value, 1.0);
    EXPECT_EQ (built.events[2].id, "lbl_DestFolder");
    EXPECT_EQ (built.events[2].value, 0.0);

    // The logo button reports a click with 0.
    built.find<SingleFrameImgButton> ("btn_About")->onClick();
    ASSERT_EQ (built.events.size(), 4u);
    EXPECT_EQ (built.events[3].id, "btn_About");
}

TEST (PluginUI, LookupsAndPanelSwitching)
{
    BuiltUI built (shippedDescription());
    auto& ui = built.ui;

    int tabChanges = 0;
    // Attached after loading, so the count starts at zero with the first tab already showing.
    ui.onTabChanged = [&] (int, const juce::String&) { ++tabChanges; };

    auto* help = ui.tabs->getPanelByName ("HELP");
    EXPECT_EQ (ui.findComponent ("btn_Help_close"), nullptr);   // not on the current page
    EXPECT_NE (ui.findComponent ("btn_Help_close", help), nullptr);
    // Tab names are compared with regard to case.
    EXPECT_EQ (ui.tabs->getPanelByName ("help"), nullptr);

    ui.showPanel ("HELP");
    // Showing the tab that is already current must not count as a change, hence one change for two
    // calls.
    ui.showPanel ("HELP");
    EXPECT_EQ (tabChanges, 1);
    EXPECT_NE (ui.findComponent ("btn_Help_close"), nullptr);
    EXPECT_EQ (ui.findComponent ("btn_Start"), nullptr);

    // An unknown name leaves the current tab as it is.
    ui.showPanel ("NOWHERE");
    EXPECT_EQ (ui.tabs->getCurrentTabName(), "HELP");
    EXPECT_EQ (ui.findComponent ("anything", nullptr, 99), nullptr);
}

TEST (PluginUI, SetParameterValueReachesEveryWidgetOfTheId)
{
    BuiltUI built (onePanel (
        "<Parameter ID=\"dup\" Type=\"ToggleButton\" Label=\"a\"/>"
        "<Parameter ID=\"dup\" Type=\"ToggleButton\" Label=\"b\"/>"
        "<Parameter ID=\"box\" Type=\"ComboBox\" Default=\"2\"><ComboBox><Item ID=\"1\" Text=\"one\"/><Item ID=\"2\" Text=\"two\"/></ComboBox></Parameter>"
        "<Parameter ID=\"s\" Type=\"Slider\" Min=\"0\" Max=\"10\" Step=\"1\"/>"));
    auto& ui = built.ui;

    // Two widgets share this ID. Setting a value reaches both, whereas findComponent returns the
    // one built first.
    ui.setParameterValue ("dup", 1);
    EXPECT_TRUE (ui.toggleButtons[0]->getToggleState());
    EXPECT_TRUE (ui.toggleButtons[1]->getToggleState());
    EXPECT_EQ (ui.findComponent ("dup"), ui.toggleButtons[0]);

    // The value is cut to a whole number before it is used as an item ID. 0.5 becomes 0, which
    // clears the default selection of item 2; 1.9 becomes 1, where rounding would have picked item
    // 2.
    ui.setParameterValue ("box", 0.5);
    EXPECT_EQ (ui.comboBoxes[0]->getSelectedId(), 0);
    EXPECT_EQ (ui.comboBoxes[0]->getText(), "");
    ui.setParameterValue ("box", 1.9);
    EXPECT_EQ (ui.comboBoxes[0]->getSelectedId(), 1);

    // The slider's range ends at 10, so 42 is held to 10. The unknown ID below is ignored, and
    // none of these calls may leave an event.
    ui.setParameterValue ("s", 42);
    EXPECT_EQ (ui.sliders[0]->getValue(), 10.0);
    ui.setParameterValue ("nothing", 1);
    EXPECT_TRUE (built.events.empty());
}

TEST (PluginUI, KeyboardNotesBecomeFourByteMessages)
{
    BuiltUI built (onePanel (""));
    std::vector<juce::MidiMessage> messages;
    built.ui.onMidiMessage = [&] (const juce::MidiMessage& m) { messages.push_back (m); };

    built.ui.keyboardState.noteOn (2, 60, 0.5f);
    built.ui.keyboardState.noteOff (2, 60, 0.0f);

    // Both ASSERTs guard the raw access below, which reads four bytes from the first message.
    ASSERT_EQ (messages.size(), 2u);
    ASSERT_EQ (messages[0].getRawDataSize(), 4);
    // The status byte is 0x90 plus the channel less one, so channel 2 gives 0x91. Velocity 0.5 *
    // 127 = 63.5 is cut to 63, and a zero fills the fourth byte. The note-off status is 0x80 + 1 =
    // 0x81.
    EXPECT_EQ (std::vector<int> (messages[0].getRawData(), messages[0].getRawData() + 4), (std::vector<int> { 0x91, 60, 63, 0 }));
    EXPECT_EQ (messages[1].getRawData()[0], 0x81);
}

TEST (WidgetFactory, KeyboardShowsTheNotesHeldOnItsOwnChannel)
{
    // The display takes a mask in which bit 0 is channel 1. Channels 1 and 2 happen to equal their
    // own masks, but 3 used as a mask means channels 1 and 2, and 16 means channel 5. The last two
    // channels therefore show whether the number is converted.
    for (const int channel : { 1, 2, 3, 16 })
    {
        BuiltUI built (onePanel ("<Parameter ID=\"kb\" Type=\"Keyboard\" Width=\"300\" Height=\"80\">"
                                 "<Keyboard StartNote=\"48\" EndNote=\"84\" WhiteColor=\"0xFFF0F0F0\" Channel=\"" + juce::String (channel) + "\"/></Parameter>"));
        ASSERT_EQ (built.ui.keyboards.size(), 1);
        auto& keyboard = *built.ui.keyboards[0];

        // Note 64 is an E, a white key. The pixel is taken 5 above its lower edge, below the reach
        // of the black keys.
        const auto key = keyboard.getRectangleForKey (64);
        // Renders the keyboard anew on each call, so the result reflects the notes held at that
        // moment. The value taken before the first note is the reference for both checks.
        const auto keyBrightness = [&]
        {
            return renderComponent (keyboard).getPixelAt ((int) key.getCentreX(), (int) key.getBottom() - 5).getBrightness();
        };
        const auto released = keyBrightness();

        // The neighbouring channel shares bits with a channel number used as a mask.
        const auto neighbour = channel == 1 ? 2 : channel - 1;
        built.ui.keyboardState.noteOn (neighbour, 64, 1.0f);
        EXPECT_FLOAT_EQ (keyBrightness(), released) << "channel " << neighbour << " on a keyboard of channel " << channel;

        // The neighbour's note is still held here, so the darkening has to come from the
        // keyboard's own channel. The light WhiteColor leaves room for a drop of more than 0.2.
        built.ui.keyboardState.noteOn (channel, 64, 1.0f);
        EXPECT_LT (keyBrightness(), released - 0.2f) << "channel " << channel;
    }
}

TEST (WidgetFactory, StockRecipes)
{
    // The order of these parameters matters: the checks use list positions and label numbers that
    // follow from it. The first slider has no Step, which stands for a step of 0.
    BuiltUI built (onePanel (
        "<Parameter ID=\"s0\" Type=\"Slider\" Label=\"Gain\" PosX=\"0\" PosY=\"0\" Width=\"100\" Height=\"20\"/>"
        "<Parameter Type=\"Label\"><Label Color=\"FFFFFFFF\">\t first </Label></Parameter>"
        "<Parameter ID=\"grp\" Type=\"Group\" Label=\"Frame\" LabelColor=\"0xFFFFFFFF\" PosX=\"1\" PosY=\"2\" Width=\"50\" Height=\"40\"/>"
        "<Parameter ID=\"h\" Type=\"Slider\" Label=\"Pan\" PosX=\"100\" PosY=\"50\" Width=\"300\" Height=\"24\" Min=\"0\" Max=\"1\" Step=\"0.5\"><Slider LabelWidth=\"80\"/></Parameter>"
        "<Parameter Type=\"Label\"><Label>second</Label></Parameter>"
        "<Parameter ID=\"rEmpty\" Type=\"RadioButton\" Label=\"A\"><RadioButton GroupID=\"3\"/></Parameter>"
        "<Parameter ID=\"rLeft\" Type=\"RadioButton\" Label=\"B\" Default=\"1\"><RadioButton GroupID=\"3\" Edge=\"left\" OffColor=\"0xFFFFFFFF\" OnColor=\"0xFF000000\"/></Parameter>"
        "<Parameter ID=\"t05\" Type=\"ToggleButton\" Default=\"0.5\"/>"
        "<Parameter ID=\"tm1\" Type=\"ToggleButton\" Default=\"-1\"/>"
        "<Parameter ID=\"c29\" Type=\"ComboBox\" Default=\"2.9\"><ComboBox><Item ID=\"2\" Text=\"two\"/><Item ID=\"0\" Text=\"zero\"/></ComboBox></Parameter>"
        "<Parameter ID=\"cneg\" Type=\"ComboBox\" Default=\"-0.5\"><ComboBox><Item ID=\"2\" Text=\"two\"/></ComboBox></Parameter>"
        "<Parameter ID=\"tb\" Type=\"TextButton\" Label=\"Go\"/>"
        "<Parameter ID=\"lower\" Type=\"textbutton\"/>"
        "<Parameter ID=\"ed\" Type=\"TextEditor\"><TextEditor ReadOnly=\"true\" Color=\"0xFF123456\"/></Parameter>"
        "<Parameter ID=\"clickless\" Type=\"SingleImgButton\"><SingleImgButton ButtonImage=\"add_w64.png\" Mouse=\"False\" Opacity=\"0.5\"/></Parameter>"
        "<Parameter ID=\"noimage\" Type=\"SingleImgButton\"><SingleImgButton ButtonImage=\"nothing.png\"/></Parameter>"));
    auto& ui = built.ui;

    EXPECT_EQ (ui.tabs->getTabBarDepth(), 0);   // a single panel has no tab bar

    // Captions count among the labels: the slider's caption is label 0.
    EXPECT_NE (ui.findLabel ("label_for_s0"), nullptr);
    // The tab and spaces around the text are trimmed. The group's Label takes no number, so the
    // count runs: caption of s0 is 0, this one 1, caption of h 2, the second label 3.
    EXPECT_EQ (ui.findLabel ("_unnamed_label_1")->getText(), "first");
    EXPECT_NE (ui.findLabel ("_unnamed_label_3"), nullptr);   // after the second slider's caption

    auto* group = ui.groups[0];
    EXPECT_EQ (group->getName(), "grp");
    // A group carries its ID as the component name and leaves the component ID empty, unlike the
    // other widgets here, so the test takes it from the groups list.
    EXPECT_EQ (group->getComponentID(), "");
    EXPECT_EQ (group->findColour (juce::GroupComponent::outlineColourId).getARGB(), 0xFF8D8D8Du);

    auto* pan = dynamic_cast<juce::Slider*> (ui.findComponent ("h"));
    ASSERT_NE (pan, nullptr);
    // The caption's room is taken out of the slider: x is 100 + 80 = 180 and the width 300 - 80 =
    // 220, which keeps the right edge at 400.
    EXPECT_EQ (pan->getBounds(), juce::Rectangle<int> (180, 50, 220, 24));
    auto* panCaption = ui.findLabel ("label_for_h");
    EXPECT_TRUE (panCaption->isAttachedOnLeft());
    EXPECT_LE (panCaption->getRight(), 180);
    EXPECT_EQ (ui.sliders[0]->getNumDecimalPlacesToDisplay(), 2);   // Step 0
    // With a step other than 0 the number of decimals follows from the step instead of the fixed
    // 2.
    EXPECT_NE (pan->getNumDecimalPlacesToDisplay(), 2);

    auto* rEmpty = dynamic_cast<juce::TextButton*> (ui.findComponent ("rEmpty"));
    auto* rLeft = dynamic_cast<juce::TextButton*> (ui.findComponent ("rLeft"));
    // Without an Edge the button counts as the middle of a row and is joined on both sides. Edge
    // "left" marks the row's left end, which is joined on the right only.
    EXPECT_TRUE (rEmpty->isConnectedOnLeft() && rEmpty->isConnectedOnRight());
    EXPECT_TRUE (! rLeft->isConnectedOnLeft() && rLeft->isConnectedOnRight());
    // The text colour contrasts with the background of the same state: black on the white
    // OffColor, white on the black OnColor.
    EXPECT_EQ (rLeft->findColour (juce::TextButton::textColourOffId).getARGB(), 0xFF000000u);
    EXPECT_EQ (rLeft->findColour (juce::TextButton::textColourOnId).getARGB(), 0xFFFFFFFFu);

    // A default of 0.5 switches the toggle on and -1 leaves it off, so the rule is not simply
    // "anything but zero".
    EXPECT_TRUE (dynamic_cast<juce::Button*> (ui.findComponent ("t05"))->getToggleState());
    EXPECT_FALSE (dynamic_cast<juce::Button*> (ui.findComponent ("tm1"))->getToggleState());
    // Defaults are cut toward zero like values set later: 2.9 selects item 2, and -0.5 becomes 0,
    // which selects nothing.
    EXPECT_EQ (dynamic_cast<juce::ComboBox*> (ui.findComponent ("c29"))->getSelectedId(), 2);
    EXPECT_EQ (dynamic_cast<juce::ComboBox*> (ui.findComponent ("cneg"))->getSelectedId(), 0);

    auto* tb = dynamic_cast<juce::TextButton*> (ui.findComponent ("tb"));
    EXPECT_EQ (tb->findColour (juce::TextButton::buttonColourId).getAlpha(), 0);
    // Type names are matched with regard to case, so "textbutton" builds no widget.
    EXPECT_EQ (ui.findComponent ("lower"), nullptr);

    auto* editor = dynamic_cast<juce::TextEditor*> (ui.findComponent ("ed"));
    EXPECT_TRUE (editor->isReadOnly());
    EXPECT_FALSE (editor->getReturnKeyStartsNewLine());
    EXPECT_TRUE (editor->isMultiLine());

    ASSERT_EQ (ui.singleImgButtons.size(), 1);   // the one without its image is skipped
    // Both start as true, so a false in selfClicks can only come from the call below.
    bool childClicks = true, selfClicks = true;
    ui.singleImgButtons[0]->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
}

TEST (WidgetFactory, RegistryRefusesDuplicatesAndUnknownTypesBuildNothing)
{
    auto& factory = WidgetFactory::getInstance();
    EXPECT_TRUE (factory.knowsType ("TextButton"));
    // The factory is one instance shared by the tests in this process. If this empty recipe
    // replaced the real one, later tests would get no text buttons.
    EXPECT_FALSE (factory.registerType ("TextButton", [] (ParameterContext&) {}));
    EXPECT_FALSE (factory.knowsType ("textbutton"));
    EXPECT_FALSE (factory.knowsType (""));
}

// Loads each broken description into a fresh container and compares the number of panels and the
// width. Whatever can be read still counts: without a MainWindow the product keeps its width of
// 77, but under another root element even the width is ignored.
TEST (WidgetFactory, BadDescriptionsBuildWhatTheyCanAndNeverCrash)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int panels;
        int width;
    };

    const juce::String manyButtons = [] {
        juce::String s;
        for (int i = 0; i < 2000; ++i)
            s << "<Parameter ID=\"b" << i << "\" Type=\"TextButton\" PosX=\"" << (i % 50) << "\" Width=\"5\" Height=\"5\"/>";
        return s;
    }();

    // Keep the order of this table, or adjust the index used after the loop: cases[8] is the one
    // with the missing panel background.
    const Case cases[] = {
        { "not XML", "this is not xml <", 0, 0 },
        { "empty", "", 0, 0 },
        { "other root", "<Products Width=\"10\"><MainWindow><Panel Name=\"A\"/></MainWindow></Products>", 0, 0 },
        { "no MainWindow", "<Product Name=\"N\" Width=\"77\" Height=\"10\"><Panel Name=\"A\"/></Product>", 0, 77 },
        { "unknown and empty types", onePanel ("<Parameter ID=\"x\" Type=\"Banana\"/><Parameter ID=\"y\"/><Parameter Type=\"\"/>"), 1, 400 },
        { "missing images and fonts", onePanel ("<Parameter ID=\"i\" Type=\"SingleImgButton\"/><Parameter Type=\"Label\"><Label FontFace=\"none.ttf\">x</Label></Parameter>"), 1, 400 },
        { "absurd numbers", onePanel ("<Parameter ID=\"\" Type=\"Slider\" PosX=\"-99999\" Width=\"-5\" Height=\"99999999999\" Min=\"5\" Max=\"-5\" Step=\"-1\" Default=\"1e300\" Shadow=\"x,-9,y\"/>"
                                     "<Parameter ID=\"\" Type=\"TextButton\" Width=\"-1\" Height=\"-1\" Shadow=\"0xFF000000,-3,2,2\"/>"
                                     "<Parameter ID=\"\" Type=\"ComboBox\"><ComboBox><Item ID=\"99999999999\"/><Item/></ComboBox></Parameter>"), 1, 400 },
        { "negative product size", "<Product Width=\"-100\" Height=\"-4\"><MainWindow/></Product>", 0, 0 },
        { "a panel background that is missing", "<Product Width=\"10\" Height=\"10\"><MainWindow><Panel Name=\"A\" Background=\"none.png\"/><Panel Name=\"B\" Background=\"menu.png\"/><Other/></MainWindow></Product>", 2, 10 },
        { "two thousand widgets", onePanel (manyButtons), 1, 400 },
    };

    for (const auto& c : cases)
    {
        BuiltUI built (c.text);
        EXPECT_EQ (built.ui.panels.size(), c.panels) << c.name;
        EXPECT_EQ (built.ui.getWidth(), c.width) << c.name;
    }

    BuiltUI withBackground (cases[8].text);
    // Both panels are built, but only the second has an image that exists. It lies at the panel's
    // origin with a size of 128 x 128.
    EXPECT_EQ (withBackground.ui.backgroundImages.size(), 1);
    EXPECT_EQ (withBackground.ui.backgroundImages[0]->getBounds(), juce::Rectangle<int> (0, 0, 128, 128));
}

TEST (PluginUI, UnreadableDescriptionBuildsNothingAndTellsWhy)
{
    const std::pair<juce::String, const char*> cases[] = {
        { "<?\?><S><?\?>/", "line 1: processing instruction followed by text inside an element" },
        { onePanel ("<?p?>x"), "line 1: processing instruction followed by text inside an element" },
        { onePanel (juce::String::repeatedString ("<Group>", 50000)), "line 1: nesting deeper than 256 levels" },
        { "<Product Width=\"10\">\n<!-- <MainWindow/>", "line 2: unterminated comment" },
        { onePanel ("<!--" + juce::String::repeatedString ("x", (int) PluginUI::maxDescriptionBytes) + "-->"), "larger than 1 MB, the most a UI description may be" },
    };

    for (const auto& [text, reason] : cases)
    {
        BuiltUI built (text);
        // Only the first 60 characters are shown on failure, since two of these texts run to
        // hundreds of thousands of characters or more.
        EXPECT_EQ (built.ui.getLastError(), reason) << text.substring (0, 60);
        EXPECT_EQ (built.ui.panels.size(), 0) << text.substring (0, 60);
        // Several of these texts give a width before the point of the error. It stays 0 because a
        // description that cannot be read to its end is not applied in part.
        EXPECT_EQ (built.ui.getWidth(), 0) << text.substring (0, 60);
    }

    PluginUI ui;
    ui.loadDescription ("<Product");
    EXPECT_EQ (ui.getLastError(), "line 1: end of input inside the tag <Product>");
    // The same container is used again: a successful load has to clear the error left by the
    // failed one.
    ui.loadDescription (onePanel ({}));
    EXPECT_EQ (ui.getLastError(), "");
    EXPECT_EQ (ui.panels.size(), 1);
}

TEST (WidgetFactory, PanelsWithoutANameAreLeftOutWithTheirWidgets)
{
    struct LogCatcher final : juce::Logger
    {
        void logMessage (const juce::String& message) override    { messages.add (message); }
        juce::StringArray messages;
    } log;
    // The catcher must be in place before the container is built, as the messages come while the
    // description loads.
    juce::Logger::setCurrentLogger (&log);

    // Takes the whole attribute text rather than just the name, so that a missing Name and an
    // empty one can both be tested. The button's ID is built from the panel's ID, which ties the
    // two together in the checks below.
    const auto panel = [] (const juce::String& nameAttribute, const juce::String& id)
    {
        return "<Panel ID=\"" + id + "\"" + nameAttribute + "><Parameter ID=\"in_" + id + "\" Type=\"TextButton\" Width=\"50\" Height=\"20\"/></Panel>";
    };
    BuiltUI built ("<Product Width=\"300\" Height=\"200\"><MainWindow>" + panel (" Name=\"A\"", "a") + panel ("", "missing")
                   + panel (" Name=\"B\"", "b") + panel (" Name=\"\"", "empty") + panel (" Name=\"C\"", "c") + "</MainWindow></Product>");
    // The logger is a local object, so it is taken out right after the build. An ASSERT further
    // down could end the test early and leave juce with a pointer to a destroyed object.
    juce::Logger::setCurrentLogger (nullptr);
    auto& ui = built.ui;

    EXPECT_EQ (ui.tabs->getTabNames(), juce::StringArray ({ "A", "B", "C" }));
    ASSERT_EQ (ui.panels.size(), 3);
    EXPECT_EQ (ui.textButtons.size(), 3);

    // The left-out panels stand between and after the named ones. Each tab must still show its own
    // page, with no shift from the gaps.
    for (const auto& [tab, id] : { std::pair { "A", "a" }, std::pair { "B", "b" }, std::pair { "C", "c" } })
    {
        ui.showPanel (tab);
        auto* page = ui.tabs->getCurrentContentComponent();
        ASSERT_NE (page, nullptr) << tab;
        EXPECT_EQ (page->getName(), id) << tab;
        EXPECT_NE (ui.findComponent (juce::String ("in_") + id, page), nullptr) << tab;
    }

    // Exactly two messages, in document order, each with the ID of the panel left out; the three
    // good panels log nothing.
    ASSERT_EQ (log.messages.size(), 2);
    EXPECT_TRUE (log.messages[0].contains ("missing") && log.messages[1].contains ("empty")) << log.messages.joinIntoString ("\n");
}

TEST (WidgetFactory, ShadowsFollowTheirWidget)
{
    BuiltUI built (onePanel ("<Parameter ID=\"tb\" Type=\"TextButton\" PosX=\"10\" PosY=\"20\" Width=\"100\" Height=\"30\" Shadow=\"0xA0000000,6,0,3\"/>"
                             "<Parameter ID=\"plain\" Type=\"TextButton\" Shadow=\"\"/>"));
    // An empty Shadow attribute makes no shadow, so only the first button has one.
    ASSERT_EQ (built.ui.dropShadowers.size(), 1);
    EXPECT_EQ (built.ui.dropShadowers[0]->getTarget(), built.ui.findComponent ("tb"));
}

TEST (WidgetFactory, HtmlViewRecipe)
{
    BuiltUI built (onePanel (
        "<Parameter ID=\"withPage\" Type=\"HtmlView\" Width=\"300\" Height=\"200\"><HtmlView src=\"help.htm\"/></Parameter>"
        "<Parameter ID=\"emptyScroll\" Type=\"HtmlView\" Width=\"300\" Height=\"200\"><HtmlView Scroll=\"\" src=\"none.htm\"/></Parameter>"
        "<Parameter ID=\"defaults\" Type=\"HtmlView\" Width=\"300\" Height=\"200\"/>"));
    auto& views = built.ui.htmlViews;
    ASSERT_EQ (views.size(), 3);

    EXPECT_EQ (views[0]->getComponentID(), "withPage");
    EXPECT_TRUE (views[0]->getTextEditor()->getText().contains ("Pixolune"));
    // The caret stands at the start after loading, so that the page opens at its top.
    EXPECT_EQ (views[0]->getTextEditor()->getCaretPosition(), 0);
    // A page that cannot be found leaves the view empty, but the view is still built.
    EXPECT_TRUE (views[1]->getTextEditor()->isEmpty());
    EXPECT_FALSE (views[1]->getTextEditor()->areScrollbarsShown());   // present but empty reads false
    EXPECT_TRUE (views[2]->getTextEditor()->areScrollbarsShown());
    EXPECT_TRUE (views[2]->getTextEditor()->isEmpty());
}

TEST (WidgetFactory, TableListAndTextFieldRecipes)
{
    BuiltUI shipped (shippedDescription());
    ASSERT_EQ (shipped.ui.tableLists.size(), 2);   // the files, and the formats panel's list
    auto* files = shipped.ui.tableLists[0];
    auto* box = files->getTableListBox();
    EXPECT_EQ (files->getComponentID(), "table_FileList");
    EXPECT_EQ (files->getBounds(), juce::Rectangle<int> (10, 80, 1004, 360));
    EXPECT_EQ (box->getHeaderHeight(), 30);
    EXPECT_EQ (box->getRowHeight(), 24);
    EXPECT_TRUE (files->isSelectionAllowed());
    EXPECT_FALSE (files->isMobileStyle());
    EXPECT_TRUE (files->isReadOnly());
    EXPECT_EQ (box->findColour (juce::ListBox::backgroundColourId).getARGB(), 0xFF000000u);
    auto& header = box->getHeader();
    ASSERT_EQ (header.getNumColumns (true), 5);
    const std::pair<const char*, int> columns[] = { { "#", 70 }, { "Name", 290 }, { "Folder", 360 }, { "Pixels", 140 }, { "Size", 120 } };
    // Column IDs start at 1 because juce does not accept 0, hence the id - 1 for the array.
    for (int id = 1; id <= 5; ++id)
    {
        EXPECT_EQ (header.getColumnName (id), columns[id - 1].first);
        EXPECT_EQ (header.getColumnWidth (id), columns[id - 1].second);
    }

    BuiltUI built (onePanel (
        "<Parameter ID=\"lower\" Type=\"TableList\"><TableList AllowSelection=\"single\"/></Parameter>"
        "<Parameter ID=\"yes\" Type=\"TableList\"><TableList AllowSelection=\"Yes\" MobileStyle=\"1\"/></Parameter>"
        "<Parameter ID=\"name\" Type=\"TextField\" Label=\"Name\" PosX=\"12\" PosY=\"34\" Width=\"200\" Height=\"30\"><TextField LabelWidth=\"80\"/></Parameter>"));
    EXPECT_TRUE (built.ui.tableLists[0]->isSelectionAllowed());
    // "single" allows selection but "Yes" does not, so the value is not treated as a general yes
    // or no. MobileStyle does accept "1".
    EXPECT_FALSE (built.ui.tableLists[1]->isSelectionAllowed());
    EXPECT_TRUE (built.ui.tableLists[1]->isMobileStyle());

    ASSERT_EQ (built.ui.textFields.size(), 1);
    auto* field = built.ui.textFields[0];
    EXPECT_EQ (field->getComponentID(), "name");
    // Here the label's width is added, 200 + 80 = 280, with the position unchanged. A slider
    // instead gives up part of its own width for its caption.
    EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (12, 34, 280, 30));
}

TEST (PluginUI, HelpPanelShowsTheShippedManual)
{
    BuiltUI built (shippedDescription());
    built.ui.tabs->setTabBarDepth (0);
    // The page is passed in because HELP is not the current tab yet, and a lookup without it would
    // search MAIN.
    auto* view = dynamic_cast<QelHtmlTextEdit*> (built.ui.findComponent ("text_Help", built.ui.tabs->getPanelByName ("HELP")));
    ASSERT_NE (view, nullptr);
    ASSERT_TRUE (view->loadPage ("help.htm", true));   // as the main screen does

    built.ui.showPanel ("HELP");
    runMessageLoop (50);
    const auto image = built.ui.createComponentSnapshot (built.ui.getLocalBounds(), true, 1.0f);
    saveArtefact (image, "help-panel.png");

    // Light text on the dark page inside the view's area.
    int bright = 0;
    // Taking every second pixel in both directions gives 507 x 288 = 146,016 samples, so 2000
    // bright ones are about 1.4 percent: enough to show text, far from a light page.
    for (int y = 60; y < 636; y += 2)
        for (int x = 5; x < 1019; x += 2)
            bright += image.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
    EXPECT_GT (bright, 2000);
    EXPECT_TRUE (view->getTextEditor()->getText().contains ("ADD FILES"));
}
