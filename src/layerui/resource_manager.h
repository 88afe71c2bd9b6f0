// The process-wide store of the images and fonts the windows draw with,
// addressed by integer keys. Both are registered first and made on first
// use; they live until Clear at process end. Controls hold plain pointers to
// them and never free them.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/singleton.h"

namespace Gdiplus {
class Font;
}
class CImage;

class CResourceManager : public CSingletonT<CResourceManager> {
public:
    ~CResourceManager() override;

    // The resource id of an image's 2x artwork: its own plus this.
    static const UINT kTwiceResourceOffset = 1000;

    // 0 when the key exists, else 1. The program uses the resource id as key.
    // turnedAtTwice: the 2x artwork is one drawing that the frames show
    // turned (see image.h).
    int RegisterImage(int key, UINT resourceId, int frameCount, bool turnedAtTwice = false);
    // Null for -1 or an unregistered key. The first request makes the image
    // of the "PNG" resource in the module (null: the program), decoded when
    // it is first drawn or measured; a failed load gives an invalid image
    // that is kept and not retried.
    CImage* GetImage(int key, HMODULE module = nullptr);
    // The image for drawing at dpi: at 96 GetImage's; at any other scale
    // one made from the 2x artwork (the 1x when there is none) at the size
    // its frames have there, made on first request and kept as the others.
    CImage* GetScaledImage(int key, int dpi, HMODULE module = nullptr);
    // Decodes the images of the keys at dpi (not 96) on a thread of its own,
    // as GetScaledImage would make them when first used, so that a window
    // about to be drawn at that scale finds them ready; its other work goes
    // on meanwhile. GetScaledImage at that dpi waits for the thread first.
    // GDI+ must be started; Clear waits for the thread.
    void PrepareScaledImages(const std::vector<int>& keys, int dpi, HMODULE module = nullptr);
    // Makes image (taken over) what GetScaledImage answers for the key at
    // dpi, so that a test can draw with artwork rendered at that scale.
    void SetScaledImageForTesting(int key, int dpi, CImage* image);

    // size in pixels; style: 0 regular, 1 bold, 2 italic, 4 underline.
    int RegisterFont(int key, const std::wstring& faceName, int size = 12, int style = 0);
    // Null for -1 or an unregistered key. A face the system does not know
    // falls back to its default sans-serif face.
    Gdiplus::Font* GetFont(int key);
    // The font at dpi: its pixel size scaled (GetFont's at 96).
    Gdiplus::Font* GetScaledFont(int key, int dpi);

    void Clear();

private:
    friend class CSingletonT<CResourceManager>;
    CResourceManager() = default;

    struct ImageEntry {
        bool loaded = false;
        CImage* image = nullptr;
        UINT resourceId = 0;
        int frameCount = 1;
        bool turnedAtTwice = false;
        std::map<int, CImage*> scaled;  // by dpi, other than 96
    };
    struct FontEntry {
        bool created = false;
        Gdiplus::Font* font = nullptr;
        std::wstring faceName;
        int size = 12;
        int style = 0;
        std::map<int, Gdiplus::Font*> scaled;  // by dpi, other than 96
    };

    std::map<int, ImageEntry> m_images;
    std::map<int, FontEntry> m_fonts;

    static Gdiplus::Font* MakeFont(const FontEntry& entry, float pixels);
    // The scaled image of the key at dpi, made (not decoded) when missing.
    CImage* ScaledImage(int key, int dpi, HMODULE module);
    // Waits for the thread of PrepareScaledImages, if one runs.
    void FinishPreparation();

    // The images a preparing thread decodes (the UI thread touches them
    // only after it has ended) and the thread.
    struct Preparation {
        int dpi = 0;
        std::vector<CImage*> images;
        HANDLE thread = nullptr;
    };
    std::unique_ptr<Preparation> m_preparation;
};
