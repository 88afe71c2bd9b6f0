/*
 * Draws progress bars whose fill covers position / range of the area inside the insets, along one
 * of four directions. Draw paints the background (before or after the fill), the fill (colour,
 * tiled image or three-part image) and an optional percentage text, using FillRect for the fill's
 * geometry. InstallProgressBar draws a rounded GDI+ gradient over the base bar.
 * CLayerProgressSpecial keeps its own displayed position, which a timer started by Start moves
 * towards m_position between Start and Stop; Draw paints it over the base bar in a second colour.
 */
#include "layerui/progress_ctrl.h"

#include <cwchar>

#include "base/gdiplus_headers.h"
#include "layerui/draw.h"
#include "layerui/image.h"

CLayerProgress::CLayerProgress() : CLayerProgress(kLayerProgress) {}

CLayerProgress::CLayerProgress(int type)
    : CLayerControlBase(type),
      m_direction(kProgressLeftToRight),
      m_backImage(nullptr),
      m_backCaps{0, 0},
      m_backColor(kNoColor),
      m_fillImage(nullptr),
      m_fillCaps{0, 0},
      m_fillColor(kNoColor),
      m_fillInsets(),
      m_tileFill(0),
      m_tileGap(0),
      m_range(100),
      m_position(0),
      m_backOverFill(0),
      m_showText(0),
      m_textPattern(L"%.1f%%") {}

// backgroundOverFill nonzero makes Draw paint the background after the fill, so a background image
// with transparent parts frames the fill.
void CLayerProgress::SetDirection(int direction, int backgroundOverFill) {
    m_direction = direction;
    m_backOverFill = backgroundOverFill;
}

// An equal value returns early, so nothing is repainted when the range is unchanged.
void CLayerProgress::SetRange(unsigned long long range, int repaint) {
    if (m_range == range) return;
    m_range = range;
    if (repaint) Invalidate(nullptr);
}

void CLayerProgress::SetPos(unsigned long long position, int repaint) {
    if (m_position == position) return;
    m_position = position;
    if (repaint) Invalidate(nullptr);
}

void CLayerProgress::SetBackImage(CImage* image, int a, int b) {
    m_backImage = image;
    m_backCaps[0] = a;
    m_backCaps[1] = b;
}

void CLayerProgress::SetFillImage(CImage* image, int a, int b) {
    m_fillImage = image;
    m_fillCaps[0] = a;
    m_fillCaps[1] = b;
    // A three-part fill turns tiling off; SetFillTileImage turns it on, so the last of the two
    // calls decides how the fill image is drawn.
    m_tileFill = 0;
}

void CLayerProgress::SetFillTileImage(CImage* image, int gap) {
    m_fillImage = image;
    m_tileGap = gap;
    m_tileFill = 1;
}

void CLayerProgress::SetFillInsets(int left, int top, int right, int bottom) {
    m_fillInsets = {left, top, right, bottom};
}

void CLayerProgress::DrawBack(HDC dc) {
    const bool vertical = m_direction == kProgressTopToBottom || m_direction == kProgressBottomToTop;
    if (m_backImage) {
        if (vertical)
            DrawVertThreePart(dc, m_backImage, m_rect, m_backCaps[0], m_backCaps[1]);
        else
            DrawHorzThreePart(dc, m_backImage, m_rect, m_backCaps[0], m_backCaps[1]);
    } else if (m_backColor != kNoColor) {
        FillRectAlpha(dc, m_rect, m_backColor, kLayerAlpha);
    }
}

RECT CLayerProgress::FillRect(double ratio) const {
    RECT area = {m_rect.left + m_fillInsets.left, m_rect.top + m_fillInsets.top, m_rect.right - m_fillInsets.right,
                 m_rect.bottom - m_fillInsets.bottom};
    const bool vertical = m_direction == kProgressTopToBottom || m_direction == kProgressBottomToTop;
    // The length is truncated towards zero: an area 196 pixels wide at ratio 0.375 gives 73 (73.5
    // truncated).
    int length = static_cast<int>((vertical ? area.bottom - area.top : area.right - area.left) * ratio);
    // Insets wider than the control make the area's extent negative; the length stays at 0 rather
    // than turning the rectangle over.
    if (length < 0) length = 0;
    // Each direction keeps the edge it starts from and moves the opposite one: with an area from 2
    // to 198 and length 73, left-to-right ends at 75, right-to-left starts at 125.
    switch (m_direction) {
    case kProgressRightToLeft: area.left = area.right - length; break;
    case kProgressTopToBottom: area.bottom = area.top + length; break;
    case kProgressBottomToTop: area.top = area.bottom - length; break;
    default: area.right = area.left + length; break;
    }
    return area;
}

void CLayerProgress::Draw(HDC dc) {
    if (!m_backOverFill) DrawBack(dc);
    // A position past the range is drawn as a full bar.
    const unsigned long long shown = m_position < m_range ? m_position : m_range;
    if (shown != 0 && m_range != 0) {
        double ratio = static_cast<double>(shown) / static_cast<double>(m_range);
        // The smallest fill is 1 %: position 3 of 1000 gives 0.003, drawn as 0.01, so any progress
        // above 0 is visible.
        if (ratio < 0.01) ratio = 0.01;
        RECT fill = FillRect(ratio);
        const bool vertical = m_direction == kProgressTopToBottom || m_direction == kProgressBottomToTop;
        // Without an image and without a fill colour, no fill is drawn, though the text still is.
        if (!m_fillImage) {
            if (m_fillColor != kNoColor) FillRectAlpha(dc, fill, m_fillColor, kLayerAlpha);
        } else if (m_tileFill) {
            if (vertical)
                TileVertUp(dc, m_fillImage, fill, m_tileGap);
            else
                TileHorz(dc, m_fillImage, fill, m_tileGap);
        } else if (vertical) {
            DrawVertThreePart(dc, m_fillImage, fill, m_fillCaps[0], m_fillCaps[1]);
        } else {
            DrawHorzThreePart(dc, m_fillImage, fill, m_fillCaps[0], m_fillCaps[1]);
        }
        if (m_showText && m_font) {
            wchar_t text[64] = {};
            // The text uses the true ratio, not the 1 % minimum: 3 of 1000 prints 0.3 with the
            // default pattern. The pattern gets exactly one double argument, and its output is cut
            // to 63 characters.
            std::swprintf(text, 64, m_textPattern.c_str(), static_cast<double>(shown) / m_range * 100.0);
            RECT rect = {m_rect.left + m_textMargins.left, m_rect.top + m_textMargins.top,
                         m_rect.right - m_textMargins.right, m_rect.bottom - m_textMargins.bottom};
            DrawTextAlpha(dc, text, rect, m_font, m_textColor, m_textFormat, kLayerAlpha);
        }
    }
    if (m_backOverFill) DrawBack(dc);
}

void InstallProgressBar::Draw(HDC dc) {
    CLayerProgress::Draw(dc);
    // Unlike the base Draw, the position is not clamped here; the ratio is clamped below instead.
    if (m_position == 0 || m_range == 0) return;
    float ratio = static_cast<float>(m_position) / static_cast<float>(m_range);
    if (ratio > 1.0f) ratio = 1.0f;  // the gradient never runs past the bar
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    // The width follows the whole control, not the insets: 50 of 100 on a 200-pixel bar gives 100.
    const int w = static_cast<int>(width * ratio);
    if (w <= 0) return;
    const Gdiplus::REAL x = Gdiplus::REAL(m_rect.left), y = Gdiplus::REAL(m_rect.top), d = Gdiplus::REAL(height);
    Gdiplus::GraphicsPath path;
    // Four quarter arcs of diameter equal to the height, one at each corner of the filled part,
    // closed into a rounded rectangle.
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + height - d, d, d, 0, 90);
    path.AddArc(x, y + height - d, d, d, 90, 90);
    path.CloseFigure();
    // The gradient runs along the whole control's diagonal, not the filled part, so a point's
    // colour stays the same as the fill grows.
    Gdiplus::LinearGradientBrush brush(Gdiplus::Point(m_rect.left, m_rect.top), Gdiplus::Point(m_rect.right, m_rect.bottom),
                                       Gdiplus::Color(0xFFCC0000), Gdiplus::Color(0xFFF24A4A));
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.FillPath(&brush, &path);
}

CLayerProgressSpecial::CLayerProgressSpecial() : m_secondColor(RGB(0x4A, 0xC8, 0xF2)), m_shown(0), m_started(0) {}

// A second Start while running does nothing, so the timer is set once; the control's id serves as
// the timer id.
void CLayerProgressSpecial::Start() {
    if (m_started) return;
    m_started = 1;
    StartTimer(static_cast<UINT>(m_id), 200);
}

void CLayerProgressSpecial::Stop() {
    if (!m_started) return;
    m_started = 0;
    StopTimer(static_cast<UINT>(m_id));
}

void CLayerProgressSpecial::OnTimer(UINT) {
    // Once the displayed position has reached the real one the tick does nothing but leaves the
    // timer running, so a later SetPos makes it move again.
    if (!m_started || m_shown >= m_position || m_range == 0) return;
    const double shownRatio = static_cast<double>(m_shown) / static_cast<double>(m_range);
    // With range 1000 the step is 20 until the displayed ratio passes 0.9 (900 still steps 20, 920
    // steps 1). A range below 50 gives 0 and is raised to 1.
    unsigned long long step = shownRatio <= 0.9 ? m_range / 50 : 1;
    if (step == 0) step = 1;
    // The displayed position never overtakes the real one: at 990 with step 20 and position 1000
    // it becomes 1000.
    m_shown = m_shown + step > m_position ? m_position : m_shown + step;
    Invalidate(nullptr);
}

void CLayerProgressSpecial::Draw(HDC dc) {
    CLayerProgress::Draw(dc);
    if (m_range == 0 || m_shown == 0) return;
    const unsigned long long shown = m_shown < m_range ? m_shown : m_range;
    // The second-colour fill has no 1 % minimum and uses the same insets and direction as the base
    // fill.
    RECT fill = FillRect(static_cast<double>(shown) / static_cast<double>(m_range));
    FillRectAlpha(dc, fill, m_secondColor, kLayerAlpha);
}
