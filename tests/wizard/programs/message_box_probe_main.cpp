// Shows one message box for the real-input test and reports what happened:
//   "ready LEFT TOP RIGHT BOTTOM"  once the box is on the screen
//   "result N"                     when ShowMessage returned
//
//   message_box_probe.exe STYLE [TEXT]     (STYLE decimal or 0x hex)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "base/gdiplus_headers.h"
#include "layerui/res_initializer.h"
#include "layerui/ui_font.h"
#include "wizard/message_box.h"

namespace {

BOOL CALLBACK TakeVisibleWindow(HWND window, LPARAM param) {
    if (!::IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

// Reports the box's place once it shows (from another thread: the box is
// modal on the main one).
void AnnounceWhenShown(DWORD threadId) {
    for (int i = 0; i < 1000; ++i) {
        HWND found = nullptr;
        ::EnumThreadWindows(threadId, &TakeVisibleWindow, reinterpret_cast<LPARAM>(&found));
        if (found) {
            ::Sleep(300);  // drawn and settled
            RECT rect;
            ::GetWindowRect(found, &rect);
            std::printf("ready %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
            std::fflush(stdout);
            return;
        }
        ::Sleep(10);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    // Aware of the display's scale, as the program is by its manifest.
    typedef BOOL(WINAPI * SetAwareness)(HANDLE);
    if (SetAwareness set = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
        set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    const unsigned int style = static_cast<unsigned int>(std::wcstoul(argv[1], nullptr, 0));
    const std::wstring text = argc > 2 ? argv[2] : L"\u5378\u8f7d\u7a0b\u5e8f\u5df2\u88ab\u7834\u574f";

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    if (CUiFont* font = CUiFont::Instance()) font->Init();
    ResInitializer::Get().Init();

    std::thread announcer(&AnnounceWhenShown, ::GetCurrentThreadId());
    const int result = CMessageBox::ShowMessage(text, style);
    announcer.join();
    std::printf("result %d\n", result);
    std::fflush(stdout);

    ResInitializer::Get().Uninit();
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
