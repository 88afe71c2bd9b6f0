/*
 * Implements the fixtures declared in the header and registers a GoogleTest global environment
 * that starts GDI+ before any test runs and shuts it down after all of them. Canvas and PixelOf
 * read 32-bit bottom-up DIB sections directly, flushing GDI first so that pending drawing has
 * landed in the bits. WritePng sets each pixel through GDI+ and saves the result with the PNG
 * encoder. SolidStrip combines WritePng with ImageFrom to turn a list of colours into a
 * multi-frame CImage on disk, and Hue reduces a pixel to its strongest channel for loose
 * comparisons.
 */
#include "layerui_test_support.h"

#include <gtest/gtest.h>

#include "base/gdiplus_headers.h"
#include "layerui/layer_window_base.h"

namespace layerui_test {

namespace {

// GDI+ for the whole test program, as start-up has it before any window.
class GdiplusEnvironment : public ::testing::Environment {
public:
    // A failed start-up aborts the environment's set-up, so no test runs without GDI+.
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_token, &input, nullptr));
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(m_token); }

private:
    ULONG_PTR m_token = 0;
};

::testing::Environment* const g_gdiplus = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// The PNG encoder of GDI+.
const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

}  // namespace

int RecordingWindow::Clicks(int id) const {
    int count = 0;
    // Only the low word, the control id, is compared; the notification code in the high word is
    // ignored.
    for (const Post& post : posts)
        if (post.message == WM_COMMAND && LOWORD(post.wParam) == id) ++count;
    return count;
}

char Hue(UINT32 pixel) {
    if ((pixel >> 24) == 0) return '0';
    const UINT32 r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // Strict comparisons mean ties fall through to '?', so kWhite and kBlack both give '?' while
    // 0xFEFF0000 gives 'r'.
    if (r > g && r > b) return 'r';
    if (g > r && g > b) return 'g';
    if (b > r && b > g) return 'b';
    return '?';
}

Canvas::Canvas(int width, int height, UINT32 fill)
    : m_width(width), m_height(height), m_dc(nullptr), m_bitmap(nullptr), m_old(nullptr), m_bits(nullptr) {
    m_bitmap = layer_window::CreateFrameBitmap(width, height);
    DIBSECTION section = {};
    // m_bits comes from the section's own bits pointer, which is what At and Fill index into.
    if (m_bitmap && ::GetObjectW(m_bitmap, sizeof(section), &section))
        m_bits = static_cast<UINT32*>(section.dsBm.bmBits);
    m_dc = ::CreateCompatibleDC(nullptr);
    m_old = ::SelectObject(m_dc, m_bitmap);
    Fill(fill);
}

Canvas::~Canvas() {
    ::SelectObject(m_dc, m_old);
    ::DeleteDC(m_dc);
    ::DeleteObject(m_bitmap);
}

UINT32 Canvas::At(int x, int y) const {
    ::GdiFlush();
    // Rows are stored bottom-up, so for a 4 x 3 canvas At(1, 0) reads index (3 - 1 - 0) * 4 + 1 =
    // 9.
    return m_bits[(m_height - 1 - y) * m_width + x];
}

void Canvas::Fill(UINT32 value) {
    ::GdiFlush();
    for (int i = 0; i < m_width * m_height; ++i) m_bits[i] = value;
}

UINT32 PixelOf(HBITMAP bitmap, int x, int y) {
    ::GdiFlush();
    DIBSECTION section = {};
    if (!::GetObjectW(bitmap, sizeof(section), &section) || !section.dsBm.bmBits) return 0xDEADBEEF;
    const int width = section.dsBm.bmWidth, height = section.dsBm.bmHeight;
    const UINT32* bits = static_cast<const UINT32*>(section.dsBm.bmBits);
    return bits[(height - 1 - y) * width + x];
}

bool WritePng(const std::wstring& path, int width, int height, const std::function<UINT32(int x, int y)>& pixel) {
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(pixel(x, y)));
    return bitmap.Save(path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

std::unique_ptr<CImage> ImageFrom(const std::wstring& path, int frameCount) {
    std::unique_ptr<CImage> image(new CImage);
    image->SetFrameCount(frameCount);
    image->LoadFromFile(path.c_str());
    return image;
}

std::unique_ptr<CImage> SolidStrip(const std::wstring& folder, int frameWidth, int height,
                                   const std::vector<UINT32>& colours) {
    static int serial = 0;
    // The static counter gives each call in a run its own file, strip1.png, strip2.png and so on,
    // so earlier images are never overwritten.
    std::wstring path = folder + L"\\strip" + std::to_wstring(++serial) + L".png";
    WritePng(path, frameWidth * static_cast<int>(colours.size()), height,
             [&](int x, int) { return colours[x / frameWidth]; });
    return ImageFrom(path, static_cast<int>(colours.size()));
}

}  // namespace layerui_test
