// The reference of each page of the main window at a display scale: the
// window's controls laid out at that scale and composed offscreen, exactly
// as the program composes its frames, but drawing the artwork rendered by
// the build at that very scale (artwork-ref/<dpi>/<id>.png) instead of the
// 2x artwork the program resamples. A screenshot of the real window at that
// scale is compared with it.
//
//   wizard_page_reference.exe --dpi N --images DIR --out DIR
//
// Writes DIR\confirmation.png, progress.png and completion.png (RGBA, the
// window's size at the scale) and prints, for each page,
// "page NAME WIDTH HEIGHT" and "mask NAME X Y W H" for the rectangles whose
// pixels change from run to run (the spinner's frame, the bar, its
// percentage).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/gdiplus_headers.h"
#include "layerui/animate_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/display_scale.h"
#include "layerui/image.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/progress_ctrl.h"
#include "layerui/resource_manager.h"
#include "program_support.h"
#include "wizard/main_window_layout.h"

namespace {

class ReferenceWindow : public CLayerWindowBase<ReferenceWindow> {
public:
    void OnWindowCreated() override {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, Px(kMainWindowWidth), Px(kMainWindowHeight),
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        controls = BuildMainWindowControls(m_hWnd, this, GetRootView(), &NextAutoId, GetDpi());
    }
    void DrawBackground(HDC, const RECT&) override {}

    MainWindowControls controls;
};

std::wstring StringArgument(int argc, wchar_t** argv, const wchar_t* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == name) return argv[i + 1];
    return L"";
}

// The composed window, top row first, premultiplied.
std::vector<UINT32> Compose(ReferenceWindow& window, int width, int height) {
    HBITMAP bitmap = layer_window::CreateFrameBitmap(width, height);
    std::vector<UINT32> pixels(size_t(width) * height);
    CClientDC screen(nullptr);
    {
        CBitmapDC memory(screen.Get(), bitmap);
        window.Compose(memory.GetDC());
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::GetDIBits(screen.Get(), bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    return pixels;
}

// The PNG encoder of GDI+.
const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

bool WritePng(const std::wstring& path, const std::vector<UINT32>& premultiplied, int width, int height) {
    // Straight alpha, as a PNG holds it.
    std::vector<UINT32> pixels(premultiplied.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const UINT32 pixel = premultiplied[i];
        const UINT32 alpha = pixel >> 24;
        auto straight = [alpha](UINT32 value) { return alpha ? std::min<UINT32>(255, (value * 255 + alpha / 2) / alpha) : 0; };
        pixels[i] = alpha << 24 | straight((pixel >> 16) & 0xFF) << 16 | straight((pixel >> 8) & 0xFF) << 8 |
                    straight(pixel & 0xFF);
    }
    Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels.data()));
    return bitmap.GetLastStatus() == Gdiplus::Ok && bitmap.Save(path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

void SayMask(const char* page, ILayerControl* control) {
    RECT rect;
    control->GetWindowRect(&rect);
    Say("mask %s %ld %ld %ld %ld", page, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int dpi = IntArgument(argc, argv, L"--dpi", 0);
    const std::wstring images = StringArgument(argc, argv, L"--images");
    const std::wstring out = StringArgument(argc, argv, L"--out");
    if (dpi < 48 || images.empty() || out.empty()) {
        Say("usage: wizard_page_reference.exe --dpi N --images DIR --out DIR");
        return 2;
    }
    ToolkitSession session;
    CResourceManager* resources = CResourceManager::Instance();
    // The references as they are rendered: each replaces the picture the
    // program would make at this scale.
    for (int id : {305, 237, 301, 302, 262, 261, 264, 247, 263}) {
        CImage* registered = resources->GetImage(id);
        CImage* reference = new CImage;
        reference->SetFrameCount(registered ? registered->GetFrameCount() : 1);
        if (!reference->LoadFromFile((images + L"\\" + std::to_wstring(id) + L".png").c_str()) ||
            !reference->IsValid()) {
            Say("no reference picture %d in %ls", id, images.c_str());
            delete reference;
            return 1;
        }
        resources->SetScaledImageForTesting(id, dpi, reference);
    }

    SetWindowDpiForTesting(dpi);
    ReferenceWindow window;
    const HWND hwnd = window.CreateLayerWindow();
    SetWindowDpiForTesting(0);
    if (!hwnd) {
        Say("the window could not be made");
        return 1;
    }
    const int width = ScaleLength(kMainWindowWidth, dpi), height = ScaleLength(kMainWindowHeight, dpi);
    const MainWindowControls& controls = window.controls;
    struct Page {
        const char* name;
        CLayerControlGroup* group;
    } pages[] = {{"confirmation", controls.confirmationPage},
                 {"progress", controls.progressPage},
                 {"completion", controls.completionPage}};
    int failed = 0;
    for (const Page& page : pages) {
        for (const Page& other : pages) other.group->SetVisible(other.group == page.group ? 1 : 0, 0);
        const std::vector<UINT32> pixels = Compose(window, width, height);
        if (!WritePng(out + L"\\" + std::wstring(page.name, page.name + std::strlen(page.name)) + L".png", pixels,
                      width, height)) {
            Say("could not write the %s page", page.name);
            failed = 1;
        }
        Say("page %s %d %d", page.name, width, height);
        if (page.group == controls.progressPage) {
            SayMask(page.name, controls.spinner);
            SayMask(page.name, controls.progressBar);
            SayMask(page.name, controls.percentLabel);
        }
    }
    ::DestroyWindow(hwnd);
    return failed;
}
