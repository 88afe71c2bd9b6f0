#include "layerui/accessible_window.h"

#include <cwchar>

#include "layerui/button_ctrl.h"
#include "layerui/control_group.h"
#include "layerui/progress_ctrl.h"

// Both ends of the link live on the window's thread: only that thread reads
// or cuts it, so it needs no lock.
struct AccessibleLink {
    HWND window = nullptr;
    IAccessibleView* view = nullptr;  // null once the window is gone
    DWORD thread = 0;
};

namespace layer_accessible {

void CollectVisible(ILayerControl* root, std::vector<ILayerControl*>* out) {
    CLayerControlGroup* group = dynamic_cast<CLayerControlGroup*>(root);
    if (!group) return;
    const int page = group->GetPage();
    for (ILayerControl* child : group->Children()) {
        if (!child->IsVisible()) continue;
        if (page != -1 && child->GetPage() != -1 && child->GetPage() != page) continue;
        if (child->GetType() == kLayerGroup)
            CollectVisible(child, out);
        else
            out->push_back(child);
    }
}

bool DescribeByType(ILayerControl* control, const std::wstring& imageOnlyName, AccessibleControl* out) {
    control->GetText(out->name);
    control->GetWindowRect(&out->rect);
    out->state = control->IsEnabled() ? 0 : STATE_SYSTEM_UNAVAILABLE;
    switch (control->GetType()) {
    case kLayerButton:
        out->role = ROLE_SYSTEM_PUSHBUTTON;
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
    if (control->IsEnabled())
        out->defaultAction = out->role == ROLE_SYSTEM_CHECKBUTTON
                                 ? (out->state & STATE_SYSTEM_CHECKED ? L"Uncheck" : L"Check")
                                 : L"Press";
    return true;
}

}  // namespace layer_accessible

namespace {

// The IAccessible handed to clients. Child ids: 0 the window's client area,
// 1..n the controls of IAccessibleView::AccessibleControls at call time.
class CAccessibleObject final : public IAccessible {
public:
    explicit CAccessibleObject(std::shared_ptr<AccessibleLink> link) : m_refs(1), m_link(std::move(link)) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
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
        if (!left) delete this;
        return left;
    }

    // IDispatch: clients of this object use the vtable.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    STDMETHODIMP get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        return ::CreateStdAccessibleObject(m_link->window, OBJID_WINDOW, IID_IDispatch,
                                           reinterpret_cast<void**>(parent));
    }
    STDMETHODIMP get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        *count = static_cast<long>(Controls().size());
        return S_OK;
    }
    STDMETHODIMP get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        return control ? S_FALSE : E_INVALIDARG;  // children are simple elements
    }
    STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
        return ReadText(child, name, [this](ILayerControl* control, const AccessibleControl& d) {
            return control ? d.name : m_link->view->AccessibleName();
        });
    }
    STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
        return ReadText(child, value, [](ILayerControl*, const AccessibleControl& d) { return d.value; });
    }
    STDMETHODIMP get_accDescription(VARIANT, BSTR* text) override { return NoText(text); }
    STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
        return ReadNumber(child, role, [](ILayerControl* control, const AccessibleControl& d) {
            return control ? d.role : ROLE_SYSTEM_CLIENT;
        });
    }
    STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
        return ReadNumber(child, state, [this](ILayerControl* control, const AccessibleControl& d) {
            long bits = control ? d.state : STATE_SYSTEM_FOCUSABLE;
            if (!control && ::GetFocus() == m_link->window) bits |= STATE_SYSTEM_FOCUSED;
            if (control && control == m_link->view->AccessibleFocus()) bits |= STATE_SYSTEM_FOCUSED;
            if (!::IsWindowVisible(m_link->window)) bits |= STATE_SYSTEM_INVISIBLE;
            return bits;
        });
    }
    STDMETHODIMP get_accHelp(VARIANT, BSTR* text) override { return NoText(text); }
    STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT, long*) override {
        if (file) *file = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP get_accKeyboardShortcut(VARIANT, BSTR* text) override { return NoText(text); }
    STDMETHODIMP get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        ::VariantInit(focus);
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        const long id = IdOf(m_link->view->AccessibleFocus());
        if (id > 0 || ::GetFocus() == m_link->window) {
            focus->vt = VT_I4;
            focus->lVal = id > 0 ? id : CHILDID_SELF;
            return S_OK;
        }
        return S_FALSE;
    }
    STDMETHODIMP get_accSelection(VARIANT* selection) override {
        if (selection) ::VariantInit(selection);
        return DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* action) override {
        return ReadText(child, action, [](ILayerControl*, const AccessibleControl& d) { return d.defaultAction; });
    }
    STDMETHODIMP accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    STDMETHODIMP accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        RECT rect;
        if (control) {
            AccessibleControl d;
            if (!m_link->view->DescribeAccessibleControl(control, &d)) return E_FAIL;
            rect = d.rect;
        } else {
            ::GetClientRect(m_link->window, &rect);
        }
        POINT origin = {0, 0};
        ::ClientToScreen(m_link->window, &origin);
        *left = rect.left + origin.x;
        *top = rect.top + origin.y;
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        return S_OK;
    }
    STDMETHODIMP accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        ::VariantInit(end);
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(start, &control);
        if (FAILED(hr)) return hr;
        const long count = static_cast<long>(Controls().size());
        const long from = start.lVal;
        long to = 0;
        switch (direction) {
        case NAVDIR_FIRSTCHILD: to = from == CHILDID_SELF && count ? 1 : 0; break;
        case NAVDIR_LASTCHILD: to = from == CHILDID_SELF ? count : 0; break;
        case NAVDIR_NEXT: case NAVDIR_DOWN: case NAVDIR_RIGHT: to = from && from < count ? from + 1 : 0; break;
        case NAVDIR_PREVIOUS: case NAVDIR_UP: case NAVDIR_LEFT: to = from > 1 ? from - 1 : 0; break;
        default: return E_INVALIDARG;
        }
        if (!to) return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    STDMETHODIMP accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        ::VariantInit(hit);
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        POINT point = {x, y};
        ::ScreenToClient(m_link->window, &point);
        RECT client;
        ::GetClientRect(m_link->window, &client);
        if (!::PtInRect(&client, point)) return S_FALSE;
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        const std::vector<ILayerControl*> controls = Controls();
        for (size_t i = controls.size(); i-- > 0;) {  // the topmost first
            AccessibleControl d;
            if (m_link->view->DescribeAccessibleControl(controls[i], &d) && ::PtInRect(&d.rect, point)) {
                hit->lVal = static_cast<long>(i + 1);
                break;
            }
        }
        return S_OK;
    }
    STDMETHODIMP accDoDefaultAction(VARIANT child) override {
        ILayerControl* control = nullptr;
        HRESULT hr = Resolve(child, &control);
        if (FAILED(hr)) return hr;
        if (!control) return DISP_E_MEMBERNOTFOUND;
        return m_link->view->DoAccessibleAction(control) ? S_OK : DISP_E_MEMBERNOTFOUND;
    }
    STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~CAccessibleObject() = default;

    // CO_E_OBJNOTCONNECTED once the window is gone; RPC_E_WRONG_THREAD off its thread.
    HRESULT Usable() const {
        if (!m_link->view) return CO_E_OBJNOTCONNECTED;
        if (::GetCurrentThreadId() != m_link->thread) return RPC_E_WRONG_THREAD;
        return S_OK;
    }
    std::vector<ILayerControl*> Controls() const {
        std::vector<ILayerControl*> controls;
        m_link->view->AccessibleControls(&controls);
        return controls;
    }
    long IdOf(ILayerControl* control) const {
        if (!control) return 0;
        const std::vector<ILayerControl*> controls = Controls();
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i] == control) return static_cast<long>(i + 1);
        return 0;
    }
    // The control a child id names (null for CHILDID_SELF).
    HRESULT Resolve(const VARIANT& child, ILayerControl** control) const {
        *control = nullptr;
        HRESULT hr = Usable();
        if (FAILED(hr)) return hr;
        if (child.vt != VT_I4) return E_INVALIDARG;
        if (child.lVal == CHILDID_SELF) return S_OK;
        const std::vector<ILayerControl*> controls = Controls();
        if (child.lVal < 0 || static_cast<size_t>(child.lVal) > controls.size()) return E_INVALIDARG;
        *control = controls[child.lVal - 1];
        return S_OK;
    }
    HRESULT Describe(const VARIANT& child, ILayerControl** control, AccessibleControl* d) const {
        HRESULT hr = Resolve(child, control);
        if (FAILED(hr)) return hr;
        if (*control && !m_link->view->DescribeAccessibleControl(*control, d)) return E_FAIL;
        return S_OK;
    }
    template <class Read>
    HRESULT ReadText(const VARIANT& child, BSTR* out, Read read) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        ILayerControl* control = nullptr;
        AccessibleControl d;
        HRESULT hr = Describe(child, &control, &d);
        if (FAILED(hr)) return hr;
        const std::wstring text = read(control, d);
        if (text.empty()) return S_FALSE;
        *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    template <class Read>
    HRESULT ReadNumber(const VARIANT& child, VARIANT* out, Read read) const {
        if (!out) return E_POINTER;
        ::VariantInit(out);
        ILayerControl* control = nullptr;
        AccessibleControl d;
        HRESULT hr = Describe(child, &control, &d);
        if (FAILED(hr)) return hr;
        out->vt = VT_I4;
        out->lVal = read(control, d);
        return S_OK;
    }
    static HRESULT NoText(BSTR* text) {
        if (text) *text = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }

    LONG m_refs;
    std::shared_ptr<AccessibleLink> m_link;
};

}  // namespace

CAccessibleWindow::CAccessibleWindow() : m_link(std::make_shared<AccessibleLink>()) {}

CAccessibleWindow::~CAccessibleWindow() { Disconnect(); }

void CAccessibleWindow::Connect(HWND window, IAccessibleView* view) {
    m_link->window = window;
    m_link->view = view;
    m_link->thread = ::GetCurrentThreadId();
}

HRESULT CAccessibleWindow::GetAccessible(IAccessible** object) {
    *object = nullptr;
    if (!m_link->view) return CO_E_OBJNOTCONNECTED;
    if (!m_object) m_object.Attach(new CAccessibleObject(m_link));
    *object = m_object.Get();
    (*object)->AddRef();
    return S_OK;
}

LRESULT CAccessibleWindow::OnGetObject(WPARAM wParam, LPARAM lParam) {
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT) || !m_link->view) return 0;
    CComPtr<IAccessible> object;
    if (FAILED(GetAccessible(object.Receive()))) return 0;
    const LRESULT result = ::LresultFromObject(__uuidof(IAccessible), wParam, object.Get());
    return result < 0 ? 0 : result;  // a failed marshalling: DefWindowProc's answer instead
}

void CAccessibleWindow::Disconnect() {
    // A new link for a window created again; the old one stays cut for the
    // objects that share it.
    if (m_link->view) {
        m_link->view = nullptr;
        m_link = std::make_shared<AccessibleLink>();
    }
    m_object.Release();
}

void CAccessibleWindow::Notify(DWORD event, ILayerControl* control) {
    if (!m_link->view || !m_link->window) return;
    long id = CHILDID_SELF;
    if (control) {
        std::vector<ILayerControl*> controls;
        m_link->view->AccessibleControls(&controls);
        id = 0;
        for (size_t i = 0; i < controls.size() && !id; ++i)
            if (controls[i] == control) id = static_cast<long>(i + 1);
        if (!id) return;  // not exposed
    }
    ::NotifyWinEvent(event, m_link->window, OBJID_CLIENT, id);
}
