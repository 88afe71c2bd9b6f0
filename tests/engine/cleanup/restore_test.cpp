// What "/K" writes back: shortcuts, the Uninstall entry and autorun.
#include "engine/registration_restore.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "cleanup_test_support.h"
#include "engine/shell_links.h"
#include "engine/uninstall_entry.h"
#include "log_capture.h"
#include "test_support.h"

using namespace cleanup_test;
using namespace testing_support;

namespace {

// Name the restore gives the all-users desktop link, the Start menu folder and its link, and the
// Uninstall entry's DisplayName.
const wchar_t kDisplayName[] = L"Vela\u58c1\u7eb8";
// Name of the links and Start menu folders left by an older install; tests plant items under it to
// check that Repair removes them.
const wchar_t kOldName[] = L"\u8587\u62c9\u58c1\u7eb8";
// Put in front of the display name to form the uninstall link's file name inside the Start menu
// folder.
const wchar_t kUninstallPrefix[] = L"\u5378\u8f7d";
// Relative path, used under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE alike.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Read and written in the 32-bit view only, where the product keeps its
// HKEY_LOCAL_MACHINE\SOFTWARE keys.
const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rudare";
// Its "path" value names the product folder that RestoreRegistration works on.
const wchar_t kAppPathKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";

// This program carries FILEVERSION 2,7,18,28.
std::wstring VersionedProgram() { return ExeDir() + L"\\cleanup_tests.exe"; }

// Expected icon paths go through GetShortPathNameW so they compare with what a link reads back. A
// zero return (the call failed, for example on a missing file) or one of MAX_PATH or more (the
// buffer was too small and the call returned the size it needs) gives an empty string.
std::wstring ShortPath(const std::wstring& path) {
    wchar_t text[MAX_PATH] = {};
    DWORD length = ::GetShortPathNameW(path.c_str(), text, MAX_PATH);
    return length && length < MAX_PATH ? std::wstring(text, length) : std::wstring();
}

// Only the all-users desktop gets the product link; the per-user one is checked to stay empty.
std::wstring CommonDesktopLink() { return ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\" + kDisplayName + L".lnk"; }
std::wstring StartMenu() { return ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kDisplayName; }
std::wstring StartMenuLink() { return StartMenu() + L"\\" + kDisplayName + L".lnk"; }
std::wstring UninstallLink() { return StartMenu() + L"\\" + kUninstallPrefix + kDisplayName + L".lnk"; }

// Every shortcut and folder the restore makes or removes, gone before and
// after each test.
void RemoveShortcutTraces() {
    // Both desktops and both names, because Repair is expected to clear the per-user desktop link
    // and the old-name links as well.
    for (int desktop : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        ::DeleteFileW((ShellFolder(desktop) + L"\\" + kDisplayName + L".lnk").c_str());
        ::DeleteFileW((ShellFolder(desktop) + L"\\" + kOldName + L".lnk").c_str());
    }
    // The whole Start menu folder goes, so a stale file planted in it cannot survive into the next
    // test.
    DeleteTree(StartMenu());
    // Old-name folders exist under both the all-users and the per-user programs menu.
    DeleteTree(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kOldName);
    DeleteTree(ShellFolder(CSIDL_PROGRAMS) + L"\\" + kOldName);
}

// Each test gets its own copy of this program as a link target; com is declared first, so it is
// set up before and torn down after the other members.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds a space, so every path stored in the link has one.
        target = dir.Join(L"app folder\\rudare.exe");
        // A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(::CreateDirectoryW(dir.Join(L"app folder").c_str(), nullptr));
        // FALSE lets the copy overwrite a file already there.
        ASSERT_TRUE(::CopyFileW(VersionedProgram().c_str(), target.c_str(), FALSE));
    }
    ComScope com;
    ScopedTempDir dir{L"links"};
    std::wstring target;
};

// The icon path expected back is the short form of the target when an index is set, and empty for
// index -1, where no icon is set.
TEST_F(ShellLinkTest, ARoundTripGivesBackPathArgumentsFolderAndIcon) {
    const struct {
        const char* name;
        const wchar_t* arguments;
        int iconIndex;
        // With index -1 no icon is expected, so the read-back path is empty.
        std::wstring iconPath;  // as read back
    } cases[] = {
        {"arguments and icon", L"--from=test", 1, ShortPath(target)},
        {"no arguments, icon 0", nullptr, 0, ShortPath(target)},
        {"no icon", nullptr, -1, L""},
    };
    // The link file is deleted before each case, so every case reads a link it made itself; the
    // delete failing on the first pass is harmless.
    for (const auto& c : cases) {
        const std::wstring link = dir.Join(L"link.lnk");
        ::DeleteFileW(link.c_str());
        ASSERT_TRUE(CreateShellLink(target, c.arguments, link, target, c.iconIndex, false)) << c.name;
        ShellLinkInfo info;
        ASSERT_TRUE(ReadShellLink(link, &info)) << c.name;
        EXPECT_EQ(target, info.path) << c.name;
        // A null argument string reads back as empty.
        EXPECT_EQ(c.arguments ? c.arguments : L"", info.arguments) << c.name;
        // No working directory is passed; the link gets the target's folder, here dir\app folder.
        EXPECT_EQ(dir.Join(L"app folder"), info.workingDirectory) << c.name;
        EXPECT_EQ(c.iconPath, info.iconPath) << c.name;
        // With index -1 the read-back index is not compared.
        if (c.iconIndex >= 0) {
            EXPECT_EQ(c.iconIndex, info.iconIndex) << c.name;
        }
    }
}

// Both a target path that does not exist and an empty one must return false and leave no link file
// behind.
TEST_F(ShellLinkTest, AMissingTargetMakesNoLink) {
    const std::wstring link = dir.Join(L"link.lnk");
    EXPECT_FALSE(CreateShellLink(dir.Join(L"missing.exe"), nullptr, link, target, 1, false));
    EXPECT_FALSE(FileExists(link));
    EXPECT_FALSE(CreateShellLink(L"", nullptr, link, target, 1, false));
    EXPECT_FALSE(FileExists(link));
}

// A product folder with rudare.exe (this program) and Uninstall.exe.
class ProductFolderTest : public ::testing::Test {
protected:
    // Clearing first stops a link left by an earlier run from passing a check for one that should
    // have been made.
    void SetUp() override {
        RemoveShortcutTraces();
        product = dir.Join(L"Vela WallPaper");
        ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
    }
    void TearDown() override { RemoveShortcutTraces(); }

    // Copies this program under the given name, so each target is a real, existing program file.
    void Place(const wchar_t* name) {
        ASSERT_TRUE(::CopyFileW(VersionedProgram().c_str(), (product + L"\\" + name).c_str(), FALSE));
    }
    // Checks one link fully: target product\targetName, working folder the product folder, icon
    // path the short form of the same file, icon index 1 for rudare.exe and 0 for Uninstall.exe,
    // and no arguments.
    void ExpectLink(const std::wstring& link, const std::wstring& targetName) {
        ShellLinkInfo info;
        ASSERT_TRUE(ReadShellLink(link, &info)) << Narrow(link);
        EXPECT_EQ(product + L"\\" + targetName, info.path);
        EXPECT_EQ(product, info.workingDirectory);
        EXPECT_EQ(ShortPath(product + L"\\" + targetName), info.iconPath);
        EXPECT_EQ(targetName == L"rudare.exe" ? 1 : 0, info.iconIndex);
        EXPECT_EQ(L"", info.arguments);
    }

    ComScope com;
    ScopedTempDir dir{L"restore"};
    std::wstring product;
};

// With both programs placed, all three links are made.
TEST_F(ProductFolderTest, CreateShortcutsMakesTheDesktopStartMenuAndUninstallLinks) {
    Place(L"rudare.exe");
    Place(L"Uninstall.exe");
    ASSERT_TRUE(CreateShortcuts(product));
    ExpectLink(CommonDesktopLink(), L"rudare.exe");
    ExpectLink(StartMenuLink(), L"rudare.exe");
    ExpectLink(UninstallLink(), L"Uninstall.exe");
    // Only the all-users desktop gets one.
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kDisplayName + L".lnk"));
}

// The links are made desktop, Start menu, then uninstall; the call returns false at the first
// missing program and keeps what it already made. With nothing placed, not even the Start menu
// folder is created.
TEST_F(ProductFolderTest, CreateShortcutsStopsAtTheFirstMissingProgram) {
    EXPECT_FALSE(CreateShortcuts(product));
    EXPECT_FALSE(FileExists(CommonDesktopLink()));
    EXPECT_FALSE(FileExists(StartMenu()));

    // With only rudare.exe, the first two links exist and the uninstall link does not.
    Place(L"rudare.exe");
    EXPECT_FALSE(CreateShortcuts(product));
    EXPECT_TRUE(FileExists(CommonDesktopLink()));
    EXPECT_TRUE(FileExists(StartMenuLink()));
    EXPECT_FALSE(FileExists(UninstallLink()));
}

// ScopedKey clears the entry before the call, so each value read must come from
// WriteUninstallEntry.
TEST_F(ProductFolderTest, TheUninstallEntryHoldsTheProductsTextValues) {
    ScopedKey entry(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY);
    Place(L"rudare.exe");
    // Its return value is not checked; the values read back are what count.
    WriteUninstallEntry(product);
    // DisplayVersion comes from this program's FILEVERSION 2,7,18,28 read from the placed
    // rudare.exe; URLInfoAbout must be present even though it is empty; DisplayIcon names a file
    // under Utils that the test never makes.
    const struct {
        const wchar_t* name;
        std::wstring data;
    } values[] = {
        {L"DisplayIcon", product + L"\\Utils\\velawallpaper.ico"},
        {L"DisplayName", kDisplayName},
        {L"DisplayVersion", L"2.7.18.28"},
        {L"InstallLocation", product},
        {L"Publisher", L"\u9752\u5c9a\u79d1\u6280"},
        {L"UninstallString", product + L"\\Uninstall.exe"},
        {L"URLInfoAbout", L""},
    };
    // Each value must be readable and of type REG_SZ; ReadValue drops the trailing terminator, so
    // the texts compare without one.
    for (const auto& value : values) {
        std::wstring text;
        DWORD type = 0;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, value.name, KEY_WOW64_32KEY, &text, &type))
            << Narrow(value.name);
        EXPECT_EQ(value.data, text) << Narrow(value.name);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << Narrow(value.name);
    }
    // Nothing went to the 64-bit view.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_64KEY));
}

// FixedFileVersionText gives the dotted fixed version, or an empty string for a file with no
// version resource, a missing file, or a version resource bigger than 0x3FFF bytes.
TEST(FixedFileVersionTextTest, IsTheFixedVersionOrEmpty) {
    ScopedTempDir dir(L"version");
    ASSERT_TRUE(WriteFileBytes(dir.Join(L"text.exe"), "not a program"));
    const struct {
        const char* name;
        std::wstring path;
        const wchar_t* expected;
    } cases[] = {
        {"versioned program", VersionedProgram(), L"2.7.18.28"},
        {"no version resource", dir.Join(L"text.exe"), L""},
        {"missing file", dir.Join(L"missing.exe"), L""},
        {"version resource over 0x3FFF bytes", ExeDir() + L"\\service\\big_version.exe", L""},
    };
    // The empty string for the fixture program must come from the size limit alone, which the size
    // check below confirms.
    for (const auto& c : cases) EXPECT_EQ(c.expected, FixedFileVersionText(c.path)) << c.name;
    // The oversized one does carry a version.
    DWORD handle = 0;
    // GetFileVersionInfoSizeW reports the size of the version resource; over 0x3FFF shows that the
    // fixture does carry one.
    EXPECT_GT(::GetFileVersionInfoSizeW((ExeDir() + L"\\service\\big_version.exe").c_str(), &handle), 0x3FFFu);
}

// The whole restore for the folder that App Paths names.
class RestoreRegistrationTest : public ProductFolderTest {
protected:
    // The base SetUp runs first, so the shortcut traces are gone before the task is cleared.
    void SetUp() override {
        ProductFolderTest::SetUp();
        // A task of this name would be left by EnableAutorun, so one from an earlier run is
        // removed first.
        RemoveTask(L"rudare-srv");
    }
    void TearDown() override {
        RemoveTask(L"rudare-srv");
        ProductFolderTest::TearDown();
    }
    // Writes the folder as App Paths' "path" value in the 32-bit view, where RestoreRegistration
    // reads it.
    void SetAppPath(const std::wstring& folder) {
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kAppPathKey, L"path", folder, KEY_WOW64_32KEY));
    }
    // Reads [auto_run] open from folder\config.set into a 16-character buffer; an empty string
    // when the file or key is missing.
    static std::wstring Switch(const std::wstring& folder) {
        wchar_t open[16] = {};
        ::GetPrivateProfileStringW(L"auto_run", L"open", L"", open, 16, (folder + L"\\config.set").c_str());
        return open;
    }

    // Members are built before SetUp, so these keys are cleared before the base SetUp runs.
    ScopedKey appPath{HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY};
    ScopedKey entry{HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY};
    ScopedValue runValue{HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY};
};

// Without an App Paths key the folder is empty; a second object, made after SetAppPath, reports
// the written folder.
TEST_F(RestoreRegistrationTest, ReadsTheProductFolderFromAppPaths) {
    {
        RestoreRegistration restore;
        EXPECT_EQ(L"", restore.ProductFolder());
    }
    SetAppPath(product);
    RestoreRegistration restore;
    EXPECT_EQ(product, restore.ProductFolder());
}

// Plants old-name links on both desktops, a display-name link on the per-user desktop, old-name
// folders in both programs menus, and a stale file in the current Start menu folder; Repair must
// remove them all, make the three links fresh, and write the entry.
TEST_F(RestoreRegistrationTest, RepairReplacesTheOldShortcutsAndWritesTheEntry) {
    Place(L"rudare.exe");
    Place(L"Uninstall.exe");
    SetAppPath(product);
    const std::wstring oldItems[] = {
        ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\" + kOldName + L".lnk",
        ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kOldName + L".lnk",
        ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kDisplayName + L".lnk",
        ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kOldName + L"\\old.lnk",
        ShellFolder(CSIDL_PROGRAMS) + L"\\" + kOldName + L"\\old.lnk",
        StartMenu() + L"\\stale.lnk",
    };
    // The folders come first, so the files below can be written into them; SetUp removed them, so
    // CreateDirectoryW is expected to succeed.
    for (const std::wstring& item : {ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kOldName,
                                     ShellFolder(CSIDL_PROGRAMS) + L"\\" + kOldName, StartMenu()})
        ASSERT_TRUE(::CreateDirectoryW(item.c_str(), nullptr)) << Narrow(item);
    for (const std::wstring& item : oldItems) ASSERT_TRUE(WriteFileBytes(item, "old")) << Narrow(item);

    RestoreRegistration restore;
    restore.Repair();

    // stale.lnk being gone shows the Start menu folder is emptied, not just added to.
    for (const std::wstring& item : oldItems) EXPECT_FALSE(FileExists(item)) << Narrow(item);
    // The old-name folders go with their contents.
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kOldName));
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_PROGRAMS) + L"\\" + kOldName));
    ExpectLink(CommonDesktopLink(), L"rudare.exe");
    ExpectLink(StartMenuLink(), L"rudare.exe");
    ExpectLink(UninstallLink(), L"Uninstall.exe");
    std::wstring name;
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kUninstallEntry, L"DisplayName", KEY_WOW64_32KEY, &name));
    EXPECT_EQ(kDisplayName, name);
}

// The entry is written only when every link was made: the desktop link still appears, but the key
// does not.
TEST_F(RestoreRegistrationTest, RepairWritesNoEntryWhenAShortcutCannotBeMade) {
    Place(L"rudare.exe");  // no Uninstall.exe
    SetAppPath(product);
    RestoreRegistration restore;
    restore.Repair();
    EXPECT_TRUE(FileExists(CommonDesktopLink()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY));
}

// No rudare.exe is placed, yet the Run value naming it is still written. The switch goes from 0 to
// 1.
TEST_F(RestoreRegistrationTest, EnableAutorunSwitchesItOnWithTheRunValueWhereNoTaskCanBeMade) {
    ASSERT_TRUE(WriteFileBytes(product + L"\\config.set", "[auto_run]\r\nopen=0\r\n"));
    SetAppPath(product);
    ScopedLogCapture log;
    RestoreRegistration restore;
    restore.EnableAutorun();
    EXPECT_EQ(L"1", Switch(product));
    std::wstring run;
    EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY, &run));
    // The path is quoted because the folder has a space: a product at X\Vela WallPaper gives
    // "X\Vela WallPaper\rudare.exe" /autorun --from=task, with the quotes.
    EXPECT_EQ(L"\"" + product + L"\\rudare.exe\" /autorun --from=task", run);
    EXPECT_TRUE(log.Has(L"Add auto run register, " + product + L"\\rudare.exe"));
}

// Two cases: no App Paths key, and one naming a folder that does not exist. The programs sit in
// the test's product folder, which App Paths never names here.
TEST_F(RestoreRegistrationTest, AProductFolderThatIsGoneOrUnnamedChangesNothing) {
    Place(L"rudare.exe");
    Place(L"Uninstall.exe");
    const std::wstring oldLink = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\" + kOldName + L".lnk";
    for (const wchar_t* folder : {L"", L"C:\\vorud-cleanup-gone\\VelaWallPaper"}) {
        // Each pass starts without the key; the second pass then writes the missing folder.
        DeleteKey(HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY);
        if (*folder) SetAppPath(folder);
        // Rewritten each pass, so its survival shows that Repair removed nothing.
        ASSERT_TRUE(WriteFileBytes(oldLink, "old"));
        RestoreRegistration restore;
        restore.Repair();
        restore.EnableAutorun();
        EXPECT_TRUE(FileExists(oldLink)) << Narrow(folder);
        EXPECT_FALSE(FileExists(CommonDesktopLink())) << Narrow(folder);
        EXPECT_FALSE(FileExists(StartMenu())) << Narrow(folder);
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY)) << Narrow(folder);
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY)) << Narrow(folder);
        // Neither call may create the missing folder.
        EXPECT_FALSE(FileExists(L"C:\\vorud-cleanup-gone")) << Narrow(folder);
    }
}

}  // namespace
