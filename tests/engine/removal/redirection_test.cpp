// A user who owns a folder the elevated program deletes in may put a link in
// place of a subfolder at any moment of the walk (an opportunistic lock on a
// file the walker opens tells the exact moment), so that deleting by path
// would reach a file of the user's choice anywhere. Here the moment is right
// after a walker has listed a folder: the listed folder itself, or a
// subfolder it has not opened yet, is renamed aside the way any program
// would (which a held folder refuses) and a link to an outside folder put in
// its place. Nothing outside may be deleted.
//
// And paths of any length below the folder a walker is given: a tree nested
// deeper than 260 characters goes at once, nothing scheduled.
#include "engine/file_removal.h"

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/setup_config.h"
#include "engine/removal/removal_test_support.h"
#include "engine/uninstaller.h"
#include "log_capture.h"
#include "test_support.h"

using namespace removal_test;
using testing_support::FileExists;
using testing_support::Narrow;

namespace {

const std::wstring kRoot = L"C:\\vorud-redirect";
const std::wstring kOutside = kRoot + L"\\outside";

bool IsLinkAt(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Makes a link to the target at the path, or (no target) removes the link at
// the path. Windows programs can neither make links under Wine nor remove
// one without reaching what it points at, so a Unix program that the harness
// lays out does it (a symbolic link, which Wine shows as a folder link).
bool RunLinkProgram(const std::wstring& link, const std::wstring& target) {
    const std::wstring program = L"C:\\vorud-links\\make-link.sh";
    std::wstring commandLine = L"\"" + program + L"\" \"" + link + L"\"";
    if (!target.empty()) commandLine += L" \"" + target + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info))
        return false;
    if (info.hThread) ::CloseHandle(info.hThread);
    if (info.hProcess) ::CloseHandle(info.hProcess);
    return testing_support::WaitUntil([&] { return IsLinkAt(link) == !target.empty(); }, 10000);
}
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) { return RunLinkProgram(link, target); }
bool RemoveFolderLink(const std::wstring& link) { return !IsLinkAt(link) || RunLinkProgram(link, std::wstring()); }

// What the seam does once, when the walker has listed the trigger folder.
struct Swap {
    std::wstring trigger;
    std::wstring folder;  // renamed aside and replaced by a link to kOutside
    bool renamed = false;
    bool linked = false;
};
Swap g_swap;

void SwapAfterListing(const std::wstring& listed) {
    if (g_swap.trigger.empty() || ::lstrcmpiW(listed.c_str(), g_swap.trigger.c_str()) != 0) return;
    g_swap.trigger.clear();
    g_swap.renamed = ::MoveFileW(g_swap.folder.c_str(), (g_swap.folder + L".away").c_str()) != FALSE;
    if (g_swap.renamed) g_swap.linked = MakeFolderLink(g_swap.folder, kOutside);
}

struct RedirectCase {
    const char* name;
    std::wstring trigger;  // relative to kRoot: the folder whose listing starts the swap
    std::wstring swapped;  // relative to kRoot
    bool swapRefused;      // the swapped folder is held by then
    bool deletes;          // a deletion of the tree (not the ".tmp" sweep, which leaves folders and links)
    std::function<void()> run;
};

class RedirectionTest : public ::testing::TestWithParam<RedirectCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(FileExists(L"C:\\vorud-links\\make-link.sh")) << "laid out by make_links.sh before the tests";
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        Clean();
        // The same names outside as inside, so that a deletion by path
        // through the link would find them.
        // The product's Utils holds a file that its deletion keeps for last,
        // so the folder stays held while the rest of the product goes.
        Layout(kOutside, {L"a.txt", L"x.tmp", L"7z.dll", L"sub\\b.txt", L"sub\\y.tmp"});
        Layout(kRoot + L"\\product", {L"rudare.exe", L"Utils\\a.txt", L"Utils\\x.tmp", L"Utils\\7z.dll",
                                      L"Utils\\sub\\b.txt", L"Utils\\sub\\y.tmp"});
        Layout(kRoot + L"\\appdata\\rudare", {L"config.ini", L"cef_cache\\a.txt", L"cef_cache\\x.tmp",
                                              L"cef_cache\\sub\\b.txt", L"cef_cache\\sub\\y.tmp"});
        ClearPendingOperations();
        SetFolderListedObserverForTesting(&SwapAfterListing);
    }
    void TearDown() override {
        SetFolderListedObserverForTesting(nullptr);
        g_swap = Swap();
        Clean();
        ClearPendingOperations();
        ::CoUninitialize();
    }
    static void Clean() {
        // The links first, so that nothing reaches the outside through them.
        for (const wchar_t* link : {L"\\product\\Utils", L"\\appdata\\rudare\\cef_cache"})
            ASSERT_TRUE(RemoveFolderLink(kRoot + link));
        testing_support::DeleteTree(kRoot);
    }
};

TEST_P(RedirectionTest, NothingOutsideTheTreeIsDeleted) {
    const RedirectCase& c = GetParam();
    g_swap.trigger = kRoot + L"\\" + c.trigger;
    g_swap.folder = kRoot + L"\\" + c.swapped;
    const std::vector<std::wstring> outside = Listing(kOutside);

    ScopedLogCapture log;
    c.run();

    EXPECT_TRUE(g_swap.trigger.empty()) << "the walker never listed " << Narrow(c.trigger);
    EXPECT_EQ(outside, Listing(kOutside)) << "a file outside the tree was deleted";
    for (const std::wstring& pending : PendingDeletions())
        EXPECT_EQ(std::wstring::npos, pending.find(L"outside")) << Narrow(pending);
    if (c.swapRefused) {
        EXPECT_FALSE(g_swap.renamed) << "the folder being walked could be renamed";
        if (c.deletes) {
            EXPECT_FALSE(FileExists(g_swap.folder)) << "the held folder is deleted where it is";
        }
    } else {
        ASSERT_TRUE(g_swap.renamed && g_swap.linked) << "the swap did not happen";
        // Removed as a link; Wine opens what a Unix link points at, so there
        // the link stays, logged, and what it points at is left alone.
        EXPECT_TRUE(!FileExists(g_swap.folder) || IsLinkAt(g_swap.folder));
        if (c.deletes && FileExists(g_swap.folder)) {
            EXPECT_FALSE(log.Starting(L"keep link " + g_swap.folder).empty());
        }
    }
}

void DeleteProductFolder() {
    CSetupConfig config;
    const std::wstring list = WriteRootDirList(kRoot + L"\\list.xml", {L"Utils"}, {L"rudare.exe"});
    ASSERT_TRUE(config.GetRootDirList()->Load(list.c_str()));
    CUninstaller engine(config);
    const std::wstring product = kRoot + L"\\product";
    engine.SetInstallDir(product.c_str());
    engine.DeleteInstallDir(product);
}

void DeleteApplicationData() { EXPECT_TRUE(DeleteTreeOrPending(kRoot + L"\\appdata\\rudare")); }

void SweepProductFolder() { EXPECT_TRUE(SweepTmpFiles(kRoot + L"\\product", L".tmp")); }

void RemoveListedFolder() {
    const wchar_t key[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vorud-redirect.exe";
    HKEY list = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                               KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &list, nullptr));
    ::RegSetValueExW(list, L"Utils", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    ::RegCloseKey(list);
    LockedItemList locked;
    RemoveFilesByRegistryList(kRoot + L"\\product", key, locked);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
    EXPECT_TRUE(locked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Walkers, RedirectionTest,
    ::testing::Values(
        RedirectCase{"product_subfolder", L"product", L"product\\Utils", false, true, DeleteProductFolder},
        RedirectCase{"product_listed_folder", L"product\\Utils", L"product\\Utils", true, true, DeleteProductFolder},
        RedirectCase{"appdata_subfolder", L"appdata\\rudare", L"appdata\\rudare\\cef_cache", false, true,
                     DeleteApplicationData},
        RedirectCase{"appdata_listed_folder", L"appdata\\rudare\\cef_cache", L"appdata\\rudare\\cef_cache", true, true,
                     DeleteApplicationData},
        RedirectCase{"sweep_subfolder", L"product", L"product\\Utils", false, false, SweepProductFolder},
        RedirectCase{"sweep_listed_folder", L"product\\Utils", L"product\\Utils", true, false, SweepProductFolder},
        RedirectCase{"registry_list_folder", L"product\\Utils", L"product\\Utils", true, true, RemoveListedFolder}),
    [](const ::testing::TestParamInfo<RedirectCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ long paths

// A chain of folders below the root, each name 40 characters, until a file
// at the bottom has a path of at least the length; a file in every folder.
// Returns the bottom file's path.
std::wstring MakeDeepTree(const std::wstring& root, size_t length) {
    for (size_t slash = root.find(L'\\', 3); slash != std::wstring::npos; slash = root.find(L'\\', slash + 1))
        ::CreateDirectoryW(root.substr(0, slash).c_str(), nullptr);
    std::wstring folder = root;
    ::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
    int level = 0;
    while (folder.size() + 10 < length) {
        folder += L"\\" + std::wstring(36, L'd') + std::to_wstring(1000 + level++);
        if (!::CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) return std::wstring();
        testing_support::WriteFileBytes(L"\\\\?\\" + folder + L"\\f.txt", "x");
    }
    const std::wstring bottom = folder + L"\\deep.txt";
    return testing_support::WriteFileBytes(L"\\\\?\\" + bottom, "deep") ? bottom : std::wstring();
}

bool ExistsLong(const std::wstring& path) {
    return ::GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class LongPathTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        DeleteTreeOrPending(kRoot);
        ClearPendingOperations();
    }
    void TearDown() override {
        DeleteTreeOrPending(kRoot);
        ClearPendingOperations();
        ::CoUninitialize();
    }
};

TEST_P(LongPathTest, TheProductFolderGoesWhole) {
    const std::wstring product = kRoot + L"\\product";
    const std::wstring bottom = MakeDeepTree(product + L"\\Utils", GetParam());
    ASSERT_FALSE(bottom.empty());
    ASSERT_GE(bottom.size(), GetParam());
    CSetupConfig config;
    ASSERT_TRUE(config.GetRootDirList()->Load(WriteRootDirList(kRoot + L"\\list.xml", {L"Utils"}, {}).c_str()));
    CUninstaller engine(config);
    engine.SetInstallDir(product.c_str());
    ScopedLogCapture log;
    engine.DeleteInstallDir(product);
    EXPECT_FALSE(ExistsLong(bottom));
    EXPECT_FALSE(FileExists(product));
    EXPECT_TRUE(engine.LockedItems().empty());
    EXPECT_EQ(engine.GetFileTotal(), engine.GetFileCounter());
    // (The logger cuts a line of more than its line length.)
    EXPECT_FALSE(log.Starting(L"DeleteFile:" + bottom.substr(0, 250)).empty());
    EXPECT_TRUE(PendingDeletions().empty());
}

TEST_P(LongPathTest, TheBrowserCacheGoesWhole) {
    const std::wstring cache = kRoot + L"\\rudare\\cef_cache";
    const std::wstring bottom = MakeDeepTree(cache, GetParam());
    ASSERT_FALSE(bottom.empty());
    EXPECT_TRUE(DeleteTreeOrPending(cache));
    EXPECT_FALSE(ExistsLong(bottom));
    EXPECT_FALSE(FileExists(cache));
    EXPECT_TRUE(PendingDeletions().empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest, ::testing::Values(300u, 1000u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "characters_" + std::to_string(info.param);
                         });

}  // namespace
