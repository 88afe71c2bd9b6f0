/*
 * Keeps the images and fonts that controls draw with, in two maps keyed by integer. Entries are
 * registered first and made on first request, for the design dpi and separately for each other
 * dpi. PrepareScaledImages may decode one dpi's images on a worker thread; every path that could
 * touch those images (GetScaledImage at that dpi, another preparation, test replacement, Clear)
 * first waits for it in FinishPreparation. Clear deletes all images and fonts and forgets the
 * keys.
 */
#include "layerui/resource_manager.h"

#include <objbase.h>
#include <process.h>

#include "base/gdiplus_headers.h"
#include "layerui/display_scale.h"
#include "layerui/image.h"

CResourceManager::~CResourceManager() { Clear(); }

int CResourceManager::RegisterImage(int key, UINT resourceId, int frameCount, bool turnedAtTwice) {
    // A duplicate key keeps the first registration and returns 0.
    if (m_images.count(key)) return 0;
    ImageEntry entry;
    entry.resourceId = resourceId;
    entry.frameCount = frameCount;
    entry.turnedAtTwice = turnedAtTwice;
    m_images[key] = entry;
    return 1;
}

CImage* CResourceManager::GetImage(int key, HMODULE module) {
    if (key == -1) return nullptr;
    auto found = m_images.find(key);
    if (found == m_images.end()) return nullptr;
    ImageEntry& entry = found->second;
    if (!entry.loaded) {
        // Marked loaded before loading, so a failed load is not retried and the same image object
        // is returned each time.
        entry.loaded = true;
        entry.image = new CImage;
        entry.image->SetFrameCount(entry.frameCount);
        entry.image->LoadFromResourceWhenUsed(entry.resourceId, L"PNG", module);
    }
    return entry.image;
}

CImage* CResourceManager::GetScaledImage(int key, int dpi, HMODULE module) {
    if (dpi == kDesignDpi) return GetImage(key, module);
    // Only a preparation at this dpi is waited for: its images are the ones this call could
    // return. One at another dpi decodes other objects and keeps running.
    if (m_preparation && m_preparation->dpi == dpi) FinishPreparation();
    return ScaledImage(key, dpi, module);
}

namespace {

unsigned __stdcall DecodeImages(void* parameter) {
    const std::vector<CImage*>& images = *static_cast<const std::vector<CImage*>*>(parameter);
    // COM is started on this thread for the decoding; CoUninitialize is called only when the start
    // succeeded, as the two calls must pair.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // IsValid is called for its effect: it makes each image decode here, off the UI thread.
    for (CImage* image : images) image->IsValid();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}

}  // namespace

void CResourceManager::PrepareScaledImages(const std::vector<int>& keys, int dpi, HMODULE module) {
    // Waiting first keeps at most one preparing thread.
    FinishPreparation();
    if (dpi == kDesignDpi) return;
    std::unique_ptr<Preparation> preparation(new Preparation);
    preparation->dpi = dpi;
    for (int key : keys) {
        CImage* image = ScaledImage(key, dpi, module);
        // Images already decoded are left out, so a repeat for the same keys may start no thread
        // at all.
        if (image && !image->IsDecoded()) preparation->images.push_back(image);
    }
    if (preparation->images.empty()) return;
    // The thread reads the vector inside the Preparation; moving the unique_ptr below does not
    // move that object, so the pointer stays good until FinishPreparation resets it.
    const uintptr_t thread = ::_beginthreadex(nullptr, 0, &DecodeImages, &preparation->images, 0, nullptr);
    // Without a thread the images are decoded when first used.
    if (!thread) return;
    preparation->thread = reinterpret_cast<HANDLE>(thread);
    m_preparation = std::move(preparation);
}

void CResourceManager::FinishPreparation() {
    if (!m_preparation) return;
    ::WaitForSingleObject(m_preparation->thread, INFINITE);
    ::CloseHandle(m_preparation->thread);
    m_preparation.reset();
}

CImage* CResourceManager::ScaledImage(int key, int dpi, HMODULE module) {
    if (key == -1) return nullptr;
    auto found = m_images.find(key);
    if (found == m_images.end()) return nullptr;
    ImageEntry& entry = found->second;
    // The lookup inserts a null slot for a new dpi, which is filled at once below.
    CImage*& image = entry.scaled[dpi];
    if (!image) {
        HMODULE from = module ? module : ::GetModuleHandleW(nullptr);
        // Image 263, for example, looks for 1263 as its 2x artwork.
        const UINT twice = entry.resourceId + kTwiceResourceOffset;
        const bool hasTwice = ::FindResourceW(from, MAKEINTRESOURCEW(twice), L"PNG") != nullptr;
        image = new CImage;
        image->SetFrameCount(entry.frameCount);
        if (hasTwice)
            image->LoadScaledWhenUsed(twice, L"PNG", module, 2, dpi, entry.turnedAtTwice ? entry.frameCount : 0);
        else
            image->LoadScaledWhenUsed(entry.resourceId, L"PNG", module, 1, dpi, 0);
    }
    return image;
}

void CResourceManager::SetScaledImageForTesting(int key, int dpi, CImage* image) {
    // The wait comes first because the image being replaced may be one the thread is decoding.
    FinishPreparation();
    auto found = m_images.find(key);
    if (found == m_images.end()) {
        // The image is taken over even for an unknown key, so it is freed here rather than leaked.
        delete image;
        return;
    }
    CImage*& slot = found->second.scaled[dpi];
    // Any earlier image for that dpi is deleted and replaced.
    delete slot;
    slot = image;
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
        // Like images, a font is made once, even if making it fails.
        entry.font = MakeFont(entry, Gdiplus::REAL(entry.size));
    }
    return entry.font;
}

Gdiplus::Font* CResourceManager::GetScaledFont(int key, int dpi) {
    if (dpi == kDesignDpi) return GetFont(key);
    if (key == -1) return nullptr;
    auto found = m_fonts.find(key);
    if (found == m_fonts.end()) return nullptr;
    FontEntry& entry = found->second;
    Gdiplus::Font*& font = entry.scaled[dpi];
    // The pixel size scales linearly: size 12 at 144 dpi gives 18 pixels.
    if (!font) font = MakeFont(entry, Gdiplus::REAL(entry.size) * Gdiplus::REAL(dpi) / Gdiplus::REAL(kDesignDpi));
    return font;
}

Gdiplus::Font* CResourceManager::MakeFont(const FontEntry& entry, float pixels) {
    Gdiplus::FontFamily family(entry.faceName.c_str(), nullptr);
    const Gdiplus::FontFamily* use = &family;
    Gdiplus::FontFamily* fallback = nullptr;
    if (family.GetLastStatus() != Gdiplus::Ok) {
        // The generic family is cloned so that this function owns what it deletes after the Font
        // is built; the Font does not need the family afterwards.
        fallback = Gdiplus::FontFamily::GenericSansSerif()->Clone();
        use = fallback;
    }
    Gdiplus::Font* font = new Gdiplus::Font(use, pixels, entry.style, Gdiplus::UnitPixel);
    delete fallback;
    return font;
}

void CResourceManager::Clear() {
    // The thread is waited for before its images are deleted.
    FinishPreparation();
    for (auto& item : m_images) {
        delete item.second.image;
        for (auto& scaled : item.second.scaled) delete scaled.second;
    }
    for (auto& item : m_fonts) {
        delete item.second.font;
        for (auto& scaled : item.second.scaled) delete scaled.second;
    }
    // Emptying the maps makes every later Get return null until the keys are registered again.
    m_images.clear();
    m_fonts.clear();
}
