/*
 * Keeps a native child window in step with a layer control: it moves whenever the control is
 * sized, and shows or hides when the control's visibility or enabled state changes, while the
 * control itself draws only the optional image.
 */
#include "layerui/hosted_ctrl.h"

CLayerCtrl::CLayerCtrl() : CLayerControlBase(kLayerHostedWindow), m_hosted(nullptr), m_image(nullptr) {}

void CLayerCtrl::SetHostedWindow(HWND window) {
    m_hosted = window;
    // Places a newly hosted window at the control's current rectangle before its show state is
    // applied.
    OnSize(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
    ShowHostedWindow(m_visible && m_enabled);
}

void CLayerCtrl::SetImage(CImage* image, const ImageDrawSpec& spec) {
    m_image = image;
    m_spec = spec;
    if (m_spec.mode > kImageHorzThree) m_spec.mode = kImageCentered;
}

void CLayerCtrl::ShowHostedWindow(bool show) {
    // A window already destroyed is left alone, and a disabled control hides its window whatever
    // show says.
    if (m_hosted && ::IsWindow(m_hosted)) ::ShowWindow(m_hosted, show && m_enabled ? SW_SHOW : SW_HIDE);
}

void CLayerCtrl::SetVisible(int visible, int repaint) {
    CLayerControlBase::SetVisible(visible, repaint);
    ShowHostedWindow(m_visible != 0);
}

void CLayerCtrl::SetEnabled(int enabled, int repaint) {
    CLayerControlBase::SetEnabled(enabled, repaint);
    ShowHostedWindow(m_visible != 0);
}

void CLayerCtrl::OnSize(int left, int top, int right, int bottom) {
    if (!m_hosted || !::IsWindow(m_hosted)) return;
    RECT rect = {left, top, right, bottom}, window;
    RectToWindow(&window, rect);
    ::SetWindowPos(m_hosted, nullptr, window.left, window.top, window.right - window.left,
                   window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CLayerCtrl::Draw(HDC dc) {
    if (m_image) DrawImageByMode(dc, m_image, m_rect, m_spec);
}
