// A line of text (left, vertically centred by default); posts a click only
// when made clickable.
#pragma once

#include "layerui/control_base.h"

class CLayerLabelCtrl : public CLayerControlBase {
public:
    CLayerLabelCtrl() : CLayerControlBase(kLayerLabel) { m_textFormat = 0x1001; }

    void Draw(HDC dc) override { DrawControlText(dc, m_textColor); }
    void OnLButtonUp(UINT, int, int, int*) override {
        if (m_clickable) PostClick();
    }
};
