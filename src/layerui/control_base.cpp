/*
 * Implements the state shared by all controls. Geometry is kept relative to the parent and
 * converted to window coordinates by adding the parent's window origin. Repaints are requested
 * from the owner window. Changes of id, page, visibility or enabled state are reported upward to
 * the group and the root view. Create should run first, since Invalidate, timers, clicks and Px
 * all go through the owner it stores, and without one they do nothing or fall back to the design
 * DPI. The text drawing helper reads the font, margins, shadow and format fields kept here.
 */
#include "layerui/control_base.h"

#include "layerui/control_group.h"
#include "layerui/display_scale.h"
#include "layerui/draw.h"
#include "layerui/root_view.h"

CLayerControlBase::CLayerControlBase(int type)
    : m_type(type),
      m_id(0),
      m_page(-1),
      m_toolTipEnabled(0),
      m_window(nullptr),
      m_rect(),
      m_param(0),
      m_visible(1),
      m_hover(0),
      m_pressed(0),
      m_enabled(1),
      m_font(nullptr),
      m_textColor(0),
      m_shadowColor(kNoColor),
      m_textFormat(kDefaultTextFormat),
      m_textMargins(),
      m_parent(nullptr),
      m_owner(nullptr),
      m_timerId(-1),
      m_dragThrough(1),
      m_clickable(0),
      m_cursor(nullptr),
      m_userValue(0) {}

CLayerControlBase::~CLayerControlBase() {}

void CLayerControlBase::Create(HWND window, ILayerWindow* owner, int id, const RECT& rect, int param) {
    m_window = window;
    m_owner = owner;
    // SetID is called instead of assigning directly, so a control given a parent before Create
    // gets its entry in the group's id map.
    SetID(id);
    m_rect = rect;
    m_param = param;
    OnCreate(window);
}

void CLayerControlBase::Create(HWND window, ILayerWindow* owner, int id, int x, int y, int width, int height,
                               int param) {
    RECT rect = {x, y, x + width, y + height};
    Create(window, owner, id, rect, param);
}

// Controls delete themselves, so they must be heap-allocated. Groups call this after OnDestroy
// when they drop a child.
void CLayerControlBase::Release() { delete this; }

void CLayerControlBase::SetPage(int page, int repaint) {
    if (m_page == page) return;
    m_page = page;
    TellRootOfFocusability(this);
}

void CLayerControlBase::SetVisible(int visible, int repaint) {
    if (m_visible == visible) return;
    m_visible = visible;
    if (repaint) Invalidate(nullptr);
    TellRootOfFocusability(this);
}

void CLayerControlBase::SetEnabled(int enabled, int repaint) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    if (repaint) Invalidate(nullptr);
    TellRootOfFocusability(this);
}

// Climbs to the topmost ancestor. Nothing is told when the control has no parent (top equals
// changed) or when the top is not a root view, as for a control inside a group not yet attached.
void CLayerControlBase::TellRootOfFocusability(ILayerControl* changed) {
    ILayerControl* top = changed;
    while (ILayerControl* parent = top->GetParent()) top = parent;
    if (top != changed && top->GetType() == kLayerRootView)
        static_cast<CLayerControlRootView*>(top)->OnFocusabilityChanged(changed);
}

void CLayerControlBase::GetWindowRect(RECT* rect) { RectToWindow(rect, m_rect); }

void CLayerControlBase::GetPos(POINT* point) {
    point->x = m_rect.left;
    point->y = m_rect.top;
}

void CLayerControlBase::SetRect(const RECT& rect, int repaint) {
    // An unchanged rectangle returns before OnSize and before any redraw.
    if (::EqualRect(&rect, &m_rect)) return;
    RECT oldWindow, newWindow, both;
    RectToWindow(&oldWindow, m_rect);
    RectToWindow(&newWindow, rect);
    ::UnionRect(&both, &oldWindow, &newWindow);
    m_rect = rect;
    // OnSize gets the new edges in parent coordinates, with m_rect already holding them.
    OnSize(rect.left, rect.top, rect.right, rect.bottom);
    if (repaint) Invalidate(&both);
}

void CLayerControlBase::SetBounds(int x, int y, int width, int height, int repaint) {
    RECT rect = {x, y, x + width, y + height};
    SetRect(rect, repaint);
}

void CLayerControlBase::SetText(const std::wstring& text, int repaint) {
    if (m_text == text) return;
    m_text = text;
    if (repaint) Invalidate(nullptr);
}

void CLayerControlBase::SetTextColor(COLORREF colour, int repaint) {
    if (m_textColor == colour) return;
    m_textColor = colour;
    if (repaint) Invalidate(nullptr);
}

int CLayerControlBase::HitTest(int x, int y) {
    RECT rect;
    // x and y are window coordinates, so the parent-relative rectangle is converted first.
    // PtInRect excludes the right and bottom edges.
    GetWindowRect(&rect);
    POINT point = {x, y};
    return ::PtInRect(&rect, point) ? 1 : 0;
}

void CLayerControlBase::Invalidate(const RECT* rect) {
    // Without an owner, as before Create, nothing is redrawn. A given rect is passed on unchanged,
    // so it must already be in window coordinates, as SetRect's union is. A null rect sends the
    // whole control converted to window coordinates.
    if (!m_owner) return;
    RECT* request = new RECT;
    if (rect)
        *request = *rect;
    else
        RectToWindow(request, m_rect);
    m_owner->Redraw(request, 0);
}

void CLayerControlBase::MoveTo(int x, int y, int repaint) {
    RECT rect = {x, y, x + (m_rect.right - m_rect.left), y + (m_rect.bottom - m_rect.top)};
    SetRect(rect, repaint);
}

void CLayerControlBase::Offset(int dx, int dy, int repaint) {
    RECT rect = m_rect;
    ::OffsetRect(&rect, dx, dy);
    SetRect(rect, repaint);
}

void CLayerControlBase::Resize(int width, int height, int repaint) {
    RECT rect = m_rect;
    // -1 keeps that dimension. For example, Resize(-1, 40) keeps the width and sets the height to
    // 40, anchored at the top-left.
    if (width != -1) rect.right = rect.left + width;
    if (height != -1) rect.bottom = rect.top + height;
    SetRect(rect, repaint);
}

void CLayerControlBase::SetClickable(int clickable) {
    m_clickable = clickable;
    // Here the two flags are kept opposite; SetDragThrough can still change drag-through on its
    // own.
    m_dragThrough = clickable ? 0 : 1;
}

void CLayerControlBase::RectToWindow(RECT* out, const RECT& rect) {
    *out = rect;
    if (!m_parent) return;
    RECT parent;
    // The parent's window rectangle already includes every ancestor's offset. For example, a left
    // of 10 inside a group at parent-left 100 whose parent has no parent gives 110. A control with
    // no parent treats its rect as already in window coordinates.
    m_parent->GetWindowRect(&parent);
    ::OffsetRect(out, parent.left, parent.top);
}

void CLayerControlBase::PointToWindow(POINT* out, const POINT& point) {
    *out = point;
    if (!m_parent) return;
    RECT parent;
    m_parent->GetWindowRect(&parent);
    out->x += parent.left;
    out->y += parent.top;
}

// The inverse of RectToWindow: the parent's window origin is subtracted.
void CLayerControlBase::RectFromWindow(RECT* out, const RECT& rect) {
    *out = rect;
    if (!m_parent) return;
    RECT parent;
    m_parent->GetWindowRect(&parent);
    ::OffsetRect(out, -parent.left, -parent.top);
}

void CLayerControlBase::PointFromWindow(POINT* out, const POINT& point) {
    *out = point;
    if (!m_parent) return;
    RECT parent;
    m_parent->GetWindowRect(&parent);
    out->x -= parent.left;
    out->y -= parent.top;
}

void CLayerControlBase::SetID(int id) {
    if (m_id == id) return;
    const int old = m_id;
    m_id = id;
    // Only group and root-view parents keep an id map. Both ids are remapped, so a sibling that
    // shares the old id takes over that entry.
    if (m_parent && (m_parent->GetType() == kLayerGroup || m_parent->GetType() == kLayerRootView))
        static_cast<CLayerControlGroup*>(m_parent)->OnChildIdChanged(old, id);
}

// A subclass that overrides OnLButtonDown receives double clicks through it unless it overrides
// this as well.
void CLayerControlBase::OnLButtonDblClk(UINT flags, int x, int y, int* handled) { OnLButtonDown(flags, x, y, handled); }

void CLayerControlBase::SetTextMargins(int left, int top, int right, int bottom) {
    m_textMargins = {left, top, right, bottom};
}

void CLayerControlBase::SetShadowColor(COLORREF colour, int repaint) {
    if (m_shadowColor == colour) return;
    m_shadowColor = colour;
    if (repaint) Invalidate(nullptr);
}

void CLayerControlBase::StartTimer(UINT id, UINT milliseconds) {
    // The id is stored as a signed int so that -1 can mean no timer. A group's OnTimer compares it
    // with each tick's id to decide whether to forward the tick to a leaf control.
    m_timerId = static_cast<int>(id);
    if (m_owner) m_owner->SetTimer(id, milliseconds);
}

void CLayerControlBase::StopTimer(UINT id) {
    // Resetting to -1 stops groups from routing ticks to this control.
    m_timerId = -1;
    if (m_owner) m_owner->KillTimer(id);
}

void CLayerControlBase::PostClick() {
    // WPARAM carries the low word of the id with notification code 0, and LPARAM carries this
    // control as an ILayerControl pointer for the handler to cast back. Ids above 0xFFFF lose
    // their high bits.
    if (m_owner)
        m_owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), 0),
                             reinterpret_cast<LPARAM>(static_cast<ILayerControl*>(this)));
}

// Without an owner, the length is scaled at kDesignDpi.
int CLayerControlBase::Px(int design) const { return ScaleLength(design, m_owner ? m_owner->GetDpi() : kDesignDpi); }

void CLayerControlBase::DrawControlText(HDC dc, COLORREF colour) {
    if (m_text.empty() || !m_font) return;
    RECT rect = {m_rect.left + m_textMargins.left, m_rect.top + m_textMargins.top, m_rect.right - m_textMargins.right,
                 m_rect.bottom - m_textMargins.bottom};
    if (m_shadowColor != kNoColor) {
        RECT shadow = rect;
        ::OffsetRect(&shadow, 0, Px(1));
        DrawTextAlpha(dc, m_text.c_str(), shadow, m_font, m_shadowColor, m_textFormat, kLayerAlpha);
    }
    DrawTextAlpha(dc, m_text.c_str(), rect, m_font, colour, m_textFormat, kLayerAlpha);
}
