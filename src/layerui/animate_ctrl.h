// A frame animation from a strip image, played on the control's own window
// timer. A hidden animation gets no ticks and stands still until shown. Not
// playing, it shows its idle image (when it has one), else the strip's frame.
#pragma once

#include "layerui/control_base.h"

class CImage;

class CLayerAnimateCtrl : public CLayerControlBase {
public:
    CLayerAnimateCtrl();

    // Interval clamped to 20..30000 ms.
    void SetAnimation(CImage* image, int intervalMs, int loop);
    CImage* GetImage() const { return m_image; }
    void SetIdleImage(CImage* image) { m_idleImage = image; }
    void SetReverse(int reverse) { m_reverse = reverse; }
    void Play();
    void Stop();

    int IsPlaying() const { return m_playing; }
    int GetCurrentFrame() const { return m_current; }
    int GetInterval() const { return m_interval; }

    void OnTimer(UINT id) override;
    void Draw(HDC dc) override;
    void OnLButtonUp(UINT flags, int x, int y, int* handled) override { PostClick(); }

private:
    CImage* m_image;
    CImage* m_idleImage;
    int m_frameCount;
    int m_interval;
    int m_loop;
    int m_current;
    int m_playing;
    int m_reverse;
};
