// A control that hosts a native child window: the window follows the
// control's window-space rectangle and shows only while the control is
// visible and enabled (and its groups show it); an optional image is drawn
// under it in modes 0 to 3 of the image control.
#pragma once

#include "layerui/control_base.h"
#include "layerui/image_ctrl.h"

class CLayerCtrl : public CLayerControlBase {
public:
    CLayerCtrl();

    void SetHostedWindow(HWND window);
    HWND GetHostedWindow() const { return m_hosted; }
    // Modes 0 to 3 only.
    void SetImage(CImage* image, const ImageDrawSpec& spec);
    void ShowHostedWindow(bool show);

    void SetVisible(int visible, int repaint) override;
    void SetEnabled(int enabled, int repaint) override;
    void OnSize(int left, int top, int right, int bottom) override;
    void Draw(HDC dc) override;

private:
    HWND m_hosted;
    CImage* m_image;
    ImageDrawSpec m_spec;
};
