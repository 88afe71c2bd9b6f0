/*
 * Shared helpers for the standalone toolkit programs. ToolkitSession brings up GDI+, the font
 * singleton and the resource initializer for the life of wmain. ShowDesktopPicture paints sky, sun
 * and hills across the screen behind the layered windows. Say, AnnounceReady, IntArgument and
 * RunLoop handle line output, command-line numbers and the message loop.
 */
#include "program_support.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "base/gdiplus_headers.h"
#include "base/window_impl.h"
#include "layerui/res_initializer.h"
#include "layerui/ui_font.h"

ToolkitSession::ToolkitSession() : m_gdiplus(0) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr);
    // The font is initialised only when the singleton exists; resource initialisation follows,
    // after GDI+ has started.
    if (CUiFont* font = CUiFont::Instance()) font->Init();
    ResInitializer::Get().Init();
}

ToolkitSession::~ToolkitSession() {
    ResInitializer::Get().Uninit();
    // Resources are released before GDI+ shuts down, and shutdown is skipped if start-up never set
    // a token.
    if (m_gdiplus) Gdiplus::GdiplusShutdown(m_gdiplus);
}

namespace {

class DesktopWindow : public CWindowImpl<DesktopWindow> {
public:
    BEGIN_MSG_MAP(DesktopWindow)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
        MESSAGE_HANDLER(WM_NCHITTEST, OnHitTest)
    END_MSG_MAP()

private:
    // Reporting the background as erased stops the system from clearing it before OnPaint draws
    // the whole client area.
    LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    // HTTRANSPARENT passes mouse input through to windows beneath that belong to the same thread.
    LRESULT OnHitTest(UINT, WPARAM, LPARAM, BOOL&) { return HTTRANSPARENT; }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(m_hWnd, &paint);
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        {
            // The Graphics object lives in its own scope so it is destroyed before EndPaint
            // releases the DC.
            Gdiplus::Graphics graphics(dc);
            const Gdiplus::REAL width = Gdiplus::REAL(client.right), height = Gdiplus::REAL(client.bottom);
            Gdiplus::LinearGradientBrush sky(Gdiplus::PointF(0, 0), Gdiplus::PointF(0, height),
                                             Gdiplus::Color(255, 150, 200, 240), Gdiplus::Color(255, 240, 236, 220));
            graphics.FillRectangle(&sky, Gdiplus::RectF(0, 0, width, height));
            Gdiplus::SolidBrush sun(Gdiplus::Color(255, 255, 236, 160));
            // The sun is always 140 x 140 and placed relative to the screen size; both hills
            // extend past the left, right or bottom edges.
            graphics.FillEllipse(&sun, Gdiplus::RectF(width * 0.72f, height * 0.08f, 140, 140));
            Gdiplus::SolidBrush farHill(Gdiplus::Color(255, 140, 190, 150));
            graphics.FillEllipse(&farHill, Gdiplus::RectF(-width * 0.2f, height * 0.72f, width * 0.9f, height * 0.6f));
            Gdiplus::SolidBrush nearHill(Gdiplus::Color(255, 90, 150, 110));
            graphics.FillEllipse(&nearHill, Gdiplus::RectF(width * 0.35f, height * 0.78f, width, height * 0.6f));
        }
        ::EndPaint(m_hWnd, &paint);
        return 0;
    }
};

}  // namespace

HWND ShowDesktopPicture() {
    // A single window object is created on first use and kept for the rest of the program.
    static DesktopWindow* desktop = new DesktopWindow;
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    RECT rect = {0, 0, width, height};
    // WS_EX_TOOLWINDOW keeps the window off the taskbar and WS_EX_NOACTIVATE keeps it from taking
    // focus.
    HWND window = desktop->Create(nullptr, &rect, L"desktop", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    if (!window) return nullptr;
    ::ShowWindow(window, SW_SHOWNOACTIVATE);
    ::UpdateWindow(window);
    return window;
}

void AnnounceReady(HWND window, bool* announced) {
    // The flag makes the line print only once per flag, however often drawing calls this.
    if (*announced) return;
    *announced = true;
    RECT rect;
    ::GetWindowRect(window, &rect);
    // The rectangle is the window's screen position, for a script that drives real input.
    Say("ready %ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
}

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    // Each line is flushed at once so a program reading the pipe sees it without waiting for the
    // buffer to fill.
    std::fflush(stdout);
}

int IntArgument(int argc, wchar_t** argv, const wchar_t* name, int fallback) {
    // The bound i + 1 < argc ensures a value follows the name; a name given last is ignored and
    // the fallback is used, and _wtoi turns a non-numeric value into 0.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wcscmp(argv[i], name) == 0) return _wtoi(argv[i + 1]);
    return fallback;
}

int RunLoop() {
    MSG message;
    // The loop ends when GetMessageW returns 0 for WM_QUIT or -1 on failure.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code passed to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
