// The uninstall's removal of the product's traces outside its folder.
#include "engine/system_cleanup.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "cleanup_test_support.h"
#include "config/setup_config.h"
#include "config/xml_test_files.h"
#include "engine/autorun.h"
#include "log_capture.h"
#include "test_support.h"

using namespace cleanup_test;
using namespace testing_support;

namespace {

// Name of the product's desktop links and Start menu folder.
const wchar_t kDisplayName[] = L"Vela\u58c1\u7eb8";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kUninstallEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rudare";

std::wstring DesktopShortcut(int csidl) { return ShellFolder(csidl) + L"\\" + kDisplayName + L".lnk"; }
std::wstring StartMenu() { return ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kDisplayName; }

// A display-name link and other.lnk are placed on both desktops; only the display-name ones may
// go.
TEST(RemoveShortcutsTest, DesktopShortcutsGoFromBothDesktopsAndOthersStay) {
    const int desktops[] = {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY};
    for (int desktop : desktops) {
        ASSERT_TRUE(WriteFileBytes(DesktopShortcut(desktop), "link"));
        ASSERT_TRUE(WriteFileBytes(ShellFolder(desktop) + L"\\other.lnk", "link"));
    }
    // A second call with nothing left to remove must not fail.
    RemoveDesktopShortcuts();
    for (int desktop : desktops) {
        EXPECT_FALSE(FileExists(DesktopShortcut(desktop))) << desktop;
        EXPECT_TRUE(FileExists(ShellFolder(desktop) + L"\\other.lnk")) << desktop;
        ::DeleteFileW((ShellFolder(desktop) + L"\\other.lnk").c_str());
    }
    // Nothing left to remove is no failure.
    RemoveDesktopShortcuts();
}

// Accepting an existing folder lets a leftover from an earlier run pass; a nested folder and files
// show the removal goes down the whole tree while a sibling folder stays.
TEST(RemoveShortcutsTest, TheStartMenuFolderGoesWithEverythingInIt) {
    const std::wstring folder = StartMenu();
    const std::wstring sibling = ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\vorud-other";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr) || FileExists(folder));
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\sub").c_str(), nullptr) || FileExists(folder + L"\\sub"));
    ASSERT_TRUE(WriteFileBytes(folder + L"\\a.lnk", "link"));
    ASSERT_TRUE(WriteFileBytes(folder + L"\\sub\\b.lnk", "link"));
    ASSERT_TRUE(::CreateDirectoryW(sibling.c_str(), nullptr) || FileExists(sibling));

    RemoveStartMenuFolder();
    EXPECT_FALSE(FileExists(folder));
    EXPECT_TRUE(FileExists(sibling));
    DeleteTree(sibling);
}

// The App Paths key comes from the setup project; the product's own keys
// go only with it.
class RemoveProductKeysTest : public ::testing::Test {
protected:
    // The product keys are cleared before each test; the test root is only deleted at teardown,
    // since MakeKeys writes into it again on every pass.
    void SetUp() override {
        for (const auto& key : ProductKeys()) DeleteKey(key.root, key.subKey, KEY_WOW64_32KEY);
    }
    void TearDown() override {
        for (const auto& key : ProductKeys()) DeleteKey(key.root, key.subKey, KEY_WOW64_32KEY);
        DeleteKey(HKEY_LOCAL_MACHINE, kTestRoot, KEY_WOW64_32KEY);
    }

    struct Key {
        HKEY root;
        std::wstring subKey;
    };
    // The three keys that must go only when the App Paths key is removed.
    static std::vector<Key> ProductKeys() {
        return {{HKEY_CURRENT_USER, L"Software\\VelaWallPaper"},
                {HKEY_CURRENT_USER, L"Software\\RudaRE"},
                {HKEY_CLASSES_ROOT, L"VelaWallpaper"}};
    }
    // The product writes its keys as a 32-bit program.
    static void MakeKeys() {
        // MakeKeys writes an App Paths key with a path value and a file_list child, a sibling key
        // under the same parent that must always stay, and a \sub child under each product key, so
        // removal has to take whole trees.
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kAppPath, L"path", L"C:\\product", KEY_WOW64_32KEY));
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kAppPath) + L"\\file_list", L"a.txt", L"",
                               KEY_WOW64_32KEY));
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kSibling, L"path", L"C:\\other", KEY_WOW64_32KEY));
        for (const auto& key : ProductKeys())
            ASSERT_TRUE(WriteValue(key.root, key.subKey + L"\\sub", L"v", L"1", KEY_WOW64_32KEY));
    }
    // Writes a UTF-16 project whose only content is the given element, then loads it through
    // CSetupConfig.
    bool LoadProject(CSetupConfig& config, const std::wstring& regAppPath) {
        std::wstring path = dir.Join(L"vorud.ovnprj");
        return WriteUtf16Xml(path, L"<Setup>\r\n" + regAppPath + L"</Setup>\r\n") && config.LoadProject(path.c_str());
    }

    // The test keys sit under their own root, not the real App Paths, so the project's RegAppPath
    // can point removal at them.
    static constexpr const wchar_t* kTestRoot = L"SOFTWARE\\vorud-cleanup";
    static constexpr const wchar_t* kAppPath = L"SOFTWARE\\vorud-cleanup\\App Paths\\rudare.exe";
    static constexpr const wchar_t* kSibling = L"SOFTWARE\\vorud-cleanup\\App Paths\\other.exe";
    ScopedCom com;
    ScopedTempDir dir{L"project"};
};

// A SubKey with single or doubled backslashes both lead to removal; an empty SubKey or no element
// removes nothing, not even the product keys. EXPECT_NE(removed, exists) means that removed cases
// expect the key gone.
TEST_F(RemoveProductKeysTest, TheAppPathsKeyAndTheProductKeysGoOnlyWithASubKey) {
    const struct {
        const char* name;
        const wchar_t* element;
        bool removed;
    } cases[] = {
        {"subkey",
         L"<RegAppPath HKEY=\"HKEY_LOCAL_MACHINE\" SubKey=\"SOFTWARE\\vorud-cleanup\\App Paths\\rudare.exe\" "
         L"Value=\"Path\"/>",
         true},
        {"subkey with doubled backslashes, as the shipped project writes it",
         L"<RegAppPath HKEY=\"HKEY_LOCAL_MACHINE\" SubKey=\"SOFTWARE\\\\vorud-cleanup\\\\App Paths\\\\rudare.exe\" "
         L"Value=\"Path\"/>",
         true},
        {"empty subkey", L"<RegAppPath HKEY=\"HKEY_LOCAL_MACHINE\" SubKey=\"\" Value=\"Path\"/>", false},
        {"no element", L"", false},
    };
    for (const auto& c : cases) {
        // Each pass rebuilds what the previous one removed.
        MakeKeys();
        CSetupConfig config;
        ASSERT_TRUE(LoadProject(config, c.element)) << c.name;
        RemoveProductKeys(config);
        EXPECT_NE(c.removed, KeyExists(HKEY_LOCAL_MACHINE, kAppPath, KEY_WOW64_32KEY)) << c.name;
        for (const auto& key : ProductKeys())
            EXPECT_NE(c.removed, KeyExists(key.root, key.subKey, KEY_WOW64_32KEY)) << c.name << " " << Narrow(key.subKey);
        // Removal is limited to the named key; its sibling under the same parent stays in every
        // case.
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSibling, KEY_WOW64_32KEY)) << c.name;
    }
}

// Autorun off: the switch, the Run values of both users and both views, the
// logon task.
class RemoveAutorunTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveTask(L"rudare-srv"); }
    void TearDown() override { RemoveTask(L"rudare-srv"); }

    ScopedTempDir install{L"install"};
    // View 0 for HKEY_CURRENT_USER: the value is checked only in the default view.
    ScopedValue userValue{HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0};
    ScopedValue machineValue{HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY};
    ScopedValue old32{HKEY_LOCAL_MACHINE, kRunKey, L"rudare", KEY_WOW64_32KEY};
    ScopedValue old64{HKEY_LOCAL_MACHINE, kRunKey, L"rudare", KEY_WOW64_64KEY};
    ScopedValue other{HKEY_LOCAL_MACHINE, kRunKey, L"vorud-other", KEY_WOW64_32KEY};
    ScopedLogCapture log;
};

// The switch starts at 1; product Run values are planted in HKEY_CURRENT_USER and in both
// HKEY_LOCAL_MACHINE views, together with a stored task. After the call the switch reads 0, every
// product value and the task are gone, vorud-other stays, and the registry line is logged before
// the task line.
TEST_F(RemoveAutorunTest, SwitchesAutorunOffAndRemovesTheRunValuesAndTheTask) {
    const std::wstring config = install.Join(L"config.set");
    ASSERT_TRUE(WriteFileBytes(config, "[auto_run]\r\nopen=1\r\n"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", L"x", 0));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", L"x", KEY_WOW64_32KEY));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", L"x", KEY_WOW64_32KEY));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", L"x", KEY_WOW64_64KEY));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, L"vorud-other", L"x", KEY_WOW64_32KEY));
    // The task's program is never created; the stored definition only names it.
    ASSERT_TRUE(StoreTask(L"rudare-srv", install.Join(L"rudare.exe")));

    RemoveAutorun(install.Path());

    wchar_t open[16] = {};
    ::GetPrivateProfileStringW(L"auto_run", L"open", L"", open, 16, config.c_str());
    EXPECT_STREQ(L"0", open);
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, L"rudare-srv", 0));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", KEY_WOW64_32KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare", KEY_WOW64_64KEY));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"vorud-other", KEY_WOW64_32KEY));
    EXPECT_FALSE(TaskExists(L"rudare-srv"));
    std::wstring missing;
    EXPECT_TRUE(log.HasInOrder({L"Delete AutoRun Registry, ret = 1", L"Delete AutoRun Task Schedule, ret = 1"},
                               &missing))
        << Narrow(missing);
}

// No config.set exists beforehand, yet afterwards it reads open=0, so the switch is written even
// into a file that did not exist.
TEST_F(RemoveAutorunTest, WithNothingToRemoveItStillWritesTheSwitch) {
    RemoveAutorun(install.Path());
    wchar_t open[16] = {};
    ::GetPrivateProfileStringW(L"auto_run", L"open", L"", open, 16, install.Join(L"config.set").c_str());
    EXPECT_STREQ(L"0", open);
    // A missing task is no failure.
    EXPECT_TRUE(log.Has(L"Delete AutoRun Task Schedule, ret = 1"));
}

// Deleting a missing task also returns true; the ScopedTask destructor then removes it once more.
TEST(DeleteAutorunTaskTest, DeletesAStoredTaskAndReportsTrueAlsoForAMissingOne) {
    ScopedTask task(L"vorud-cleanup-task", L"C:\\vorud\\rudare.exe");
    ASSERT_TRUE(task.Stored());
    EXPECT_TRUE(DeleteAutorunTask(L"vorud-cleanup-task"));
    EXPECT_FALSE(TaskExists(L"vorud-cleanup-task"));
    EXPECT_TRUE(DeleteAutorunTask(L"vorud-cleanup-task"));
}

// Run once with the entry present (with a value and a subkey) and once without; both times the key
// is gone and the log line appears.
TEST(DeleteUninstallEntryTest, RemovesTheEntryWithItsValuesAndLogs) {
    for (bool present : {true, false}) {
        ScopedKey entry(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY);
        if (present) {
            ASSERT_TRUE(entry.Write(L"DisplayName", kDisplayName));
            ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, std::wstring(kUninstallEntry) + L"\\sub", L"v", L"1",
                                   KEY_WOW64_32KEY));
        }
        ScopedLogCapture log;
        DeleteUninstallEntry();
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY)) << present;
        EXPECT_TRUE(log.Has(L"Delete uninstall registry")) << present;
    }
}

// Stray services of this name are removed before and after each test.
class RemoveProductServiceTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveService(L"dudiduv"); }
    void TearDown() override { RemoveService(L"dudiduv"); }
    ScopedLogCapture log;
};

// The service is stopped and deleted, with no failure logged; WaitForServiceState with 0 waits
// until it is gone.
TEST_F(RemoveProductServiceTest, StopsAndDeletesTheService) {
    ScopedService service(L"dudiduv");
    ASSERT_TRUE(service.Running());
    RemoveProductService();
    EXPECT_TRUE(WaitForServiceState(L"dudiduv", 0));
    EXPECT_FALSE(log.Has(L"delete skiffinsvc fail"));
}

// The stop is refused but the deletion succeeds: the service stays RUNNING, marked for deletion,
// and the service manager removes it only after its process, ended here by the test, has exited.
TEST_F(RemoveProductServiceTest, AServiceThatRefusesToStopIsDeletedWhenItsProcessEnds) {
    ScopedService service(L"dudiduv", L"refuse-stop");
    ASSERT_TRUE(service.Running());
    DWORD processId = service.ProcessId();
    ASSERT_NE(0u, processId);
    RemoveProductService();
    EXPECT_FALSE(log.Has(L"delete skiffinsvc fail"));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"dudiduv"));
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    ASSERT_NE(nullptr, process);
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
    EXPECT_TRUE(WaitForServiceState(L"dudiduv", 0));
}

// Without the service the deletion fails, and that failure is logged.
TEST_F(RemoveProductServiceTest, WithoutTheServiceTheDeletionFailureIsLogged) {
    ASSERT_FALSE(ServiceExists(L"dudiduv"));
    RemoveProductService();
    EXPECT_TRUE(log.Has(L"delete skiffinsvc fail"));
}

// The stray uninstaller and its folders, which go only when empty.
class RemoveQuorraLeftoversTest : public ::testing::Test {
protected:
    // Cleared before and after each test, since the folder is in the machine's real program files.
    void SetUp() override { DeleteTree(quorra); }
    void TearDown() override { DeleteTree(quorra); }
    // Where a 32-bit program finds it: the x86 program files folder.
    const std::wstring quorra = ShellFolder(CSIDL_PROGRAM_FILESX86) + L"\\Quorra";
    const std::wstring inner = quorra + L"\\Diveruvazar";
};

// The uninstaller always goes, and each folder goes only when it is left empty: a file beside the
// uninstaller keeps both folders, a file in the outer folder keeps only that one.
TEST_F(RemoveQuorraLeftoversTest, RemovesTheUninstallerAndTheFoldersThatAreLeftEmpty) {
    const struct {
        const char* name;
        const wchar_t* extra;  // another file, relative to Quorra
        bool innerStays;
        bool quorraStays;
    } cases[] = {
        {"only the uninstaller", nullptr, false, false},
        {"a file beside it", L"Diveruvazar\\keep.txt", true, true},
        {"a file in Quorra", L"keep.txt", false, true},
    };
    for (const auto& c : cases) {
        // Cleared each pass so that CreateDirectoryW, which fails on an existing folder, succeeds.
        DeleteTree(quorra);
        ASSERT_TRUE(::CreateDirectoryW(quorra.c_str(), nullptr)) << c.name;
        ASSERT_TRUE(::CreateDirectoryW(inner.c_str(), nullptr)) << c.name;
        // Two bytes are enough; the content of the file is not checked.
        ASSERT_TRUE(WriteFileBytes(inner + L"\\Uninstall.exe", "MZ")) << c.name;
        if (c.extra) {
            ASSERT_TRUE(WriteFileBytes(quorra + L"\\" + c.extra, "keep")) << c.name;
        }

        RemoveQuorraLeftovers();
        EXPECT_FALSE(FileExists(inner + L"\\Uninstall.exe")) << c.name;
        EXPECT_EQ(c.innerStays, FileExists(inner)) << c.name;
        EXPECT_EQ(c.quorraStays, FileExists(quorra)) << c.name;
        if (c.extra) {
            EXPECT_TRUE(FileExists(quorra + L"\\" + c.extra)) << c.name;
        }
    }
    // Nothing there at all.
    DeleteTree(quorra);
    // With no folder at all the call must still work and must not create the folder.
    RemoveQuorraLeftovers();
    EXPECT_FALSE(FileExists(quorra));
}

}  // namespace
