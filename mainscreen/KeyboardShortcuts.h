#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

/** The main screen's keyboard shortcuts in one table: the screen looks keys up in it and the
    manual lists it, so the two never disagree. */
class KeyboardShortcuts final
{
public:
    KeyboardShortcuts() = delete;

    enum class Action
    {
        addFiles,           // as ADD FILES
        chooseOutputFolder, // as SAVE TO...
        start,              // as START!
        escape,             // closes the manual; during a job asks to stop it
        help,               // opens the manual
        quit                // asks first while a job runs
    };

    struct Shortcut
    {
        juce::KeyPress key;
        Action action;
        const char* keys;   // as the manual names them
        const char* what;
    };

    static const std::vector<Shortcut>& all();

    /** The action of a key exactly as pressed (Ctrl+Shift+O is not Ctrl+O), if it has one. */
    static std::optional<Action> find (const juce::KeyPress& key);

    /** The table as lines of the manual. */
    static juce::String asHtml();
};
