/*
 * Picks the UI font face once per process. It enumerates the screen's font families into a bit set
 * with one bit per candidate, then takes the candidate of the lowest set bit. Init caches that
 * choice and builds a 12-pixel GB2312 GDI font from it. The bit helpers are public, so a choice
 * can also be computed from any given set.
 */
#include "layerui/ui_font.h"

#include "base/windows_version.h"

namespace {

// In priority order; the bit of each is 1 << index.
const wchar_t* const kCandidates[] = {
    L"\u5fae\u8f6f\u96c5\u9ed1",  // 微软雅黑
    L"Microsoft YaHei",
    L"Microsoft YaHei UI",
    L"\u5b8b\u4f53",              // 宋体
    L"\u65b0\u7d30\u660e\u9ad4",  // 新細明體
    L"Tahoma",
};

int CALLBACK CollectCandidate(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param) {
    int* found = reinterpret_cast<int*>(param);
    const ENUMLOGFONTW* full = reinterpret_cast<const ENUMLOGFONTW*>(font);
    *found |= UiFontCandidateBit(full->elfFullName);
    // Returning 0 stops the enumeration as soon as all six candidates have been found.
    return (*found & kAllUiFontCandidates) == kAllUiFontCandidates ? 0 : 1;
}


}  // namespace

int UiFontCandidateBit(const wchar_t* fullName) {
    if (!fullName) return 0;
    for (int i = 0; i < 6; ++i)
        if (::lstrcmpiW(fullName, kCandidates[i]) == 0) return 1 << i;
    return 0;
}

const wchar_t* ChooseUiFontFace(int foundBits) {
    for (int i = 0; i < 6; ++i)
        if (foundBits & (1 << i)) return kCandidates[i];
    return L"";
}

void CUiFont::Init() {
    if (m_initialized) return;
    m_initialized = true;
    int found = 0;
    if (IsNT6OrLater()) {
        CClientDC screen(nullptr);
        if (screen)
            ::EnumFontFamiliesW(screen.Get(), nullptr, &CollectCandidate, reinterpret_cast<LPARAM>(&found));
    } else {
        // 8 is 1 << 3, so on systems before NT6 ChooseUiFontFace picks the fourth candidate
        // without any enumeration.
        found = 8;
    }
    m_foundFaces = found;
    m_faceName = ChooseUiFontFace(found);
    // A height of -12 asks for a 12-pixel character height. An empty face name leaves the choice
    // to GDI.
    m_font.Reset(::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, m_faceName.c_str()));
}
