#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The ADD FILES chooser of the desktop, with the filters juce::FileChooser cannot label:
    "Images (…)" first, then "All files". Windows' file dialog runs on a thread of its own,
    zenity as a child process read on one; either way the message loop goes on and the result
    comes back on the message thread. Where neither is used, the caller keeps juce::FileChooser. */
class ImageFileDialog final
{
public:
    /** Windows matches patterns in any case; GTK's filters, which zenity shows, only as written. */
    enum class Style
    {
        windows,
        zenity
    };

    struct Filter
    {
        juce::String label;
        juce::StringArray patterns;
    };

    /** The chooser's filters for the readers' extensions, one ";"-separated list per reader: the
        images (each extension once, matched in any case), then every file. The images' label
        names all patterns while it stays within maxLabelLength, else each reader's first and "…". */
    static std::vector<Filter> filtersFor (const juce::StringArray& readerExtensions, Style style);

    static constexpr int maxLabelLength = 72;

    /** Between the paths zenity prints: paths it gives are absolute and canonical, so "//" is in
        none of them, while a colon or a newline may be part of a name. */
    static const char* const zenitySeparator;

    /** The arguments that run zenity's multiple-file chooser in the folder (the home folder when
        it is gone; a folder whose name is not UTF-8 cannot be passed, so the nearest one above). */
    static juce::StringArray zenityCommand (const juce::String& program, const juce::String& title,
                                            const juce::File& folder, const std::vector<Filter>& filters);

    /** The files in zenity's output, each path's bytes as they came; what is not an absolute path
        is left out. */
    static juce::Array<juce::File> zenityFiles (const juce::MemoryBlock& output);

    /** The zenity on the search path (PATH's form) that this class runs, or nothing: none in a KDE
        session with kdialog there, where JUCE's chooser takes kdialog. */
    static juce::File findZenity (const juce::String& searchPath, bool kdeSession);

    /** Whether this desktop gets this dialog: Windows does; Linux when findZenity finds one. */
    static bool isAvailable();

    enum class Outcome
    {
        chosen,
        cancelled,
        failed   // the dialog could not be shown, or zenity ended with an error
    };

    using Ended = std::function<void (Outcome, const juce::Array<juce::File>& chosen)>;

    ImageFileDialog();

    /** Closes a dialog still open; its result is never delivered. */
    ~ImageFileDialog();

    /** Shows the dialog over the owner's window, opened in the folder. `onEnded` is called once on
        the message thread, unless the owner or this object is gone by then. Returns false, and
        never calls back, when it cannot be started. */
    bool open (juce::Component& owner, const juce::String& title, const juce::File& folder,
               const juce::StringArray& readerExtensions, Ended onEnded);

    /** From open() until its result is delivered. */
    bool isOpen() const noexcept;

private:
    struct Session;
    std::shared_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageFileDialog)
};
