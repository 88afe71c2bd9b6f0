// What the toolkit's stand-alone programs (gallery, input probe, benchmark)
// share: the toolkit set up as start-up sets it up, a desktop picture behind
// the windows, lines to standard output that a driving script reads, and
// a message loop.
#pragma once

#include <windows.h>

#include <string>

// GDI+, the UI font face, the fonts and the images; undone on destruction.
class ToolkitSession {
public:
    ToolkitSession();
    ~ToolkitSession();

private:
    ULONG_PTR m_gdiplus;
};

// A plain window covering the screen below the others, drawing a light
// landscape, so that per-pixel alpha has something to show over.
HWND ShowDesktopPicture();

// Prints "ready LEFT TOP RIGHT BOTTOM" (the window on screen) the first time
// it is called for a window; for a window's first pushed frame.
void AnnounceReady(HWND window, bool* announced);

// printf to standard output, flushed at once.
void Say(const char* format, ...);

// The value of "--name N" among the arguments, or fallback.
int IntArgument(int argc, wchar_t** argv, const wchar_t* name, int fallback);

// Runs the message loop until WM_QUIT; returns its code.
int RunLoop();
