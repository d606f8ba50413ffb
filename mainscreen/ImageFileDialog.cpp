/*
 * Runs a desktop file chooser while the message thread goes on: open() fills a Session, a worker
 * thread shows the Windows dialog or reads zenity's output, and post() brings the outcome back to
 * the message thread. The worker and a queued message each hold a shared pointer to the Session,
 * so it can outlive the ImageFileDialog that made it. The destructor sets dismissed, which stops
 * delivery, then ends the dialog and joins or detaches the worker. An object serves one successful
 * open(), since its session is not cleared after delivery.
 */
#include "mainscreen/ImageFileDialog.h"

#include "core/NativePath.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <shobjidl.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <unistd.h>

 #include <mutex>
#endif

namespace
{
juce::String ellipsis()
{
    return juce::String::charToString (0x2026);
}

/** "*.[jJ][pP][gG]": GTK matches a filter's pattern in its case only, and cameras write .JPG. */
juce::String anyCasePattern (const juce::String& extension)
{
    juce::String pattern ("*.");

    for (const auto c : extension)
    {
        const auto lower = juce::CharacterFunctions::toLowerCase (c), upper = juce::CharacterFunctions::toUpperCase (c);

        // A character without case, such as a digit, goes in as it is: "jp2" gives "*.[jJ][pP]2".
        if (lower == upper)
            pattern << juce::String::charToString (c);
        else
            pattern << "[" << juce::String::charToString (lower) << juce::String::charToString (upper) << "]";
    }

    return pattern;
}

// Uses the full list if it fits. Otherwise main patterns are added one at a time while the label,
// with the closing ellipsis counted in, stays within the limit, so a label is not cut in the
// middle of a pattern.
juce::String imagesLabel (const juce::StringArray& allPatterns, const juce::StringArray& mainPatterns)
{
    const auto images = juce::translate ("Images");
    const auto full = images + " (" + allPatterns.joinIntoString (";") + ")";

    if (full.length() <= ImageFileDialog::maxLabelLength)
        return full;

    juce::StringArray shown;

    for (const auto& pattern : mainPatterns)
    {
        auto longer = shown;
        longer.add (pattern);

        if ((images + " (" + longer.joinIntoString (";") + ";" + ellipsis() + ")").length() > ImageFileDialog::maxLabelLength)
            break;

        shown = longer;
    }

    // When not even the first main pattern fits, the ellipsis stands alone: "Images (…)".
    return images + " (" + (shown.isEmpty() ? ellipsis() : shown.joinIntoString (";") + ";" + ellipsis()) + ")";
}

// Tells zenityCommand() whether a path holds a character by which NativePath stands for a raw
// byte, as such a path cannot be passed as text.
bool hasEscapedBytes (const juce::String& path)
{
    for (const auto c : path)
        if (NativePath::isEscapedByte (c))
            return true;

    return false;
}

juce::File startFolder (const juce::File& folder)
{
    return NativePath::isFolder (folder) ? folder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

const char* const ImageFileDialog::zenitySeparator = "//";

// Fills four lists in one pass: extensions catches duplicates, patterns go to the chooser, and
// shownPatterns and mainPatterns only feed the label, where GTK's "[jJ]" form would be hard to
// read. For the lists "jpg;jpeg" and "png" the main patterns are *.jpg and *.png.
std::vector<ImageFileDialog::Filter> ImageFileDialog::filtersFor (const juce::StringArray& readerExtensions, Style style)
{
    juce::StringArray extensions, shownPatterns, mainPatterns, patterns;

    for (const auto& list : readerExtensions)
    {
        auto first = true;

        for (auto extension : juce::StringArray::fromTokens (list, ";", {}))
        {
            extension = extension.trim().toLowerCase();

            // A skipped entry leaves first as it is, so the next new extension of the same list
            // becomes that reader's main one.
            if (extension.isEmpty() || extensions.contains (extension))
                continue;

            extensions.add (extension);
            shownPatterns.add ("*." + extension);
            patterns.add (style == Style::zenity ? anyCasePattern (extension) : "*." + extension);

            if (std::exchange (first, false))
                mainPatterns.add ("*." + extension);
        }
    }

    std::vector<Filter> filters;

    if (! extensions.isEmpty())
        filters.push_back ({ imagesLabel (shownPatterns, mainPatterns), patterns });

    filters.push_back ({ juce::translate ("All files"), { style == Style::zenity ? "*" : "*.*" } });
    return filters;
}

// Each array element becomes one argument of the child process, so spaces in the title or the
// folder need no quoting.
juce::StringArray ImageFileDialog::zenityCommand (const juce::String& program, const juce::String& title,
                                                  const juce::File& folder, const std::vector<Filter>& filters)
{
    auto start = startFolder (folder);

    // Climbs to the nearest folder whose path can be passed; the root test ends the loop in any
    // case. Trimming the slash before adding one keeps the root as "/" rather than "//".
    while (hasEscapedBytes (start.getFullPathName()) && ! start.isRoot())
        start = start.getParentDirectory();

    // The trailing separator makes zenity open the folder rather than select it in its parent.
    juce::StringArray command { program, "--file-selection", "--multiple", "--separator=" + juce::String (zenitySeparator),
                                "--title=" + title, "--filename=" + start.getFullPathName().trimCharactersAtEnd ("/") + "/" };

    // zenity takes a filter as "label | pattern pattern": the bar ends the label and spaces divide
    // the patterns.
    for (const auto& filter : filters)
        command.add ("--file-filter=" + filter.label + " | " + filter.patterns.joinIntoString (" "));

    return command;
}

// Cuts the output while it is still raw bytes and converts each piece on its own. In
// "/a/x.png///b/y.png" the separator is found at 8, so the next path starts at 10 with its own
// slash.
juce::Array<juce::File> ImageFileDialog::zenityFiles (const juce::MemoryBlock& output)
{
    std::string text (static_cast<const char*> (output.getData()), output.getSize());

    // zenity ends its output with one newline; a name may end in spaces, so nothing else goes.
    if (! text.empty() && text.back() == '\n')
        text.pop_back();

    juce::Array<juce::File> files;
    const std::string separator (zenitySeparator);

    // For the last piece end is the size of the text, so from steps past it and the loop ends;
    // empty output gives an empty list.
    for (size_t from = 0; from < text.size();)
    {
        auto end = text.find (separator, from);

        if (end == std::string::npos)
            end = text.size();

        const auto path = NativePath::fromBytes (text.substr (from, end - from));

        if (juce::File::isAbsolutePath (path))
            files.add (juce::File (path));

        from = end + separator.size();
    }

    return files;
}

// The first match along the path wins, as in a shell. An empty File means not found, and
// isAvailable() and open() both test for it.
juce::File ImageFileDialog::findZenity (const juce::String& searchPath, bool kdeSession)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto find = [&searchPath] (const char* name)
    {
        for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
        {
            // A relative entry would find programs in whatever folder the window was started from.
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto program = juce::File (folder).getChildFile (name);

            // A folder usually passes an execute test too, so folders are ruled out first.
            if (! NativePath::isFolder (program) && ::access (NativePath::bytesOf (program).c_str(), X_OK) == 0)
                return program;
        }

        return juce::File();
    };

    // JUCE's own rule: kdialog in a KDE session; there its chooser stays.
    if (kdeSession && find ("kdialog") != juce::File())
        return {};

    return find ("zenity");
   #else
    juce::ignoreUnused (searchPath, kdeSession);
    return {};
   #endif
}

// Searches with the same two environment variables as open(). open() searches again, so a zenity
// removed between the calls makes it return false.
bool ImageFileDialog::isAvailable()
{
   #if JUCE_WINDOWS
    return true;
   #else
    return findZenity (juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                       juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true"))
           != juce::File();
   #endif
}

//==============================================================================
struct ImageFileDialog::Session
{
    Ended onEnded;
    // Watched weakly: an owner deleted while the dialog is open turns this null, and post() then
    // drops the result.
    juce::Component::SafePointer<juce::Component> owner;
    // Set by the destructor and read by the worker, hence atomic.
    std::atomic<bool> dismissed { false };
    bool delivered = false;   // message thread only
    // A std::thread destroyed while joinable ends the program, so the destructor joins or detaches
    // it before it lets the session go.
    std::thread worker;

   #if JUCE_WINDOWS
    // Stays null when the owner has no native window yet; the dialog then has no owner window.
    HWND ownerWindow = nullptr;
    juce::String title, folder;
    std::vector<Filter> filters;
    // The last thing the worker sets. The destructor polls it instead of joining at once, because
    // the dialog may need the message thread to answer before it can close.
    std::atomic<bool> workerDone { false };
   #elif JUCE_LINUX || JUCE_BSD
    juce::ChildProcess zenity;
    std::mutex zenityLock;   // kill() and the wait that reaps zenity never cross, so no other process is hit
    // Guarded by zenityLock; once it is true the destructor no longer calls kill().
    bool zenityReaped = false;
   #endif

    /** Hands the result to the message thread; the session lives as long as the message does. */
    static void post (const std::shared_ptr<Session>& self, Outcome outcome, const juce::Array<juce::File>& files)
    {
        juce::MessageManager::callAsync ([self, outcome, files]
                                         {
                                             // Tested at the moment of delivery, so a dialog
                                             // destroyed or an owner deleted while the message was
                                             // queued is still noticed.
                                             if (self->dismissed || self->owner == nullptr || self->delivered)
                                                 return;

                                             // Set before the callback runs, so isOpen() is
                                             // already false inside it and the next dialog can be
                                             // opened from there.
                                             self->delivered = true;

                                             // A copy: the callback may open the next dialog, which replaces this one.
                                             const auto callback = self->onEnded;
                                             callback (outcome, files);
                                         });
    }

   #if JUCE_WINDOWS
    // Runs on the worker for as long as the dialog is up, since Show() blocks. The outcome starts
    // as failed and changes only when Show() returns a cancel or a success, so a dialog that
    // cannot be created is reported as failed.
    static void show (const std::shared_ptr<Session>& self)
    {
        auto outcome = Outcome::failed;
        juce::Array<juce::File> files;

        // The dialog's shell objects want a single-threaded apartment of their own.
        const auto initialised = SUCCEEDED (CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
        IFileOpenDialog* dialog = nullptr;

        if (SUCCEEDED (CoCreateInstance (CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS (&dialog))))
        {
            std::vector<COMDLG_FILTERSPEC> specs;
            std::vector<juce::String> texts;   // the specs point into these
            // Two strings per filter, its label and its patterns; with the room reserved no string
            // is moved after a spec has taken its pointer.
            texts.reserve (self->filters.size() * 2);

            for (const auto& filter : self->filters)
            {
                texts.push_back (filter.label);
                texts.push_back (filter.patterns.joinIntoString (";"));
                specs.push_back ({ texts[texts.size() - 2].toWideCharPointer(), texts.back().toWideCharPointer() });
            }

            // The options are read first and added to, so those the system sets by default stay
            // on.
            FILEOPENDIALOGOPTIONS options = 0;
            dialog->GetOptions (&options);
            dialog->SetOptions (options | FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM);
            dialog->SetTitle (self->title.toWideCharPointer());
            dialog->SetFileTypes ((UINT) specs.size(), specs.data());
            // This index counts from one, so it picks the first filter.
            dialog->SetFileTypeIndex (1);

            IShellItem* folderItem = nullptr;

            // A folder the shell cannot resolve is no error: the dialog then opens where the
            // system chooses.
            if (SUCCEEDED (SHCreateItemFromParsingName (self->folder.toWideCharPointer(), nullptr, IID_PPV_ARGS (&folderItem))))
            {
                dialog->SetFolder (folderItem);
                folderItem->Release();
            }

            const auto shown = dialog->Show (self->ownerWindow);

            if (shown == HRESULT_FROM_WIN32 (ERROR_CANCELLED))
            {
                outcome = Outcome::cancelled;
            }
            else if (SUCCEEDED (shown))
            {
                IShellItemArray* items = nullptr;

                if (SUCCEEDED (dialog->GetResults (&items)))
                {
                    DWORD count = 0;
                    items->GetCount (&count);

                    for (DWORD i = 0; i < count; ++i)
                    {
                        IShellItem* item = nullptr;

                        // An item that cannot be fetched is left out; the others still count.
                        if (FAILED (items->GetItemAt (i, &item)))
                            continue;

                        PWSTR path = nullptr;

                        if (SUCCEEDED (item->GetDisplayName (SIGDN_FILESYSPATH, &path)))
                        {
                            files.add (juce::File (juce::String (path)));
                            // GetDisplayName() allocates the path and leaves freeing it to the
                            // caller.
                            CoTaskMemFree (path);
                        }

                        item->Release();
                    }

                    items->Release();
                }

                // A success without one usable path counts as cancelled, so chosen comes with at
                // least one file.
                outcome = files.isEmpty() ? Outcome::cancelled : Outcome::chosen;
            }

            dialog->Release();
        }

        if (initialised)
            CoUninitialize();

        if (! self->dismissed)
            post (self, outcome, files);

        // Set last, as the destructor joins this thread once it sees it.
        self->workerDone = true;
    }
   #elif JUCE_LINUX || JUCE_BSD
    // Collects zenity's output until the pipe closes, then takes the exit status and makes an
    // outcome of both. The status is read under the lock, before zenityReaped is set, so the
    // destructor either kills a process not yet reaped or leaves it alone.
    static void read (const std::shared_ptr<Session>& self)
    {
        // Read as it comes: a long list fills the pipe before zenity can end.
        juce::MemoryOutputStream output;
        char buffer[4096];

        for (;;)
        {
            const auto got = self->zenity.readProcessOutput (buffer, (int) sizeof (buffer));

            if (got <= 0)
                break;

            output.write (buffer, (size_t) got);
        }

        juce::uint32 exitCode = 0;
        {
            const std::lock_guard<std::mutex> guard (self->zenityLock);

            // Its output is closed; one that goes on regardless is not waited for.
            if (! self->zenity.waitForProcessToFinish (10000))
                self->zenity.kill();

            exitCode = self->zenity.getExitCode();
            self->zenityReaped = true;
        }

        if (self->dismissed)
            return;

        // zenity's statuses: 0 chosen, 1 cancelled or closed; anything else (255: it could not be run) is an error.
        if (exitCode == 0)
        {
            const auto files = zenityFiles (output.getMemoryBlock());
            post (self, files.isEmpty() ? Outcome::cancelled : Outcome::chosen, files);
        }
        else
        {
            post (self, exitCode == 1 ? Outcome::cancelled : Outcome::failed, {});
        }
    }
   #endif
};

ImageFileDialog::ImageFileDialog() = default;

ImageFileDialog::~ImageFileDialog()
{
    if (session == nullptr || ! session->worker.joinable())
        return;

    // Set before the dialog is closed, so that the cancel this causes is not reported as the
    // user's own.
    session->dismissed = true;

   #if JUCE_WINDOWS
    // The dialog closes as if cancelled. Meanwhile only messages sent to this thread are
    // handled (the dialog enables and activates the window again): posted ones would run the
    // program's own work in the middle of a window going away.
    for (int waited = 0; ! session->workerDone && waited < 5000; waited += 20)
    {
        // GetWindow() returns the owner window itself when it has no enabled popup. Without the
        // last test WM_CLOSE would then go to the main window.
        if (session->ownerWindow != nullptr)
            if (auto* popup = GetWindow (session->ownerWindow, GW_ENABLEDPOPUP); popup != nullptr && popup != session->ownerWindow)
                PostMessageW (popup, WM_CLOSE, 0, 0);

        // Sleeps for up to 20 ms but wakes for a sent message, which PeekMessageW lets the system
        // deliver while the queue keeps its posted ones. At most 250 rounds are made, five seconds
        // in all.
        MsgWaitForMultipleObjects (0, nullptr, FALSE, 20, QS_SENDMESSAGE);
        MSG message;
        PeekMessageW (&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }

    // A dialog that would not close keeps its thread until the program ends.
    if (session->workerDone)
        session->worker.join();
    else
        session->worker.detach();
   #elif JUCE_LINUX || JUCE_BSD
    {
        // Killing zenity closes its output, so read() leaves its loop. The lock has to be free
        // again before the join, since read() takes it on its way out.
        const std::lock_guard<std::mutex> guard (session->zenityLock);

        if (! session->zenityReaped)
            session->zenity.kill();
    }

    session->worker.join();
   #endif
}

// For the message thread only, as delivered is not atomic.
bool ImageFileDialog::isOpen() const noexcept
{
    return session != nullptr && ! session->delivered;
}

// Fills a new session and keeps it only once its worker runs. A failure returns with session still
// null, so the caller can turn to another chooser.
bool ImageFileDialog::open (juce::Component& owner, const juce::String& title, const juce::File& folder,
                            const juce::StringArray& readerExtensions, Ended onEnded)
{
    jassert (session == nullptr);

    auto next = std::make_shared<Session>();
    next->onEnded = std::move (onEnded);
    next->owner = &owner;

   #if JUCE_WINDOWS
    next->filters = filtersFor (readerExtensions, Style::windows);
    next->title = title;
    next->folder = startFolder (folder).getFullPathName();

    if (auto* window = owner.getTopLevelComponent(); window != nullptr && window->getPeer() != nullptr)
        next->ownerWindow = static_cast<HWND> (window->getWindowHandle());

    try
    {
        // The worker's own copy of the pointer keeps the session alive even when the thread is
        // detached.
        next->worker = std::thread ([next] { Session::show (next); });
    }
    catch (const std::system_error&)
    {
        return false;
    }
   #elif JUCE_LINUX || JUCE_BSD
    const auto program = findZenity (juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                                     juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true"));

    if (program == juce::File())
        return false;

    // zenity puts its window over the one named here, as JUCE's own chooser does.
    if (auto* window = owner.getTopLevelComponent(); window != nullptr && window->getPeer() != nullptr)
        ::setenv ("WINDOWID", juce::String ((juce::uint64) (juce::pointer_sized_uint) window->getWindowHandle()).toRawUTF8(), 1);

    // Only standard output is wanted, so warnings on the error stream cannot mix with the paths.
    if (! next->zenity.start (zenityCommand (program.getFullPathName(), title, folder, filtersFor (readerExtensions, Style::zenity)),
                              juce::ChildProcess::wantStdOut))
        return false;

    try
    {
        next->worker = std::thread ([next] { Session::read (next); });
    }
    catch (const std::system_error&)
    {
        // No thread will read the chooser just started, so it is closed and reaped here.
        next->zenity.kill();
        next->zenity.waitForProcessToFinish (1000);
        return false;
    }
   #else
    juce::ignoreUnused (owner, title, folder, readerExtensions);
    return false;
   #endif

    session = std::move (next);
    return true;
}
