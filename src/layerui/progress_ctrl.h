// Progress bars. The fill covers position / range of the area inside the
// insets, at least 1 % once the position is above 0, never more than all of
// it; a position of 0 shows the background only. The optional text is the
// percentage with one decimal ("37.5%").
#pragma once

#include <string>

#include "layerui/control_base.h"

class CImage;

enum ProgressDirection : int {
    kProgressLeftToRight = 0,
    kProgressRightToLeft = 1,
    kProgressTopToBottom = 2,
    kProgressBottomToTop = 3,
};

class CLayerProgress : public CLayerControlBase {
public:
    CLayerProgress();

    void SetDirection(int direction, int backgroundOverFill);
    void SetRange(unsigned long long range, int repaint);
    unsigned long long GetRange() const { return m_range; }
    virtual void SetPos(unsigned long long position, int repaint);
    unsigned long long GetPos() const { return m_position; }
    void SetBackImage(CImage* image, int a, int b);
    void SetBackColor(COLORREF colour) { m_backColor = colour; }
    void SetFillImage(CImage* image, int a, int b);
    void SetFillTileImage(CImage* image, int gap);
    void SetFillColor(COLORREF colour) { m_fillColor = colour; }
    void SetFillInsets(int left, int top, int right, int bottom);
    void SetShowText(int show) { m_showText = show; }
    void SetTextPattern(const std::wstring& pattern) { m_textPattern = pattern; }

    void Draw(HDC dc) override;

protected:
    explicit CLayerProgress(int type);
    void DrawBack(HDC dc);
    // The fill area for a ratio, along the direction.
    RECT FillRect(double ratio) const;

    int m_direction;
    CImage* m_backImage;
    int m_backCaps[2];
    COLORREF m_backColor;
    CImage* m_fillImage;
    int m_fillCaps[2];
    COLORREF m_fillColor;
    RECT m_fillInsets;
    int m_tileFill;
    int m_tileGap;
    unsigned long long m_range;
    unsigned long long m_position;
    int m_backOverFill;
    int m_showText;
    std::wstring m_textPattern;
};

// The bar of the uninstall progress page: the plain bar, then a rounded
// red gradient fill of position / range of the control's width.
class InstallProgressBar : public CLayerProgress {
public:
    void Draw(HDC dc) override;
};

// A bar that, while started, moves a displayed position towards the real one
// on a 200 ms timer (range / 50 per tick up to 90 %, then 1 per tick) and
// draws it over the base bar in a second colour.
class CLayerProgressSpecial : public CLayerProgress {
public:
    CLayerProgressSpecial();

    void SetSecondColor(COLORREF colour) { m_secondColor = colour; }
    void Start();
    void Stop();
    unsigned long long GetShownPos() const { return m_shown; }

    void OnTimer(UINT id) override;
    void Draw(HDC dc) override;

private:
    COLORREF m_secondColor;
    unsigned long long m_shown;
    int m_started;
};
