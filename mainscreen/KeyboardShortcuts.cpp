/*
 * Keeps the shortcuts in one table, built on first use: find() searches it for a pressed key, and
 * asHtml() writes it out for the manual after a few fixed lines on keys the controls handle
 * themselves. A new row is listed by itself, but a new Action also needs a case where actions are
 * carried out.
 */
#include "mainscreen/KeyboardShortcuts.h"

#include <utility>

const std::vector<KeyboardShortcuts::Shortcut>& KeyboardShortcuts::all()
{
    using K = juce::KeyPress;
    // JUCE's commandModifier is Ctrl on Windows and Linux, as the labels in the table say.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto ctrlShift = juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier;

    // The 0 is the key's text character; JUCE then compares key code and modifiers only, whatever
    // character the press produced.
    static const std::vector<Shortcut> shortcuts {
        { K ('o', ctrl, 0),              Action::addFiles,           "Ctrl+O",           "add files (ADD FILES)" },
        { K ('o', ctrlShift, 0),         Action::chooseOutputFolder, "Ctrl+Shift+O",     "choose the output folder (SAVE TO...)" },
        { K (K::returnKey, ctrl, 0),     Action::start,              "Ctrl+Return",      "start the job (START!)" },
        { K (K::escapeKey),              Action::escape,             "Escape",           "close this manual; during a job, ask to stop it, as a click on a progress bar does" },
        { K (K::F1Key),                  Action::help,               "F1",               "open this manual" },
        { K ('q', ctrl, 0),              Action::quit,               "Ctrl+Q",           "quit Pixolune (while a job runs it asks first, as closing the window does)" },
    };

    return shortcuts;
}

// Modifiers are part of the comparison, so the order of the rows does not matter. A key without a
// row gives nullopt and is left to others.
std::optional<KeyboardShortcuts::Action> KeyboardShortcuts::find (const juce::KeyPress& key)
{
    for (const auto& shortcut : all())
        if (shortcut.key == key)
            return shortcut.action;

    return std::nullopt;
}

juce::String KeyboardShortcuts::asHtml()
{
    // Keys that every control answers the same way; they lead the list.
    static const std::pair<const char*, const char*> moving[] = {
        { "Tab, Shift+Tab", "move to the next or the previous control; a yellow ring shows which one has the keyboard" },
        { "Space, Return", "press the button, switch or folder name that has the ring" },
        { "Up, Down, PageUp, PageDown, Home, End", "scroll this manual (Space and Shift+Space too), or move through the file list" },
        { "Delete", "take the selected rows off the file list" },
    };

    juce::String html;

    for (const auto& [keys, what] : moving)
        html << "<b>" << keys << "</b> - " << what << "<br />\n";

    for (const auto& shortcut : all())
        html << "<b>" << shortcut.keys << "</b> - " << shortcut.what << "<br />\n";

    return html;
}
