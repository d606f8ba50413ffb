#include "core/NativePath.h"

#include "core/TextHelpers.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
[[maybe_unused]] constexpr juce::juce_wchar firstEscape = 0xdc80;   // bytes below 0x80 are always valid ASCII
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

/** The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when the byte
    there does not start one: overlong forms, encoded surrogates, code points past U+10FFFF,
    stray continuation bytes and sequences cut short are all refused. */
size_t validSequenceAt (const unsigned char* p, size_t left)
{
    const uint32_t lead = p[0];

    if (lead < 0x80)
        return 1;

    size_t length = 0;
    uint32_t minimum = 0, codePoint = 0;

    if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; minimum = 0x80;    codePoint = lead & 0x1f; }
    else if (lead >= 0xe0 && lead <= 0xef)  { length = 3; minimum = 0x800;   codePoint = lead & 0x0f; }
    else if (lead >= 0xf0 && lead <= 0xf4)  { length = 4; minimum = 0x10000; codePoint = lead & 0x07; }
    else
        return 0;

    if (length > left)
        return 0;

    for (size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;

        codePoint = (codePoint << 6) | (p[i] & 0x3fu);
    }

    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;

    return length;
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char buffer[8] {};
    juce::CharPointer_UTF8 writer (buffer);
    writer.write (c);
    out.append (buffer, (size_t) (writer.getAddress() - buffer));
}
} // namespace

juce::String NativePath::fromBytes (const char* bytes, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);

    // Valid UTF-8 is stored as it is; most names are.
    std::string text;
    text.reserve (size);

    for (size_t i = 0; i < size;)
    {
        if (p[i] == 0)
            break;   // a path ends at its first NUL, for the system as here

        if (const auto length = validSequenceAt (p + i, size - i); length > 0)
        {
            text.append (bytes + i, length);
            i += length;
        }
        else
        {
           #if JUCE_WINDOWS
            // Names there are UTF-16 inside JUCE; what comes here is text (a list, the C
            // runtime's argv), and a stray byte in it stands for nothing the system knows.
            appendUtf8 (text, replacementCharacter);
           #else
            appendUtf8 (text, firstEscape - 0x80 + p[i]);
           #endif
            ++i;
        }
    }

    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}

std::string NativePath::bytesOf (const juce::String& path)
{
   #if JUCE_WINDOWS
    return path.toStdString();
   #else
    // Only a path with an escaped byte differs from its UTF-8, and each of those starts with 0xed.
    const auto* text = path.toRawUTF8();

    if (std::strchr (text, '\xed') == nullptr)
        return text;

    std::string bytes;
    bytes.reserve (path.getNumBytesAsUTF8());

    for (auto p = path.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (NativePath::isEscapedByte (c))
            bytes += (char) (c - firstEscape + 0x80);
        else
            appendUtf8 (bytes, c);
    }

    return bytes;
   #endif
}

juce::String NativePath::fromJuce (const juce::String& unchecked)
{
   #if JUCE_WINDOWS
    return unchecked;
   #else
    // JUCE copies UTF-8 it is given byte for byte; walking it as characters could run past
    // its end, so only its terminating NUL is trusted.
    const auto* raw = unchecked.toRawUTF8();
    return fromBytes (raw, std::strlen (raw));
   #endif
}

bool NativePath::exists (const juce::File& file)
{
   #if JUCE_WINDOWS
    return GetFileAttributesW (withLongPathPrefix (file).toWideCharPointer()) != INVALID_FILE_ATTRIBUTES;
   #else
    struct stat info {};
    return ::stat (bytesOf (file).c_str(), &info) == 0;
   #endif
}

juce::int64 NativePath::sizeOf (const juce::File& file)
{
   #if JUCE_WINDOWS
    WIN32_FILE_ATTRIBUTE_DATA info {};

    if (! GetFileAttributesExW (withLongPathPrefix (file).toWideCharPointer(), GetFileExInfoStandard, &info))
        return 0;

    return (juce::int64) (((juce::uint64) info.nFileSizeHigh << 32) | info.nFileSizeLow);
   #else
    struct stat info {};
    return ::stat (bytesOf (file).c_str(), &info) == 0 ? (juce::int64) info.st_size : 0;
   #endif
}

juce::Result NativePath::createFolders (const juce::File& folder)
{
    if (isFolder (folder))
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();

    if (parent == folder)
        return juce::Result::fail ("Cannot create parent directory");

    if (const auto made = createFolders (parent); made.failed())
        return made;

    // Shards started together make the same folders at the same moment: one made by another
    // in between is success.
   #if JUCE_WINDOWS
    if (CreateDirectoryW (withLongPathPrefix (folder).toWideCharPointer(), nullptr))
        return juce::Result::ok();

    const auto code = GetLastError();
    return isFolder (folder) ? juce::Result::ok() : juce::Result::fail (TextHelpers::asReason (std::system_category().message ((int) code)));
   #else
    if (::mkdir (bytesOf (folder).c_str(), 0777) == 0 || (errno == EEXIST && isFolder (folder)))
        return juce::Result::ok();

    return juce::Result::fail (std::strerror (errno));
   #endif
}

juce::File NativePath::workingFolder()
{
   #if ! JUCE_WINDOWS
    for (size_t size = 4096; size <= ((size_t) 1 << 20); size *= 4)
    {
        std::string buffer (size, '\0');

        if (::getcwd (buffer.data(), buffer.size()) != nullptr)
            return juce::File (fromBytes (buffer.c_str(), std::strlen (buffer.c_str())));

        if (errno != ERANGE)
            break;
    }
   #endif

    return juce::File::getCurrentWorkingDirectory();
}

bool NativePath::isFolder (const juce::File& file)
{
   #if JUCE_WINDOWS
    const auto attributes = GetFileAttributesW (withLongPathPrefix (file).toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
   #else
    struct stat info {};
    return ::stat (bytesOf (file).c_str(), &info) == 0 && S_ISDIR (info.st_mode);
   #endif
}

juce::String NativePath::forDisplay (const juce::String& text)
{
    juce::String shown;
    shown.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // C0 controls and DEL in caret notation (^[ for ESC, ^I for a tab, ^? for DEL), so a
        // name can neither steer a terminal nor break a line; the rest that is not text as
        // U+FFFD: escaped bytes, C1 controls, surrogates from elsewhere.
        if (c < 0x20 || c == 0x7f)
            shown << "^" << juce::String::charToString ((juce::juce_wchar) (c ^ 0x40));
        else if ((c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            shown += replacementCharacter;
        else
            shown += c;
    }

    return shown;
}

namespace
{
size_t bytesOnDiskOf (juce::juce_wchar c)
{
    return NativePath::isEscapedByte (c) ? 1 : juce::CharPointer_UTF8::getBytesRequiredFor (c);
}
} // namespace

size_t NativePath::bytesOnDisk (const juce::String& text)
{
    size_t bytes = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        bytes += bytesOnDiskOf (*p);

    return bytes;
}

juce::String NativePath::cutToBytesOnDisk (const juce::String& text, size_t maxBytes)
{
    const auto start = text.getCharPointer();
    auto end = start;

    for (size_t bytes = 0; ! end.isEmpty(); ++end)
    {
        bytes += bytesOnDiskOf (*end);

        if (bytes > maxBytes)
            return juce::String (start, end);
    }

    return text;
}

juce::String NativePath::fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}

juce::String NativePath::withLongPathPrefix (const juce::String& path)
{
    // CreateDirectoryW stops 12 characters short of MAX_PATH (260, its NUL included), leaving
    // room for a short name inside; every call is given the prefix from there.
    constexpr int longestPlain = 260 - 12 - 1;

    if (path.length() <= longestPlain)
        return path;

    const auto isSeparator = [] (juce::juce_wchar c) { return c == '\\' || c == '/'; };
    const auto onDrive = juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':' && isSeparator (path[2]);
    const auto onServer = isSeparator (path[0]) && isSeparator (path[1]);

    // \\?\ and \\.\ (or with forward slashes) are already the system's own forms.
    if (onServer && (path[2] == '?' || path[2] == '.') && isSeparator (path[3]))
        return path;

    if (! onDrive && ! onServer)
        return path;

    juce::StringArray parts;
    parts.addTokens (path.substring (onDrive ? 3 : 2), "\\/", {});

    // A server path's server and share are its root, which .. does not climb above.
    const auto rootParts = onServer ? 2 : 0;
    juce::StringArray kept;

    for (const auto& part : parts)
    {
        if (part.isEmpty() || part == ".")
            continue;

        if (part == "..")
        {
            if (kept.size() > rootParts)
                kept.remove (kept.size() - 1);

            continue;
        }

        // As the system ends names without the prefix: no trailing dots or spaces.
        if (const auto name = part.trimCharactersAtEnd (". "); name.isNotEmpty())
            kept.add (name);
    }

    return (onDrive ? "\\\\?\\" + path.substring (0, 2) + "\\" : juce::String ("\\\\?\\UNC\\")) + kept.joinIntoString ("\\");
}
