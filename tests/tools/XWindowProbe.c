/* Looks at the program's window from outside, as a window manager would.
   xwindowprobe find TITLE [SECONDS]  prints "ID WIDTH HEIGHT" of the first viewable top-level
                                      window whose title contains TITLE, waiting for it
   xwindowprobe gone TITLE [SECONDS]  waits until no viewable top-level window's title contains TITLE
   xwindowprobe where ID              prints "X Y WIDTH HEIGHT" of the window on the screen
   xwindowprobe close ID              asks the window to close (WM_DELETE_WINDOW)
   xwindowprobe atoms                 creates the window-manager atoms and keeps them alive
   xwindowprobe list                  prints every top-level window: ID, viewable or not, title */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The window's title as a window manager shows it: _NET_WM_NAME, else WM_NAME; free with XFree. */
static char* titleOf (Display* d, Window w)
{
    Atom props[2] = { XInternAtom (d, "_NET_WM_NAME", False), XA_WM_NAME };
    for (int i = 0; i < 2; ++i)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = NULL;
        if (XGetWindowProperty (d, w, props[i], 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
            && data != NULL && format == 8)
            return (char*) data;
        if (data != NULL)
            XFree (data);
    }
    return NULL;
}

static int titleContains (Display* d, Window w, const char* text)
{
    char* title = titleOf (d, w);
    const int found = title != NULL && strstr (title, text) != NULL;
    if (title != NULL)
        XFree (title);
    return found;
}

static Window findWindow (Display* d, const char* title)
{
    Window root = DefaultRootWindow (d), parent, *children = NULL, found = 0;
    unsigned int count = 0;
    if (XQueryTree (d, root, &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XWindowAttributes a;
            if (XGetWindowAttributes (d, children[i], &a) && a.map_state == IsViewable && titleContains (d, children[i], title))
                found = children[i];
        }
    if (children != NULL)
        XFree (children);
    return found;
}

/* Other programs create and destroy windows while we walk the tree; Xlib's default handler
   would end the probe on the first window that vanished, so the calls report failure instead. */
static int ignoreErrors (Display* d, XErrorEvent* e)
{
    (void) d;
    (void) e;
    return 0;
}

int main (int argc, char** argv)
{
    Display* d = XOpenDisplay (NULL);
    if (d == NULL)
    {
        fprintf (stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler (ignoreErrors);

    if (argc >= 3 && strcmp (argv[1], "find") == 0)
    {
        const int tries = (argc >= 4 ? atoi (argv[3]) : 10) * 20;
        for (int i = 0; i < tries; ++i)
        {
            Window w = findWindow (d, argv[2]);
            if (w != 0)
            {
                XWindowAttributes a;
                if (! XGetWindowAttributes (d, w, &a))
                    continue;
                printf ("%lu %d %d\n", (unsigned long) w, a.width, a.height);
                return 0;
            }
            usleep (50000);
        }
        return 1;
    }

    if (argc >= 3 && strcmp (argv[1], "gone") == 0)
    {
        const int tries = (argc >= 4 ? atoi (argv[3]) : 10) * 20;
        for (int i = 0; i <= tries; ++i)
        {
            if (findWindow (d, argv[2]) == 0)
                return 0;
            usleep (50000);
        }
        return 1;
    }

    if (argc >= 3 && strcmp (argv[1], "where") == 0)
    {
        // Without a window manager nothing reparents the window, but translating is right either way.
        Window w = (Window) strtoul (argv[2], NULL, 10), child;
        XWindowAttributes a;
        int x = 0, y = 0;
        if (! XGetWindowAttributes (d, w, &a)
            || ! XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &x, &y, &child))
            return 1;
        printf ("%d %d %d %d\n", x, y, a.width, a.height);
        return 0;
    }

    if (argc >= 3 && strcmp (argv[1], "close") == 0)
    {
        XEvent e;
        memset (&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = (Window) strtoul (argv[2], NULL, 10);
        e.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent (d, e.xclient.window, False, NoEventMask, &e);
        XSync (d, False);
        return 0;
    }

    if (argc >= 2 && strcmp (argv[1], "atoms") == 0)
    {
        XInternAtom (d, "WM_PROTOCOLS", False);
        XInternAtom (d, "WM_DELETE_WINDOW", False);
        XSync (d, False);
        printf ("ready\n");
        fflush (stdout);
        pause();
        return 0;
    }

    if (argc >= 2 && strcmp (argv[1], "list") == 0)
    {
        Window root = DefaultRootWindow (d), parent, *children = NULL;
        unsigned int count = 0;
        if (XQueryTree (d, root, &root, &parent, &children, &count))
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a;
                if (! XGetWindowAttributes (d, children[i], &a))
                    continue;
                char* name = titleOf (d, children[i]);
                printf ("%lu %s %dx%d+%d+%d \"%s\"\n", (unsigned long) children[i], a.map_state == IsViewable ? "viewable" : "hidden",
                        a.width, a.height, a.x, a.y, name != NULL ? name : "");
                if (name != NULL)
                    XFree (name);
            }
        if (children != NULL)
            XFree (children);
        return 0;
    }

    fprintf (stderr, "usage: xwindowprobe find TITLE [SECONDS] | gone TITLE [SECONDS] | where ID | close ID | atoms | list\n");
    return 2;
}
