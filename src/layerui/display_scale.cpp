#include "layerui/display_scale.h"

#include "layerui/gdi_holders.h"

namespace {

int g_dpiForTesting = 0;

// Windows 10 1607 and later know a window's own DPI; 8.1 a monitor's. Both
// are looked up so that the program still starts where they are missing.
typedef UINT(WINAPI* GetDpiForWindowFn)(HWND);
typedef HRESULT(WINAPI* GetDpiForMonitorFn)(HMONITOR, int, UINT*, UINT*);

int Plausible(UINT dpi) { return dpi >= 48 && dpi <= 960 ? static_cast<int>(dpi) : 0; }

int WindowOwnDpi(HWND window) {
    static const GetDpiForWindowFn getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpiForWindow && window ? Plausible(getDpiForWindow(window)) : 0;
}

int MonitorDpi(HWND window) {
    // shcore is a system library: loaded from the system folder only.
    static HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static const GetDpiForMonitorFn getDpiForMonitor =
        shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                     reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
               : nullptr;
    if (!getDpiForMonitor || !window) return 0;
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    UINT x = 0, y = 0;
    if (!monitor || FAILED(getDpiForMonitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) return 0;
    return Plausible(x);
}

}  // namespace

int SystemDpi() {
    CClientDC screen(nullptr);
    const int dpi = screen ? Plausible(static_cast<UINT>(::GetDeviceCaps(screen.Get(), LOGPIXELSX))) : 0;
    return dpi ? dpi : kDesignDpi;
}

int DpiOfWindow(HWND window) {
    if (g_dpiForTesting) return g_dpiForTesting;
    if (int dpi = WindowOwnDpi(window)) return dpi;
    if (int dpi = MonitorDpi(window)) return dpi;
    return SystemDpi();
}

void SetWindowDpiForTesting(int dpi) { g_dpiForTesting = dpi; }
