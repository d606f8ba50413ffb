/*
 * Numbers a list's output names so that no two are equal once lower-cased. The constructor does
 * all the work in list order: nameOf makes a name from the path, keyOf turns it into the form
 * compared, isTaken probes the hash table for it, and take enters the first free one. The table
 * holds no names, so they are made again from their paths, and pathOf must give the same text each
 * time. stemOf later builds the name to write from the same parts, with its case kept.
 */
#include "resize/StemPlan.h"

#include "core/NativePath.h"
#include "resize/HashSlots.h"

#include <cstring>

namespace
{
constexpr int maxNameBytes = 255;

// 1 is not used: the numbers go from 0, which adds nothing, straight to 2.
juce::String suffixFor (int number)
{
    return number == 0 ? juce::String() : " (" + juce::String (number) + ")";
}

juce::uint64 hashOf (const std::string& key)
{
    return (juce::uint64) std::hash<std::string> {}(key);
}
} // namespace

StemPlan::StemPlan (int count, PathText text, int extBytes, std::vector<std::string> namePieces)
    : pathOf (std::move (text)), extensionBytes (extBytes), pieces (std::move (namePieces))
{
    slots.assign (HashSlots::capacityFor ((size_t) juce::jmax (0, count)), 0);
    numbers.assign ((size_t) juce::jmax (0, count), 0);

    std::string key, scratch, name, lastName;

    for (int i = 0; i < count; ++i)
    {
        // Without a template the stem is a view into the text of pathOf (i), which must stay valid
        // while other inputs' paths are asked for below.
        const auto stem = nameOf (pathOf (i), name);
        const auto stemHash = (juce::uint64) std::hash<std::string_view> {}(stem);
        const auto last = lastNumbered.find (stemHash);

        // Every number up to the last one this stem got is taken already. A stem that only
        // shares the hash starts from none, as every stem once did.
        const auto sameStem = last != lastNumbered.end() && nameOf (pathOf ((int) last->second), lastName) == stem;
        // For three inputs "cat", the first takes 0, the second finds 0 taken and gets 2, and the
        // third starts at 3.
        auto number = sameStem ? (int) numbers[last->second] + 1 : 0;

        for (;;)
        {
            keyOf (stem, number, key);
            ++numProbes;

            if (! isTaken (key, hashOf (key), scratch))
                break;

            number = number == 0 ? 2 : number + 1;
        }

        take (hashOf (key), i);

        if (number != 0)
        {
            numbers[(size_t) i] = (juce::uint32) number;

            // An entry of another stem with the same hash is left alone; this stem then tries from
            // 0 each time, slower but still unique.
            if (sameStem || last == lastNumbered.end())
                lastNumbered[stemHash] = (juce::uint32) i;
        }
    }
}

// "photo.tar.gz" gives "photo.tar". A dot in first place starts no extension, so ".png" stays
// whole.
std::string_view StemPlan::fullStemOf (const char* path)
{
    const std::string_view whole (path);
    const auto separator = whole.rfind ((char) juce::File::getSeparatorChar());
    const auto name = separator == std::string_view::npos ? whole : whole.substr (separator + 1);
    const auto dot = name.rfind ('.');
    const auto stem = dot != std::string_view::npos && dot > 0 ? name.substr (0, dot) : name;
    return stem.empty() ? std::string_view ("image") : stem;
}

std::string_view StemPlan::nameOf (const char* path, std::string& buffer) const
{
    const auto stem = fullStemOf (path);

    if (pieces.empty())
        return stem;

    buffer.assign (pieces.front());

    // The stem goes between neighbouring pieces: "" and "-small" around "cat" give "cat-small".
    for (size_t i = 1; i < pieces.size(); ++i)
        buffer.append (stem).append (pieces[i]);

    return buffer;
}

void StemPlan::keyOf (std::string_view stem, int number, std::string& key) const
{
    const auto suffix = suffixFor (number);
    // A 4-byte extension and " (2)" leave the stem 255 - 4 - 4 = 247 bytes.
    const auto limit = (size_t) juce::jmax (0, maxNameBytes - extensionBytes - (int) suffix.getNumBytesAsUTF8());
    const auto* end = stem.data() + stem.size();

    key.clear();
    size_t onDisk = 0;

    for (juce::CharPointer_UTF8 p (stem.data()); p.getAddress() < end;)
    {
        const auto c = p.getAndAdvance();
        // Counted on the character as given, since its lower case may take another number of
        // bytes. One that would pass the limit is dropped whole.
        onDisk += NativePath::isEscapedByte (c) ? 1 : juce::CharPointer_UTF8::getBytesRequiredFor (c);

        if (onDisk > limit)
            break;

        // An escaped byte is no letter and stays as it is.
        const auto lower = NativePath::isEscapedByte (c) ? c : juce::CharacterFunctions::toLowerCase (c);

        if (lower < 0x80)
        {
            key.push_back ((char) lower);
            continue;
        }

        char buffer[8] {};
        juce::CharPointer_UTF8 writer (buffer);
        writer.write (lower);
        key.append (buffer, (size_t) (writer.getAddress() - buffer));
    }

    key.append (suffix.toRawUTF8());
}

int StemPlan::numberOf (int index) const
{
    return (int) numbers[(size_t) index];
}

bool StemPlan::isTaken (const std::string& key, juce::uint64 hash, std::string& scratch) const
{
    const auto bits = (juce::uint64) (juce::uint32) hash;

    // Only a match or a free slot ends the probing, so the table must keep a slot free.
    for (auto pos = HashSlots::slotOf (hash, slots.size());; pos = HashSlots::next (pos, slots.size()))
    {
        const auto slot = slots[pos];

        if (slot == 0)
            return false;

        if ((slot >> 32) != bits)
            continue;

        // The hash says maybe; the name itself, made again, says.
        const auto other = (int) (slot & 0xffffffffu) - 1;
        keyOf (nameOf (pathOf (other), otherName), numberOf (other), scratch);

        if (scratch == key)
            return true;
    }
}

void StemPlan::take (juce::uint64 hash, int index)
{
    auto pos = HashSlots::slotOf (hash, slots.size());

    // Index 0 is stored as 1, so a slot in use is never 0.
    while (slots[pos] != 0)
        pos = HashSlots::next (pos, slots.size());

    // The low bits beside the index: the slot came from the high ones.
    slots[pos] = ((juce::uint64) (juce::uint32) hash << 32) | (juce::uint64) (juce::uint32) (index + 1);
}

juce::String StemPlan::stemOf (int index) const
{
    std::string buffer;
    const auto stem = nameOf (pathOf (index), buffer);
    const auto number = numberOf (index);
    const auto suffix = suffixFor (number);
    const juce::String text (juce::CharPointer_UTF8 (std::string (stem).c_str()));
    // The limit must stay the same as keyOf's, or names judged different could be cut to the same
    // one.
    return NativePath::cutToBytesOnDisk (text, (size_t) juce::jmax (0, maxNameBytes - extensionBytes - (int) suffix.getNumBytesAsUTF8())) + suffix;
}
