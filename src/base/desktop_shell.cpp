/*
 * Opens files and addresses through the desktop shell's automation object, never through this
 * process's own shell call. DesktopShellDispatch walks from the shell windows collection to the
 * desktop's window, then its top-level browser, its active view, that view's background folder
 * view, and finally the view's Application object as IShellDispatch2. ShellExecuteAsDesktopUser
 * wraps the file, parameters, verb and show command as BSTR and VARIANT arguments and hands them
 * to that object's ShellExecute. OpenForSignedInUser goes through a test replacement when one is
 * set, and through ShellExecuteAsDesktopUser otherwise.
 */
#include "base/desktop_shell.h"

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "base/com_ptr.h"

namespace {

ShellRouteForTesting g_desktopForTesting = nullptr;

// A VARIANT holding a string (empty for null).
struct CStringVariant {
    explicit CStringVariant(const wchar_t* text) {
        ::VariantInit(&value);
        value.vt = VT_BSTR;
        // A null text becomes an empty BSTR, so ShellExecute always gets a VT_BSTR and never an
        // empty variant.
        value.bstrVal = ::SysAllocString(text ? text : L"");
    }
    // VariantClear frees the BSTR; copying is deleted so that each string is freed exactly once.
    ~CStringVariant() { ::VariantClear(&value); }
    CStringVariant(const CStringVariant&) = delete;
    CStringVariant& operator=(const CStringVariant&) = delete;
    VARIANT value;
};

// The desktop's folder view, as its shell window shows it.
HRESULT DesktopShellDispatch(CComPtr<IShellDispatch2>* shell) {
    CComPtr<IShellWindows> windows;
    // The collection is created out of process, from the running shell; with no shell, creation
    // fails and the caller answers false.
    HRESULT hr = ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    reinterpret_cast<void**>(windows.Receive()));
    if (FAILED(hr)) return hr;
    VARIANT location;
    ::VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT root;
    ::VariantInit(&root);
    long window = 0;
    CComPtr<IDispatch> desktop;
    // With SWC_DESKTOP and a CSIDL_DESKTOP location it asks for the desktop window itself. S_FALSE
    // means nothing was found, so only an exact S_OK with an object counts, and anything else is
    // turned into a failure.
    hr = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.Receive());
    if (hr != S_OK || !desktop) return FAILED(hr) ? hr : E_FAIL;

    CComPtr<IShellBrowser> browser;
    hr = IUnknown_QueryService(desktop.Get(), SID_STopLevelBrowser, IID_IShellBrowser,
                               reinterpret_cast<void**>(browser.Receive()));
    if (FAILED(hr)) return hr;
    CComPtr<IShellView> view;
    hr = browser->QueryActiveShellView(view.Receive());
    if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_FAIL;
    CComPtr<IDispatch> background;
    // SVGIO_BACKGROUND asks for the view's own automation object, not the object of a selected
    // item.
    hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(background.Receive()));
    if (FAILED(hr)) return hr;
    CComPtr<IShellFolderViewDual> folderView;
    hr = background.QueryInterface(IID_IShellFolderViewDual, &folderView);
    if (FAILED(hr)) return hr;
    CComPtr<IDispatch> application;
    hr = folderView->get_Application(application.Receive());
    if (FAILED(hr) || !application) return FAILED(hr) ? hr : E_FAIL;
    return application.QueryInterface(IID_IShellDispatch2, shell);
}

}  // namespace

bool ShellExecuteAsDesktopUser(const wchar_t* file, const wchar_t* parameters, const wchar_t* verb,
                               int showCommand) {
    // A null or empty file opens nothing, and the shell is never asked.
    if (!file || !*file) return false;
    CComPtr<IShellDispatch2> shell;
    if (FAILED(DesktopShellDispatch(&shell))) return false;
    CBstr target(file);
    CStringVariant arguments(parameters);
    // The folder is an empty string, so no working folder is passed to the shell.
    CStringVariant folder(nullptr);
    CStringVariant operation(verb);
    VARIANT show;
    ::VariantInit(&show);
    show.vt = VT_I4;
    // The show command travels as a VT_I4, for example SW_SHOWNORMAL.
    show.lVal = showCommand;
    return SUCCEEDED(shell->ShellExecute(target.Get(), arguments.value, folder.value, operation.value, show));
}

ShellRoute OpenForSignedInUser(const wchar_t* file, const wchar_t* verb, int showCommand) {
    // A replacement set by SetShellRouteForTesting takes the desktop shell's place. On this route
    // the parameters are always null.
    ShellRouteForTesting desktop = g_desktopForTesting ? g_desktopForTesting : &ShellExecuteAsDesktopUser;
    return desktop(file, nullptr, verb, showCommand) ? ShellRoute::kDesktopShell : ShellRoute::kFailed;
}

void SetShellRouteForTesting(ShellRouteForTesting desktop) { g_desktopForTesting = desktop; }
