/*
 * A modal message box drawn by layer controls inside a dialog. ShowMessage keeps the box object on
 * its own stack and passes its address to DialogBoxParamW. DialogProc stores that address at
 * WM_INITDIALOG and routes every later message to OnMessage. OnInitDialog sizes the box for its
 * monitor's DPI, makes the memory bitmap, builds the picture, label and buttons, lays them out and
 * draws everything into memory, and OnPaint then only copies that bitmap to the screen. Each
 * button's control id is also its dialog result, so a click ends the dialog with that id. A DPI
 * change rebuilds the bitmap and the layout from the same design constants.
 */
#include "wizard/message_box.h"

#include "base/app_module.h"
#include "layerui/button_ctrl.h"
#include "layerui/display_scale.h"
#include "layerui/image_ctrl.h"
#include "layerui/label_ctrl.h"
#include "layerui/layer_window_base.h"
#include "layerui/res_initializer.h"
#include "layerui/resource_manager.h"
#include "layerui/root_view.h"

namespace {

// Shared by the whole process: while it is nonzero, every ShowMessage returns -1 without creating
// a window.
int g_silent = 0;
// The box being shown on each thread (boxes are modal: one at a time).
thread_local HWND t_currentBox = nullptr;

const int kBackgroundImage = 244;
const int kRightButtonImage = 237;
const int kRightButtonImageCaps = 22;  // half the pill's 45-pixel height: its rounded ends
const int kLeftButtonImage = 241;
const COLORREF kTextColor = RGB(255, 255, 255);
const COLORREF kLeftButtonTextColor = RGB(0xAA, 0xAA, 0xAA);
const int kCornerEllipse = 12;
// Design rectangles (96 DPI), laid out at the box's scale.
const RECT kTextRect = {95, 42, 95 + 254, 42 + 50};
const int kRightButtonX = 225;
const int kLeftButtonX = 38;
const int kButtonY = 126;
const int kButtonWidth = 118;
const int kButtonHeight = 33;

// The buttons a style gives: right, then left; an empty text is no button.
struct StyleButtons {
    const wchar_t* rightText;
    int rightResult;
    const wchar_t* leftText;
    int leftResult;
};

// Only the low four bits, the MB_ button-type field, choose the buttons. MB_OKCANCEL puts 取消 on
// the right and 确定 on the left, and MB_YESNO puts 是 on the right. Any other type, for example
// MB_YESNOCANCEL (3), gives no buttons, so only WM_CLOSE (IDCLOSE) can end the box.
StyleButtons ButtonsFor(unsigned int style) {
    switch (style & 0xF) {
    case MB_OK:
        return {L"\u786e\u5b9a", IDOK, L"", 0};  // 确定
    case MB_OKCANCEL:
        return {L"\u53d6\u6d88", IDCANCEL, L"\u786e\u5b9a", IDOK};  // 取消, 确定
    case MB_YESNO:
        return {L"\u662f", IDYES, L"\u5426", IDNO};  // 是, 否
    default:
        return {L"", 0, L"", 0};
    }
}

// The dialog template is loaded from the application module's instance, or from the executable
// when that instance is null.
HINSTANCE ProgramModule() {
    HINSTANCE module = g_AppModule.GetModuleInstance();
    return module ? module : ::GetModuleHandleW(nullptr);
}

}  // namespace

void CMessageBox::SetSilent(int silent) { g_silent = silent; }
int CMessageBox::IsSilent() { return g_silent; }
HWND CMessageBox::CurrentWindow() { return t_currentBox; }

// Returns -1 when silent; otherwise it returns the value DialogBoxParamW gives back, which is the
// button's result or IDCLOSE from WM_CLOSE.
int CMessageBox::ShowMessage(const std::wstring& text, unsigned int style) {
    if (g_silent) return -1;
    // The box stays alive on this frame for the whole modal loop, so the pointer stored in
    // DWLP_USER is valid until the window is gone.
    CMessageBox box(text, style);
    INT_PTR result = ::DialogBoxParamW(ProgramModule(), MAKEINTRESOURCEW(kMessageBoxTemplateId), ::GetActiveWindow(),
                                       &CMessageBox::DialogProc, reinterpret_cast<LPARAM>(&box));
    return static_cast<int>(result);
}

CMessageBox::CMessageBox(const std::wstring& text, unsigned int style)
    : m_hWnd(nullptr),
      m_rootView(new CLayerControlRootView),
      m_rightButton(nullptr),
      m_leftButton(nullptr),
      m_trackLeave(1),
      m_style(style),
      m_rightResult(0),
      m_leftResult(0),
      m_text(text) {}

// The root view is told it is being destroyed before it is deleted, and the memory DC is released
// after it.
CMessageBox::~CMessageBox() {
    m_rootView->OnDestroy();
    delete m_rootView;
    m_memory.reset();
}

int CMessageBox::Px(int design) const { return ScaleLength(design, m_dpi); }

// A single counter for the whole process, starting at 2000, feeds the picture and the label.
// Buttons do not draw from it, because their id is their result.
int CMessageBox::NextAutoId() {
    static int next = 2000;
    return next++;
}

int CMessageBox::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CMessageBox::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

// Takes ownership of rect and frees it. It fills the whole memory bitmap with opaque black, draws
// the tree on top, then invalidates so WM_PAINT copies the result. It returns 0 before TakeSize
// has made a memory DC.
int CMessageBox::Redraw(RECT* rect, int) {
    delete rect;  // the whole box is drawn whatever the request
    if (!m_memory || !*m_memory) return 0;
    HDC dc = m_memory->GetDC();
    RECT all = {0, 0, Px(kMessageBoxWidth), Px(kMessageBoxHeight)};
    {
        // The DC's state is restored at the end of this block, before the invalidation.
        CSavedDCState saved(dc);
        FillRectAlpha(dc, all, RGB(0, 0, 0), 255);
        m_rootView->Draw(dc);
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 1;
}

// Messages that arrive before WM_INITDIALOG find no pointer and return FALSE, which leaves them to
// default dialog processing.
INT_PTR CALLBACK CMessageBox::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CMessageBox* box = nullptr;
    if (message == WM_INITDIALOG) {
        box = reinterpret_cast<CMessageBox*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        box->m_hWnd = window;
        t_currentBox = window;
    } else {
        box = reinterpret_cast<CMessageBox*>(::GetWindowLongPtrW(window, DWLP_USER));
    }
    if (!box) return FALSE;
    // The link to the box is cut here so that no later message reaches it. The current-box slot is
    // cleared only if it still names this window.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        if (t_currentBox == window) t_currentBox = nullptr;
        box->m_hWnd = nullptr;
        return FALSE;
    }
    LRESULT result = 0;
    if (!box->OnMessage(message, wParam, lParam, &result)) return FALSE;
    // The WM_INITDIALOG result is returned directly; every other handled result has to go through
    // DWLP_MSGRESULT, with TRUE returned.
    if (message == WM_INITDIALOG) return result;
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

bool CMessageBox::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Coordinates are cast to signed 16 bits, so positions left of or above the origin stay
    // negative.
    const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    int handled = 1;
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        *result = TRUE;
        return true;
    case WM_SIZE:
        OnSize();
        return true;
    case WM_PAINT:
        OnPaint();
        return true;
    case WM_ERASEBKGND:
        *result = 1;  // painting covers the whole box
        return true;
    case WM_NCHITTEST:
        *result = OnNcHitTest(lParam);
        return true;
    case WM_MOUSEMOVE:
        m_rootView->OnMouseMove(static_cast<UINT>(wParam), x, y);
        // A value of 1 means no tracking request is pending. The first move asks once for hover
        // and leave notices, and WM_MOUSELEAVE sets it back so the next move asks again.
        if (m_trackLeave) {
            TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, m_hWnd, HOVER_DEFAULT};
            ::TrackMouseEvent(&track);
            m_trackLeave = 0;
        }
        return true;
    case WM_MOUSEHOVER:
        m_rootView->OnMouseHover(static_cast<UINT>(wParam), x, y);
        return true;
    case WM_MOUSELEAVE:
        if (!m_trackLeave) {
            m_rootView->OnMouseLeave();
            m_trackLeave = 1;
        }
        return true;
    case WM_LBUTTONDOWN:
        ::SetCapture(m_hWnd);
        m_rootView->OnLButtonDown(static_cast<UINT>(wParam), x, y, &handled);
        return true;
    case WM_LBUTTONUP:
        m_rootView->OnLButtonUp(static_cast<UINT>(wParam), x, y, &handled);
        ::ReleaseCapture();
        return true;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_rootView->CancelPress();
        return true;
    case WM_SETFOCUS:
        if (ILayerControl* focus = m_rootView->FocusedControl()) m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
        // Returns false so that default dialog processing still handles the focus change.
        return false;
    case WM_KILLFOCUS:
        m_rootView->OnKeyboardLost();
        return false;
    case WM_GETOBJECT:
        *result = m_accessible.OnGetObject(wParam, lParam);
        // A zero result counts as not handled.
        return *result != 0;
    case WM_DESTROY:
        m_accessible.Disconnect();
        return false;
    // The low word of wParam is the new DPI, and lParam points to the suggested window rectangle.
    case kWmDpiChanged:
        OnDpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return true;
    case WM_GETDLGCODE: {
        // Tab, Enter and Esc are the box's own: the dialog manager would act
        // on a held key's every repeat.
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        const bool ownKey =
            key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE);
        *result = DLGC_WANTTAB | (ownKey ? DLGC_WANTMESSAGE : 0);
        return true;
    }
    case WM_KEYDOWN:
        // Bit 30 of lParam is set on auto-repeats. Enter goes to the IDOK button and Esc to the
        // IDCANCEL button; either is null when the style has no such button.
        return m_rootView->OnKeyDown(static_cast<UINT>(wParam), (lParam & (1 << 30)) != 0,
                                     (::GetKeyState(VK_SHIFT) & 0x8000) != 0, ButtonFor(IDOK), ButtonFor(IDCANCEL));
    case WM_KEYUP:
        return m_rootView->OnKeyUp(static_cast<UINT>(wParam));
    case WM_COMMAND:
        return OnCommand(wParam);
    // Closing through the system menu or Alt+F4 ends the box with IDCLOSE.
    case WM_CLOSE:
        ::EndDialog(m_hWnd, IDCLOSE);
        return true;
    default:
        return false;
    }
}

void CMessageBox::AccessibleControls(std::vector<ILayerControl*>* controls) {
    layer_accessible::CollectAll(m_rootView, controls);
}

bool CMessageBox::DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) {
    return layer_accessible::DescribeByType(control, std::wstring(), description);
}

ILayerControl* CMessageBox::AccessibleFocus() { return m_rootView->FocusedControl(); }

bool CMessageBox::DoAccessibleAction(ILayerControl* control) { return m_rootView->Activate(control); }

ILayerControl* CMessageBox::ButtonFor(int result) const {
    if (m_rightButton && m_rightResult == result) return m_rightButton;
    if (m_leftButton && m_leftResult == result) return m_leftButton;
    return nullptr;
}

void CMessageBox::OnInitDialog() {
    // No taskbar button.
    LONG_PTR exStyle = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    if (!(exStyle & WS_EX_TOOLWINDOW)) ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW);
    // The text is the window's name too, for whatever reads windows aloud.
    ::SetWindowTextW(m_hWnd, m_text.c_str());
    // The design size at the scale of the box's monitor.
    m_dpi = DpiOfWindow(m_hWnd);
    // The size is set before centering, so the box is centered at its scaled size.
    TakeSize();
    layer_window::CenterWindow(m_hWnd);

    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The root view covers the client area. Controls are created at design sizes and placed at
    // real sizes by LayOut.
    m_rootView->Create(m_hWnd, this, -1, client, 0);
    BuildControls();
    LayOut();
    m_accessible.Connect(m_hWnd, this);
    m_rootView->SetFocusListener([this](ILayerControl* focus) {
        if (::GetFocus() == m_hWnd) m_accessible.Notify(EVENT_OBJECT_FOCUS, focus);
    });
    m_rootView->SetRemovalListener([this](ILayerControl* removed) { m_accessible.Forget(removed); });
    // This first redraw fills the bitmap before the first WM_PAINT copies it.
    Redraw(nullptr, 1);
}

// Resizes the window to the design size at m_dpi. The old memory DC is released before its bitmap
// is replaced, and the new DC is made for a bitmap of the new size.
void CMessageBox::TakeSize() {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, Px(kMessageBoxWidth), Px(kMessageBoxHeight), SWP_NOMOVE | SWP_NOZORDER);
    m_memory.reset();
    CClientDC windowDC(m_hWnd);
    m_memoryBitmap.Reset(::CreateCompatibleBitmap(windowDC.Get(), Px(kMessageBoxWidth), Px(kMessageBoxHeight)));
    m_memory.reset(new CBitmapDC(windowDC.Get(), m_memoryBitmap.Get()));
}

void CMessageBox::BuildControls() {
    m_picture = new CLayerImageCtrl;
    m_picture->Create(m_hWnd, this, NextAutoId(), 0, 0, kMessageBoxWidth, kMessageBoxHeight, 0);
    m_picture->SetCenterMode();
    m_rootView->AddChild(m_picture);

    m_label = new CLayerLabelCtrl;
    m_label->Create(m_hWnd, this, NextAutoId(), kTextRect, 0);
    m_label->SetTextColor(kTextColor, 0);
    m_label->SetTextFormat(0);
    m_label->SetText(m_text, 0);
    m_rootView->AddChild(m_label);

    const StyleButtons buttons = ButtonsFor(m_style);
    // An empty text means no button. A result is stored only together with its button, so
    // OnCommand ignores the ids of buttons that do not exist.
    if (*buttons.rightText) {
        m_rightButton = AddButton(kTextColor, buttons.rightText, buttons.rightResult);
        m_rightResult = buttons.rightResult;
    }
    if (*buttons.leftText) {
        m_leftButton = AddButton(kLeftButtonTextColor, buttons.leftText, buttons.leftResult);
        m_leftResult = buttons.leftResult;
    }
}

CLayerButtonCtrl* CMessageBox::AddButton(COLORREF textColor, const wchar_t* text, int result) {
    CLayerButtonCtrl* button = new CLayerButtonCtrl;
    // The x of 0 is only a start; LayOut moves the button to its side. The result serves as the
    // control id, so the button's WM_COMMAND carries its dialog result.
    button->Create(m_hWnd, this, result, 0, kButtonY, kButtonWidth, kButtonHeight, 0);
    button->SetTextColor(textColor, 0);
    button->SetText(text, 0);
    m_rootView->AddChild(button);
    return button;
}

void CMessageBox::LayOut() {
    CResourceManager* resources = CResourceManager::Instance();
    // Without a resource manager nothing is moved, scaled or given images, and the controls keep
    // their design rectangles.
    if (!resources) return;
    m_picture->SetRect(ScaleRect(0, 0, kMessageBoxWidth, kMessageBoxHeight, m_dpi), 0);
    m_picture->SetImage(resources->GetScaledImage(kBackgroundImage, m_dpi), 0);
    m_label->SetRect(ScaleRect(kTextRect.left, kTextRect.top, kTextRect.right - kTextRect.left,
                               kTextRect.bottom - kTextRect.top, m_dpi),
                     0);
    m_label->SetFont(resources->GetScaledFont(kFont18, m_dpi));
    if (m_rightButton) {
        m_rightButton->SetRect(ScaleRect(kRightButtonX, kButtonY, kButtonWidth, kButtonHeight, m_dpi), 0);
        m_rightButton->SetImage(resources->GetScaledImage(kRightButtonImage, m_dpi));
        m_rightButton->SetFont(resources->GetScaledFont(kFont14, m_dpi));
        // The pill's frame is wider than the button: both of its rounded ends
        // are drawn, the middle narrowed between them.
        m_rightButton->SetImageCaps(Px(kRightButtonImageCaps));
    }
    if (m_leftButton) {
        m_leftButton->SetRect(ScaleRect(kLeftButtonX, kButtonY, kButtonWidth, kButtonHeight, m_dpi), 0);
        m_leftButton->SetImage(resources->GetScaledImage(kLeftButtonImage, m_dpi));
        m_leftButton->SetFont(resources->GetScaledFont(kFont14, m_dpi));
    }
}

void CMessageBox::OnDpiChanged(int dpi, const RECT* suggested) {
    // A DPI below 1 or a missing rectangle leaves the box unchanged.
    if (dpi < 1 || !suggested) return;
    m_dpi = dpi;
    TakeSize();
    ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // The root view takes the new client size before the controls are laid out again.
    m_rootView->SetRect(client, 0);
    LayOut();
    Redraw(nullptr, 1);
}

void CMessageBox::OnSize() {
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    // The region covers the last row and column too.
    HRGN shape = ::CreateRoundRectRgn(0, 0, window.right - window.left + 1, window.bottom - window.top + 1,
                                      Px(kCornerEllipse), Px(kCornerEllipse));
    if (shape && !::SetWindowRgn(m_hWnd, shape, FALSE)) ::DeleteObject(shape);
}

void CMessageBox::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    if (dc && m_memory && *m_memory) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        ::BitBlt(dc, 0, 0, client.right, client.bottom, m_memory->GetDC(), 0, 0, SRCCOPY);
    }
    ::EndPaint(m_hWnd, &paint);
}

LRESULT CMessageBox::OnNcHitTest(LPARAM lParam) {
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ::ScreenToClient(m_hWnd, &point);
    ILayerControl* control = m_rootView->ChildFromPoint(point.x, point.y);
    // Points over no control, or over a drag-through control, report HTCAPTION, so dragging there
    // moves the box.
    return control && !control->IsDragThrough() ? HTCLIENT : HTCAPTION;
}

bool CMessageBox::OnCommand(WPARAM wParam) {
    const int id = LOWORD(wParam);
    int result = 0;
    // Ids below 1 never match, so results left at 0 are ignored, and any other command returns
    // false for default handling.
    if (m_leftResult >= 1 && id == m_leftResult)
        result = m_leftResult;
    else if (m_rightResult >= 1 && id == m_rightResult)
        result = m_rightResult;
    if (!result) return false;
    ::EndDialog(m_hWnd, result);
    return true;
}
