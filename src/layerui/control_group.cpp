/*
 * Keeps an ordered list of child controls and dispatches to it. Children are drawn in list order,
 * so the last child is on top, while hit-testing and timers walk the list in reverse. A map from
 * id to the first child with that id serves lookups and is kept in step on add, remove and id
 * change. Children's rectangles are relative to the group, so drawing moves the viewport origin to
 * the group's corner. A group owns its children: destroying removal and the destructor call
 * OnDestroy, then Release. Removal first clears the root view's hover, pressed and focus
 * references that point into the removed subtree.
 */
#include "layerui/control_group.h"

#include <algorithm>

#include "layerui/animate_ctrl.h"
#include "layerui/draw.h"
#include "layerui/gdi_holders.h"
#include "layerui/hosted_ctrl.h"
#include "layerui/image.h"
#include "layerui/root_view.h"

namespace {

bool IsGroup(ILayerControl* control) {
    int type = control->GetType();
    return type == kLayerGroup || type == kLayerRootView;
}

// Whether control is candidate or lies below it in the tree.
bool IsWithin(ILayerControl* control, ILayerControl* candidate) {
    // The walk starts at control itself, so a control counts as within itself.
    for (ILayerControl* at = control; at; at = at->GetParent())
        if (at == candidate) return true;
    return false;
}

void UpdateHostedBelow(CLayerControlGroup* group, bool shown) {
    const int page = group->GetPage();
    for (ILayerControl* child : group->Children()) {
        // A page of -1 on either side means every page. For example, a group on page 2 shows
        // children on page 2 or -1 and hides those on page 3.
        bool onPage = page == -1 || child->GetPage() == -1 || page == child->GetPage();
        bool childShown = shown && onPage && child->IsVisible();
        // Only plain groups are recursed into, not nested root views. Hosted-window controls are
        // told directly whether to show.
        if (child->GetType() == kLayerGroup)
            UpdateHostedBelow(static_cast<CLayerControlGroup*>(child), childShown);
        else if (child->GetType() == kLayerHostedWindow)
            static_cast<CLayerCtrl*>(child)->ShowHostedWindow(childShown);
    }
}

}  // namespace

CLayerControlGroup::CLayerControlGroup() : CLayerControlGroup(kLayerGroup) {}

CLayerControlGroup::CLayerControlGroup(int type)
    : CLayerControlBase(type), m_backgroundImage(nullptr), m_backgroundColor(kNoColor) {}

CLayerControlGroup::~CLayerControlGroup() {
    // Normally emptied by OnDestroy; a group released without it still owns
    // its children.
    for (ILayerControl* child : m_children) {
        child->OnDestroy();
        child->Release();
    }
}

void CLayerControlGroup::SetPage(int page, int repaint) {
    // There is no early return on an unchanged page, so each call re-syncs the hosted windows
    // below.
    m_page = page;
    UpdateHostedWindows();
    if (repaint) InvalidateAll();
    TellRootOfFocusability(this);
}

void CLayerControlGroup::SetVisible(int visible, int repaint) {
    if (m_visible == visible) return;
    m_visible = visible;
    UpdateHostedWindows();
    if (repaint) Invalidate(nullptr);
    TellRootOfFocusability(this);
}

void CLayerControlGroup::UpdateHostedWindows() {
    bool shown = true;
    // Visibility is checked for this group and every ancestor, but ancestor pages are not checked
    // here; pages are applied per level below this group.
    for (ILayerControl* at = this; at; at = at->GetParent())
        if (!at->IsVisible()) shown = false;
    UpdateHostedBelow(this, shown);
}

void CLayerControlGroup::OnDestroy() { RemoveAllChildren(0); }

void CLayerControlGroup::OnSize(int left, int top, int right, int bottom) { m_rect = {left, top, right, bottom}; }

void CLayerControlGroup::OnTimer(UINT id) {
    // Reverse order matches hit-testing. Groups always forward the tick so their children can
    // match it. A leaf gets the tick only for the id it last started; for example, a control that
    // called StartTimer(7) skips tick 9.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        ILayerControl* child = *it;
        if (!OnShownPage(child) || !child->IsVisible()) continue;
        if (IsGroup(child))
            child->OnTimer(id);
        else if (child->GetTimerID() == static_cast<int>(id))
            child->OnTimer(id);
    }
}

void CLayerControlGroup::Draw(HDC dc) {
    if (!m_visible) return;
    DrawBackground(dc);
    if (m_children.empty()) return;
    POINT oldOrigin = {};
    ::OffsetViewportOrgEx(dc, m_rect.left, m_rect.top, &oldOrigin);
    const bool outline = m_owner && m_owner->IsOutlineChildren();
    for (ILayerControl* child : m_children) {
        if (!OnShownPage(child) || !child->IsVisible()) continue;
        RECT rect;
        child->GetRect(&rect);
        if (::RectVisible(dc, &rect)) {
            CSavedDCState saved(dc);
            child->Draw(dc);
        }
        // The outline is drawn for every shown child, including those outside the clip, whenever
        // the owner asks for outlined children.
        if (outline) ::DrawFocusRect(dc, &rect);
    }
    ::SetViewportOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
}

void CLayerControlGroup::AddChild(ILayerControl* child) {
    if (!child) return;
    child->SetParent(this);
    m_children.push_back(child);
    unsigned id = static_cast<unsigned>(child->GetID());
    // With duplicate ids the map keeps the earlier child, so GetChildByID finds the first one
    // added. The later child still draws and hit-tests.
    if (!m_ids.count(id)) m_ids[id] = child;
}

void CLayerControlGroup::RemoveChild(ILayerControl* child, int destroy, int repaint) {
    if (!child) return;
    // The root keeps no reference to a control that goes, nor to one inside
    // a group that goes.
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end()) return;
    if (CLayerControlGroup* root = GetRootView()) {
        if (root->GetHoverChild() && IsWithin(root->GetHoverChild(), child)) root->SetHoverChild(nullptr);
        if (root->GetPressedChild() && IsWithin(root->GetPressedChild(), child)) root->SetPressedChild(nullptr);
        if (root->GetFocusChild() && IsWithin(root->GetFocusChild(), child)) root->SetFocusChild(nullptr);
        static_cast<CLayerControlRootView*>(root)->OnControlRemoved(child);
    }
    // RemapId runs after the erase, so the map entry moves to another child with the same id or is
    // dropped.
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
    RemapId(child->GetID());
    if (destroy) {
        child->OnDestroy();
        child->Release();
    } else {
        // The child is kept alive for reuse: its parent is cleared and the caller now holds it.
        child->SetParent(nullptr);
    }
    if (repaint) InvalidateAll();
}

void CLayerControlGroup::RemoveChildByID(int id, int destroy, int repaint) {
    ILayerControl* child = GetChildByID(id);
    if (child) RemoveChild(child, destroy, repaint);
}

void CLayerControlGroup::RemoveAllChildren(int repaint) {
    // The root's hover, pressed and focus are all cleared, since any of them may lie among the
    // children being removed.
    if (CLayerControlGroup* root = GetRootView()) {
        root->SetHoverChild(nullptr);
        root->SetPressedChild(nullptr);
        root->SetFocusChild(nullptr);
        for (ILayerControl* child : m_children) static_cast<CLayerControlRootView*>(root)->OnControlRemoved(child);
    }
    std::vector<ILayerControl*> children;
    // The list is swapped out before destroying, so anything that reaches this group during a
    // child's OnDestroy sees an empty list and map.
    children.swap(m_children);
    m_ids.clear();
    for (ILayerControl* child : children) {
        child->OnDestroy();
        child->Release();
    }
    if (repaint) InvalidateAll();
}

void CLayerControlGroup::RemapId(int id) {
    // Points the entry at the first remaining child in list order with this id; if there is none,
    // the entry is erased.
    const unsigned key = static_cast<unsigned>(id);
    for (ILayerControl* child : m_children) {
        if (child->GetID() == id) {
            m_ids[key] = child;
            return;
        }
    }
    m_ids.erase(key);
}

void CLayerControlGroup::OnChildIdChanged(int oldId, int newId) {
    RemapId(oldId);
    RemapId(newId);
}

ILayerControl* CLayerControlGroup::GetChildByID(int id) {
    auto found = m_ids.find(static_cast<unsigned>(id));
    return found == m_ids.end() ? nullptr : found->second;
}

// The topmost visible child on a shown page under the point wins. When that child is a group, its
// own search result is returned, null included, so a group's empty area yields null rather than
// the group.
ILayerControl* CLayerControlGroup::ChildFromPoint(int x, int y) {
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        ILayerControl* child = *it;
        if (!OnShownPage(child)) continue;
        if (!child->IsVisible() || !child->HitTest(x, y)) continue;
        if (IsGroup(child)) return static_cast<CLayerControlGroup*>(child)->ChildFromPoint(x, y);
        return child;
    }
    return nullptr;
}

void CLayerControlGroup::InvalidateAll() { Invalidate(nullptr); }

void CLayerControlGroup::DrawBackground(HDC dc) {
    // The colour is filled first and the image drawn over it, so both can show.
    if (m_backgroundColor != kNoColor) FillRectAlpha(dc, m_rect, m_backgroundColor, kLayerAlpha);
    if (m_backgroundImage)
        m_backgroundImage->DrawFrame(dc, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                                     m_rect.bottom - m_rect.top, 0);
}

CLayerControlGroup* CLayerControlGroup::GetRootView() {
    // The walk starts at this group, so a root view finds itself.
    for (ILayerControl* at = this; at; at = at->GetParent())
        if (at->GetType() == kLayerRootView) return static_cast<CLayerControlGroup*>(at);
    return nullptr;
}

void CLayerControlGroup::SetBackgroundColor(COLORREF colour, int repaint) {
    if (m_backgroundColor == colour) return;
    m_backgroundColor = colour;
    if (repaint) InvalidateAll();
}

void CLayerControlGroup::SetBackgroundImage(CImage* image, int repaint) {
    if (m_backgroundImage == image) return;
    m_backgroundImage = image;
    if (repaint) InvalidateAll();
}

void CLayerControlGroup::MoveChild(int id, int x, int y, int repaint) {
    if (ILayerControl* child = GetChildByID(id)) child->MoveTo(x, y, repaint);
}

void CLayerControlGroup::SetChildEnabled(int id, int enabled, int repaint) {
    if (ILayerControl* child = GetChildByID(id)) child->SetEnabled(enabled, repaint);
}

void CLayerControlGroup::SetChildVisible(int id, int visible, int repaint) {
    if (ILayerControl* child = GetChildByID(id)) child->SetVisible(visible, repaint);
}

void CLayerControlGroup::SetChildText(int id, const std::wstring& text, COLORREF colour, int repaint) {
    ILayerControl* child = GetChildByID(id);
    if (!child) return;
    // kNoColor keeps the current colour. The colour is set without a repaint, leaving the redraw
    // to SetText.
    if (colour != kNoColor) child->SetTextColor(colour, 0);
    child->SetText(text, repaint);
}

void CLayerControlGroup::PlayAnimation(int id) {
    ILayerControl* child = GetChildByID(id);
    // Ids of controls that are not animations are ignored.
    if (child && child->GetType() == kLayerAnimate) static_cast<CLayerAnimateCtrl*>(child)->Play();
}

void CLayerControlGroup::StopAnimation(int id) {
    ILayerControl* child = GetChildByID(id);
    if (child && child->GetType() == kLayerAnimate) static_cast<CLayerAnimateCtrl*>(child)->Stop();
}
