/*
 * Carries values between the widgets of a built description and the owner of the interface.
 * loadDescription checks and parses the text and lets WidgetFactory fill the widget lists. User
 * actions arrive through the JUCE listener methods or the callback given to the factory, and meet
 * in reportValue, which passes them on with productCode. setParameterValue runs the other way and
 * changes widgets without sending JUCE notifications, so values from the owner don't echo back.
 * Notes from keyboardState take a separate path and leave as MIDI messages.
 */
#include "uiframework/PluginUI.h"

#include "core/SafeXmlReader.h"
#include "core/TextFile.h"
#include "uiframework/WidgetFactory.h"
#include "widgets/ActivationKeys.h"

PluginUI::QelTabbedComponent::QelTabbedComponent()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
}

juce::Component* PluginUI::QelTabbedComponent::getPanelByName (const juce::String& tabName) const
{
    const auto names = getTabNames();

    for (int i = 0; i < names.size(); ++i)
        if (names[i] == tabName)
            return getTabContentComponent (i);

    return nullptr;
}

void PluginUI::QelTabbedComponent::currentTabChanged (int newIndex, const juce::String& newName)
{
    // The callback may be unset, and calling an empty std::function throws.
    if (onCurrentTabChanged)
        onCurrentTabChanged (newIndex, newName);
}

//==============================================================================
PluginUI::ClickableLabel::ClickableLabel (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setHasFocusOutline (true);
}

void PluginUI::ClickableLabel::mouseUp (const juce::MouseEvent& e)
{
    // Label's own mouseUp isn't called, so its click-to-edit handling doesn't run here.
    if (onMouseUp)
        onMouseUp (e);
}

bool PluginUI::ClickableLabel::keyPressed (const juce::KeyPress& key)
{
    // Other keys, and all keys while no onActivate is set, get the label's normal handling.
    // Returning true below marks the key as used, so it isn't offered to parent components.
    if (! ActivationKeys::activates (key) || onActivate == nullptr)
        return juce::Label::keyPressed (key);

    onActivate();
    return true;
}

//==============================================================================
PluginUI::PluginUI()
{
    tabs = std::make_unique<QelTabbedComponent>();
    addAndMakeVisible (tabs.get());
    tabs->setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x00000000));

    // onTabChanged is looked up at each page change, so the owner can assign or replace it after
    // construction. Capturing this is sound because the tabs belong to this object.
    tabs->onCurrentTabChanged = [this] (int index, const juce::String& name)
    {
        if (onTabChanged)
            onTabChanged (index, name);
    };

    lookAndFeel.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFFA0A0A8));
    lookAndFeel.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF000000));
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFA101010));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFA101010));
    // Child components without a look-and-feel of their own inherit this one.
    setLookAndFeel (&lookAndFeel);

    lookAndFeel.setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xFF2D0F02));
    lookAndFeel.setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xFFE2DD20));
    lookAndFeel.setColour (juce::TooltipWindow::textColourId, juce::Colour (0xFF101010));
    // The tooltip window is made with a null parent, so it isn't a child and inherits nothing; it
    // has to be given the look directly.
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    keyboardState.addListener (this);
}

PluginUI::~PluginUI()
{
    keyboardState.removeListener (this);

    // The Component base outlives the lookAndFeel member, so its pointer must be cleared before
    // the members are destroyed.
    setLookAndFeel (nullptr);
    tooltipWindow.setLookAndFeel (nullptr);

    // Sliders and combo boxes were given the look one by one in their recipes, so clearing it on
    // this component doesn't reach them.
    for (auto* slider : sliders)
        slider->setLookAndFeel (nullptr);

    for (auto* box : comboBoxes)
        box->setLookAndFeel (nullptr);
}

void PluginUI::loadDescription (const juce::String& descriptionText)
{
    // Counted before anything is read: the scan and JUCE's reader each take time and memory
    // in proportion to the text.
    if (descriptionText.getNumBytesAsUTF8() > maxDescriptionBytes)
    {
        lastError = "larger than " + TextFile::describeSize ((juce::int64) maxDescriptionBytes) + ", the most a UI description may be";
        return;
    }

    // A null root builds nothing, and lastError then holds the reason. The callback goes through
    // reportValue, so productCode is read when an event happens and not when the widget is built.
    if (const auto root = SafeXmlReader::parse (descriptionText, lastError))
        WidgetFactory::getInstance().build (*this, *root, [this] (const juce::String& parameterId, double value) { reportValue (parameterId, value); });
}

void PluginUI::setParameterValue (const juce::String& parameterId, double value)
{
    // Changes each match and doesn't stop at the first, so several widgets can show one parameter.
    // A new list of value widgets needs its own call below to follow its parameter.
    const auto forEachMatch = [&parameterId] (auto& list, auto&& change)
    {
        for (auto* widget : list)
            if (widget->getComponentID() == parameterId)
                change (*widget);
    };

    // Anything above 0 is on, so 0.5 switches a button on and 0 or -1 switches it off.
    const auto setToggle = [value] (juce::Button& b) { b.setToggleState (value > 0, juce::dontSendNotification); };
    forEachMatch (imgButtons, setToggle);
    forEachMatch (toggleButtons, setToggle);
    forEachMatch (textButtons, setToggle);

    const auto setSlider = [value] (juce::Slider& s) { s.setValue (value, juce::dontSendNotification); };
    forEachMatch (imgKnobs, setSlider);
    forEachMatch (imgSliders, setSlider);
    forEachMatch (sliders, setSlider);

    // The cast drops the fraction, so 2.7 selects item ID 2. An ID the box doesn't have leaves
    // nothing selected.
    forEachMatch (comboBoxes, [value] (juce::ComboBox& b) { b.setSelectedId ((int) value, juce::dontSendNotification); });
    forEachMatch (customComboBoxes, [value] (QelCustomComboBox& b) { b.setSelectedId ((int) value); });
    forEachMatch (needleVuMeters, [value] (NeedleVuMeter& m) { m.setValue ((float) value); });
    forEachMatch (imgSlideSelectors, [value] (QelImageSlideSelector& s) { s.setCurrentSlide (QelImageSlideSelector::slideForValue (value, s.getNumSlides())); });
    forEachMatch (imgAnimations, [value] (ImgAnimation& a) { a.setValue ((float) value); });
    forEachMatch (vuMeters, [value] (QelVuMeter2& m) { m.setLevel (value); });
    forEachMatch (leds, [value] (QelRealisticLED& l) { l.setLevel (value); });
}

juce::Label* PluginUI::findLabel (const juce::String& parameterId) const
{
    for (auto* label : labels)
        if (label->getComponentID() == parameterId)
            return label;

    return nullptr;
}

juce::Component* PluginUI::findComponent (const juce::String& parameterId, juce::Component* parent, int startIndex)
{
    auto* current = parent != nullptr ? parent : this;

    // The index grows with the depth: from startIndex 0 the search looks at the children of the
    // start, then those of its child 0, then those of that one's child 1. Siblings off this path
    // aren't entered, and a level with too few children ends the search with null.
    for (auto i = startIndex; current != nullptr; ++i)
    {
        for (auto* child : current->getChildren())
            if (child->getComponentID() == parameterId)
                return child;

        if (i < 0 || i >= current->getNumChildComponents())
            return nullptr;

        current = current->getChildComponent (i);
    }

    return nullptr;
}

void PluginUI::showPanel (const juce::String& tabName)
{
    // An unknown name changes nothing. The loop runs on after a match, so with duplicate names the
    // last such tab ends up current.
    for (int i = 0; i < tabs->getNumTabs(); ++i)
        if (tabs->getTabNames()[i] == tabName)
            tabs->setCurrentTabIndex (i);
}

void PluginUI::reportValue (const juce::String& parameterId, double value)
{
    if (onValueChanged)
        onValueChanged (productCode, parameterId, value);
}

void PluginUI::paint (juce::Graphics&) {}

void PluginUI::resized()
{
    // Size changes reach the tabs only while this component is visible, so it should be visible
    // before its bounds are set.
    if (isVisible())
        tabs->setBounds (getLocalBounds());
}

void PluginUI::sliderValueChanged (juce::Slider* slider)
{
    reportValue (slider->getComponentID(), slider->getValue());
}

void PluginUI::buttonClicked (juce::Button* button)
{
    // JUCE flips a toggling button before it calls its listeners, so this is the new state. A
    // button that doesn't toggle on clicks reports whatever state it holds, normally 0.
    reportValue (button->getComponentID(), button->getToggleState() ? 1.0 : 0.0);
}

void PluginUI::comboBoxChanged (juce::ComboBox* box)
{
    // The ID is 0 when no item is selected, for instance after free text was typed into an
    // editable box.
    reportValue (box->getComponentID(), (double) box->getSelectedId());
}

juce::MidiMessage PluginUI::makeNoteMessage (int status, int midiChannel, int noteNumber, float velocity)
{
    // Channels count from 1 but the status byte counts from 0: a note-on for channel 3 is 0x90 + 3
    // - 1 = 0x92. Velocity 0 to 1 is scaled to 0 to 127 and truncated, so 0.5 gives 63.
    const juce::uint8 bytes[] = { (juce::uint8) (status + midiChannel - 1),
                                  (juce::uint8) noteNumber,
                                  (juce::uint8) (int) (velocity * 127.0f),
                                  0 };
    return juce::MidiMessage (bytes, 4);
}

void PluginUI::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (onMidiMessage)
        onMidiMessage (makeNoteMessage (0x90, midiChannel, midiNoteNumber, velocity));
}

void PluginUI::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (onMidiMessage)
        onMidiMessage (makeNoteMessage (0x80, midiChannel, midiNoteNumber, velocity));
}
