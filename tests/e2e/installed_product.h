// The product installed the way its installer leaves it, for the tests that
// run the real Uninstall.exe on it, and the relocated copy of the program
// that the first stage would make.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct InstalledProduct {
    std::wstring folder;       // C:\Program Files (x86)\VelaWallPaper
    std::wstring foreignFile;  // put into the folder by the user: stays
    std::wstring appData;      // %LOCALAPPDATA%\rudare
};

// Where the product is installed.
InstalledProduct ProductPaths();

// The product's channel ("pid"): the one whose silent runs are accepted.
extern const wchar_t kProductChannel[];  // "vevavare"

// "/S /CHK=<token>": the switches a first stage gives a silent second stage
// on this machine.
std::wstring SilentSwitches();

// Lays out the product folder (the built Uninstall.exe and 7z.dll among its
// files, bulkFiles more in a listed folder so that a run takes a while,
// filesPerFolder of them in each of its subfolders), its
// registry values (App Paths with "path" and "InstallDate", the pid (the
// product's channel), the
// Uninstall entry as the installer writes it, a Run value), its shortcuts on both desktops and in the
// start menu, and its application data. Whatever an earlier run left goes
// first.
bool InstallProduct(InstalledProduct* product, int bulkFiles = 0, int filesPerFolder = 100);

// The product's running parts, as after a start of Windows: its service
// (made from the service fixture) and rudare.exe (the process fixture put
// into the folder), which quits when the product's quit event is set or
// after lifetimeSeconds.
bool StartProductPrograms(const InstalledProduct& product, int lifetimeSeconds);

// One thing an installed product has, and whether it is there now.
struct InventoryItem {
    std::wstring what;  // "file ...", "key ...", "value ...", "service ...", "process ..."
    bool present;
    bool usersOwn;  // the user's file in the folder and the application data
};
// Everything InstallProduct and StartProductPrograms make, in a fixed order.
std::vector<InventoryItem> ProductInventory(const InstalledProduct& product);

// What of the product is still there, one line per item (as in
// ProductInventory); empty when the product is gone. The user's own things
// are not counted: the user's file stays, and the user chooses whether the
// application data does.
std::vector<std::wstring> ProductLeftovers(const InstalledProduct& product);

// The command the list of installed programs starts to uninstall the
// product (the Uninstall entry's "UninstallString"); empty when the product
// is not listed.
std::wstring ListedUninstaller();

// Whether the application data is there (its settings file).
bool AppDataKept(const InstalledProduct& product);

// Removes whatever of the product and of its runs is left.
void RemoveProduct(const InstalledProduct& product);

// A fresh "{GUID}.tmp" folder in the Windows folder's "Temp" with Uninstall.exe,
// 7z.dll and ZadEREd.dll as the first stage makes it; sevenZip and transport
// name other libraries to put there under those names (empty: the built
// one; "-": none).
std::wstring MakeRelocationFolder(const std::wstring& sevenZip = std::wstring(),
                                  const std::wstring& transport = std::wstring());

// The log of the program, as text.
std::wstring ProgramLog();
std::wstring ProgramLogPath();

// A program started for a test (in the folder given), ended with it.
class StartedProgram {
public:
    StartedProgram(const std::wstring& program, const std::wstring& arguments,
                   const std::wstring& folder = L"C:\\");
    ~StartedProgram();
    bool Started() const { return m_process != nullptr; }
    DWORD Id() const { return m_id; }
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD Wait(DWORD timeoutMs);
    bool Running() const;

    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// A second stage: an Uninstall.exe running from a "{GUID}.tmp" folder of the
// Windows folder's "Temp", as a first stage starts it.
struct SecondStage {
    DWORD id = 0;
    std::wstring folder;
};
bool FindSecondStage(SecondStage* found);
// Ends every second stage still running; the folders they ran from.
std::vector<std::wstring> EndSecondStages();
// Whether the process ended within the time (or is not there).
bool WaitForProcessEnd(DWORD id, DWORD timeoutMs);

// What the tests look for on the screen: the main window's class, the
// message box's class, the 立即卸载 command and the damaged-program message.
extern const wchar_t kMainWindowClass[];   // "VelaWallPaperSetupMainWnd"
extern const wchar_t kDialogClass[];       // "#32770"
extern const UINT kCmdUninstallNow;        // 1003
extern const wchar_t kDamagedMessage[];    // "卸载程序已被破坏，请重新下载安装后再进行卸载"

// A window's text (the message box's is its message).
std::wstring WindowText(HWND window);
// Whether the program's log holds the text.
bool LogHas(const std::wstring& text);

// The visible top-level windows of a process.
std::vector<HWND> VisibleWindowsOf(DWORD processId);
// Its visible top-level window of the class, or null.
HWND WindowOf(DWORD processId, const wchar_t* className);

}  // namespace e2e
