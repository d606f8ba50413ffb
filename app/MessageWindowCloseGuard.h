#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's hidden message window on Windows is a top-level window, so a polite close request
    to the whole program (taskkill without /f, or a task manager's "close") reaches it beside
    the main window. Left to the default handler it is destroyed, and with it every message
    still queued for it, among them the quit the main window has just asked for: the program
    would stay open with a dead message loop. This makes that window ignore close requests;
    elsewhere it does nothing. */
struct MessageWindowCloseGuard final
{
    /** Call on the message thread once the message manager exists. */
    static void install();
};
