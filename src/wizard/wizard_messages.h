// The wizard's private messages, all received by the main window.
#pragma once

#include <windows.h>

// wParam 3 (lParam 1): start the uninstall; wParam 4 (lParam 0): the
// uninstall is over, close.
const UINT WM_WIZARD_STEP_DONE = 0x0464;
const WPARAM kStepStartUninstall = 3;
const WPARAM kStepUninstallOver = 4;
// From a second instance of the program: bring the active step to the front.
const UINT WM_WIZARD_ACTIVATE = 0x1400;
// wParam: the engine's progress in percent.
const UINT WM_UNINSTALL_PROGRESS = 0x8C8D;
// The engine reported its end.
const UINT WM_UNINSTALL_FINISHED = 0x8C8E;
// Posted by the main window to itself once its first frame is out: the
// pictures of its later pages are decoded then, not during the run.
const UINT WM_WIZARD_PREPARE_PAGES = 0x8C8F;

// The window class of the main window, which a second instance looks for.
extern const wchar_t kMainWindowClassName[];

// The longest wait for the engine's very last report once its end was
// reported, and for a run the user left by closing the window.
const DWORD kEngineEndWaitMs = 1200000;
