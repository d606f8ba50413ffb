#include "resize/OutputFormat.h"

#include "imageio/SizeCappedEncoder.h"

juce::String OutputFormat::extension() const
{
    switch (type)
    {
        case Type::png:  return ".png";
        case Type::webp: return ".webp";
        case Type::jpeg: break;
    }

    return ".jpg";
}

juce::String OutputFormat::describeOutput() const
{
    juce::StringArray parts;

    if (type == Type::png)
        parts.add ("PNG");
    else if (type == Type::webp)
        parts.add ("WebP");

    if (quality != 85 && type != Type::png)
        parts.add ("quality " + juce::String (quality));

    if (hasTransparentBackground())
        parts.add ("transparent");
    else if (background == juce::Colours::white)
        parts.add ("on white");
    else if (background != juce::Colours::black)
        parts.add ("on #" + background.toDisplayString (false));

    if (CanvasFitRules::shapeOf (fit) == Fit::cover)
        parts.add ("cover");
    else if (CanvasFitRules::shapeOf (fit) == Fit::exact)
        parts.add ("exact");

    if (! CanvasFitRules::enlarges (fit))
        parts.add ("not enlarged");

    if (fileName != defaultFileName)
        parts.add ("named " + fileName);

    if (maxBytes > 0)
        parts.add ("at most " + SizeCappedEncoder::describeBytes (maxBytes));

    return parts.joinIntoString (", ");
}
