// Included ahead of JUCE's own sources in the MinGW build. JUCE includes <jpeglib.h> inside
// juce::jpeglibNamespace and then names jpeglibNamespace::boolean, but libjpeg's Windows
// jconfig.h leaves its typedef out once windows.h has declared ::boolean. Both are
// unsigned char, so declaring it here again is harmless.
#pragma once

#ifdef __cplusplus
namespace juce::jpeglibNamespace
{
typedef unsigned char boolean;
}
#endif
