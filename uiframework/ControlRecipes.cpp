/*
 * Builds the controls of a user interface from described attributes, with one function per control
 * type. A builder reads its settings from the ParameterContext, creates the widget, hands it over
 * to a collection in c.ui and goes on configuring it through the raw pointer it gets back.
 * Builders that cannot do without an image load it first and return before creating anything if it
 * is invalid. User changes flow back through reporter callbacks or through c.ui as a listener.
 * registerControlRecipes ties each type name to its builder, and has to run before the factory can
 * build these types.
 */
#include "uiframework/ControlRecipes.h"

#include "resources/EmbeddedResources.h"
#include "uiframework/WidgetFactory.h"

using namespace DescriptionValues;

namespace
{
// Without a valid KnobImage no knob is created, so c.ui.imgKnobs may hold fewer knobs than were
// described.
void buildImgKnob (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("KnobImage"));
    if (! image.isValid())
        return;

    // The unique_ptr is given away here, so the returned pointer does not own the knob and must
    // not be deleted. Only the exact text "Reversed" turns the action round; a missing or
    // different value means normal.
    auto* knob = c.registerWidget (std::make_unique<ImgRotaryKnob> (image, c.intAttribute ("Frames", Ranges::frameCount), c.attribute ("Action") == "Reversed"),
                                   c.ui.imgKnobs);
    c.place (*knob);
    c.setUpSlider (*knob);
    knob->setEnabled (! c.boolAttribute ("Disabled"));
}

void buildImgButton (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("ButtonImage"));
    if (! image.isValid())
        return;

    // Only the exact text "Latch" makes a latching button; a missing or different value gives the
    // other kind.
    const auto latching = c.attribute ("ButtonType") == "Latch";
    auto* button = c.registerWidget (std::make_unique<ImgToggleButton> (image, c.intAttribute ("Frames", Ranges::frameCount), latching,
                                                                       c.attribute ("Action") == "Reversed"),
                                     c.ui.imgButtons);
    c.place (*button);

    // The two kinds report by different routes: a latching button notifies c.ui as its listener,
    // the other one runs a reporter on each click. Exactly one route is connected.
    if (latching)
        button->addListener (&c.ui);
    else
        button->onClick = c.reporter (0.0);
}

void buildImgSlider (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("SliderImage"));
    if (! image.isValid())
        return;

    auto* slider = c.registerWidget (std::make_unique<ImgVerticalSlider>(), c.ui.imgSliders);
    c.place (*slider);
    // The thumb image is required and was checked above, unlike the background image further down.
    slider->setThumbImage (image);
    // Passes the longer side, capped at 128: a 30 x 100 slider gives 100, a 40 x 200 one gives
    // 128.
    c.setUpSlider (*slider, juce::jmin (128, juce::jmax (c.w, c.h)));

    // The background is optional. An empty name or an image that fails to load just skips the
    // setter, and the slider is still built.
    if (const auto background = c.attribute ("SliderBackground"); background.isNotEmpty())
        if (const auto backgroundImage = EmbeddedResources::loadImage (background); backgroundImage.isValid())
            slider->setBackgroundImage (backgroundImage);

    // This type draws its own thumb shadow instead of getting a shadower.
    if (c.shadow.present)
    {
        juce::DropShadow thumbShadow;
        thumbShadow.colour = c.shadow.colour;
        thumbShadow.radius = c.shadow.radius;
        thumbShadow.offset = c.shadow.offset;
        slider->setThumbShadow (thumbShadow);
    }
}

// The size goes in through the constructor, so only the position is set afterwards and c.place is
// not used. MobileStyle is also fixed at construction.
void buildCustomSlider (ParameterContext& c)
{
    auto* slider = c.registerWidget (std::make_unique<QelCustomSlider> (c.w, c.h, c.boolAttribute ("MobileStyle")),
                                     c.ui.sliders);
    slider->setTopLeftPosition (c.x, c.y);
    c.setUpSlider (*slider);
    slider->setSliderColour (c.colourAttribute ("Color"));
    c.addShadow (*slider);
    c.caption (*slider, c.attribute ("LabelPosition", "Top"), false);
}

// Shares the c.ui.sliders collection with the custom slider, so code that walks it meets both
// types.
void buildCustomKnob (ParameterContext& c)
{
    auto* knob = c.registerWidget (std::make_unique<QelCustomKnob> (c.id), c.ui.sliders);
    c.place (*knob);
    c.setUpSlider (*knob);

    const std::pair<const char*, int> colours[] = {
        { "BackgroundColor", juce::Slider::backgroundColourId },
        { "OutlineColor", juce::Slider::textBoxOutlineColourId },
        { "NotchColor", juce::Slider::thumbColourId },
    };
    // A colour is set only if its attribute has text, so a missing one leaves the knob's own
    // colour in place.
    for (const auto& [attribute, colourId] : colours)
        if (const auto text = c.attribute (attribute); text.isNotEmpty())
            knob->setLookAndFeelColour (colourId, parseColour (text));

    // The box is as wide as the control and 20 pixels high. The false means not read-only, so a
    // value can be typed in.
    if (c.boolAttribute ("ShowTextBox"))
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, c.w, 20);

    if (const auto inner = c.attribute ("InnerLabel"); inner.isNotEmpty())
        knob->setInnerLabel (inner);

    // The shadow follows the outline supplied by the knob. The path is requested here, after
    // placement and text box setup.
    c.addShadow (*knob, knob->getShadowPath());
    c.caption (*knob, c.attribute ("LabelPosition", "Top"), true);
}

// The arrow is drawn unless DrawArrow says otherwise, because its default is "true"; MenuMode is
// read without a default.
void buildCustomComboBox (ParameterContext& c)
{
    auto* box = c.registerWidget (std::make_unique<QelCustomComboBox> (c.intAttribute ("AnimationTime", Ranges::animationTime), c.boolAttribute ("DrawArrow", "true"),
                                                                      c.boolAttribute ("MenuMode")),
                                  c.ui.customComboBoxes);
    c.place (*box);

    const std::pair<const char*, int> colours[] = {
        { "BackgroundColor", juce::ComboBox::backgroundColourId },
        { "LabelBackgroundColor", juce::Label::backgroundColourId },
        { "TextColor", juce::ComboBox::textColourId },
        { "OutlineColor", juce::ComboBox::outlineColourId },
    };
    for (const auto& [attribute, colourId] : colours)
        if (const auto text = c.attribute (attribute); text.isNotEmpty())
            box->setColour (colourId, parseColour (text));

    // A width or height of 0 skips the setter, so the box keeps its own item size.
    if (const auto width = c.intAttribute ("ItemWidth", Ranges::size); width > 0)
        box->setItemWidth (width);
    if (const auto height = c.intAttribute ("ItemHeight", Ranges::rowHeight); height > 0)
        box->setItemHeight (height);
    box->setForceOpenBelow (c.boolAttribute ("ForceOpenBelow"));
    box->setFont (loadFont (c.attribute ("FontFace"), c.h));

    // The lambda is stored in the box it points to, so the captured pointer does not outlive its
    // target. The reporter is made once here and kept by the lambda, which sends the selected ID
    // and not the item's position.
    box->onChange = [report = c.valueReporter (c.id), box] { report ((double) box->getSelectedId()); };

    // Items keep the order of the description. Their colour has alpha 0 and is fully transparent.
    for (const auto* item : c.listEntries ("Item"))
        box->addItem (item->getStringAttribute ("Text"), readInteger (item->getStringAttribute ("ID"), Ranges::identifier), juce::Colour (0x00000000));

    // Runs after the items are added, because the ID refers to one of them. The cast drops a
    // fraction, so a default of 2.9 would select ID 2.
    box->setSelectedId ((int) c.def);
    c.addShadow (*box);

    // LabelPosition has no default here, unlike in the slider, knob and rocker builders, which
    // fall back to "Top".
    if (c.label.isNotEmpty())
        c.caption (*box, c.attribute ("LabelPosition"), false);
}

// Only the knob image is required; the background is passed on without a check, so a pad can be
// built without a valid one.
void buildPadXY (ParameterContext& c)
{
    const auto background = EmbeddedResources::loadImage (c.attribute ("BackgroundImage"));
    const auto knobImage = EmbeddedResources::loadImage (c.attribute ("KnobImage"));
    if (! knobImage.isValid())
        return;

    auto* pad = c.registerWidget (std::make_unique<QelPadXY> (background, knobImage, c.intAttribute ("MarginX", Ranges::size), c.intAttribute ("MarginY", Ranges::size)),
                                  c.ui.padsXY);
    c.place (*pad);

    // One pad drives two parameters, named by their own attributes and not by c.id. Each move
    // reports both values, x before y, even if only one axis changed.
    pad->onValueChange = [reportX = c.valueReporter (c.attribute ("ParameterID_X")),
                          reportY = c.valueReporter (c.attribute ("ParameterID_Y"))] (float x, float y)
    {
        reportX (x);
        reportY (y);
    };
    // Starts the pad in the middle. The callback is already attached at this point, so moving this
    // line above it would change what can be reported during setup.
    pad->setValues (0.5f, 0.5f);
}

// As with the pad, only the moving part is required: a missing needle image stops the build, a
// missing background does not.
void buildNeedleVuMeter (ParameterContext& c)
{
    const auto background = EmbeddedResources::loadImage (c.attribute ("BackgroundImage"));
    const auto needle = EmbeddedResources::loadImage (c.attribute ("NeedleImage"));
    if (! needle.isValid())
        return;

    auto* meter = c.registerWidget (std::make_unique<NeedleVuMeter> (background, needle, c.intAttribute ("Frames", Ranges::frameCount)), c.ui.needleVuMeters);
    c.place (*meter);
    meter->setValue (0.0f);
}

void buildKeyboard (ParameterContext& c)
{
    const auto white = c.colourAttribute ("WhiteColor");
    const auto visibleNotes = c.intAttribute ("VisibleNotes", Ranges::visibleNotes, "15");
    const auto channel = c.intAttribute ("Channel", Ranges::midiChannel);

    // The keyboard does not go through registerWidget, so adding it to the collection, showing it
    // on the page and setting its ID are done by hand here. All keyboards built this way share
    // c.ui.keyboardState, so a note held in that state shows on each of them.
    auto* keyboard = c.ui.keyboards.add (std::make_unique<MidiKeyboardWithOverlays> (c.ui.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard));
    c.page.addAndMakeVisible (keyboard);
    keyboard->setComponentID (c.id);
    c.place (*keyboard);

    const auto start = c.intAttribute ("StartNote", Ranges::midiNote);
    const auto end = c.intAttribute ("EndNote", Ranges::midiNote);
    // Sorting the two notes lets them be given in either order: 72 and 48 give the range 48 to 72.
    keyboard->setAvailableRange (juce::jmin (start, end), juce::jmax (start, end));
    keyboard->setScrollButtonsVisible (c.boolAttribute ("Scroll"));

    keyboard->setColour (juce::MidiKeyboardComponent::whiteNoteColourId, white);
    // Alpha 0 makes the hover overlay invisible, so only pressed keys change their look. The
    // pressed colour is derived from the white key colour and follows it.
    keyboard->setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, juce::Colour (0x00FFFFFF));
    keyboard->setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, white.darker (0.4f));
    keyboard->setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, white.darker (0.4f).withAlpha (0.75f));

    keyboard->setChannel (channel);

    // A key width of zero would stall the layout; one pixel is the least.
    const auto keyWidth = juce::jmax (1.0f, (float) c.w / (float) visibleNotes);
    keyboard->setKeyWidth (keyWidth);
    // Half a key, cut to whole pixels: a key width of 40 gives 20, and a width of 1 would give 0
    // and is raised to 1.
    keyboard->setScrollButtonWidth (juce::jmax (1, (int) (keyWidth * 0.5f)));
    keyboard->setBlackNoteLengthProportion (0.61f);
    // JUCE limits this note to the available range, which is why the range is set first: with 72
    // to 96 the view starts at 72, not at 60.
    keyboard->setLowestVisibleKey (60);
}

// The image is handed over without a validity check, so a selector is registered whatever
// loadImage returns.
void buildImgSlideSelector (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("SlideImage"));
    auto* selector = c.registerWidget (std::make_unique<QelImageSlideSelector> (image, c.intAttribute ("Frames", Ranges::frameCount)), c.ui.imgSlideSelectors);
    c.place (*selector);

    // The slide number passed in is ignored. The selector is asked for its current slide and slide
    // count instead, and valueForSlide turns the pair into the reported value.
    selector->onSlideChanged = [report = c.valueReporter (c.id), selector] (int)
    {
        report (QelImageSlideSelector::valueForSlide (selector->getCurrentSlide(), selector->getNumSlides()));
    };

    // With both arguments false, neither the selector nor its children take clicks, which then
    // reach whatever lies beneath. This happens only if Mouse is given as something other than
    // true.
    if (! c.boolAttribute ("Mouse", "true"))
        selector->setInterceptsMouseClicks (false, false);

    // ArrowColor is read only when ShowArrows is on; otherwise it has no effect.
    if (c.boolAttribute ("ShowArrows"))
        selector->setArrowColour (c.colourAttribute ("ArrowColor"));
}

void buildVuMeter (ParameterContext& c)
{
    auto* meter = c.registerWidget (std::make_unique<QelVuMeter2>(), c.ui.vuMeters);
    c.place (*meter);
    meter->setBackgroundColour (c.colourAttribute ("Color"));
    meter->setSegments (c.intAttribute ("Green", Ranges::segmentCount), c.intAttribute ("Yellow", Ranges::segmentCount),
                        c.intAttribute ("Red", Ranges::segmentCount));
    meter->setLinearScale (c.boolAttribute ("LinearScale"));
    meter->setReversed (c.boolAttribute ("Reversed"));
    meter->setHoldPeak (c.boolAttribute ("HoldPeak"));
    meter->setHoldTime (c.intAttribute ("HoldTime", Ranges::holdTime));
    // The limits are read as whole decibels and only then converted to float, so the description
    // cannot set a fraction.
    meter->setDbRange ((float) c.intAttribute ("dbMin", Ranges::decibels), (float) c.intAttribute ("dbMax", Ranges::decibels));
}

void buildImgAnimation (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("AnimationImage"));
    if (! image.isValid())
        return;

    auto* animation = c.registerWidget (std::make_unique<ImgAnimation> (image, c.intAttribute ("Frames", Ranges::frameCount)), c.ui.imgAnimations);
    c.place (*animation);
    // Sets a defined first value, as for the needle meter, so the display does not depend on a
    // later update.
    animation->setValue (0.0f);
}

void buildSlideMenu (ParameterContext& c)
{
    auto* menu = c.registerWidget (std::make_unique<QelSlideMenu> (c.page.getWidth(), c.page.getHeight(), c.label), c.ui.slideMenus);
    // The component covers the whole interface, while c.w and c.h size only the panel inside it.
    // This builder does not call c.place, and c.x and c.y are not used.
    menu->setBounds (0, 0, c.ui.getWidth(), c.ui.getHeight());
    menu->setPanelColour (c.colourAttribute ("Color"));
    // Rows are 30 high and the animation time is 250 unless the description says otherwise; the
    // spacing has no default here.
    menu->setRowHeight (c.intAttribute ("ItemHeight", Ranges::rowHeight, "30"), c.intAttribute ("ItemSpacing", Ranges::spacingPercent));
    menu->setAnimationTime (c.intAttribute ("AnimationTime", Ranges::animationTime, "250"));
    menu->setPanelSize (c.w, c.h);

    for (const auto* item : c.listEntries ("Item"))
        menu->addItem (item->getStringAttribute ("Text"), readInteger (item->getStringAttribute ("ID"), Ranges::identifier), item->getStringAttribute ("Shortcut"));
}

void buildRockerSwitch (ParameterContext& c)
{
    auto* rocker = c.registerWidget (std::make_unique<QelRockerSwitch> (c.label), c.ui.toggleButtons);
    c.place (*rocker);
    rocker->addListener (&c.ui);
    // The listener is already attached, so the start state is set without a notification;
    // otherwise c.ui would treat it as a user's click. Any default above 0 means on.
    rocker->setToggleState (c.def > 0, juce::dontSendNotification);
    rocker->setLabels (c.attribute ("OffLabel", "OFF"), c.attribute ("OnLabel", "ON"));
    // Without attributes, the background is fully transparent, the switch opaque grey and the
    // third colour opaque black.
    rocker->setColours (c.colourAttribute ("BackgroundColor", "0x00000000"),
                        c.colourAttribute ("SwitchColor", "0xFFA0A0A0"),
                        c.colourAttribute ("BackTextColorgroundColor", "0xFF000000"));
    c.addShadow (*rocker, rocker->getShadowPath());

    if (c.label.isNotEmpty())
        c.caption (*rocker, c.attribute ("LabelPosition", "Top"), false);
}

// Sets only place and colour; the lit state is left as the widget's constructor made it.
void buildLed (ParameterContext& c)
{
    auto* led = c.registerWidget (std::make_unique<QelRealisticLED>(), c.ui.leds);
    c.place (*led);
    led->setLedColour (c.colourAttribute ("Color"));
}
} // namespace

// The strings are the type names under which the factory finds the builders, so changing one
// breaks descriptions that use it. Note the small first letter in "vuMeter". A new control needs
// both a builder above and a line here.
void registerControlRecipes (WidgetFactory& factory)
{
    factory.registerType ("ImgKnob", buildImgKnob);
    factory.registerType ("ImgButton", buildImgButton);
    factory.registerType ("ImgSlider", buildImgSlider);
    factory.registerType ("CustomSlider", buildCustomSlider);
    factory.registerType ("CustomKnob", buildCustomKnob);
    factory.registerType ("CustomComboBox", buildCustomComboBox);
    factory.registerType ("PadXY", buildPadXY);
    factory.registerType ("NeedleVuMeter", buildNeedleVuMeter);
    factory.registerType ("Keyboard", buildKeyboard);
    factory.registerType ("ImgSlideSelector", buildImgSlideSelector);
    factory.registerType ("vuMeter", buildVuMeter);
    factory.registerType ("ImgAnimation", buildImgAnimation);
    factory.registerType ("SlideMenu", buildSlideMenu);
    factory.registerType ("RockerSwitch", buildRockerSwitch);
    factory.registerType ("LED", buildLed);
}
