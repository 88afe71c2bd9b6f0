#include "layerui/resource_manager.h"

#include "base/gdiplus_headers.h"
#include "layerui/image.h"

CResourceManager::~CResourceManager() { Clear(); }

int CResourceManager::RegisterImage(int key, UINT resourceId, int frameCount) {
    if (m_images.count(key)) return 0;
    ImageEntry entry;
    entry.resourceId = resourceId;
    entry.frameCount = frameCount;
    m_images[key] = entry;
    return 1;
}

CImage* CResourceManager::GetImage(int key, HMODULE module) {
    if (key == -1) return nullptr;
    auto found = m_images.find(key);
    if (found == m_images.end()) return nullptr;
    ImageEntry& entry = found->second;
    if (!entry.loaded) {
        entry.loaded = true;
        entry.image = new CImage;
        entry.image->SetFrameCount(entry.frameCount);
        entry.image->LoadFromResourceWhenUsed(entry.resourceId, L"PNG", module);
    }
    return entry.image;
}

int CResourceManager::RegisterFont(int key, const std::wstring& faceName, int size, int style) {
    if (m_fonts.count(key)) return 0;
    FontEntry entry;
    entry.faceName = faceName;
    entry.size = size;
    entry.style = style;
    m_fonts[key] = entry;
    return 1;
}

Gdiplus::Font* CResourceManager::GetFont(int key) {
    if (key == -1) return nullptr;
    auto found = m_fonts.find(key);
    if (found == m_fonts.end()) return nullptr;
    FontEntry& entry = found->second;
    if (!entry.created) {
        entry.created = true;
        Gdiplus::FontFamily family(entry.faceName.c_str(), nullptr);
        const Gdiplus::FontFamily* use = &family;
        Gdiplus::FontFamily* fallback = nullptr;
        if (family.GetLastStatus() != Gdiplus::Ok) {
            fallback = Gdiplus::FontFamily::GenericSansSerif()->Clone();
            use = fallback;
        }
        entry.font = new Gdiplus::Font(use, Gdiplus::REAL(entry.size), entry.style, Gdiplus::UnitPixel);
        delete fallback;
    }
    return entry.font;
}

void CResourceManager::Clear() {
    for (auto& item : m_images) delete item.second.image;
    for (auto& item : m_fonts) delete item.second.font;
    m_images.clear();
    m_fonts.clear();
}
