// The accessible object of a drawn window: an IAccessible over the window's
// visible controls, handed out in answer to WM_GETOBJECT (OBJID_CLIENT).
//
// Contract:
// - The object holds no pointer into the window. It reaches the window only
//   through a link the window owns (CAccessibleWindow); Disconnect, called in
//   WM_DESTROY, cuts the link, and from then on every method of every object
//   handed out returns CO_E_OBJNOTCONNECTED, however long a client (or COM's
//   marshalling, which keeps a reference for each answer never unmarshalled)
//   keeps the object alive.
// - Every call runs on the window's thread, which must be a single-threaded
//   apartment: COM then delivers calls from other threads and processes
//   through the window's message loop. A call arriving on any other thread
//   (the thread made a multithreaded apartment) gets RPC_E_WRONG_THREAD.
// - Every control keeps one child id for the window's life: the first time
//   the object sees a control (IAccessibleView gives all of them, shown or
//   not, in adding order) it takes the next id, from 1. A control not shown
//   now (hidden, or on a page its group does not show) reads as
//   STATE_SYSTEM_INVISIBLE and is never hit or navigated to; the id of a
//   control that left the tree (Forget) answers E_INVALIDARG and is never
//   given again. The child count is the number of ids given. Events carry the
//   same ids.
// - A control reads as focused only while the window has the keyboard.
// - IDispatch works through the accessibility type library.
// - A default action only starts what the control does on a click (the click
//   is posted); nothing modal runs inside a client's call.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

#include "base/com_ptr.h"
#include "layerui/layer_control.h"

// What a client reads of one control.
struct AccessibleControl {
    long role = ROLE_SYSTEM_STATICTEXT;  // ROLE_SYSTEM_*
    std::wstring name;
    long state = 0;  // STATE_SYSTEM_*, without FOCUSED (asked separately)
    std::wstring value;
    std::wstring defaultAction;  // empty: the control has none
    RECT rect = {0, 0, 0, 0};    // client coordinates
};

// What a window tells about itself; every call comes on the window's thread.
class IAccessibleView {
public:
    // The window's own name: the page's main text.
    virtual std::wstring AccessibleName() = 0;
    // Every control to expose, shown or not, in adding order.
    virtual void AccessibleControls(std::vector<ILayerControl*>* controls) = 0;
    virtual bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) = 0;
    // The control that has the keyboard focus, or null.
    virtual ILayerControl* AccessibleFocus() = 0;
    virtual bool DoAccessibleAction(ILayerControl* control) = 0;

protected:
    ~IAccessibleView() = default;
};

namespace layer_accessible {

// Every control below root in adding order, groups opened (a group is not
// itself exposed), shown or not.
void CollectAll(ILayerControl* root, std::vector<ILayerControl*>* out);
// Whether the control shows now: it and every group above it visible, each
// on the page its group shows.
bool IsShown(ILayerControl* control);
// Role, name, state, value and default action from the control's type: a
// button is a push button (an image-only one is named by imageOnlyName), a
// check box a check button, a progress bar a progress bar whose value is its
// percentage, a label static text, an image a graphic. A control not shown
// is STATE_SYSTEM_INVISIBLE.
bool DescribeByType(ILayerControl* control, const std::wstring& imageOnlyName, AccessibleControl* out);

}  // namespace layer_accessible

struct AccessibleLink;

// The window's end of the link. Owned by the window, one per window.
class CAccessibleWindow {
public:
    CAccessibleWindow();
    ~CAccessibleWindow();
    CAccessibleWindow(const CAccessibleWindow&) = delete;
    CAccessibleWindow& operator=(const CAccessibleWindow&) = delete;

    // Connects the view of the window (WM_CREATE).
    void Connect(HWND window, IAccessibleView* view);
    // The answer to WM_GETOBJECT: the object for OBJID_CLIENT, 0 for anything
    // else (let DefWindowProc answer) or when the window is not connected.
    LRESULT OnGetObject(WPARAM wParam, LPARAM lParam);
    // Cuts the link (WM_DESTROY): objects already handed out stay alive as
    // long as their clients hold them and answer CO_E_OBJNOTCONNECTED.
    void Disconnect();
    // NotifyWinEvent for the window's client object; control null is the
    // object itself (CHILDID_SELF).
    void Notify(DWORD event, ILayerControl* control);
    // The control (and every one below it) leaves the tree: its id names
    // nothing from now on.
    void Forget(ILayerControl* removed);
    // The object itself, as a client on the window's thread gets it.
    HRESULT GetAccessible(IAccessible** object);

private:
    std::shared_ptr<AccessibleLink> m_link;
    CComPtr<IAccessible> m_object;
};
