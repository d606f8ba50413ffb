#include "mainscreen/FileListView.h"

#include "core/NativePath.h"

#include <cmath>
#include <utility>

FileListView::FileListView()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void FileListView::setEmpty (bool isEmpty)
{
    if (std::exchange (empty, isEmpty) != isEmpty)
        repaint();
}

void FileListView::setDragHighlight (bool on)
{
    if (std::exchange (highlighted, on) != on)
        repaint();
}

juce::String FileListView::cellText (int columnId, int row, const juce::String& path, const FileDetails::Details& details)
{
    const juce::File file (path);

    switch (columnId)
    {
        case numberColumn: return juce::String (row + 1);
        case nameColumn:   return NativePath::forDisplay (file.getFileName());
        case folderColumn: return NativePath::forDisplay (file.getParentDirectory().getFullPathName());
        case pixelsColumn: return FileDetails::pixelText (details);
        case sizeColumn:   return FileDetails::sizeText (details);
        default:           break;
    }

    return {};
}

juce::String FileListView::countText (int files, int unreadable)
{
    if (files <= 0)
        return "No files";

    auto text = juce::String (files) + (files == 1 ? " file" : " files");

    if (unreadable > 0)
        text << ", " << unreadable << " unreadable";

    return text;
}

int FileListView::numberColumnWidth (const juce::Font& font, int rows)
{
    // Every digit is as wide as the others in common faces, but not in all: the widest number
    // of as many digits as `rows` has is all eights or nines, whichever is wider.
    const auto digits = juce::String (juce::jmax (1, rows)).length();
    const auto widest = juce::jmax (font.getStringWidthFloat (juce::String::repeatedString ("8", digits)),
                                    font.getStringWidthFloat (juce::String::repeatedString ("9", digits)),
                                    font.getStringWidthFloat (juce::String::repeatedString ("0", digits)));

    // The table draws column 1 inset by 2 pixels on each side; one more keeps rounding off the edge.
    return (int) std::ceil (widest) + 6;
}

void FileListView::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();

    if (empty)
    {
        g.setColour (juce::Colour (0xFFB0B0B0));
        g.setFont (juce::Font (20.0f));
        g.drawText (hintText, area.withTrimmedTop (headerHeight), juce::Justification::centred, true);
    }

    if (highlighted)
    {
        g.setColour (highlightColour().withAlpha (0.12f));
        g.fillRect (area);
        g.setColour (highlightColour());
        g.drawRect (area, 3);
    }
}
