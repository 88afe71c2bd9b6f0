// The program's own modal message box: a borderless 381 x 183 dialog with
// rounded corners, its picture, the message in white and up to two drawn
// buttons, all of it at the scale of the box's monitor (display_scale.h). The style's low four bits choose the buttons:
//
//   0  "确定" → IDOK (1)                    (Enter: 1)
//   1  "取消" → IDCANCEL (2), "确定" → 1     (Enter: 1, Esc: 2)
//   4  "是" → IDYES (6), "否" → IDNO (7)     (Enter and Esc do nothing)
//   any other: no button
//
// Its keys are the window's (layerui/root_view.h): Enter and Esc act on a
// fresh key-down only, never on a key held from before the box appeared;
// Enter activates a focused button or else the one giving IDOK, Esc the one
// giving IDCANCEL. Closing the box (Alt+F4) gives IDCLOSE (8); a box that cannot be created
// gives -1, and so does every box while the silent flag is set, at once and
// without a window. The box is dragged by its background, picture and text.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "layerui/accessible_window.h"
#include "layerui/bitmap_dc.h"
#include "layerui/gdi_holders.h"
#include "layerui/layer_window.h"

class CLayerButtonCtrl;
class CLayerControlRootView;
class CLayerImageCtrl;
class CLayerLabelCtrl;

// The dialog template of the box (language 2052).
const int kMessageBoxTemplateId = 249;
const int kMessageBoxWidth = 381;
const int kMessageBoxHeight = 183;

class CMessageBox : public ILayerWindow, private IAccessibleView {
public:
    // Set once by start-up: while it is set no box shows itself.
    static void SetSilent(int silent);
    static int IsSilent();

    // Shows the box modally, owned by the thread's active window; the result
    // as above.
    static int ShowMessage(const std::wstring& text, unsigned int style);

    // The window of the box being shown on this thread, or null.
    static HWND CurrentWindow();

    // ILayerWindow
    int IsOutlineChildren() override { return 0; }
    void SetOutlineChildren(int) override {}
    HWND GetHwnd() override { return m_hWnd; }
    int GetDpi() override { return m_dpi; }
    void SetToolTip(int, const std::wstring&) override {}
    int SetTimer(UINT, UINT) override { return 1; }
    int KillTimer(UINT) override { return 1; }
    int PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Draws the whole tree into the memory bitmap and invalidates the window.
    int Redraw(RECT* rect, int redrawBackground) override;

    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

private:
    CMessageBox(const std::wstring& text, unsigned int style);
    ~CMessageBox();

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // One handler per message; false leaves the message to the dialog manager.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void OnInitDialog();
    void OnSize();
    void OnPaint();
    LRESULT OnNcHitTest(LPARAM lParam);
    // The button giving the result, or null.
    ILayerControl* ButtonFor(int result) const;
    // IAccessibleView: the box's name is its message; its controls are read
    // and pressed as the keyboard reads and presses them.
    std::wstring AccessibleName() override { return m_text; }
    void AccessibleControls(std::vector<ILayerControl*>* controls) override;
    bool DescribeAccessibleControl(ILayerControl* control, AccessibleControl* description) override;
    ILayerControl* AccessibleFocus() override;
    bool DoAccessibleAction(ILayerControl* control) override;
    bool OnCommand(WPARAM wParam);
    void BuildControls();
    CLayerButtonCtrl* AddButton(COLORREF textColor, const wchar_t* text, int result);
    // The box's size, and its memory bitmap, at m_dpi.
    void TakeSize();
    // The controls' places, fonts and pictures at m_dpi.
    void LayOut();
    // Moved to a monitor of another scale: the box at the new one.
    void OnDpiChanged(int dpi, const RECT* suggested);
    int Px(int design) const;
    static int NextAutoId();

    HWND m_hWnd;
    CLayerControlRootView* m_rootView;
    CLayerImageCtrl* m_picture = nullptr;
    CLayerLabelCtrl* m_label = nullptr;
    int m_dpi = kDesignDpi;
    CLayerButtonCtrl* m_rightButton;
    CLayerButtonCtrl* m_leftButton;
    // The composed box, copied to the window when it paints.
    CBitmapHandle m_memoryBitmap;
    std::unique_ptr<CBitmapDC> m_memory;
    int m_trackLeave;
    unsigned int m_style;
    int m_rightResult;
    int m_leftResult;
    std::wstring m_text;
    CAccessibleWindow m_accessible;
};
