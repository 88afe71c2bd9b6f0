/*
 * Plays a strip image frame by frame on a window timer keyed by the control's id: Play starts the
 * timer at frame 0, each OnTimer tick advances the frame and repaints, and Stop or the end of a
 * non-looping run kills the timer and returns to frame 0. Draw shows the idle image while stopped
 * when one is set, and otherwise the current frame, counted from the end when reversed.
 */
#include "layerui/animate_ctrl.h"

#include "layerui/image.h"

CLayerAnimateCtrl::CLayerAnimateCtrl()
    : CLayerControlBase(kLayerAnimate),
      m_image(nullptr),
      m_idleImage(nullptr),
      m_frameCount(0),
      m_interval(100),
      m_loop(1),
      m_current(0),
      m_playing(0),
      m_reverse(0) {}

void CLayerAnimateCtrl::SetAnimation(CImage* image, int intervalMs, int loop) {
    m_image = image;
    m_frameCount = image ? image->GetFrameCount() : 0;
    // Clamps to 20..30000 ms, so 5 becomes 20; the change only reaches the timer at the next Play.
    m_interval = intervalMs < 20 ? 20 : (intervalMs > 30000 ? 30000 : intervalMs);
    m_loop = loop;
}

void CLayerAnimateCtrl::Play() {
    if (m_playing) return;
    // Playing always restarts at the first frame; a second Play while running is ignored.
    m_current = 0;
    m_playing = 1;
    StartTimer(static_cast<UINT>(m_id), static_cast<UINT>(m_interval));
    Invalidate(nullptr);
}

void CLayerAnimateCtrl::Stop() {
    if (!m_playing) return;
    m_current = 0;
    m_playing = 0;
    StopTimer(static_cast<UINT>(m_id));
    Invalidate(nullptr);
}

void CLayerAnimateCtrl::OnTimer(UINT) {
    if (!m_playing) return;
    // With 8 frames, frame 7 wraps to 0; a looping animation keeps going, and a non-looping one
    // stops on frame 0.
    if (m_current + 1 < m_frameCount) {
        ++m_current;
    } else {
        m_current = 0;
        if (!m_loop) {
            m_playing = 0;
            StopTimer(static_cast<UINT>(m_id));
            Invalidate(nullptr);
        }
    }
    // Hidden controls skip the repaint, but the frame still advances.
    if (m_visible) Invalidate(nullptr);
}

void CLayerAnimateCtrl::Draw(HDC dc) {
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    if (!m_playing && m_idleImage) {
        m_idleImage->DrawFrame(dc, m_rect.left, m_rect.top, width, height, 0);
        return;
    }
    if (!m_image) return;
    // Reversed, frame 0 of 8 draws strip frame 7.
    const int index = m_reverse ? m_frameCount - m_current - 1 : m_current;
    m_image->DrawFrame(dc, m_rect.left, m_rect.top, width, height, index);
}
