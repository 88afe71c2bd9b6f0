// The built Uninstall.exe restoring an installed product ("/READYUNINSTALL
// /K"): run as the first stage starts it, from a relocated folder, with the
// product folder named by App Paths.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "e2e/installed_product.h"
#include "test_support.h"
#include "version.h"

using namespace cleanup_test;
using namespace testing_support;

namespace {

// The root of every file the tests make. RemoveTraces deletes it whole, and SetUp's
// CreateDirectoryW fails if it is still there.
const wchar_t kRoot[] = L"C:\\vorud-e2e-restore";
// The name of the shortcuts and of the DisplayName value that a restore writes.
const wchar_t kDisplayName[] = L"Vela\u58c1\u7eb8";
// The name of the shortcuts that SetUp plants and that a restore is expected to remove.
const wchar_t kOldName[] = L"\u8587\u62c9\u58c1\u7eb8";
// Put before kDisplayName to name the start menu shortcut to Uninstall.exe.
const wchar_t kUninstallPrefix[] = L"\u5378\u8f7d";
// Its "path" value names the product folder the restore works on. The tests write it in the 32-bit
// registry view.
const wchar_t kAppPathKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rudare";
// Opened under HKEY_LOCAL_MACHINE in the 32-bit view, where the tests look for the "rudare-srv"
// value.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring LogPath() { return TempDir() + L"\\vorud_uninst.log"; }
// The log file is read whole and converted with code page 936, so wide text such as the product
// paths can be searched in it.
std::wstring Log() { return MultiByteToWide(ReadFileBytes(LogPath()), 936); }

// The path of name.lnk in the shell folder that csidl selects, such as the common or the user's
// desktop.
std::wstring DesktopLink(int csidl, const wchar_t* name) {
    return ShellFolder(csidl) + L"\\" + name + L".lnk";
}
std::wstring StartMenu() { return ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kDisplayName; }
std::wstring OldStartMenu() { return ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kOldName; }

// The [auto_run] open value of the folder's config.set, or empty when the file or value is
// missing. The 16-character buffer keeps at most 15 characters, enough for "0" or "1".
std::wstring Switch(const std::wstring& folder) {
    wchar_t open[16] = {};
    ::GetPrivateProfileStringW(L"auto_run", L"open", L"", open, 16, (folder + L"\\config.set").c_str());
    return open;
}

class RestoreProcessTest : public ::testing::Test {
protected:
    // RemoveTraces runs first so that leftovers of an earlier failed run can neither make
    // CreateDirectoryW fail nor be taken for the restore's work.
    void SetUp() override {
        RemoveTraces();
        product = std::wstring(kRoot) + L"\\VelaWallPaper";
        relocated = std::wstring(kRoot) + L"\\relocated";
        ASSERT_TRUE(::CreateDirectoryW(kRoot, nullptr));
        ASSERT_TRUE(CopyTree(ExeDir() + L"\\product", product));
        // The installed product: its program (any signed program with a
        // version block stands in) and the autorun switch, off.
        ASSERT_TRUE(::CopyFileW((product + L"\\Uninstall.exe").c_str(), (product + L"\\rudare.exe").c_str(), FALSE));
        // open=0 lets the first test see the restore turn autorun on, and the second see that it
        // stayed off.
        ASSERT_TRUE(WriteFileBytes(product + L"\\config.set", "[auto_run]\r\nopen=0\r\n"));
        ASSERT_TRUE(::CreateDirectoryW(relocated.c_str(), nullptr));
        // The relocated folder holds only the program and 7z.dll. The product folder is reached
        // through App Paths alone.
        ASSERT_TRUE(::CopyFileW((product + L"\\Uninstall.exe").c_str(), (relocated + L"\\Uninstall.exe").c_str(),
                                FALSE));
        ASSERT_TRUE(::CopyFileW((product + L"\\Utils\\7z.dll").c_str(), (relocated + L"\\7z.dll").c_str(), FALSE));
        // Shortcuts of the old product name.
        ASSERT_TRUE(WriteFileBytes(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, kOldName), "old"));
        ASSERT_TRUE(WriteFileBytes(DesktopLink(CSIDL_DESKTOPDIRECTORY, kOldName), "old"));
        // The old start menu folder with one shortcut inside. The restore must remove the folder
        // itself, not just the shortcut.
        ASSERT_TRUE(::CreateDirectoryW(OldStartMenu().c_str(), nullptr));
        ASSERT_TRUE(WriteFileBytes(OldStartMenu() + L"\\" + kOldName + L".lnk", "old"));
        ::DeleteFileW(LogPath().c_str());
    }
    void TearDown() override { RemoveTraces(); }

    // Static so that both SetUp and TearDown can call it. Each delete is attempted whether or not
    // its item exists, covering both desktops, both start menu folders, the 32-bit registry view
    // and the scheduled task.
    static void RemoveTraces() {
        for (int desktop : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
            ::DeleteFileW(DesktopLink(desktop, kDisplayName).c_str());
            ::DeleteFileW(DesktopLink(desktop, kOldName).c_str());
        }
        DeleteTree(StartMenu());
        DeleteTree(OldStartMenu());
        DeleteKey(HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY);
        DeleteKey(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY);
        DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY);
        RemoveTask(L"rudare-srv");
        // The program that ran from the relocated folder may hold its file a
        // moment after it ended.
        WaitUntil(
            [] {
                DeleteTree(kRoot);
                return !FileExists(kRoot);
            },
            10000);
    }

    // Silently when asked: the damaged-program message would wait for a
    // click.
    long RunRestore(const wchar_t* extra = L"") {
        return RunProcess(relocated + L"\\Uninstall.exe", std::wstring(L"/READYUNINSTALL /K") + extra, L"C:\\",
                          60000);
    }

    std::wstring product;
    std::wstring relocated;
};

TEST_F(RestoreProcessTest, WritesBackTheShortcutsTheEntryAndAutorun) {
    // App Paths names the real product folder, so the restore finds it.
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kAppPathKey, L"path", product, KEY_WOW64_32KEY));
    ASSERT_EQ(0, RunRestore());
    const std::wstring log = Log();

    // Shortcuts: the old ones gone, the all-users desktop and start menu ones made.
    EXPECT_FALSE(FileExists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, kOldName)));
    EXPECT_FALSE(FileExists(DesktopLink(CSIDL_DESKTOPDIRECTORY, kOldName)));
    EXPECT_FALSE(FileExists(OldStartMenu()));
    // Each new shortcut must point at its program and use the product folder as its working
    // directory.
    const struct {
        std::wstring link;
        std::wstring target;
    } links[] = {
        {DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, kDisplayName), product + L"\\rudare.exe"},
        {StartMenu() + L"\\" + kDisplayName + L".lnk", product + L"\\rudare.exe"},
        {StartMenu() + L"\\" + kUninstallPrefix + kDisplayName + L".lnk", product + L"\\Uninstall.exe"},
    };
    for (const auto& l : links) {
        ShellLinkInfo info;
        // On failure the link path and the whole log are printed.
        ASSERT_TRUE(ReadShellLink(l.link, &info)) << Narrow(l.link) << "\n" << Narrow(log);
        EXPECT_EQ(l.target, info.path) << Narrow(l.link);
        EXPECT_EQ(product, info.workingDirectory) << Narrow(l.link);
    }

    // The list-of-programs entry, 32-bit view.
    const std::string version = VORUD_VERSION_TEXT;
    // Each value of the entry must exist and equal its data. URLInfoAbout must be present but
    // empty.
    const struct {
        const wchar_t* name;
        std::wstring data;
    } values[] = {
        {L"DisplayName", kDisplayName},
        {L"DisplayVersion", std::wstring(version.begin(), version.end())},
        {L"InstallLocation", product},
        {L"UninstallString", product + L"\\Uninstall.exe"},
        {L"URLInfoAbout", L""},
    };
    for (const auto& v : values) {
        std::wstring text;
        EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, v.name, KEY_WOW64_32KEY, &text)) << Narrow(v.name);
        EXPECT_EQ(v.data, text) << Narrow(v.name);
    }

    // Autorun: the switch on, and Wine's Task Scheduler makes no logon
    // task, so the HKEY_LOCAL_MACHINE Run value stands in.
    EXPECT_EQ(L"1", Switch(product));
    std::wstring run;
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY, &run));
    // The quoted program path followed by the autorun arguments.
    EXPECT_EQ(L"\"" + product + L"\\rudare.exe\" /autorun --from=task", run);
    EXPECT_NE(std::wstring::npos, log.find(L"Add auto run register, " + product + L"\\rudare.exe")) << Narrow(log);

    // The relocated folder is not one of the uninstaller's temporary folders.
    EXPECT_TRUE(FileExists(relocated));
    // The log line that tells the relocated folder was kept.
    EXPECT_NE(std::wstring::npos, log.find(L"keep " + relocated + L", it is not a temporary folder of the uninstaller"))
        << Narrow(log);
}

TEST_F(RestoreProcessTest, AProductFolderThatNoLongerExistsChangesNothing) {
    // App Paths names a folder under the root that does not exist.
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kAppPathKey, L"path", std::wstring(kRoot) + L"\\gone",
                           KEY_WOW64_32KEY));
    // The product's own silent run, as its first stage would start it.
    ScopedKey settings(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", 0);
    // Gives the product channel, so that together with the silent switches this is the product's
    // own run.
    ASSERT_TRUE(settings.Write(L"pid", e2e::kProductChannel));
    ASSERT_EQ(0, RunRestore((L" " + e2e::SilentSwitches()).c_str()));
    // Nothing changed: the old shortcuts remain, no new shortcuts, entry or Run value appear, the
    // switch stays "0", and the named folder is not created.
    EXPECT_TRUE(FileExists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, kOldName)));
    EXPECT_TRUE(FileExists(DesktopLink(CSIDL_DESKTOPDIRECTORY, kOldName)));
    EXPECT_TRUE(FileExists(OldStartMenu() + L"\\" + kOldName + L".lnk"));
    EXPECT_FALSE(FileExists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, kDisplayName)));
    EXPECT_FALSE(FileExists(StartMenu()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY));
    EXPECT_EQ(L"0", Switch(product));
    EXPECT_FALSE(FileExists(std::wstring(kRoot) + L"\\gone"));
}

}  // namespace
