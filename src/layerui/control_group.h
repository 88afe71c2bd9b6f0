// A control that holds children. Children are drawn in the order they were
// added (bottom first) and hit from the last added. Paging: a group shows one
// page at a time (-1: all); a child on another page (not -1) is neither
// drawn, nor hit, nor ticked by timers.
//
// Removed children with destroy set, and every child when the group goes,
// get OnDestroy and then Release; a child removed without destroy is the
// caller's again and has no parent.
//
// The id map answers GetChildByID with the first child (in adding order) that
// has the id now: it follows every addition, removal and SetID, so it never
// names a control that is not a child.
#pragma once

#include <map>
#include <vector>

#include "layerui/control_base.h"

class CImage;

class CLayerControlGroup : public CLayerControlBase {
public:
    CLayerControlGroup();
    ~CLayerControlGroup() override;

    void SetPage(int page, int repaint) override;
    void SetVisible(int visible, int repaint) override;
    void OnDestroy() override;
    void OnSize(int left, int top, int right, int bottom) override;
    void OnTimer(UINT id) override;
    void Draw(HDC dc) override;

    virtual void AddChild(ILayerControl* child);
    virtual void RemoveChild(ILayerControl* child, int destroy, int repaint);
    virtual void RemoveChildByID(int id, int destroy, int repaint);
    virtual void RemoveAllChildren(int repaint);
    virtual ILayerControl* GetChildByID(int id);
    // The topmost visible control under a point in client coordinates; a hit
    // group answers for itself (the search does not go on below it).
    virtual ILayerControl* ChildFromPoint(int x, int y);
    virtual ILayerControl* GetHoverChild() { return nullptr; }
    virtual void SetHoverChild(ILayerControl* control) {}
    virtual ILayerControl* GetPressedChild() { return nullptr; }
    virtual void SetPressedChild(ILayerControl* control) {}
    virtual ILayerControl* GetFocusChild() { return nullptr; }
    virtual void SetFocusChild(ILayerControl* control) {}
    virtual void InvalidateAll();
    virtual void ReservedSlot() {}  // keeps the slots after it in place
    virtual void DrawBackground(HDC dc);
    // The nearest ancestor (or this) that is a root view.
    virtual CLayerControlGroup* GetRootView();

    void SetBackgroundColor(COLORREF colour, int repaint);
    void SetBackgroundImage(CImage* image, int repaint);

    void MoveChild(int id, int x, int y, int repaint);
    void SetChildEnabled(int id, int enabled, int repaint);
    void SetChildVisible(int id, int visible, int repaint);
    // Sets the colour (without repaint) when it is not -1, then the text.
    void SetChildText(int id, const std::wstring& text, COLORREF colour, int repaint);
    // Only for an animation control.
    void PlayAnimation(int id);
    void StopAnimation(int id);

    const std::vector<ILayerControl*>& Children() const { return m_children; }
    // Called by a child whose id changed.
    void OnChildIdChanged(int oldId, int newId);

protected:
    explicit CLayerControlGroup(int type);

    // Whether the child's page shows while this group shows its own.
    bool OnShownPage(ILayerControl* child) { return m_page == -1 || child->GetPage() == -1 || m_page == child->GetPage(); }
    // Shows or hides the native windows of the hosted-window controls below.
    void UpdateHostedWindows();
    // Points the id's entry at the first child that has it, or erases it.
    void RemapId(int id);

    std::vector<ILayerControl*> m_children;
    std::map<unsigned, ILayerControl*> m_ids;
    CImage* m_backgroundImage;
    COLORREF m_backgroundColor;
};
