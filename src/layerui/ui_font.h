// The UI font face: the first installed of six candidates, in priority order,
// chosen once per process; and the GDI font made from it for native windows.
// With none installed the face stays empty and fonts take the system default.
#pragma once

#include <windows.h>

#include <string>

#include "base/singleton.h"
#include "layerui/gdi_holders.h"

// The candidate bit of a font's full name (case-insensitive), or 0.
int UiFontCandidateBit(const wchar_t* fullName);
// All six candidates' bits.
const int kAllUiFontCandidates = 1 | 2 | 4 | 8 | 16 | 32;
// The highest-priority candidate among the found bits, or "" when none.
const wchar_t* ChooseUiFontFace(int foundBits);

class CUiFont : public CSingletonT<CUiFont> {
public:
    // Chooses the face (once) and creates the native font; later calls do
    // nothing.
    void Init();

    const std::wstring& GetFaceName() const { return m_faceName; }
    int GetFoundFaces() const { return m_foundFaces; }
    HFONT GetHFont() const { return m_font.Get(); }

private:
    friend class CSingletonT<CUiFont>;
    CUiFont() : m_foundFaces(0), m_initialized(false) {}

    CFontHandle m_font;
    std::wstring m_faceName;
    int m_foundFaces;
    bool m_initialized;
};
