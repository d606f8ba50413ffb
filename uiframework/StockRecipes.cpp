/*
 * Builds the standard JUCE widgets and several view widgets from the parameters of a UI
 * description. A recipe receives a ParameterContext, puts its widget into the matching list of the
 * PluginUI, which owns it from then on, and sets position, colours and start value from the
 * attributes. Widgets that report values are connected to the PluginUI as listener or through a
 * reporter callback. The register functions at the end tie type names to recipes, so a type has to
 * be registered before a description using it is built.
 */
#include "uiframework/StockRecipes.h"

#include "resources/EmbeddedResources.h"
#include "uiframework/ControlRecipes.h"
#include "uiframework/WidgetFactory.h"
#include "widgets/ActivationKeys.h"

using namespace DescriptionValues;

namespace
{
/** A button the keyboard reaches: a focus ring, and Space or Return to press it. */
void takesKeys (juce::Button& button)
{
    button.setWantsKeyboardFocus (true);
    button.setHasFocusOutline (true);
    // JUCE keeps only the pointer and doesn't own the listener, so the shared object must outlive
    // the buttons it is added to.
    button.addKeyListener (&ActivationKeys::shared());
}

void buildGroup (ParameterContext& c)
{
    // The ID is passed as the component's name here, and the label becomes the text in the frame.
    auto* group = c.ui.groups.add (std::make_unique<juce::GroupComponent> (c.id, c.label));
    const auto colour = parseColour (c.labelColour);
    group->setColour (juce::GroupComponent::textColourId, colour);
    // The frame follows the text colour in a much darker shade, so one attribute sets both.
    group->setColour (juce::GroupComponent::outlineColourId, colour.darker (0.8f));
    c.page.addAndMakeVisible (group);
    c.place (*group);
}

void buildSlider (ParameterContext& c)
{
    auto* slider = c.registerWidget (std::make_unique<juce::Slider>(), c.ui.sliders);

    const auto orientation = c.attribute ("Orientation");
    const bool vertical = orientation == "Vertical";
    // A missing or unknown orientation falls through to the horizontal style.
    slider->setSliderStyle (orientation == "IncDec" ? juce::Slider::IncDecButtons
                            : vertical             ? juce::Slider::LinearVertical
                                                   : juce::Slider::LinearHorizontal);

    c.setUpSlider (*slider);
    // JUCE derives the number of decimals from the slider's interval. A step of 0 gives it nothing
    // to go by, so two places are fixed here.
    if (c.step == 0.0)
        slider->setNumDecimalPlacesToDisplay (2);

    slider->setColour (juce::Slider::thumbColourId, juce::Colour (0xFFFFFFFF));
    slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    slider->setColour (juce::Slider::trackColourId, juce::Colour (0xFF555555));
    slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF555555));
    // Set on the slider itself, so the PluginUI destructor has to clear it through its sliders
    // list.
    slider->setLookAndFeel (&c.ui.lookAndFeel);

    if (vertical)
    {
        c.place (*slider);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, c.w, 30);
    }
    else
    {
        // Horizontal and IncDec sliders give up the left part of their area to the caption. With x
        // 10, width 200 and LabelWidth 60 the slider starts at 70 and is 140 wide; a LabelWidth of
        // 250 gives width 0 instead of a negative one.
        const auto labelWidth = c.intAttribute ("LabelWidth", Ranges::size);
        slider->setBounds (c.x + labelWidth, c.y, juce::jmax (0, c.w - labelWidth), c.h);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, c.h);
    }

    // A vertical slider has its caption on top whatever ShowLabel says.
    c.caption (*slider, vertical ? juce::String ("Top") : c.attribute ("ShowLabel"), false);
}

void buildComboBox (ParameterContext& c)
{
    auto* box = c.registerWidget (std::make_unique<juce::ComboBox> (juce::String()), c.ui.comboBoxes);
    c.place (*box);
    // Only text containing "true" counts here, unlike parseBoolean: "1" or "yes" leaves the box
    // closed to typing.
    box->setEditableText (c.attribute ("Editable").containsIgnoreCase ("true"));
    box->setLookAndFeel (&c.ui.lookAndFeel);
    box->addListener (&c.ui);

    for (const auto* item : c.listEntries ("Item"))
    {
        // A missing or unreadable ID reads as 0, so such an item is left out as well.
        const auto itemId = readInteger (item->getStringAttribute ("ID"), Ranges::identifier);

        // The box refuses (and asserts on) item ID 0, which means "nothing selected".
        if (itemId != 0)
            box->addItem (item->getStringAttribute ("Text"), itemId);
    }

    // The items must be in the box first, because the selection is looked up among them. The
    // listener is already attached, so a notification here would report a value during building.
    box->setSelectedId ((int) c.def, juce::dontSendNotification);
    c.caption (*box, c.attribute ("LabelPosition", "Top"), false);
}

void buildToggleButton (ParameterContext& c)
{
    auto* button = c.registerWidget (std::make_unique<juce::ToggleButton> (c.label), c.ui.toggleButtons);
    c.place (*button);
    button->addListener (&c.ui);
    // Same rule as in PluginUI::setParameterValue: a default above 0 is on. It is set silently,
    // since the listener is already attached.
    button->setToggleState (c.def > 0, juce::dontSendNotification);
    takesKeys (*button);
}

void buildRadioButton (ParameterContext& c)
{
    auto* button = c.registerWidget (std::make_unique<juce::TextButton> (c.label), c.ui.textButtons);
    // The group comes before the start state, so that switching this button on can switch off the
    // others of its group. JUCE takes group 0 as no group, and such a button toggles on its own.
    button->setRadioGroupId (c.intAttribute ("GroupID", Ranges::identifier), juce::sendNotification);
    button->setClickingTogglesState (true);
    c.place (*button);
    button->addListener (&c.ui);
    button->setToggleState (c.def > 0, juce::dontSendNotification);
    takesKeys (*button);

    // Edge names the end of a button row this button sits at. "Left" leaves only the right side
    // connected, "Right" only the left side, and anything else, or nothing, joins both sides to
    // the neighbours.
    const auto edge = c.attribute ("Edge");
    int edges = 0;
    if (! edge.startsWithIgnoreCase ("Left"))
        edges |= juce::Button::ConnectedOnLeft;
    if (! edge.startsWithIgnoreCase ("Right"))
        edges |= juce::Button::ConnectedOnRight;
    button->setConnectedEdges (edges);

    struct StateColours { const char* attribute; int buttonColourId, textColourId; };
    const StateColours states[] = {
        { "OffColor", juce::TextButton::buttonColourId, juce::TextButton::textColourOffId },
        { "OnColor", juce::TextButton::buttonOnColourId, juce::TextButton::textColourOnId },
    };

    for (const auto& state : states)
    {
        // An empty attribute must be skipped: parseColour would turn it into transparent black
        // instead of leaving the look-and-feel's colour in place.
        if (const auto text = c.attribute (state.attribute); text.isNotEmpty())
        {
            const auto colour = parseColour (text);
            button->setColour (state.buttonColourId, colour);
            // Full contrast gives black text on a bright button and white on a dark one, so a
            // description needs no text colour.
            button->setColour (state.textColourId, colour.contrasting (1.0f));
        }
    }
}

void buildTextButton (ParameterContext& c)
{
    auto* button = c.registerWidget (std::make_unique<juce::TextButton> (c.label), c.ui.textButtons);
    c.place (*button);
    // Clicks don't toggle this button, so what buttonClicked reports serves as a press and not as
    // an on or off value.
    button->addListener (&c.ui);
    button->setColour (juce::TextButton::buttonColourId, c.colourAttribute ("Color"));
    c.addShadow (*button);
    takesKeys (*button);
}

void buildLabel (ParameterContext& c)
{
    const auto style = c.attribute ("Style");
    const auto text = gatherText (c.parameter);

    // Labels without an ID are numbered by how many labels exist already: if two are in the list,
    // this one becomes "_unnamed_label_2". It must happen before the label is made and registered,
    // as both use c.id.
    if (c.id.isEmpty())
        c.id = "_unnamed_label_" + juce::String (c.ui.labels.size());

    std::unique_ptr<juce::Label> label;

    if (c.boolAttribute ("Mouse", "false"))
    {
        auto clickable = std::make_unique<PluginUI::ClickableLabel> (c.id, text);
        // Mouse release and key press share one callback, so both report the same event with value
        // 0.
        auto report = c.reporter (0.0);
        clickable->onMouseUp = [report] (const juce::MouseEvent&) { report(); };
        clickable->onActivate = report;
        label = std::move (clickable);
    }
    else
    {
        label = std::make_unique<juce::Label> (c.id, text);
        // A plain label lets clicks through to whatever lies behind it.
        label->setInterceptsMouseClicks (false, false);
    }

    // Ownership moves into the labels list here; the returned pointer is for the remaining set-up
    // only.
    auto* raw = c.registerWidget (std::move (label), c.ui.labels);
    raw->setName (c.id);
    c.place (*raw);

    // The text size follows the label's height: a height of 24 gives a 20 high font.
    auto font = loadFont (c.attribute ("FontFace"), c.h);
    // Any Style text decides both properties, so "Italic" also turns bold off. Without a Style the
    // font keeps what its typeface brings.
    if (style.isNotEmpty())
    {
        font.setBold (style.containsIgnoreCase ("Bold"));
        font.setItalic (style.containsIgnoreCase ("Italic"));
    }
    raw->setFont (font);
    raw->setColour (juce::Label::textColourId, c.colourAttribute ("Color"));

    if (c.attribute ("Justify").containsIgnoreCase ("Centered"))
        raw->setJustificationType (juce::Justification::centred);
}

void buildTextEditor (ParameterContext& c)
{
    // Added to its list directly, with no listener, so typing in the editor raises no value event.
    auto* editor = c.ui.textEditors.add (std::make_unique<juce::TextEditor> (c.id));
    c.page.addAndMakeVisible (editor);
    editor->setComponentID (c.id);
    c.place (*editor);

    editor->setColour (juce::TextEditor::backgroundColourId, c.colourAttribute ("Color"));
    const bool readOnly = c.boolAttribute ("ReadOnly");
    editor->setMultiLine (true);
    editor->setReturnKeyStartsNewLine (! readOnly);
    editor->setReadOnly (readOnly);
}

void buildSingleImgButton (ParameterContext& c)
{
    const auto image = EmbeddedResources::loadImage (c.attribute ("ButtonImage"));

    // Without a readable image no button is made at all, so a lookup by this ID will find nothing.
    if (! image.isValid())
        return;

    auto* button = c.registerWidget (std::make_unique<SingleFrameImgButton> (image, (float) c.realAttribute ("Opacity", Ranges::opacity, "1.0")),
                                     c.ui.singleImgButtons);
    c.place (*button);
    // The button holds no state; each click reports 0 as a plain trigger.
    button->onClick = c.reporter (0.0);

    // With Mouse off the button is only a picture, and clicks go to what lies behind it.
    if (! c.boolAttribute ("Mouse", "true"))
        button->setInterceptsMouseClicks (false, false);
}
void buildHtmlView (ParameterContext& c)
{
    const auto colour = c.colourAttribute ("Color", "0xFF000000");
    const auto scroll = c.boolAttribute ("Scroll", "true");
    const auto mobileStyle = c.boolAttribute ("MobileStyle");

    auto* view = c.ui.htmlViews.add (std::make_unique<QelHtmlTextEdit>());
    c.page.addAndMakeVisible (view);
    view->setComponentID (c.id);
    c.place (*view);

    view->setBackgroundColour (colour);
    view->setShowLinkTooltips (! mobileStyle);
    view->getTextEditor()->setScrollbarsShown (scroll);
    view->setMobileStyle (mobileStyle);

    // The page is loaded last, once the view has its bounds, colour and style. Without src nothing
    // is loaded.
    if (const auto source = c.attribute ("src"); source.isNotEmpty())
        view->loadPage (source, false);
}
void buildTableList (ParameterContext& c)
{
    const auto selection = c.attribute ("AllowSelection");

    auto* list = c.ui.tableLists.add (std::make_unique<QelTableList>());
    list->setComponentID (c.id);
    c.page.addAndMakeVisible (list);
    c.place (*list);

    list->setHeaderHeight (c.intAttribute ("HeaderHeight", Ranges::rowHeight));
    list->setRowHeight (c.intAttribute ("RowHeight", Ranges::rowHeight));
    // Modes are 0 for no selection, 1 for one row and 2 for several; a missing or unknown word
    // gives 0.
    list->setSelectionMode (selection.equalsIgnoreCase ("Single") ? 1 : selection.equalsIgnoreCase ("Multi") ? 2 : 0);
    list->setMobileStyle (c.boolAttribute ("MobileStyle"));
    list->getTableListBox()->setColour (juce::ListBox::backgroundColourId, c.colourAttribute ("BackgroundColor", "0xFF000000"));
    list->setReadOnly (c.boolAttribute ("ReadOnly"));

    // A column without a Width reads as 0 and is raised to 1 by columnWidth, and one without
    // Sortable isn't sortable, because empty text is false.
    for (const auto* column : c.listEntries ("Column"))
        list->addColumn (column->getStringAttribute ("Title"),
                         readInteger (column->getStringAttribute ("Width"), Ranges::columnWidth),
                         parseBoolean (column->getStringAttribute ("Sortable")),
                         column->getStringAttribute ("ToolTip"));
}

void buildTextField (ParameterContext& c)
{
    // The field takes its width and height in the constructor, so only the position is set
    // afterwards. LabelWidth is handed over beside the full width c.w and isn't subtracted here.
    auto* field = c.ui.textFields.add (std::make_unique<TextFieldWithLabel> (c.id, c.label, juce::String(),
                                                                              c.intAttribute ("LabelWidth", Ranges::size), c.w, c.h));
    c.page.addAndMakeVisible (field);
    field->setComponentID (c.id);
    field->setTopLeftPosition (c.x, c.y);
}
} // namespace

void registerStockRecipes (WidgetFactory& factory)
{
    // The string is the type name a description uses, so renaming one breaks existing
    // descriptions. A new recipe in this group needs its line here to be reachable.
    factory.registerType ("Group", buildGroup);
    factory.registerType ("Slider", buildSlider);
    factory.registerType ("ComboBox", buildComboBox);
    factory.registerType ("ToggleButton", buildToggleButton);
    factory.registerType ("RadioButton", buildRadioButton);
    factory.registerType ("TextButton", buildTextButton);
    factory.registerType ("Label", buildLabel);
    factory.registerType ("TextEditor", buildTextEditor);
}

void registerViewRecipes (WidgetFactory& factory)
{
    factory.registerType ("SingleImgButton", buildSingleImgButton);
    factory.registerType ("HtmlView", buildHtmlView);
    factory.registerType ("TableList", buildTableList);
    factory.registerType ("TextField", buildTextField);
}

void registerBuiltInTypes (WidgetFactory& factory)
{
    // Stock, view and control recipes all go into the same factory, so one call makes the three
    // groups available.
    registerStockRecipes (factory);
    registerViewRecipes (factory);
    registerControlRecipes (factory);
}
