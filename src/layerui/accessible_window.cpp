/*
 * Exposes a drawn window's controls to accessibility clients as one IAccessible whose children are
 * simple elements named by numeric ids. The window's CAccessibleWindow owns a shared
 * AccessibleLink holding the HWND, the IAccessibleView and the id table; each CAccessibleObject
 * holds only that link and asks the view for controls, descriptions, focus and actions on every
 * call. Connect must precede GetAccessible and OnGetObject. Disconnect nulls the link's view,
 * after which every object still holding it refuses calls. The layer_accessible helpers flatten a
 * control tree, decide visibility and build a description from a control's type.
 */
#include "layerui/accessible_window.h"

#include <algorithm>
#include <cwchar>
#include <cstdlib>

#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/progress_ctrl.h"

// Both ends of the link live on the window's thread: only that thread reads
// or cuts it, so it needs no lock.
struct AccessibleLink {
    // The window whose focus, visibility and client area the object reports, and whose coordinates
    // it converts.
    HWND window = nullptr;
    IAccessibleView* view = nullptr;  // null once the window is gone
    // The thread Connect ran on; Usable refuses calls from any other.
    DWORD thread = 0;
    // The control of each child id (id = index + 1); null: gone.
    std::vector<ILayerControl*> ids;

    // Gives the controls seen for the first time their ids.
    void Refresh() {
        // Ids are only ever appended, never reordered, so an id keeps naming the same control even
        // as the view's list changes.
        std::vector<ILayerControl*> controls;
        view->AccessibleControls(&controls);
        for (ILayerControl* control : controls)
            if (std::find(ids.begin(), ids.end(), control) == ids.end()) ids.push_back(control);
    }
    // Returns 0 for null or for a control the view does not list; calling Refresh first lets a
    // control never seen before get its id here.
    long IdOf(ILayerControl* control) {
        if (!control) return 0;
        Refresh();
        const auto found = std::find(ids.begin(), ids.end(), control);
        // The slot index plus one, since 0 is CHILDID_SELF: the third slot gives id 3.
        return found == ids.end() ? 0 : static_cast<long>(found - ids.begin() + 1);
    }
};

namespace layer_accessible {

// Collects in depth-first order, appending each non-group child and descending into groups without
// adding the group itself; a root that is not a CLayerControlGroup adds nothing.
void CollectAll(ILayerControl* root, std::vector<ILayerControl*>* out) {
    CLayerControlGroup* group = dynamic_cast<CLayerControlGroup*>(root);
    if (!group) return;
    for (ILayerControl* child : group->Children()) {
        if (child->GetType() == kLayerGroup)
            CollectAll(child, out);
        else
            out->push_back(child);
    }
}

bool IsShown(ILayerControl* control) {
    // Walks from the control up through its parents, so one hidden ancestor hides everything below
    // it.
    for (ILayerControl* at = control; at; at = at->GetParent()) {
        if (!at->IsVisible()) return false;
        ILayerControl* parent = at->GetParent();
        // The topmost ancestor must be the root view; a chain ending anywhere else is a detached
        // control and counts as not shown.
        if (!parent) return at->GetType() == kLayerRootView;
        const int page = parent->GetPage(), own = at->GetPage();
        // A page of -1 on either side means no page restriction; otherwise a child on page 1 under
        // a parent showing page 2 is hidden.
        if (page != -1 && own != -1 && page != own) return false;
    }
    // Only reached when the control passed in is null.
    return false;
}

// Fills the common fields first, then sets the role by type; only buttons and check boxes break
// out of the switch to the focusable and default-action part below, and every other type returns
// early.
bool DescribeByType(ILayerControl* control, const std::wstring& imageOnlyName, AccessibleControl* out) {
    control->GetText(out->name);
    control->GetWindowRect(&out->rect);
    out->state = control->IsEnabled() ? 0 : STATE_SYSTEM_UNAVAILABLE;
    // Hidden controls are still described, only marked invisible.
    if (!IsShown(control)) out->state |= STATE_SYSTEM_INVISIBLE;
    switch (control->GetType()) {
    case kLayerButton:
        out->role = ROLE_SYSTEM_PUSHBUTTON;
        // An image-only button has no text, so the caller's fallback name is used.
        if (out->name.empty()) out->name = imageOnlyName;
        break;
    case kLayerCheckbox:
        out->role = ROLE_SYSTEM_CHECKBUTTON;
        if (static_cast<CLayerCheckboxCtrl*>(control)->GetCheck()) out->state |= STATE_SYSTEM_CHECKED;
        break;
    case kLayerProgress: {
        out->role = ROLE_SYSTEM_PROGRESSBAR;
        CLayerProgress* progress = static_cast<CLayerProgress*>(control);
        const unsigned long long range = progress->GetRange();
        // The position as a percentage of the range, e.g. pos 50 of range 200 gives 25; a zero
        // range gives 0 rather than dividing by zero, and anything over 100 is clamped.
        const unsigned long long percent = range ? progress->GetPos() * 100 / range : 0;
        out->value = std::to_wstring(percent > 100 ? 100 : percent) + L"%";
        out->state |= STATE_SYSTEM_READONLY;
        return true;
    }
    case kLayerImage:
    case kLayerAnimate:
        out->role = ROLE_SYSTEM_GRAPHIC;
        return true;
    default:
        out->role = ROLE_SYSTEM_STATICTEXT;
        out->state |= STATE_SYSTEM_READONLY;
        return true;
    }
    // Buttons and check boxes take the focus and have a default action.
    out->state |= STATE_SYSTEM_FOCUSABLE;
    // A disabled control keeps its role and focusable bit but gets no default action; a checked
    // check box offers Uncheck, an unchecked one Check.
    if (control->IsEnabled())
        out->defaultAction = out->role == ROLE_SYSTEM_CHECKBUTTON
                                 ? (out->state & STATE_SYSTEM_CHECKED ? L"Uncheck" : L"Check")
                                 : L"Press";
    return true;
}

}  // namespace layer_accessible

namespace {

// The accessibility type library's id (oleacc's "Accessibility", 1.1).
const GUID kAccessibilityLibrary = {0x1ea4dbf0, 0x3c3b, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// IAccessible's type information, from the registered library or else from
// oleacc.dll's own resource.
HRESULT LoadAccessibleTypeInfo(ITypeInfo** info) {
    *info = nullptr;
    // Tries the registered library first (version 1.1, neutral locale) and falls back to the type
    // library embedded in oleacc.dll.
    CComPtr<ITypeLib> library;
    HRESULT hr = ::LoadRegTypeLib(kAccessibilityLibrary, 1, 1, LOCALE_NEUTRAL, library.Receive());
    if (FAILED(hr)) hr = ::LoadTypeLib(L"oleacc.dll", library.Receive());
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(__uuidof(IAccessible), info);
}

// A control the view cannot describe gets an empty rectangle, which PtInRect never hits.
RECT DescribedRect(IAccessibleView* view, ILayerControl* control) {
    AccessibleControl d;
    if (!view->DescribeAccessibleControl(control, &d)) return RECT{0, 0, 0, 0};
    return d.rect;
}

// The IAccessible handed to clients. Child ids: 0 the window's client area,
// 1..n the controls in the order the link first saw them.
class CAccessibleObject final : public IAccessible {
public:
    // Starts at one reference, the creator's; GetAccessible attaches that reference without adding
    // another.
    explicit CAccessibleObject(std::shared_ptr<AccessibleLink> link) : m_refs(1), m_link(std::move(link)) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // IUnknown and IDispatch both answer with the IAccessible pointer, since IAccessible
        // derives from IDispatch.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = ::InterlockedDecrement(&m_refs);
        // The object deletes itself at zero; the link it shares stays alive as long as the window
        // or another object holds it.
        if (!left) delete this;
        return left;
    }

    // IDispatch, through IAccessible's type information.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        // Each out parameter is cleared before any check, so a caller gets a defined value even on
        // failure.
        if (count) *count = 0;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!info) return E_POINTER;
        if (index != 0) return DISP_E_BADINDEX;
        // The type information loads on first use and is cached for later calls.
        hr = TypeInfo();
        if (FAILED(hr)) return hr;
        *info = m_typeInfo.Get();
        (*info)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        // IDispatch only allows IID_NULL here; any other interface id is rejected.
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        hr = TypeInfo();
        if (FAILED(hr)) return hr;
        return ::DispGetIDsOfNames(m_typeInfo.Get(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* badArgument) override {
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        hr = TypeInfo();
        if (FAILED(hr)) return hr;
        // DispInvoke calls the IAccessible methods through the type information, so late-bound
        // calls get the same checks as direct ones.
        return ::DispInvoke(static_cast<IAccessible*>(this), m_typeInfo.Get(), id, flags, params, result, exception,
                            badArgument);
    }

    // IAccessible
    STDMETHODIMP get_accParent(IDispatch** parent) override {
        if (parent) *parent = nullptr;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!parent) return E_POINTER;
        // The parent is the standard accessible object of the window itself.
        return ::CreateStdAccessibleObject(m_link->window, OBJID_WINDOW, IID_IDispatch,
                                           reinterpret_cast<void**>(parent));
    }
    STDMETHODIMP get_accChildCount(long* count) override {
        if (count) *count = 0;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!count) return E_POINTER;
        // Counts every id ever given, shown or not, including ids whose control was forgotten.
        m_link->Refresh();
        *count = static_cast<long>(m_link->ids.size());
        return S_OK;
    }
    STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override {
        if (out) *out = nullptr;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        // A valid child id has no object of its own: S_FALSE with null tells the client to query
        // this object with that id. CHILDID_SELF gives E_INVALIDARG because the client object is
        // not its own child.
        return control ? S_FALSE : E_INVALIDARG;  // children are simple elements
    }
    STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
        return ReadText(child, name, [this](ILayerControl* control, const AccessibleControl& d) {
            // The client object itself takes its name from the view.
            return control ? d.name : m_link->view->AccessibleName();
        });
    }
    STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
        return ReadText(child, value, [](ILayerControl*, const AccessibleControl& d) { return d.value; });
    }
    STDMETHODIMP get_accDescription(VARIANT child, BSTR* text) override { return NoText(child, text); }
    STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
        return ReadNumber(child, role, [](ILayerControl* control, const AccessibleControl& d) {
            return control ? d.role : ROLE_SYSTEM_CLIENT;
        });
    }
    STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
        return ReadNumber(child, state, [this](ILayerControl* control, const AccessibleControl& d) {
            // The client object is focusable; FOCUSED is added only while the window has the
            // keyboard, and a control is focused only when it is also the view's focus.
            long bits = control ? d.state : STATE_SYSTEM_FOCUSABLE;
            const bool keyboard = ::GetFocus() == m_link->window;
            if (!control && keyboard) bits |= STATE_SYSTEM_FOCUSED;
            if (control && keyboard && control == m_link->view->AccessibleFocus()) bits |= STATE_SYSTEM_FOCUSED;
            // A hidden window marks every element, the client object included, as invisible.
            if (!::IsWindowVisible(m_link->window)) bits |= STATE_SYSTEM_INVISIBLE;
            return bits;
        });
    }
    STDMETHODIMP get_accHelp(VARIANT child, BSTR* text) override { return NoText(child, text); }
    STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        // The child is validated first, so a bad id reports E_INVALIDARG rather than member not
        // found.
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* text) override { return NoText(child, text); }
    // The focused control, or the client object itself, only while the
    // window has the keyboard (VT_EMPTY otherwise).
    STDMETHODIMP get_accFocus(VARIANT* focus) override {
        if (focus) ::VariantInit(focus);
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!focus) return E_POINTER;
        // S_FALSE with VT_EMPTY while another window has the keyboard.
        if (::GetFocus() != m_link->window) return S_FALSE;
        const long id = m_link->IdOf(m_link->view->AccessibleFocus());
        focus->vt = VT_I4;
        // No focused control, or one the view does not expose, reports the client object itself.
        focus->lVal = id > 0 ? id : CHILDID_SELF;
        return S_OK;
    }
    STDMETHODIMP get_accSelection(VARIANT* selection) override {
        if (selection) ::VariantInit(selection);
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        // There is no selection to report, but the call is still refused when the object cannot be
        // used.
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override {
        return ReadText(child, action, [](ILayerControl*, const AccessibleControl& d) { return d.defaultAction; });
    }
    STDMETHODIMP accSelect(long, VARIANT child) override {
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        // Selection is not supported, but the child id is still validated.
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (left) *left = 0;
        if (top) *top = 0;
        if (width) *width = 0;
        if (height) *height = 0;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        // All four pointers are checked only after the child is resolved, so an invalid id wins
        // over a missing pointer.
        if (!left || !top || !width || !height) return E_POINTER;
        RECT rect;
        if (control) {
            AccessibleControl d;
            if (!m_link->view->DescribeAccessibleControl(control, &d)) return E_FAIL;
            rect = d.rect;
        } else {
            ::GetClientRect(m_link->window, &rect);
        }
        // Rectangles are in client coordinates; adding the client origin in screen coordinates
        // converts them, e.g. left 10 with the client at x 300 gives 310.
        POINT origin = {0, 0};
        ::ClientToScreen(m_link->window, &origin);
        *left = rect.left + origin.x;
        *top = rect.top + origin.y;
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        return S_OK;
    }
    // Among the controls shown now: first and last child by id; next and
    // previous by id; up, down, left and right by the rectangles. From the
    // client object itself, everything but its children is the standard
    // object's to answer.
    STDMETHODIMP accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (end) ::VariantInit(end);
        ILayerControl* from = nullptr;
        HRESULT hr = Resolve(start, &from);
        if (FAILED(hr)) return hr;
        if (!end) return E_POINTER;
        // The range check relies on the NAVDIR values running contiguously from UP to LASTCHILD.
        if (direction < NAVDIR_UP || direction > NAVDIR_LASTCHILD) return E_INVALIDARG;
        const bool ofChildren = direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD;
        // Sibling and spatial moves from the client object itself go to the standard client
        // object.
        if (!from && !ofChildren) return StandardNavigate(direction, start, end);
        if (from && ofChildren) return E_INVALIDARG;  // a simple element has no children
        const std::vector<long> shown = ShownIds();
        const long fromId = from ? m_link->IdOf(from) : 0;
        // 0 means nothing was found, reported as S_FALSE.
        long to = 0;
        switch (direction) {
        case NAVDIR_FIRSTCHILD: to = shown.empty() ? 0 : shown.front(); break;
        case NAVDIR_LASTCHILD: to = shown.empty() ? 0 : shown.back(); break;
        // With shown ids {1, 3, 6} and a start at 3, NEXT gives 6 and PREVIOUS gives 1; ids that
        // are hidden or forgotten are skipped.
        case NAVDIR_NEXT:
            for (long id : shown)
                if (id > fromId) { to = id; break; }
            break;
        case NAVDIR_PREVIOUS:
            // Because shown ids ascend, the last id smaller than the start is the closest one
            // before it.
            for (long id : shown)
                if (id < fromId) to = id;
            break;
        default: to = Nearest(direction, from, shown); break;
        }
        if (!to) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    STDMETHODIMP accHitTest(long x, long y, VARIANT* hit) override {
        if (hit) ::VariantInit(hit);
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (!hit) return E_POINTER;
        POINT point = {x, y};
        ::ScreenToClient(m_link->window, &point);
        RECT client;
        ::GetClientRect(m_link->window, &client);
        // Points outside the client area are not this object's: S_FALSE with VT_EMPTY.
        if (!::PtInRect(&client, point)) return S_FALSE;
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        // The topmost shown control: the last added.
        long topmost = 0;
        // Every shown id is tested and a later match replaces an earlier one, so overlapping
        // controls resolve to the highest id.
        for (long id : ShownIds()) {
            // ShownIds only returns non-null slots, so this lookup is never a forgotten control.
            const RECT rect = DescribedRect(m_link->view, m_link->ids[id - 1]);
            if (::PtInRect(&rect, point)) topmost = id;
        }
        if (topmost) hit->lVal = topmost;
        return S_OK;
    }
    STDMETHODIMP accDoDefaultAction(VARIANT child) override {
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        // The client object has no action of its own; a control the view declines also reports
        // member not found.
        if (!control) return DISP_E_MEMBERNOTFOUND;
        return m_link->view->DoAccessibleAction(control) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP put_accName(VARIANT child, BSTR) override {
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        // Names and values are read-only; the child is still validated first.
        return FAILED(hr) ? hr : E_NOTIMPL;
    }
    STDMETHODIMP put_accValue(VARIANT child, BSTR) override {
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        return FAILED(hr) ? hr : E_NOTIMPL;
    }

private:
    // Private, so only Release can delete the object.
    ~CAccessibleObject() = default;

    // CO_E_OBJNOTCONNECTED once the window is gone; RPC_E_WRONG_THREAD off its thread.
    HRESULT Usable() const {
        // A null view means Disconnect ran; this check comes before the thread check.
        if (!m_link->view) return CO_E_OBJNOTCONNECTED;
        if (::GetCurrentThreadId() != m_link->thread) return RPC_E_WRONG_THREAD;
        return S_OK;
    }
    // Returns S_OK once m_typeInfo is set; a failed load leaves it null, so the load is tried
    // again on the next call.
    HRESULT TypeInfo() {
        if (m_typeInfo) return S_OK;
        return LoadAccessibleTypeInfo(m_typeInfo.Receive());
    }
    // The ids of the controls shown now, ascending.
    std::vector<long> ShownIds() const {
        // Refreshes first so controls added since the last call are both given ids and counted.
        m_link->Refresh();
        std::vector<long> shown;
        for (size_t i = 0; i < m_link->ids.size(); ++i)
            if (m_link->ids[i] && layer_accessible::IsShown(m_link->ids[i])) shown.push_back(static_cast<long>(i + 1));
        return shown;
    }
    // The shown control nearest from's centre in the direction: its centre
    // lies that way, the distance across the direction counting double.
    long Nearest(long direction, ILayerControl* from, const std::vector<long>& shown) const {
        const RECT origin = DescribedRect(m_link->view, from);
        // The centre uses integer halves: a rectangle spanning 10..21 has its centre at 15.
        const long ox = (origin.left + origin.right) / 2, oy = (origin.top + origin.bottom) / 2;
        long best = 0, bestScore = 0;
        for (long id : shown) {
            ILayerControl* control = m_link->ids[id - 1];
            if (control == from) continue;
            const RECT rect = DescribedRect(m_link->view, control);
            const long dx = (rect.left + rect.right) / 2 - ox, dy = (rect.top + rect.bottom) / 2 - oy;
            long along = 0, across = 0;
            switch (direction) {
            case NAVDIR_RIGHT: along = dx, across = dy; break;
            case NAVDIR_LEFT: along = -dx, across = dy; break;
            case NAVDIR_DOWN: along = dy, across = dx; break;
            // Along is the signed distance in the asked direction, across the offset at right
            // angles to it.
            default: along = -dy, across = dx; break;  // NAVDIR_UP
            }
            // Controls level with or behind the start are not candidates.
            if (along <= 0) continue;
            // Sideways offset counts double: moving right, dx 30 and dy 10 score 50, while dx 40
            // and dy 0 score 40 and win.
            const long score = along + 2 * std::labs(across);
            // The comparison is strict, so on equal scores the lower id, seen first, is kept.
            if (!best || score < bestScore) {
                best = id;
                bestScore = score;
            }
        }
        return best;
    }
    HRESULT StandardNavigate(long direction, const VARIANT& start, VARIANT* end) const {
        CComPtr<IAccessible> standard;
        // A fresh standard client object for each call, released when the function returns.
        HRESULT hr = ::CreateStdAccessibleObject(m_link->window, OBJID_CLIENT, __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(standard.Receive()));
        if (FAILED(hr)) return hr;
        return standard->accNavigate(direction, start, end);
    }
    // The control a child id names (null for CHILDID_SELF); E_INVALIDARG for
    // an id never given or whose control is gone.
    HRESULT Resolve(const VARIANT& child, ILayerControl** control) const {
        *control = nullptr;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        // Only VT_I4 ids are accepted; any other variant type is invalid.
        if (child.vt != VT_I4) return E_INVALIDARG;
        if (child.lVal == CHILDID_SELF) return S_OK;
        m_link->Refresh();
        // Negative ids and ids above the count of ids given are rejected; id 0 was already handled
        // as CHILDID_SELF.
        if (child.lVal < 0 || static_cast<size_t>(child.lVal) > m_link->ids.size()) return E_INVALIDARG;
        *control = m_link->ids[child.lVal - 1];
        return *control ? S_OK : E_INVALIDARG;
    }
    HRESULT Describe(const VARIANT& child, ILayerControl** control, AccessibleControl* d) const {
        HRESULT hr = Resolve(child, control);
        if (FAILED(hr)) return hr;
        // The client object itself is not described; the reader gets a default AccessibleControl
        // and a null control.
        if (*control && !m_link->view->DescribeAccessibleControl(*control, d)) return E_FAIL;
        return S_OK;
    }
    template <class Read>
    HRESULT ReadText(const VARIANT& child, BSTR* out, Read read) const {
        if (out) *out = nullptr;
        ILayerControl* control = nullptr;
        AccessibleControl d;
        HRESULT hr = Describe(child, &control, &d);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        const std::wstring text = read(control, d);
        // Empty text is reported as S_FALSE with a null BSTR rather than an empty string.
        if (text.empty()) return S_FALSE;
        *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    template <class Read>
    HRESULT ReadNumber(const VARIANT& child, VARIANT* out, Read read) const {
        if (out) ::VariantInit(out);
        ILayerControl* control = nullptr;
        AccessibleControl d;
        HRESULT hr = Describe(child, &control, &d);
        if (FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        out->vt = VT_I4;
        out->lVal = read(control, d);
        return S_OK;
    }
    HRESULT NoText(const VARIANT& child, BSTR* text) const {
        if (text) *text = nullptr;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        // Descriptions, help and shortcuts are never given, but the id is still validated.
        return FAILED(hr) ? hr : DISP_E_MEMBERNOTFOUND;
    }

    LONG m_refs;
    // Shared with the window; the window replaces its own copy on Disconnect, while this object
    // keeps the cut one.
    std::shared_ptr<AccessibleLink> m_link;
    // Empty until TypeInfo loads it.
    CComPtr<ITypeInfo> m_typeInfo;
};

}  // namespace

// The link exists from construction, but with a null view until Connect, so calls fail as not
// connected before that.
CAccessibleWindow::CAccessibleWindow() : m_link(std::make_shared<AccessibleLink>()) {}

CAccessibleWindow::~CAccessibleWindow() { Disconnect(); }

void CAccessibleWindow::Connect(HWND window, IAccessibleView* view) {
    m_link->window = window;
    m_link->view = view;
    // Connect must run on the window's thread, because every later call is checked against this
    // id.
    m_link->thread = ::GetCurrentThreadId();
}

HRESULT CAccessibleWindow::GetAccessible(IAccessible** object) {
    *object = nullptr;
    // Refuses before Connect and after Disconnect.
    if (!m_link->view) return CO_E_OBJNOTCONNECTED;
    // One object per connection: it is created on first request and the same one is handed out
    // again until Disconnect releases it.
    if (!m_object) m_object.Attach(new CAccessibleObject(m_link));
    *object = m_object.Get();
    (*object)->AddRef();
    return S_OK;
}

LRESULT CAccessibleWindow::OnGetObject(WPARAM wParam, LPARAM lParam) {
    // Compares only the low 32 bits as LONG, so the negative OBJID_CLIENT matches however lParam's
    // upper bits are filled.
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT) || !m_link->view) return 0;
    CComPtr<IAccessible> object;
    if (FAILED(GetAccessible(object.Receive()))) return 0;
    const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wParam, object.Get());
    // A negative LRESULT is a failed HRESULT from LresultFromObject.
    return result < 0 ? 0 : result;  // a failed marshalling: DefWindowProc's answer instead
}

void CAccessibleWindow::Disconnect() {
    // A new link for a window created again; the old one stays cut for the
    // objects that share it.
    if (m_link->view) {
        // Nulling the view on the shared link cuts every handed-out object at once, since they all
        // hold this same link.
        m_link->view = nullptr;
        m_link = std::make_shared<AccessibleLink>();
    }
    // Drops only the window's reference; clients holding the object keep it alive in its
    // disconnected state.
    m_object.Release();
}

void CAccessibleWindow::Notify(DWORD event, ILayerControl* control) {
    // Before Connect or after Disconnect, no event is raised.
    if (!m_link->view || !m_link->window) return;
    long id = CHILDID_SELF;
    if (control) {
        // IdOf gives an id to a control the view lists but that was not yet seen, so the event and
        // later queries agree on the id.
        id = m_link->IdOf(control);
        if (!id) return;  // not exposed
    }
    ::NotifyWinEvent(event, m_link->window, OBJID_CLIENT, id);
}

void CAccessibleWindow::Forget(ILayerControl* removed) {
    // Each known control whose parent chain passes through the removed one is cleared too, so
    // removing a group clears everything inside it.
    for (ILayerControl*& control : m_link->ids) {
        if (!control) continue;
        for (ILayerControl* at = control; at; at = at->GetParent()) {
            if (at == removed) {
                // The slot stays in place with null, so later ids do not shift and this id never
                // names another control.
                control = nullptr;
                break;
            }
        }
    }
}
