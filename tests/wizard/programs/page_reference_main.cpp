// The reference of each page of the main window at a display scale: the
// window's controls laid out at that scale and composed offscreen, exactly
// as the program composes its frames, but drawing the artwork rendered by
// the build at that very scale (artwork-ref/<dpi>/<id>.png) instead of the
// 2x artwork the program resamples. A screenshot of the real window at that
// scale is compared with it.
//
//   wizard_page_reference.exe --dpi N --images DIR --out DIR
//
// Writes DIR\confirmation.pam, progress.pam and completion.pam (RGBA, not
// premultiplied, the window's size at the scale) and prints, for each page,
// "page NAME WIDTH HEIGHT" and "mask NAME X Y W H" for the rectangles whose
// pixels change from run to run (the spinner's frame, the bar, its
// percentage).
#include <windows.h>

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

bool WritePam(const std::wstring& path, const std::vector<UINT32>& pixels, int width, int height) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR", width, height);
    std::vector<unsigned char> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const UINT32 pixel = pixels[size_t(y) * width + x];
            const unsigned alpha = pixel >> 24;
            auto straight = [alpha](unsigned value) {
                return static_cast<unsigned char>(alpha ? (value * 255 + alpha / 2) / alpha : 0);
            };
            row[x * 4 + 0] = straight((pixel >> 16) & 0xFF);
            row[x * 4 + 1] = straight((pixel >> 8) & 0xFF);
            row[x * 4 + 2] = straight(pixel & 0xFF);
            row[x * 4 + 3] = static_cast<unsigned char>(alpha);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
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
        if (!WritePam(out + L"\\" + std::wstring(page.name, page.name + std::strlen(page.name)) + L".pam", pixels,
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
