#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

/** The output stems of a whole list in one pass: each input's name without its extension,
    unique within the list without regard to case; a later input whose name is taken gets
    " (2)", " (3)"... after its stem, cut first so the name stays within 255 bytes.

    Made for lists of millions: the names taken are kept as 8-byte slots (a piece of the
    name's hash and the input that took it, its name made again from its path when a hash
    matches), a stem seen again goes on from the number its last one got instead of trying
    " (2)" again, and every input keeps its number in four bytes. */
class StemPlan final
{
public:
    /** The path of the index-th input, as UTF-8, NUL-terminated. */
    using PathText = std::function<const char* (int index)>;

    /** `pieces` name outputs after a template: the text between the places where the input's
        stem goes, as NameTemplate::piecesFor gives them; empty for the input's stem alone. */
    StemPlan (int count, PathText pathOf, int extensionBytes, std::vector<std::string> pieces = {});

    /** The stem of the index-th input. */
    juce::String stemOf (int index) const;

    /** How many names were tried, for tests: about one per input whatever the clashes. */
    juce::int64 getNumProbes() const noexcept   { return numProbes; }

private:
    /** The stem of a path as given, before any cut: the name without its last extension, "image" when empty. */
    static std::string_view fullStemOf (const char* path);

    /** The name a path is given before any cut: its stem, in the template when there is one
        (then made in `buffer`). */
    std::string_view nameOf (const char* path, std::string& buffer) const;

    /** The name's form that clashes are judged on: the stem cut for the suffix, lower-cased,
        the suffix " (n)" after it (none for 0). */
    void keyOf (std::string_view stem, int number, std::string& key) const;

    int numberOf (int index) const;
    bool isTaken (const std::string& key, juce::uint64 hash, std::string& scratch) const;
    void take (juce::uint64 hash, int index);

    const PathText pathOf;
    const int extensionBytes;
    const std::vector<std::string> pieces;
    mutable std::string otherName;   // a name made again to compare with, by isTaken
    std::vector<juce::uint64> slots;   // hash bits << 32 | index + 1; 0 is free
    std::vector<juce::uint32> numbers;               // each input's number, 0 for none
    std::unordered_map<juce::uint64, juce::uint32> lastNumbered;   // a stem's hash: its last input given a number
    juce::int64 numProbes = 0;
};
