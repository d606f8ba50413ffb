/*
 * Turns an XML description into tab pages and widgets inside a PluginUI. build reads the Product
 * root and hands each Panel of its MainWindow to buildPanel, which hands each Parameter to
 * buildParameter. There the Type attribute selects a recipe from the map, and the recipe receives
 * a ParameterContext holding the parsed attributes. Recipes create the widgets and use the
 * context's helpers for sliders, captions, shadows and value callbacks. The map gets its built-in
 * recipes while the shared instance is constructed, so they are in place before any build.
 */
#include "uiframework/WidgetFactory.h"

#include "resources/EmbeddedResources.h"

using namespace DescriptionValues;

void ParameterContext::setUpSlider (juce::Slider& slider) const
{
    // A 60 x 200 slider needs a 200 pixel drag for its whole range, a 40 x 40 one 128.
    setUpSlider (slider, juce::jmax (128, juce::jmax (w, h)));
}

void ParameterContext::setUpSlider (juce::Slider& slider, double sensitivity) const
{
    slider.setDoubleClickReturnValue (true, def, juce::ModifierKeys::altModifier);

    // A reversed or empty range would trip the slider's own checks; keep it sane.
    if (max > min)
        slider.setRange (min, max, step);

    // Must come after setRange, because a JUCE slider limits a value to its current range. Without
    // a notification, setting the default is not taken for a user's change.
    slider.setValue (def, juce::dontSendNotification);
    // JUCE expects a positive distance; a sensitivity of 0.4 truncates to 0 and is raised to 1.
    slider.setMouseDragSensitivity (juce::jmax (1, (int) sensitivity));
    slider.addListener (&ui);
}

juce::Label& ParameterContext::caption (juce::Component& widget, const juce::String& position, bool centred)
{
    auto* captionLabel = ui.labels.add (std::make_unique<juce::Label> (juce::String(), label));
    captionLabel->setComponentID ("label_for_" + id);
    captionLabel->setColour (juce::Label::textColourId, parseColour (labelColour));
    captionLabel->setFont (juce::Font ((float) readReal (labelSize, Ranges::fontHeight), juce::Font::plain));

    if (centred)
        captionLabel->setJustificationType (juce::Justification::centred);

    page.addAndMakeVisible (captionLabel);
    // From here on JUCE positions the label next to the widget and moves it along, so it gets no
    // bounds of its own. An empty or unknown position also ends up on the left.
    captionLabel->attachToComponent (&widget, position != "Top");

    return *captionLabel;
}

void ParameterContext::addShadow (juce::Component& widget, const juce::Path& shape)
{
    if (! shadow.present)
        return;

    ui.dropShadowers.add (std::make_unique<QelDropShadower> (&widget, shadow.colour, shadow.radius, shadow.offset, shape));
}

juce::Array<const juce::XmlElement*> ParameterContext::listEntries (const juce::String& tagName) const
{
    // The pointers refer into the description's XML tree, so they are valid only as long as that
    // tree lives.
    juce::Array<const juce::XmlElement*> entries;

    for (const auto* child : element.getChildWithTagNameIterator (tagName))
    {
        // Entries beyond the limit are dropped silently; the first ones in document order are
        // kept.
        if (entries.size() == Ranges::maxListEntries)
            break;

        entries.add (child);
    }

    return entries;
}

std::function<void (double)> ParameterContext::valueReporter (const juce::String& parameterId) const
{
    // A copy: the widgets keep their callbacks after the build is over.
    return [sink = report, parameterId] (double value)
    {
        // Calling an empty std::function throws, so with an empty report the widgets simply stay
        // silent.
        if (sink)
            sink (parameterId, value);
    };
}

std::function<void()> ParameterContext::reporter (double value) const
{
    // The ID and the value are captured now. Going through valueReporter brings its own copy of
    // the sink and the check for an empty one.
    return [report = valueReporter (id), value] { report (value); };
}

//==============================================================================
WidgetFactory& WidgetFactory::getInstance()
{
    // Constructed on the first call. The constructor runs registerBuiltInTypes, so code reached
    // from there must use the reference it is given: calling getInstance again would re-enter this
    // initialisation.
    static WidgetFactory instance;
    return instance;
}

WidgetFactory::WidgetFactory()
{
    registerBuiltInTypes (*this);
}

bool WidgetFactory::registerType (const juce::String& typeName, Recipe recipe)
{
    // The first recipe for a name wins. Because an empty name is refused, a Parameter without a
    // Type finds no recipe later.
    if (typeName.isEmpty() || recipe == nullptr || knowsType (typeName))
        return false;

    recipes.emplace (typeName, std::move (recipe));
    return true;
}

void WidgetFactory::build (PluginUI& ui, const juce::XmlElement& root, ValueReport report) const
{
    if (root.getTagName() != "Product")
        return;

    ui.productCode = root.getStringAttribute ("Code");
    ui.productName = root.getStringAttribute ("Name");
    ui.setSize (readInteger (root.getStringAttribute ("Width"), Ranges::size),
                readInteger (root.getStringAttribute ("Height"), Ranges::size));

    const auto* mainWindow = root.getChildByName ("MainWindow");

    if (mainWindow == nullptr)
        return;

    const auto platform = getPlatformText();

    for (const auto* child : mainWindow->getChildIterator())
        if (child->getTagName() == "Panel")
            buildPanel (ui, report, *child, platform);

    // A single page leaves nothing to switch to, so depth 0 hides the bar. Panels skipped for lack
    // of a name do not count here.
    if (ui.panels.size() == 1)
        ui.tabs->setTabBarDepth (0);
}

void WidgetFactory::buildPanel (PluginUI& ui, const ValueReport& report, const juce::XmlElement& panel, const juce::String& platform) const
{
    // Audio/MIDI settings panels exist only in stand-alone programs, which this always is.
    const auto name = panel.getStringAttribute ("Name");

    // The tab bar refuses a tab without a name but the pages would still take the page,
    // putting the wrong page under every later tab.
    if (name.isEmpty())
    {
        juce::Logger::writeToLog ("UI description: a Panel without a Name is left out (ID \"" + panel.getStringAttribute ("ID") + "\")");
        return;
    }

    const auto colour = parseColour (panel.getStringAttribute ("Color"));
    const auto background = panel.getStringAttribute ("Background");

    auto* page = ui.panels.add (std::make_unique<juce::Component> (panel.getStringAttribute ("ID")));
    page->setDescription ("Panel: " + name);
    ui.tabs->addTab (name, colour, page, true);

    // The picture is added before any widget, so it lies behind them. If it cannot be loaded, the
    // page is still built without it.
    if (background.isNotEmpty())
    {
        const auto image = EmbeddedResources::loadImage (background);

        if (image.isValid())
        {
            auto* imageComponent = ui.backgroundImages.add (std::make_unique<juce::ImageComponent>());
            imageComponent->setBounds (0, 0, image.getWidth(), image.getHeight());
            imageComponent->setImage (image);
            page->addAndMakeVisible (imageComponent);
        }
    }

    for (const auto* child : panel.getChildIterator())
        if (child->getTagName() == "Parameter")
            buildParameter (ui, report, *page, *child, platform);
}

void WidgetFactory::buildParameter (PluginUI& ui, const ValueReport& report, juce::Component& page, const juce::XmlElement& parameter, const juce::String& platform) const
{
    if (isHiddenByRestriction (parameter.getChildByName ("Restriction"), platform))
        return;

    const auto type = parameter.getStringAttribute ("Type");
    const auto recipe = recipes.find (type);

    // An unknown type skips just this Parameter; the rest of the panel is still built.
    if (recipe == recipes.end())
        return;

    // Stands in when the Parameter has no child named after its type, so context.element is always
    // a valid reference and attribute reads yield their fallbacks. The type cannot be empty here,
    // since the registry refuses empty names.
    const juce::XmlElement emptyElement (type);
    const auto* element = parameter.getChildByName (type);

    ParameterContext context { ui, report, page, parameter, element != nullptr ? *element : emptyElement };
    context.id = parameter.getStringAttribute ("ID");
    context.label = parameter.getStringAttribute ("Label");
    context.labelColour = parameter.getStringAttribute ("LabelColor", "0xFFFFFFFF");
    context.labelSize = parameter.getStringAttribute ("LabelSize", "15");
    context.x = readInteger (parameter.getStringAttribute ("PosX"), Ranges::position);
    context.y = readInteger (parameter.getStringAttribute ("PosY"), Ranges::position);
    context.w = readInteger (parameter.getStringAttribute ("Width"), Ranges::size);
    context.h = readInteger (parameter.getStringAttribute ("Height"), Ranges::size);

    // Each number is limited on its own, so Min can still be equal to or above Max; setUpSlider
    // then leaves the slider's range alone.
    context.min = readReal (parameter.getStringAttribute ("Min"), Ranges::sliderValue);
    context.max = readReal (parameter.getStringAttribute ("Max"), Ranges::sliderValue);
    context.step = readReal (parameter.getStringAttribute ("Step"), Ranges::sliderStep);
    context.def = readReal (parameter.getStringAttribute ("Default"), Ranges::sliderValue);
    context.shadow = parseShadow (parameter.getStringAttribute ("Shadow"));

    // The context and emptyElement end with this function, so callbacks that outlive the recipe
    // must capture copies, as valueReporter does.
    recipe->second (context);
}
