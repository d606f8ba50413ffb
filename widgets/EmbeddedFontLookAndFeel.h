#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A look-and-feel whose text is drawn only in the embedded faces (see EmbeddedFonts). JUCE
    asks the default look-and-feel for every font's typeface, so the program makes this one the
    default with makeDefault(). */
class EmbeddedFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EmbeddedFontLookAndFeel() = default;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** Makes this the default look-and-feel, or JUCE's own again with null. Faces looked up
        before are forgotten, so no component keeps a system face. */
    static void makeDefault (EmbeddedFontLookAndFeel* lookAndFeel);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFontLookAndFeel)
};
