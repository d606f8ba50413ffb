#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "widgets/ImgAnimation.h"
#include "widgets/ImgRotaryKnob.h"
#include "widgets/ImgToggleButton.h"
#include "widgets/ImgVerticalSlider.h"
#include "widgets/MidiKeyboardWithOverlays.h"
#include "widgets/NeedleVuMeter.h"
#include "widgets/QelCustomComboBox.h"
#include "widgets/QelCustomKnob.h"
#include "widgets/QelCustomSlider.h"
#include "widgets/QelDropShadower.h"
#include "widgets/QelHtmlTextEdit.h"
#include "widgets/QelImageSlideSelector.h"
#include "widgets/QelPadXY.h"
#include "widgets/QelRealisticLED.h"
#include "widgets/QelRockerSwitch.h"
#include "widgets/QelSlideMenu.h"
#include "widgets/QelTableList.h"
#include "widgets/QelVuMeter2.h"
#include "widgets/ScreenLookAndFeel.h"
#include "widgets/SingleFrameImgButton.h"
#include "widgets/TextFieldWithLabel.h"

/** Holds a user interface built from a UI description: pages as tabs, every widget in a
    typed list, one look-and-feel and tooltip window, and value events keyed by parameter ID.
    Member order is destruction order: widgets go before their pages, pages before the tabs,
    everything before the look-and-feel and keyboard state they borrow. */
class PluginUI final : public juce::Component,
                       public juce::Slider::Listener,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener,
                       public juce::MidiKeyboardState::Listener
{
public:
    /** The page holder; reports page changes. */
    class QelTabbedComponent final : public juce::TabbedComponent
    {
    public:
        QelTabbedComponent();

        std::function<void (int newIndex, const juce::String& newName)> onCurrentTabChanged;

        /** The page of the first tab of that name, or null. */
        juce::Component* getPanelByName (const juce::String& tabName) const;

        void currentTabChanged (int newIndex, const juce::String& newName) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelTabbedComponent)
    };

    /** A label with a pointing-hand cursor that reports mouse releases, and that takes the
        keyboard like a button: Space or Return calls onActivate. */
    class ClickableLabel final : public juce::Label
    {
    public:
        ClickableLabel (const juce::String& name, const juce::String& text);

        std::function<void (const juce::MouseEvent&)> onMouseUp;
        std::function<void()> onActivate;

        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLabel)
    };

    PluginUI();
    ~PluginUI() override;

    /** Builds the panels and widgets of a description; see WidgetFactory. Text that is not
        readable XML, or longer than maxDescriptionBytes in UTF-8, builds nothing, and
        getLastError() tells why. */
    void loadDescription (const juce::String& descriptionText);

    /** Far beyond any screen's description (the program's own is a few kilobytes). */
    static constexpr size_t maxDescriptionBytes = (size_t) 1 << 20;

    /** Why the last description was not readable XML, with its line; empty when it was. */
    juce::String getLastError() const { return lastError; }

    /** Sets the shown value of every widget with this ID, without reporting an event. */
    void setParameterValue (const juce::String& parameterId, double value);

    juce::Label* findLabel (const juce::String& parameterId) const;

    /** Searches one path downwards: the children of `parent` (or the container), then those of
        its child `startIndex`, then of that one's child `startIndex + 1`, and so on. */
    juce::Component* findComponent (const juce::String& parameterId, juce::Component* parent = nullptr, int startIndex = 0);

    void showPanel (const juce::String& tabName);

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox*) override;
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    std::function<void (int tabIndex, const juce::String& tabName)> onTabChanged;
    std::function<void (const juce::String& uiCode, const juce::String& parameterId, double value)> onValueChanged;
    std::function<void (const juce::MidiMessage&)> onMidiMessage;

    juce::String productCode;
    juce::String productName;

    std::unique_ptr<QelTabbedComponent> tabs;
    ScreenLookAndFeel lookAndFeel;
    juce::MidiKeyboardState keyboardState;

    // The widget registry: every component the factory makes is in exactly one list.
    juce::OwnedArray<juce::Component> panels;
    juce::OwnedArray<juce::GroupComponent> groups;
    juce::OwnedArray<ImgRotaryKnob> imgKnobs;
    juce::OwnedArray<ImgToggleButton> imgButtons;
    juce::OwnedArray<SingleFrameImgButton> singleImgButtons;
    juce::OwnedArray<ImgVerticalSlider> imgSliders;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    juce::OwnedArray<QelCustomComboBox> customComboBoxes;
    juce::OwnedArray<juce::Button> toggleButtons;
    juce::OwnedArray<juce::TextButton> textButtons;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::ImageComponent> backgroundImages;
    juce::OwnedArray<QelPadXY> padsXY;
    juce::OwnedArray<NeedleVuMeter> needleVuMeters;
    juce::OwnedArray<QelHtmlTextEdit> htmlViews;
    juce::OwnedArray<QelTableList> tableLists;
    juce::OwnedArray<QelImageSlideSelector> imgSlideSelectors;
    juce::OwnedArray<TextFieldWithLabel> textFields;
    juce::OwnedArray<juce::TextEditor> textEditors;
    juce::OwnedArray<MidiKeyboardWithOverlays> keyboards;
    juce::OwnedArray<QelVuMeter2> vuMeters;
    juce::OwnedArray<ImgAnimation> imgAnimations;
    juce::OwnedArray<QelSlideMenu> slideMenus;
    juce::OwnedArray<QelRealisticLED> leds;
    juce::OwnedArray<QelDropShadower> dropShadowers;

    juce::TooltipWindow tooltipWindow { nullptr, 700 };

private:
    juce::String lastError;

    /** Reports a value event to the owner, when it listens. */
    void reportValue (const juce::String& parameterId, double value);

    static juce::MidiMessage makeNoteMessage (int status, int midiChannel, int noteNumber, float velocity);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginUI)
};
