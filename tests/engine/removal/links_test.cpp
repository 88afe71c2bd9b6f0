// Links inside the product's folders are removed as links and never walked
// into, moved or handed to the shell: whatever they point at stays. Wine
// shows a Unix symbolic link to a folder as a folder with the reparse-point
// attribute, and its RemoveDirectoryW cannot remove one whose target has
// files, so here the links stay too; on Windows they go.
#include "engine/file_removal.h"

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/setup_config.h"
#include "engine/hooks/hooks_test_support.h"
#include "engine/removal/removal_test_support.h"
#include "engine/uninstall_hooks.h"
#include "engine/uninstaller.h"
#include "log_capture.h"
#include "test_support.h"

using namespace removal_test;
using testing_support::FileExists;

namespace {

const std::wstring kRoot = L"C:\\vorud-links";

// True only when the path exists and carries the reparse-point attribute. A missing path gives
// INVALID_FILE_ATTRIBUTES, which has every bit set, so that value is checked first; otherwise a
// missing path would count as a link.
bool IsLink(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One removal entry point run against a folder that holds a link. The name generator returns name
// as the test's name, so it must also be a valid gtest name.
struct LinkCase {
    const char* name;  // the case's folder under C:\vorud-links
    std::wstring link;  // relative to the case folder
    // Gets the case folder and the list the test later checks, to be sure the link was never put
    // on it.
    std::function<void(const std::wstring& folder, LockedItemList& locked)> run;
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTest, WhatTheLinkPointsAtSurvives) {
    const LinkCase& c = GetParam();
    // The narrow ASCII name is widened one char at a time, so "tree" gives C:\vorud-links\tree.
    const std::wstring folder = kRoot + L"\\" + std::wstring(c.name, c.name + strlen(c.name));
    // Stops the test when the link is missing, so a case cannot pass without a link in place.
    ASSERT_TRUE(IsLink(folder + L"\\" + c.link)) << "the links are made by make_links.sh before the test run";
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    // Cleared before the run and again after it, so the pending checks below see only what this
    // case scheduled.
    ClearPendingOperations();
    // The listing of the folder behind the link. A file deleted through the link would change it.
    const std::vector<std::wstring> before = Listing(folder + L"\\target");

    LockedItemList locked;
    ScopedLogCapture log;
    c.run(folder, locked);

    EXPECT_EQ(before, Listing(folder + L"\\target"));
    const std::wstring link = folder + L"\\" + c.link;
    // The link is either gone or still a link. On Wine it stays, as the header describes. A real
    // folder or file never takes its place.
    EXPECT_TRUE(!FileExists(link) || IsLink(link)) << "a link is removed or left, never replaced";
    for (const LockedItem& item : locked) EXPECT_NE(link, item.path) << "a link is never handed on to be moved";
    // No scheduled deletion may reach into the target folder, including through the link.
    for (const std::wstring& pending : PendingDeletions())
        EXPECT_EQ(std::wstring::npos, pending.find(L"\\target")) << testing_support::Narrow(pending);
    EXPECT_TRUE(log.Starting(L"cut " + link).empty());
    for (const std::wstring& pending : PendingDeletions()) EXPECT_NE(link, pending);
    ClearPendingOperations();
    ::CoUninitialize();
}

// Each case drives a different removal entry point. Its lambda runs between the snapshot and the
// shared checks, and adds checks of its own.
INSTANTIATE_TEST_SUITE_P(
    Operations, LinkTest,
    ::testing::Values(
        LinkCase{"entries", L"product\\Utils\\data",
                 [](const std::wstring& folder, LockedItemList&) {
                     const std::wstring product = folder + L"\\product";
                     // The list names Utils and cache as product folders and gives an empty second
                     // list. Only listed folders are removed, and the link sits inside Utils.
                     std::wstring list = WriteRootDirList(folder + L"\\list.xml", {L"Utils", L"cache"}, {});
                     CSetupConfig config;
                     ASSERT_TRUE(config.GetRootDirList()->Load(list.c_str()));
                     CUninstaller engine(config);
                     engine.SetInstallDir(product.c_str());
                     engine.DeleteInstallDir(product);
                     // A total of 1 shows that the walk counted x.dll and nothing behind
                     // Utils\data.
                     EXPECT_EQ(1, engine.GetFileTotal()) << "only Utils\\x.dll is counted";
                     EXPECT_FALSE(FileExists(product + L"\\Utils\\x.dll"));
                     ::DeleteFileW(list.c_str());
                 }},
        LinkCase{"pending", L"folder\\data",
                 [](const std::wstring& folder, LockedItemList&) {
                     // The link lies inside the tree. The walk must remove or leave it without
                     // entering it, while x.tmp beside it goes.
                     EXPECT_TRUE(DeleteTreeOrPending(folder + L"\\folder"));
                     EXPECT_FALSE(FileExists(folder + L"\\folder\\x.tmp"));
                 }},
        LinkCase{"sweep", L"folder\\data",
                 [](const std::wstring& folder, LockedItemList&) {
                     // The sweep removes the .tmp file beside the link, but must not follow the
                     // link to look for more.
                     EXPECT_TRUE(SweepTmpFiles(folder + L"\\folder", L".tmp"));
                     EXPECT_FALSE(FileExists(folder + L"\\folder\\x.tmp"));
                 }},
        LinkCase{"registry", L"folder\\data",
                 [](const std::wstring& folder, LockedItemList& locked) {
                     // The key is created and deleted in the 32-bit registry view
                     // (KEY_WOW64_32KEY), so both calls reach the same key.
                     const wchar_t key[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vorud-links.exe";
                     HKEY list = nullptr;
                     ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                                                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &list,
                                                                nullptr));
                     ::RegSetValueExW(list, L"data", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
                     ::RegSetValueExW(list, L"x.tmp", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
                     ::RegCloseKey(list);
                     // The list names data, which is the link, and x.tmp. Only x.tmp may be
                     // deleted, and data must not reach the locked list.
                     RemoveFilesByRegistryList(folder + L"\\folder", key, locked);
                     ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY, 0);
                     EXPECT_FALSE(FileExists(folder + L"\\folder\\x.tmp"));
                 }},
        LinkCase{"tree", L"link",
                 [](const std::wstring& folder, LockedItemList& locked) {
                     int calls = 0;
                     // The link itself is the root here. The call succeeds with the callback never
                     // called, so nothing behind the link was visited.
                     EXPECT_TRUE(DeleteTree(folder + L"\\link", locked, [&] { ++calls; }));
                     EXPECT_EQ(0, calls);
                 }},
        LinkCase{"one", L"link",
                 [](const std::wstring& folder, LockedItemList& locked) { DeleteOne(folder + L"\\link", locked); }},
        LinkCase{"pending_itself", L"link",
                 [](const std::wstring& folder, LockedItemList&) {
                     // The link itself is the root to delete or schedule. Only the link may be
                     // scheduled, never anything in target.
                     EXPECT_TRUE(DeleteTreeOrPending(folder + L"\\link"));
                 }}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Names in the App Paths lists that reach through a link inside the product
// folder are skipped with the log line of names that leave the folder:
// nothing behind the link is deleted, loaded or started.
TEST(RegistryListLinkTest, NamesThroughALinkAreSkippedAndWhatIsBehindItIsLeftAlone) {
    const std::wstring folder = kRoot + L"\\listed";
    const std::wstring product = folder + L"\\product";
    // One link sits directly in product and one is nested under sub, so both a first and a deeper
    // path component are tried.
    ASSERT_TRUE(IsLink(product + L"\\data") && IsLink(product + L"\\sub\\inner"))
        << "the links are made by make_links.sh before the test run";
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    const std::vector<std::wstring> before = Listing(folder + L"\\target");

    const std::wstring parent = std::wstring(hooks_test::kAppPathsKey) + L"\\rudare.exe";
    const std::wstring fileListKey = parent + L"\\file_list";
    hooks_test::ScopedHklmKey runList(parent, L"run_list");
    hooks_test::ScopedHklmKey filePe(parent, L"file_pe");
    hooks_test::ScopedHklmKey fileList(parent, L"file_list");
    // Each entry holds the key its name is written to, the subkey shown in the skip log line, and
    // the name. "data/tool.exe" tries a forward slash, and "data" names the link itself.
    const struct {
        hooks_test::ScopedHklmKey* key;
        const wchar_t* subKey;
        const wchar_t* name;
    } listed[] = {
        {&runList, kRunListKey, L"data\\text.dll"},
        {&runList, kRunListKey, L"sub\\inner\\tool.exe"},
        {&filePe, kFilePeKey, L"data\\uninst.dll"},
        {&filePe, kFilePeKey, L"data/tool.exe"},
        {&fileList, fileListKey.c_str(), L"data\\a.txt"},
        {&fileList, fileListKey.c_str(), L"sub\\inner\\sub"},
        {&fileList, fileListKey.c_str(), L"data"},
    };
    for (const auto& item : listed) ASSERT_TRUE(item.key->SetText(item.name, L"-q"));
    // A name with no link in its path, written with empty text. It must still be removed, which
    // shows the skipping is not blanket.
    ASSERT_TRUE(fileList.SetText(L"plain.txt", L""));

    hooks_test::Record record;
    LockedItemList locked;
    ScopedLogCapture log;
    // The run list is run first, then the file_pe uninstallers, then removal by the file_list and
    // file_pe names.
    RunRunList(product.c_str());
    CallFilePeUninstallers(product.c_str());
    RemoveFilesByRegistryList(product, fileListKey.c_str(), locked);
    RemoveFilesByRegistryList(product, kFilePeKey, locked);

    EXPECT_EQ(before, Listing(folder + L"\\target"));
    // The record gets a line whenever a fake program behind a link is loaded or started.
    EXPECT_TRUE(record.Lines().empty()) << "a fake behind a link was loaded or started";
    EXPECT_TRUE(locked.empty());
    EXPECT_FALSE(FileExists(product + L"\\plain.txt")) << "a name without a link is still removed";
    // Every listed name, including the link itself, must log the skip line with its own subkey.
    for (const auto& item : listed)
        EXPECT_FALSE(log.Starting(std::wstring(L"skip ") + item.name + L" in " + item.subKey +
                                  L": it is not a path inside the product folder")
                         .empty())
            << testing_support::Narrow(item.name);
    ::CoUninitialize();
}

}  // namespace
