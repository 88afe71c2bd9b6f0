// An image in one of six draw modes, shared from the resource manager or
// loaded from a file (then owned), with optional text over it. Posts a click
// only when made clickable.
#pragma once

#include <memory>
#include <string>

#include "layerui/control_base.h"

class CImage;

enum ImageDrawMode : int {
    kImageCentered = 0,   // natural size, centred
    kImageNineGrid = 1,   // corners 1:1, edges and centre stretched
    kImageVertThree = 2,  // vertical three-part
    kImageHorzThree = 3,  // horizontal three-part
    kImageFrame = 4,      // one frame (DrawFrame); nothing for index -1
    kImageStretched = 5,  // the whole image stretched
};

// Param bit: size the control to the image given to SetImage.
const int kImageSizeToImage = 0x1;

// Draws image into rect by a mode of modes 0 to 5 (shared with the controls
// that host images).
struct ImageDrawSpec {
    int mode = kImageCentered;
    RECT nineGrid = {};
    int horzCaps[2] = {0, 0};
    int vertCaps[2] = {0, 0};
    int frame = -1;
};
void DrawImageByMode(HDC dc, const CImage* image, const RECT& rect, const ImageDrawSpec& spec);

class CLayerImageCtrl : public CLayerControlBase {
public:
    CLayerImageCtrl();
    ~CLayerImageCtrl() override;

    void SetImage(CImage* image, int repaint);
    CImage* GetImage() const { return m_image; }
    void SetNineGrid(const RECT* centre);
    void SetCenterMode() { m_spec.mode = kImageCentered; }
    void SetStretchMode() { m_spec.mode = kImageStretched; }
    void SetFrame(int index);
    void SetHorzThreePart(int a, int b);
    void SetVertThreePart(int a, int b);
    // Loads the file when its path differs (case-insensitive), with force, or
    // when nothing is loaded; an empty path or a missing file leaves none.
    void SetImageFile(const std::wstring& path, int force, int repaint);
    int GetDrawMode() const { return m_spec.mode; }
    bool HasFileImage() const { return m_fileImage != nullptr; }

    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override;

private:
    ImageDrawSpec m_spec;
    CImage* m_image;
    std::unique_ptr<CImage> m_fileImage;
    std::wstring m_filePath;
};
