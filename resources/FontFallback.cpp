#include "resources/FontFallback.h"

#include <map>
#include <tuple>
#include <vector>

#if JUCE_LINUX
 #include <fontconfig/fontconfig.h>
#endif

struct FontFallback::Impl
{
#if JUCE_LINUX
    explicit Impl (juce::File onlyFolder) : folder (std::move (onlyFolder)) {}

    ~Impl()
    {
        for (auto& chosen : chosenFiles)
            FcCharSetDestroy (chosen.characters);

        if (config != nullptr)
            FcConfigDestroy (config);
    }

    FcConfig* getConfig()
    {
        if (! configRead)
        {
            configRead = true;

            if (folder == juce::File())
            {
                config = FcInitLoadConfigAndFonts();
            }
            else if ((config = FcConfigCreate()) != nullptr)
            {
                // The user's font cache, as the machine's own configuration has it, spares a
                // rescan of the folder and fontconfig's complaint that it has nowhere to cache.
                juce::XmlElement xml ("fontconfig");
                xml.createNewChildElement ("dir")->addTextElement (folder.getFullPathName());
                auto* cache = xml.createNewChildElement ("cachedir");
                cache->setAttribute ("prefix", "xdg");
                cache->addTextElement ("fontconfig");
                const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine());

                if (! FcConfigParseAndLoadFromMemory (config, (const FcChar8*) text.toRawUTF8(), FcFalse)
                    || ! FcConfigBuildFonts (config))
                {
                    FcConfigDestroy (config);
                    config = nullptr;
                }
            }
        }

        return config;
    }

    /** The first font file of fontconfig's ranking for these wishes whose first face has the
        character: JUCE loads only the first face of a file. */
    juce::File findFile (juce::juce_wchar c, bool monospaced, bool bold, bool italic)
    {
        // A file already chosen for this style that has the character keeps a word in one face,
        // and spares a search of every font for each new character of a script.
        for (const auto& chosen : chosenFiles)
            if (chosen.style == std::make_tuple (monospaced, bold, italic) && FcCharSetHasChar (chosen.characters, (FcChar32) c))
                return chosen.file;

        auto* cfg = getConfig();

        if (cfg == nullptr)
            return {};

        ++searches;
        auto* pattern = FcPatternCreate();
        auto* wanted = FcCharSetCreate();
        FcCharSetAddChar (wanted, (FcChar32) c);
        FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
        FcCharSetDestroy (wanted);
        FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) (monospaced ? "monospace" : "sans-serif"));
        FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger (pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute (cfg, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;
        auto* sorted = FcFontSort (cfg, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy (pattern);
        juce::File found;

        for (int i = 0; sorted != nullptr && i < sorted->nfont && found == juce::File(); ++i)
        {
            auto* font = sorted->fonts[i];
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            FcBool scalable = FcFalse;
            FcBool colour = FcFalse;

            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &has) == FcResultMatch
                && FcCharSetHasChar (has, (FcChar32) c)
                && FcPatternGetString (font, FC_FILE, 0, &file) == FcResultMatch
                && (FcPatternGetInteger (font, FC_INDEX, 0, &index) != FcResultMatch || index == 0)
                && FcPatternGetBool (font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable
                // Colour faces hold bitmaps, which JUCE's FreeType faces do not draw.
                && ! (FcPatternGetBool (font, FC_COLOR, 0, &colour) == FcResultMatch && colour))
            {
                found = juce::File (juce::String (juce::CharPointer_UTF8 ((const char*) file)));
                chosenFiles.push_back ({ std::make_tuple (monospaced, bold, italic), FcCharSetCopy (has), found });
            }
        }

        if (sorted != nullptr)
            FcFontSetDestroy (sorted);

        return found;
    }

    struct ChosenFile
    {
        std::tuple<bool, bool, bool> style;
        FcCharSet* characters;
        juce::File file;
    };

    juce::File folder;
    std::vector<ChosenFile> chosenFiles;
    FcConfig* config = nullptr;
    bool configRead = false;
#else
    explicit Impl (juce::File) {}

    juce::File findFile (juce::juce_wchar, bool, bool, bool) { return {}; }
#endif

    juce::Typeface::Ptr load (const juce::File& file)
    {
        if (file == juce::File())
            return nullptr;

        const auto known = loaded.find (file.getFullPathName());

        if (known != loaded.end())
            return known->second;

        // A file that cannot be read, or that FreeType cannot open, gives a face without glyphs:
        // the character then stays blank, as it would without any fallback.
        juce::MemoryBlock data;
        juce::Typeface::Ptr face;

        if (file.loadFileAsData (data) && data.getSize() > 0)
            face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        loaded[file.getFullPathName()] = face;
        return face;
    }

    juce::CriticalSection lock;
    std::map<std::tuple<juce::juce_wchar, bool, bool, bool>, juce::Typeface::Ptr> answers;
    std::map<juce::String, juce::Typeface::Ptr> loaded;
    int searches = 0;
};

FontFallback::FontFallback (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

FontFallback::~FontFallback() = default;

std::shared_ptr<FontFallback> FontFallback::forSystem()
{
    return std::shared_ptr<FontFallback> (new FontFallback (std::make_unique<Impl> (juce::File())));
}

std::shared_ptr<FontFallback> FontFallback::forFolder (const juce::File& folder)
{
    // A folder that does not exist still means "only that folder": nothing is found.
    const auto where = folder == juce::File() ? juce::File ("/nonexistent-font-folder") : folder;
    return std::shared_ptr<FontFallback> (new FontFallback (std::make_unique<Impl> (where)));
}

juce::Typeface::Ptr FontFallback::faceFor (juce::juce_wchar character, bool monospaced, bool bold, bool italic)
{
    const juce::ScopedLock sl (impl->lock);
    const auto key = std::make_tuple (character, monospaced, bold, italic);
    const auto known = impl->answers.find (key);

    if (known != impl->answers.end())
        return known->second;

    auto face = impl->load (impl->findFile (character, monospaced, bold, italic));
    impl->answers[key] = face;
    return face;
}

int FontFallback::getSearchCount() const noexcept
{
#if JUCE_LINUX
    const juce::ScopedLock sl (impl->lock);
    return impl->searches;
#else
    return 0;
#endif
}
