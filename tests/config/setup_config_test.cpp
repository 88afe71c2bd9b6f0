// The setup project: the shipped resource read end to end through 7z.dll and
// MSXML in memory, and the reading rules on projects made for each case.
#include "config/setup_config.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/archive_items.h"
#include "config/seven_zip_extract.h"
#include "temp_folder_watch.h"
#include "test_support.h"
#include "xml_test_files.h"

using testing_support::ExeDir;
using testing_support::Narrow;
using testing_support::ScopedTempDir;
using testing_support::TempDir;

namespace {

std::wstring Text(bool (CSetupConfig::*get)(wchar_t*, int) const, const CSetupConfig& config) {
    wchar_t buffer[MAX_PATH];
    return (config.*get)(buffer, MAX_PATH) ? buffer : L"<none>";
}

// Formats each entry of GetRootDirList, in the list's order, as its name followed by "/" for a
// directory and "?" when optional, so a required folder reads "locales/".
std::vector<std::string> RootEntries(CSetupConfig& config) {
    std::vector<std::string> entries;
    IUninstallRootDirList* list = config.GetRootDirList();
    for (int i = 0; i < list->GetCount(); ++i) {
        UninstallRootDirItem item;
        EXPECT_TRUE(list->GetAt(i, &item));
        entries.push_back(Narrow(item.Name) + (item.IsDir ? "/" : "") + (item.Optional ? "?" : ""));
    }
    return entries;
}

// --------------------------------------------------------- shipped resource

TEST(ShippedSetupConfigTest, UnpacksAndReadsIntoTheProductModel) {
    // Both must be in place before Init: COM for the XML reading, and 7z.dll, loaded from the
    // executable's folder with the test loader.
    ScopedCom com;
    ASSERT_TRUE(Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &testing_support::LoadLibraryUnchecked));
    {
        CSetupConfig config;
        // Resource 209 of type SETUPCONFIG holds the archive and vorud.ovnprj names the project
        // read from it; Init returns false for each of the failures listed in InitFailures.
        ASSERT_TRUE(config.Init(::GetModuleHandleW(nullptr), 209, L"SETUPCONFIG", L"vorud.ovnprj"));
        EXPECT_EQ(L"UninstallRootDirFileList.xml", config.GetRootDirListFile());

        EXPECT_EQ(L"1.2.1.8888", Text(&CSetupConfig::GetVersion, config));
        // 200 here against the default of 100 that an empty project gives, so this value comes
        // from the project; FileCount equals its default and proves less.
        EXPECT_EQ(200, config.GetMinimizeSpace());
        EXPECT_EQ(200, config.GetFileCount());
        EXPECT_EQ(L"Rudare.exe", Text(&CSetupConfig::GetMainApp, config));
        EXPECT_EQ(HKEY_LOCAL_MACHINE, config.GetRegAppPathRoot());
        // The doubled backslashes are in the project's text and are kept as written, not
        // collapsed.
        EXPECT_EQ(L"SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Rudare.exe",
                  Text(&CSetupConfig::GetRegAppPathSubKey, config));
        EXPECT_EQ(L"Path", Text(&CSetupConfig::GetRegAppPathValue, config));
        EXPECT_EQ(0, config.GetCloseProgramCount());
        EXPECT_EQ(0, config.GetRundllItemCount());
        EXPECT_EQ(0, config.GetCheckFileCount());
        EXPECT_EQ(0, config.GetInstallProgramCount());

        ASSERT_EQ(1, config.GetUninstallProgramCount());
        ProgramItem program;
        ASSERT_TRUE(config.GetUninstallProgram(0, &program));
        EXPECT_STREQ(L"provider\\wpprovider.dll", program.FileName);
        EXPECT_STREQ(L"dll", program.Type);
        EXPECT_STREQ(L"DS", program.FuncName);
        EXPECT_STREQ(L"", program.Para);
        EXPECT_STREQ(L"", program.Cmdline);
        EXPECT_STREQ(L"", program.SignType);
        EXPECT_EQ(0, program.WaitTime);
        EXPECT_EQ(1, program.Sync);

        // In key order: the upper-cased names by code unit ("." < letters < "_").
        std::vector<std::string> expected = {
            "config.ini", "config.set", "crashreport.exe", "locales/", "plugins/", "product", "provider/",
            "resources/", "rudare.exe", "RudaRE.set", "rudare_core.dll", "rudare_log.dll", "rudare_net.dll",
            "rudare_player.dll", "rudare_render.dll", "rudare_ui.dll", "Uninstall.exe", "update/",
            "updatecache.dat", "updatecfg.ini", "utils/", "vortana.set", "vorud_setup.log", "vorud_update.exe",
            "wallpaper.set", "wallpaperhelper/", "webcore.dll", "webcore_100_percent.pak",
            "webcore_200_percent.pak", "webcore_egl.dll", "webcore_elf.dll", "webcore_gles.dll",
            "webcore_icudata.dat", "webcore_resources.pak", "webcore_snapshot.bin", "web_helper.exe"};
        EXPECT_EQ(expected, RootEntries(config));
    }
}

// The uninstaller in the product folder must embed the same archive bytes as this executable;
// resourceBytes looks up resource 209 in the Simplified Chinese language only and returns an empty
// string when there is none, so a missing resource shows as a mismatch.
TEST(ShippedSetupConfigTest, TheUninstallerCarriesTheSameArchive) {
    auto resourceBytes = [](HMODULE module) {
        HRSRC resource = ::FindResourceExW(module, L"SETUPCONFIG", MAKEINTRESOURCEW(209),
                                           MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
        if (!resource) return std::string();
        // LoadResource and LockResource give a pointer into the mapped module and SizeofResource
        // its length in bytes; the bytes are copied into the string before the module is freed.
        const char* data = static_cast<const char*>(::LockResource(::LoadResource(module, resource)));
        return std::string(data, ::SizeofResource(module, resource));
    };
    std::string own = resourceBytes(::GetModuleHandleW(nullptr));
    // At least six bytes, so the memcmp against the 7z signature never reads past the resource.
    ASSERT_GE(own.size(), 6u);
    EXPECT_EQ(0, std::memcmp(own.data(), "7z\xBC\xAF\x27\x1C", 6));

    // Mapped as a data file and image resource, so its resources are read without the
    // uninstaller's code being run.
    HMODULE uninstaller = ::LoadLibraryExW((ExeDir() + L"\\product\\Uninstall.exe").c_str(), nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(uninstaller);
    EXPECT_EQ(own, resourceBytes(uninstaller));
    ::FreeLibrary(uninstaller);
}

// Each case uses a new CSetupConfig, so no state from an earlier Init can mask a failure; the path
// with ".." is refused although vorud.ovnprj exists at the archive's top.
TEST(ShippedSetupConfigTest, InitFailures) {
    ScopedCom com;
    ASSERT_TRUE(Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &testing_support::LoadLibraryUnchecked));
    // test_archives.rc: 1 is an archive without a project, 2 no archive.
    struct Case {
        const char* label;
        UINT id;
        const wchar_t* type;
        const wchar_t* project;
    } const cases[] = {
        {"missing resource", 210, L"SETUPCONFIG", L"vorud.ovnprj"},
        {"project not in the archive", 209, L"SETUPCONFIG", L"other.ovnprj"},
        {"project named as a path that leaves the archive", 209, L"SETUPCONFIG", L"..\\vorud.ovnprj"},
        {"archive of other files", 1, L"TESTARCHIVE", L"vorud.ovnprj"},
        {"resource that is no archive", 2, L"TESTARCHIVE", L"vorud.ovnprj"},
        {"no project name", 209, L"SETUPCONFIG", nullptr},
    };
    for (const Case& c : cases) {
        CSetupConfig config;
        EXPECT_FALSE(config.Init(::GetModuleHandleW(nullptr), c.id, c.type, c.project)) << c.label;
    }
    // The name is found as Windows finds a file name.
    CSetupConfig config;
    // The "." component is dropped, "/" is taken as a separator and case is ignored, so this finds
    // the same project as the first test.
    EXPECT_TRUE(config.Init(::GetModuleHandleW(nullptr), 209, L"SETUPCONFIG", L"./VORUD.OVNPRJ"));
    EXPECT_EQ(L"1.2.1.8888", Text(&CSetupConfig::GetVersion, config));
}

// The program runs elevated and the user's temporary folder is the user's
// to write: what the project loads from must never pass through it, or a
// program of the user could change it between writing and reading.
TEST(ShippedSetupConfigTest, NothingIsWrittenToTheTemporaryFolderWhileTheProjectLoads) {
    ScopedCom com;
    ASSERT_TRUE(Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &testing_support::LoadLibraryUnchecked));
    // The watcher starts after 7z.dll is loaded, so only what Init and the reads below do is
    // observed; the check on Path makes sure it watches the folder TempDir reports.
    WatchedTemporaryFolder userTemp;
    ASSERT_EQ(userTemp.Path(), TempDir());
    ASSERT_TRUE(userTemp.IsWatching());
    {
        CSetupConfig config;
        ASSERT_TRUE(config.Init(::GetModuleHandleW(nullptr), 209, L"SETUPCONFIG", L"vorud.ovnprj"));
        EXPECT_EQ(L"1.2.1.8888", Text(&CSetupConfig::GetVersion, config));
        EXPECT_TRUE(config.GetRootDirList()->Contains(L"rudare.exe"));
    }
    std::string changes;
    // ChangesSoFar must itself succeed, and its report is printed when it does not; an empty
    // report is the pass condition.
    ASSERT_TRUE(userTemp.ChangesSoFar(&changes)) << changes;
    EXPECT_EQ("", changes);
}

// ------------------------------------------------------------ reading rules

ArchiveItem File(const std::wstring& path, const std::string& bytes) {
    // A file item holding the bytes as given, with no conversion, so tests can hand in UTF-16 XML
    // or plain 8-bit text.
    ArchiveItem item;
    item.path = path;
    item.data.assign(bytes.begin(), bytes.end());
    return item;
}

// A folder item with no data, used to check that a folder is never taken for a project or list of
// the same name.
ArchiveItem Folder(const std::wstring& path) {
    ArchiveItem item;
    item.path = path;
    item.isFolder = true;
    return item;
}

// Projects among archive items in memory, as Init reads the shipped one.
class SetupProjectTest : public testing::Test {
protected:
    // Puts a project (the Setup element's content) among the items and
    // loads it.
    bool Load(const std::wstring& content, const wchar_t* name = L"test.ovnprj") {
        // Each call adds another item under the same default name to the shared items_; tests that
        // call Load several times rely on LoadProject then reading the latest content, as the
        // second load in ClosePrograms shows.
        items_.Add(File(name, Utf16Xml(L"<Setup>\r\n" + content + L"</Setup>\r\n")));
        return config_.LoadProject(items_, name);
    }

    ScopedCom com_;
    CArchiveItems items_;
    CSetupConfig config_;
};

// Plain 8-bit bytes rather than UTF-16, which the list reader accepts as well: the tests that use
// it find a.exe.
const char kOneFileList[] = "<RootDirFiles><File><Item Name=\"a.exe\"/></File></RootDirFiles>";

// An empty Setup element loads: the numbers take their defaults, and the string getters succeed
// with empty text rather than failing.
TEST_F(SetupProjectTest, DefaultsOfAnEmptyProject) {
    ASSERT_TRUE(Load(L""));
    EXPECT_EQ(100, config_.GetMinimizeSpace());
    EXPECT_EQ(200, config_.GetFileCount());
    EXPECT_EQ(HKEY_LOCAL_MACHINE, config_.GetRegAppPathRoot());
    EXPECT_EQ(L"", Text(&CSetupConfig::GetVersion, config_));
    EXPECT_EQ(L"", Text(&CSetupConfig::GetMainApp, config_));
    EXPECT_EQ(0, config_.GetCloseProgramCount());
    EXPECT_EQ(0, config_.GetUninstallProgramCount());
    EXPECT_EQ(0, config_.GetRundllItemCount());
    EXPECT_EQ(0, config_.GetRootDirList()->GetCount());
    EXPECT_EQ(L"", config_.GetRootDirListFile());
}

// FileCount="0x20" is read as hexadecimal, 32, and MinimizeSpace="  55" with its leading spaces as
// 55, but only in the project that has a Main element.
TEST_F(SetupProjectTest, MainGuardsTheListFileAndTheFileCount) {
    items_.Add(File(L"list.xml", kOneFileList));
    const std::wstring others =
        L"<UninstallRootDirFileList File=\"list.xml\"/><FileList FileCount=\"0x20\"/>";

    ASSERT_TRUE(Load(others));  // without Main neither is read
    EXPECT_EQ(200, config_.GetFileCount());
    EXPECT_EQ(0, config_.GetRootDirList()->GetCount());

    // A separate config reads a second project added to the same items, which still hold list.xml.
    CSetupConfig withMain;
    items_.Add(File(L"main.ovnprj",
                    Utf16Xml(L"<Setup><Main Version=\"2.0\" MinimizeSpace=\"  55\"/>" + others + L"</Setup>")));
    ASSERT_TRUE(withMain.LoadProject(items_, L"main.ovnprj"));
    EXPECT_EQ(55, withMain.GetMinimizeSpace());
    EXPECT_EQ(32, withMain.GetFileCount());
    EXPECT_EQ(L"list.xml", withMain.GetRootDirListFile());
    EXPECT_TRUE(withMain.GetRootDirList()->Contains(L"A.EXE"));
}

// A list file that is not in the archive leaves the list empty, yet the project loads and its Main
// values are read.
TEST_F(SetupProjectTest, AMissingRootListIsNoError) {
    ASSERT_TRUE(Load(L"<Main Version=\"1\"/><UninstallRootDirFileList File=\"absent.xml\"/>"));
    EXPECT_EQ(0, config_.GetRootDirList()->GetCount());
    EXPECT_EQ(L"1", Text(&CSetupConfig::GetVersion, config_));
}

// The list is an item of the same archive, named relative to the project's
// folder there; a name that would leave the archive finds nothing.
TEST_F(SetupProjectTest, TheListIsFoundBesideTheProjectInTheArchive) {
    // GetRootDirListFile is the project's stored folder joined to the name exactly as the project
    // writes it, e.g. "setup/p.ovnprj" with "sub/list.xml" gives "setup\sub/list.xml". The lookup
    // then refuses ".." parts, rooted and drive names, folders and lists that do not parse, while
    // LoadProject itself still succeeds.
    struct Case {
        const char* label;
        const wchar_t* project;
        const wchar_t* listName;  // as the project names it
        ArchiveItem listItem;
        const wchar_t* listFile;  // GetRootDirListFile
        bool listed;
    } const cases[] = {
        {"beside a project at the top", L"p.ovnprj", L"list.xml", File(L"list.xml", kOneFileList), L"list.xml",
         true},
        {"beside a project in a folder", L"setup\\p.ovnprj", L"list.xml", File(L"setup\\list.xml", kOneFileList),
         L"setup\\list.xml", true},
        {"below the project's folder", L"setup/p.ovnprj", L"sub/list.xml",
         File(L"setup\\sub\\list.xml", kOneFileList), L"setup\\sub/list.xml", true},
        {"named in other case", L"p.ovnprj", L"LIST.XML", File(L"list.xml", kOneFileList), L"LIST.XML", true},
        {"not beside the project", L"setup\\p.ovnprj", L"list.xml", File(L"list.xml", kOneFileList),
         L"setup\\list.xml", false},
        {"through the parent folder", L"setup\\p.ovnprj", L"..\\list.xml", File(L"list.xml", kOneFileList),
         L"setup\\..\\list.xml", false},
        {"rooted", L"p.ovnprj", L"\\list.xml", File(L"list.xml", kOneFileList), L"\\list.xml", false},
        {"on a drive", L"p.ovnprj", L"C:\\list.xml", File(L"list.xml", kOneFileList), L"C:\\list.xml", false},
        {"a folder of that name", L"p.ovnprj", L"list.xml", Folder(L"list.xml"), L"list.xml", false},
        {"a list that does not parse", L"p.ovnprj", L"list.xml", File(L"list.xml", "<RootDirFiles><File>"), L"list.xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CArchiveItems items;
        items.Add(c.listItem);
        std::wstring projectItem;
        // The project is stored under its normalized path, e.g. "setup/p.ovnprj" as
        // "setup\p.ovnprj", while LoadProject below gets the name as written.
        ASSERT_TRUE(NormalizeItemPath(c.project, &projectItem));
        items.Add(File(projectItem, Utf16Xml(L"<Setup><Main Version=\"1\"/><UninstallRootDirFileList File=\"" +
                                           std::wstring(c.listName) + L"\"/></Setup>")));
        CSetupConfig config;
        ASSERT_TRUE(config.LoadProject(items, c.project));
        EXPECT_EQ(c.listFile, config.GetRootDirListFile());
        EXPECT_EQ(c.listed, config.GetRootDirList()->Contains(L"a.exe"));
    }
}

// Refused: a missing item, XML that does not close, an empty item, a folder, a path through ".."
// even though it resolves to an existing item, a rooted path, an empty name and null; the good
// project is then found with "/" in place of "\".
TEST_F(SetupProjectTest, ProjectItemsThatAreRefused) {
    items_.Add(File(L"broken.ovnprj", "<Setup><Main></Setup>"));
    items_.Add(File(L"empty.ovnprj", ""));
    items_.Add(Folder(L"folder.ovnprj"));
    items_.Add(File(L"sub\\good.ovnprj", Utf16Xml(L"<Setup><Main Version=\"1\"/></Setup>")));
    const wchar_t* const refused[] = {L"missing.ovnprj", L"broken.ovnprj", L"empty.ovnprj", L"folder.ovnprj",
                                      L"sub\\..\\sub\\good.ovnprj", L"\\sub\\good.ovnprj", L""};
    for (const wchar_t* path : refused) EXPECT_FALSE(config_.LoadProject(items_, path)) << Narrow(path);
    EXPECT_FALSE(config_.LoadProject(items_, nullptr));
    EXPECT_TRUE(config_.LoadProject(items_, L"sub/good.ovnprj"));
}

// Projects written to disk, as the engine's tests hand them in.
TEST(SetupProjectFileTest, ReadsTheListBesideItAndRefusesWhatIsNoProject) {
    // From a file on disk, the list name is resolved beside the project and GetRootDirListFile
    // gives the full path.
    ScopedCom com;
    ScopedTempDir dir(L"project");
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.Join(L"list.xml"), kOneFileList));
    std::wstring project = dir.Join(L"test.ovnprj");
    ASSERT_TRUE(WriteUtf16Xml(project, L"<Setup><Main/><UninstallRootDirFileList File=\"list.xml\"/></Setup>"));
    CSetupConfig config;
    ASSERT_TRUE(config.LoadProject(project.c_str()));
    EXPECT_EQ(dir.Join(L"list.xml"), config.GetRootDirListFile());
    EXPECT_TRUE(config.GetRootDirList()->Contains(L"a.exe"));

    ASSERT_TRUE(testing_support::WriteFileBytes(dir.Join(L"broken.ovnprj"), "<Setup><Main></Setup>"));
    // Pads the name so the whole path is exactly 512 characters; no file is written at it.
    std::wstring longPath = dir.Path() + L"\\" + std::wstring(512 - dir.Path().size() - 1, L'p');
    EXPECT_EQ(512u, longPath.size());
    // Refused: an empty path, a missing file, the folder itself, XML that does not close and the
    // 512-character path.
    const std::wstring refused[] = {L"", dir.Join(L"missing.ovnprj"), dir.Path(), dir.Join(L"broken.ovnprj"),
                                    longPath};
    for (const std::wstring& path : refused) EXPECT_FALSE(config.LoadProject(path.c_str())) << Narrow(path);
    EXPECT_FALSE(config.LoadProject(nullptr));
}

// The five full key names match in any case; an abbreviation, a leading space or no HKEY attribute
// at all leave HKEY_LOCAL_MACHINE. Every case reloads into the same config, so the root is read
// anew each time.
TEST_F(SetupProjectTest, RegistryRootNames) {
    struct Case {
        const wchar_t* attribute;
        HKEY root;
    } cases[] = {
        {L"HKEY=\"HKEY_LOCAL_MACHINE\"", HKEY_LOCAL_MACHINE},
        {L"HKEY=\"hkey_current_user\"", HKEY_CURRENT_USER},
        {L"HKEY=\"Hkey_Users\"", HKEY_USERS},
        {L"HKEY=\"HKEY_CLASSES_ROOT\"", HKEY_CLASSES_ROOT},
        {L"HKEY=\"HKEY_CURRENT_CONFIG\"", HKEY_CURRENT_CONFIG},
        {L"HKEY=\"HKCU\"", HKEY_LOCAL_MACHINE},
        {L"HKEY=\" HKEY_CURRENT_USER\"", HKEY_LOCAL_MACHINE},
        {L"", HKEY_LOCAL_MACHINE},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(std::wstring(L"<RegAppPath ") + c.attribute + L" SubKey=\"A\\\\B\" Value=\"Path\"/>"));
        EXPECT_EQ(c.root, config_.GetRegAppPathRoot()) << Narrow(c.attribute);
        EXPECT_EQ(L"A\\\\B", Text(&CSetupConfig::GetRegAppPathSubKey, config_));
    }
}

// A string is copied only when the buffer has room for it and its terminator: the 10-character
// version needs a capacity of 11. Capacities 10 and 1 fail and leave the buffer empty, while 0
// fails and leaves it untouched, still "x".
TEST_F(SetupProjectTest, StringRule) {
    ASSERT_TRUE(Load(L"<Main Version=\"1.2.1.8888\"/>"));
    struct Case {
        int capacity;
        bool result;
        const wchar_t* text;
    } cases[] = {{11, true, L"1.2.1.8888"}, {10, false, L""}, {1, false, L""}, {0, false, L"x"}};
    for (const Case& c : cases) {
        wchar_t buffer[16] = L"x";
        EXPECT_EQ(c.result, config_.GetVersion(buffer, c.capacity)) << c.capacity;
        EXPECT_STREQ(c.text, buffer) << c.capacity;
    }
    // A null buffer fails, an empty value fits in a small buffer, and asking for an absent check
    // file or into a null install item fails.
    EXPECT_FALSE(config_.GetVersion(nullptr, 16));
    wchar_t buffer[4] = L"x";
    EXPECT_TRUE(config_.GetMainApp(buffer, 4));  // the empty text fits
    EXPECT_STREQ(L"", buffer);
    EXPECT_FALSE(config_.GetCheckFile(0, buffer, 4));
    EXPECT_FALSE(config_.GetInstallProgram(0, nullptr));
}

// Message names match in any case; WM_DESTROY is not among those accepted and becomes WM_CLOSE.
// Missing WPARAM and LPARAM read as 360 and Timeout as 2000, LPARAM="0x2" as 2. A 196-character
// window class drops its Program while 195 is kept, and a Program with no attributes keeps every
// default, so seven elements give six items.
TEST_F(SetupProjectTest, ClosePrograms) {
    ASSERT_TRUE(Load(
        L"<CloseAllPrograms>\r\n"
        L"  <Program WindowClass=\"A\" Message=\"wm_close\"/>\r\n"
        L"  <Program WindowClass=\"B\" Message=\"WM_QUIT\" WPARAM=\"1\" LPARAM=\"0x2\" Timeout=\"50\"/>\r\n"
        L"  <Program WindowClass=\"C\" Message=\"WM_COMMAND\"/>\r\n"
        L"  <Program WindowClass=\"D\" Message=\"WM_DESTROY\"/>\r\n"
        L"  <Program WindowClass=\"" + std::wstring(196, L'w') + L"\"/>\r\n"
        L"  <Program WindowClass=\"" + std::wstring(195, L'v') + L"\"/>\r\n"
        L"  <Program/>\r\n"
        L"</CloseAllPrograms>\r\n"));
    struct Expected {
        std::wstring windowClass;
        int message, wParam, lParam, timeout;
    } expected[] = {
        {L"A", WM_CLOSE, 360, 360, 2000},
        {L"B", WM_QUIT, 1, 2, 50},
        {L"C", WM_COMMAND, 360, 360, 2000},
        {L"D", WM_CLOSE, 360, 360, 2000},
        {std::wstring(195, L'v'), WM_CLOSE, 360, 360, 2000},
        {L"", WM_CLOSE, 360, 360, 2000},
    };
    ASSERT_EQ(6, config_.GetCloseProgramCount());
    for (int i = 0; i < 6; ++i) {
        CloseProgramItem item;
        ASSERT_TRUE(config_.GetCloseProgram(i, &item));
        EXPECT_EQ(expected[i].windowClass, item.WindowClass) << i;
        EXPECT_EQ(expected[i].message, item.Message) << i;
        EXPECT_EQ(expected[i].wParam, item.WParam) << i;
        EXPECT_EQ(expected[i].lParam, item.LParam) << i;
        EXPECT_EQ(expected[i].timeout, item.Timeout) << i;
    }
    CloseProgramItem item;
    // Filled with a non-zero pattern so the checks below can tell that the failing call still
    // wrote the item.
    std::memset(&item, 0xCC, sizeof(item));
    EXPECT_FALSE(config_.GetCloseProgram(6, &item));
    EXPECT_EQ(0, item.Message);  // cleared all the same
    EXPECT_STREQ(L"", item.WindowClass);
    EXPECT_FALSE(config_.GetCloseProgram(-1, &item));

    // A second load starts the list anew.
    ASSERT_TRUE(Load(L"<CloseAllPrograms/>"));
    EXPECT_EQ(0, config_.GetCloseProgramCount());
}

// Each of the first six Programs has one field of 260 characters and is dropped whole, whichever
// field it is; 259 characters fit. Missing fields read as empty text, WaitTime as 0 and Sync as 1.
TEST_F(SetupProjectTest, UninstallProgramsSkipOverlongFields) {
    const std::wstring tooLong(260, L'f');
    const std::wstring fits(259, L'g');
    std::wstring items;
    const wchar_t* fields[] = {L"FileName", L"Type", L"FuncName", L"Para", L"Cmdline", L"SignType"};
    for (const wchar_t* field : fields)
        items += L"<Program " + std::wstring(field) + L"=\"" + tooLong + L"\"/>\r\n";
    items += L"<Program FileName=\"" + fits + L"\" Type=\"exe\" Para=\"/u\" Cmdline=\"x y\" SignType=\"1\""
             L" WaitTime=\"3000\" Sync=\"0\"/>\r\n";
    items += L"<Program FileName=\"hook.dll\" FuncName=\"Uninst\"/>\r\n";
    ASSERT_TRUE(Load(L"<CallProgramOnInst><Program FileName=\"install.exe\"/></CallProgramOnInst>\r\n"
                     L"<CallProgramOnUninst>\r\n" + items + L"</CallProgramOnUninst>\r\n"));

    ASSERT_EQ(2, config_.GetUninstallProgramCount());
    ProgramItem first, second;
    ASSERT_TRUE(config_.GetUninstallProgram(0, &first));
    EXPECT_EQ(fits, first.FileName);
    EXPECT_STREQ(L"exe", first.Type);
    EXPECT_STREQ(L"", first.FuncName);
    EXPECT_STREQ(L"/u", first.Para);
    EXPECT_STREQ(L"x y", first.Cmdline);
    EXPECT_STREQ(L"1", first.SignType);
    EXPECT_EQ(3000, first.WaitTime);
    EXPECT_EQ(0, first.Sync);
    ASSERT_TRUE(config_.GetUninstallProgram(1, &second));
    EXPECT_STREQ(L"hook.dll", second.FileName);
    EXPECT_STREQ(L"Uninst", second.FuncName);
    EXPECT_EQ(0, second.WaitTime);
    EXPECT_EQ(1, second.Sync);
    EXPECT_FALSE(config_.GetUninstallProgram(2, &second));
    EXPECT_EQ(0, config_.GetInstallProgramCount());  // the installer's list is not read
}

// Besides "32", an Item with no System or with "x64" is skipped too, and one whose FileName has
// 260 characters is dropped, leaving two of six; WaitTime defaults to 0.
TEST_F(SetupProjectTest, UnregistrationItemsFollowTheSystemBitness) {
    // This runs on 64-bit Windows: "64" items are used, "32" ones skipped.
    ASSERT_TRUE(Load(
        L"<RundllUnRegisterOnUnInst>\r\n"
        L"  <Item FileName=\"a64.dll\" Entry=\"Unreg\" System=\"64\" WaitTime=\"100\"/>\r\n"
        L"  <Item FileName=\"a32.dll\" Entry=\"Unreg\" System=\"32\"/>\r\n"
        L"  <Item FileName=\"none.dll\" Entry=\"Unreg\"/>\r\n"
        L"  <Item FileName=\"x64.dll\" Entry=\"Unreg\" System=\"x64\"/>\r\n"
        L"  <Item FileName=\"" + std::wstring(260, L'l') + L"\" System=\"64\"/>\r\n"
        L"  <Item FileName=\"b64.dll\" Entry=\"Unreg\" Cmdline=\"/s\" System=\"64\"/>\r\n"
        L"</RundllUnRegisterOnUnInst>\r\n"));
    ASSERT_EQ(2, config_.GetRundllItemCount());
    RundllItem item;
    ASSERT_TRUE(config_.GetRundllItem(0, &item));
    EXPECT_STREQ(L"a64.dll", item.FileName);
    EXPECT_STREQ(L"Unreg", item.Entry);
    EXPECT_EQ(100, item.WaitTime);
    ASSERT_TRUE(config_.GetRundllItem(1, &item));
    EXPECT_STREQ(L"b64.dll", item.FileName);
    EXPECT_STREQ(L"/s", item.Cmdline);
    EXPECT_EQ(0, item.WaitTime);
}

// A repeated Main or Application element is ignored: the first one's values stay.
TEST_F(SetupProjectTest, OnlyTheFirstOfEachElementCounts) {
    ASSERT_TRUE(Load(L"<Main Version=\"first\"/><Main Version=\"second\"/>"
                     L"<Application MainApp=\"a.exe\"/><Application MainApp=\"b.exe\"/>"));
    EXPECT_EQ(L"first", Text(&CSetupConfig::GetVersion, config_));
    EXPECT_EQ(L"a.exe", Text(&CSetupConfig::GetMainApp, config_));
}

}  // namespace
