/*
 * Puts its own window procedure in front of that of JUCE's message window. WM_CLOSE is answered
 * there with 0; other messages go on to the procedure it replaced.
 */
#include "app/MessageWindowCloseGuard.h"

#if JUCE_WINDOWS
 #include <windows.h>

namespace juce
{
// Defined by juce_events; juce_gui_basics declares it the same way.
extern HWND juce_messageWindowHandle;
}

namespace
{
WNDPROC juceMessageWindowProc = nullptr;

LRESULT CALLBACK ignoringCloseRequests (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        return 0;

    return CallWindowProcW (juceMessageWindowProc, window, message, wParam, lParam);
}
} // namespace
#endif

void MessageWindowCloseGuard::install()
{
   #if JUCE_WINDOWS
    auto* window = juce::juce_messageWindowHandle;

    // A second install would save the guard as its own successor, and it would call itself without
    // end.
    if (window == nullptr || juceMessageWindowProc != nullptr)
        return;

    juceMessageWindowProc = reinterpret_cast<WNDPROC> (
        SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&ignoringCloseRequests)));
   #endif
}
