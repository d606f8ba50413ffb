#pragma once

#include "uiframework/DescriptionValues.h"
#include "uiframework/PluginUI.h"

#include <functional>
#include <map>

/** Where the widgets' value events go: a parameter ID and its new value. The factory owns
    this type, so it never calls the container it fills. */
using ValueReport = std::function<void (const juce::String& parameterId, double value)>;

/** What a recipe knows while it builds one Parameter, and the steps recipes share. */
struct ParameterContext
{
    ParameterContext (PluginUI& container, const ValueReport& valueReport, juce::Component& pageComponent,
                      const juce::XmlElement& parameterElement, const juce::XmlElement& typeElement)
        : ui (container), report (valueReport), page (pageComponent), parameter (parameterElement), element (typeElement)
    {
    }

    PluginUI& ui;
    const ValueReport& report;
    juce::Component& page;
    const juce::XmlElement& parameter;
    const juce::XmlElement& element;   // the per-type child, or an empty element

    juce::String id, label, labelColour, labelSize;
    int x = 0, y = 0, w = 0, h = 0;
    double min = 0, max = 0, step = 0, def = 0;
    DescriptionValues::Shadow shadow;

    juce::String attribute (const juce::String& name, const juce::String& fallback = {}) const
    {
        return element.getStringAttribute (name, fallback);
    }

    /** A number of the per-type element, always within its range (see DescriptionValues::Ranges). */
    int intAttribute (const juce::String& name, DescriptionValues::Limits<int> range, const juce::String& fallback = {}) const
    {
        return DescriptionValues::readInteger (attribute (name, fallback), range);
    }

    double realAttribute (const juce::String& name, DescriptionValues::Limits<double> range, const juce::String& fallback = {}) const
    {
        return DescriptionValues::readReal (attribute (name, fallback), range);
    }

    bool boolAttribute (const juce::String& name, const juce::String& fallback = {}) const   { return DescriptionValues::parseBoolean (attribute (name, fallback)); }
    juce::Colour colourAttribute (const juce::String& name, const juce::String& fallback = {}) const { return DescriptionValues::parseColour (attribute (name, fallback)); }

    /** The per-type element's children of that tag, at most Ranges::maxListEntries of them. */
    juce::Array<const juce::XmlElement*> listEntries (const juce::String& tagName) const;

    /** Appends to the list, adds to the page on top, sets component ID and name. */
    template <typename Widget, typename ListType>
    Widget* registerWidget (std::unique_ptr<Widget> widget, juce::OwnedArray<ListType>& list)
    {
        auto* raw = widget.get();
        list.add (widget.release());
        page.addAndMakeVisible (raw);
        raw->setComponentID (id);
        raw->setName (label);
        return raw;
    }

    void place (juce::Component& c) const { c.setBounds (x, y, w, h); }

    /** Range, default and listener; the drag sensitivity is the widget's larger side, at least 128. */
    void setUpSlider (juce::Slider& slider) const;
    void setUpSlider (juce::Slider& slider, double sensitivity) const;

    /** The generated caption label, attached on the left unless the position is "Top". */
    juce::Label& caption (juce::Component& widget, const juce::String& position, bool centred);

    /** A drop shadow for the widget when the description asks for one. */
    void addShadow (juce::Component& widget, const juce::Path& shape = {});

    /** A function that reports a value event for a parameter ID with the value it is given. */
    std::function<void (double)> valueReporter (const juce::String& parameterId) const;

    /** A function that reports a value event for this parameter with a fixed value. */
    std::function<void()> reporter (double value) const;
};

/** Turns a UI description into pages and widgets. Each widget type is one recipe in a
    registry keyed by the description's Type name. */
class WidgetFactory final
{
public:
    using Recipe = std::function<void (ParameterContext&)>;

    static WidgetFactory& getInstance();

    /** Adds a recipe; false (and nothing changed) when the type already has one. */
    bool registerType (const juce::String& typeName, Recipe recipe);

    bool knowsType (const juce::String& typeName) const { return recipes.count (typeName) != 0; }

    /** Fills the container from a description; the widgets' value events go to `report`. */
    void build (PluginUI& ui, const juce::XmlElement& root, ValueReport report) const;

private:
    WidgetFactory();

    void buildPanel (PluginUI& ui, const ValueReport& report, const juce::XmlElement& panel, const juce::String& platform) const;
    void buildParameter (PluginUI& ui, const ValueReport& report, juce::Component& page, const juce::XmlElement& parameter, const juce::String& platform) const;

    std::map<juce::String, Recipe> recipes;

    JUCE_DECLARE_NON_COPYABLE (WidgetFactory)
};

/** Fills the registry with every widget type the framework knows. */
void registerBuiltInTypes (WidgetFactory& factory);
