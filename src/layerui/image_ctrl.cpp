/*
 * Draws a CImage into a rectangle in one of six modes, and runs an image control that shows either
 * a shared image or one it loads from a file and owns. The mode setters only store parameters in
 * m_spec; Draw passes that spec, the control's rectangle and the chosen image to DrawImageByMode.
 */
#include "layerui/image_ctrl.h"

#include "layerui/draw.h"
#include "layerui/image.h"

// A null or invalid image draws nothing, and so does an unknown mode.
void DrawImageByMode(HDC dc, const CImage* image, const RECT& rect, const ImageDrawSpec& spec) {
    if (!image || !image->IsValid()) return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int imageWidth = image->GetWidth(), imageHeight = image->GetHeight();
    switch (spec.mode) {
    case kImageCentered:
        // An image larger than the rectangle gets a negative offset and overhangs both sides
        // equally: width 100 and image 140 give left − 20.
        image->DrawRect(dc, rect.left + (width - imageWidth) / 2, rect.top + (height - imageHeight) / 2, imageWidth,
                        imageHeight, 0, 0, imageWidth, imageHeight);
        break;
    case kImageNineGrid:
        DrawNineGrid(dc, image, rect, spec.nineGrid);
        break;
    case kImageVertThree:
        DrawVertThreePart(dc, image, rect, spec.vertCaps[0], spec.vertCaps[1]);
        break;
    case kImageHorzThree:
        DrawHorzThreePart(dc, image, rect, spec.horzCaps[0], spec.horzCaps[1]);
        break;
    case kImageFrame:
        if (spec.frame != -1) image->DrawFrame(dc, rect.left, rect.top, width, height, spec.frame);
        break;
    case kImageStretched:
        image->DrawRect(dc, rect.left, rect.top, width, height, 0, 0, imageWidth, imageHeight);
        break;
    default:
        break;
    }
}

CLayerImageCtrl::CLayerImageCtrl() : CLayerControlBase(kLayerImage), m_image(nullptr) {}

CLayerImageCtrl::~CLayerImageCtrl() {}

void CLayerImageCtrl::SetImage(CImage* image, int repaint) {
    // Passing the same pointer again returns early, so neither the resize nor the requested
    // repaint happens.
    if (m_image == image) return;
    m_image = image;
    // The control is sized to the whole strip's width, not one frame's; GetWidth may decode a
    // pending resource here.
    if (image && (m_param & kImageSizeToImage)) Resize(image->GetWidth(), image->GetHeight(), repaint);
    if (repaint) Invalidate(nullptr);
}

void CLayerImageCtrl::SetNineGrid(const RECT* centre) {
    m_spec.nineGrid = centre ? *centre : RECT{};
    m_spec.mode = kImageNineGrid;
}

void CLayerImageCtrl::SetFrame(int index) {
    m_spec.frame = index;
    m_spec.mode = kImageFrame;
}

void CLayerImageCtrl::SetHorzThreePart(int a, int b) {
    m_spec.horzCaps[0] = a;
    m_spec.horzCaps[1] = b;
    m_spec.mode = kImageHorzThree;
}

void CLayerImageCtrl::SetVertThreePart(int a, int b) {
    m_spec.vertCaps[0] = a;
    m_spec.vertCaps[1] = b;
    m_spec.mode = kImageVertThree;
}

void CLayerImageCtrl::SetImageFile(const std::wstring& path, int force, int repaint) {
    if (::lstrcmpiW(path.c_str(), m_filePath.c_str()) != 0 || force || !m_fileImage) {
        m_filePath = path;
        // The old file image is dropped before the new one is tried, so a failed load leaves none.
        // Draw then falls back to m_image, and the next call retries because m_fileImage is null.
        m_fileImage.reset();
        if (!path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::unique_ptr<CImage> image(new CImage);
            if (image->LoadFromFile(path.c_str()) && image->IsValid()) m_fileImage = std::move(image);
        }
    }
    if (repaint) Invalidate(nullptr);
}

void CLayerImageCtrl::Draw(HDC dc) {
    // The owned file image takes precedence over the shared one.
    const CImage* image = m_fileImage ? m_fileImage.get() : m_image;
    if (image) DrawImageByMode(dc, image, m_rect, m_spec);
    DrawControlText(dc, m_textColor);
}

void CLayerImageCtrl::OnLButtonUp(UINT, int, int, int*) {
    if (m_clickable) PostClick();
}
