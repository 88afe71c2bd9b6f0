// An uninstall cut off outright (a crash, a security product ending it, the
// power going) and finished from the list of installed programs: a product
// of a few thousand files, uninstalled silently by a program of the
// product's, its second stage ended with TerminateProcess at a point of the
// run that its log shows. Whatever moment that is, the product is either
// gone or listed with an uninstaller that is there, and starting that
// uninstaller as the list does, through its wizard, removes the rest.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "base/text_convert.h"
#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "engine/product_traces.h"
#include "report/test_endpoint.h"
#include "test_support.h"

using namespace e2e;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::WaitUntil;

namespace {

// Enough files that the deletion takes a few seconds.
const int kBulkFiles = 3000;
// "卸载完成", the completion page's button, as it reports its click.
const UINT kCmdFinish = 1012;

// The program's log as it grows: each call gives the whole lines added since
// the last one.
class LogFollower {
public:
    std::wstring Added() {
        CHandle file(::CreateFileW(ProgramLogPath().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
        if (!file) return std::wstring();
        LARGE_INTEGER at;
        at.QuadPart = m_offset;
        if (!::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN)) return std::wstring();
        std::string bytes;
        char buffer[65536];
        DWORD read = 0;
        while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
        const size_t end = bytes.rfind('\n');
        if (end == std::string::npos) return std::wstring();
        bytes.resize(end + 1);
        m_offset += static_cast<LONGLONG>(bytes.size());
        return MultiByteToWide(bytes, 936);
    }

private:
    LONGLONG m_offset = 0;
};

// The highest "Progress: N" of the text, or -1.
int HighestProgress(const std::wstring& text) {
    int highest = -1;
    for (size_t at = text.find(L"Progress: "); at != std::wstring::npos; at = text.find(L"Progress: ", at + 1))
        highest = std::max(highest, _wtoi(text.c_str() + at + 10));
    return highest;
}

// How many of the product's bulk files are still there.
int BulkFilesLeft(const InstalledProduct& product) {
    int left = 0;
    const std::wstring bulk = product.folder + L"\\resources\\bulk";
    WIN32_FIND_DATAW folder;
    HANDLE folders = ::FindFirstFileW((bulk + L"\\*").c_str(), &folder);
    if (folders == INVALID_HANDLE_VALUE) return 0;
    do {
        if (folder.cFileName[0] == L'.') continue;
        WIN32_FIND_DATAW file;
        HANDLE files = ::FindFirstFileW((bulk + L"\\" + folder.cFileName + L"\\*.dat").c_str(), &file);
        if (files == INVALID_HANDLE_VALUE) continue;
        do ++left;
        while (::FindNextFileW(files, &file));
        ::FindClose(files);
    } while (::FindNextFileW(folders, &folder));
    ::FindClose(folders);
    return left;
}

// Where the run is cut: the moment its log has shown the point.
struct CutCase {
    const char* name;
    // Whether the log, up to now, shows the point.
    std::function<bool(const std::wstring& log)> reached;
    // Whether the cut must have come within the folder's deletion (files of
    // the product left, the deletion not ended) or before it.
    bool inTheDeletion;
};

bool Has(const std::wstring& log, const wchar_t* line) { return log.find(line) != std::wstring::npos; }

const CutCase kCuts[] = {
    {"after_the_registry_steps", [](const std::wstring& log) { return Has(log, L"remove registry"); }, false},
    // Of some 3 000 files about 1 600 left (the per-file progress runs from
    // 10 to 98).
    {"early_in_the_deletion", [](const std::wstring& log) { return HighestProgress(log) >= 50; }, true},
    // About 400 left.
    {"late_in_the_deletion", [](const std::wstring& log) { return HighestProgress(log) >= 86; }, true},
    {"after_the_deletion", [](const std::wstring& log) { return Has(log, L"start create runonce bat"); }, false},
};

class CutOffProcessTest : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        ASSERT_NE(0, endpoint_test::Port()) << "the harness runs the test endpoint";
        endpoint_test::SetMode("normal");
        // The service an earlier run deleted goes once its process has
        // ended; until then a new one of its name cannot be made.
        ASSERT_TRUE(cleanup_test::WaitForServiceState(product_traces::kServiceName, 0, 30000));
        ASSERT_TRUE(InstallProduct(&product, kBulkFiles));
        ASSERT_TRUE(StartProductPrograms(product, 120));
        ::DeleteFileW(ProgramLogPath().c_str());
    }
    void TearDown() override {
        for (const std::wstring& folder : EndSecondStages()) relocated.push_back(folder);
        for (const std::wstring& folder : relocated) testing_support::DeleteTree(folder);
        RemoveProduct(product);
    }

    // A program of the product's starts the uninstaller silently; its second
    // stage is ended outright once the log shows the point. The log's text
    // up to the cut.
    std::wstring UninstallSilentlyAndCut(const CutCase& cut) {
        StartedProgram caller(ExeDir() + L"\\caller_variants\\product_caller.publisher.exe",
                              L"\"" + product.folder + L"\\Uninstall.exe\" /S");
        EXPECT_TRUE(caller.Started());
        SecondStage stage;
        if (!WaitUntil([&] { return FindSecondStage(&stage); }, 60000)) {
            ADD_FAILURE() << "no second stage";
            return std::wstring();
        }
        relocated.push_back(stage.folder);
        CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, stage.id));
        EXPECT_TRUE(process.IsValid());
        LogFollower follower;
        std::wstring log;
        const DWORD start = ::GetTickCount();
        while (!cut.reached(log) && ::WaitForSingleObject(process.Get(), 1) == WAIT_TIMEOUT &&
               ::GetTickCount() - start < 180000)
            log += follower.Added();
        EXPECT_TRUE(cut.reached(log)) << "the run ended or stalled before the point:\n" << Narrow(log);
        ::TerminateProcess(process.Get(), 1);
        ::WaitForSingleObject(process.Get(), 10000);
        caller.Wait(10000);
        return log + follower.Added();
    }

    // Starts what the list entry names as the list of installed programs
    // does and drives its wizard to the end, the box that keeps the
    // application data cleared.
    void UninstallFromTheList() {
        std::wstring command = ListedUninstaller();
        ASSERT_FALSE(command.empty());
        ::DeleteFileW(ProgramLogPath().c_str());
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &startup,
                                     &info))
            << Narrow(command);
        CHandle first(info.hProcess), thread(info.hThread);
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(first.Get(), 60000));
        SecondStage stage;
        ASSERT_TRUE(WaitUntil([&] { return FindSecondStage(&stage); }, 30000)) << Narrow(ProgramLog());
        relocated.push_back(stage.folder);
        HWND window = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(stage.id, kMainWindowClass)) != nullptr; }, 30000))
            << Narrow(ProgramLog());
        // Tab four times is the check box (close, minimise, "立即卸载", the
        // box); Space (on its release) clears it; then "立即卸载".
        const LPARAM keyUp = static_cast<LPARAM>(0xC0000001u);
        for (int i = 0; i < 4; ++i) {
            ::PostMessageW(window, WM_KEYDOWN, VK_TAB, 1);
            ::PostMessageW(window, WM_KEYUP, VK_TAB, keyUp);
        }
        ::PostMessageW(window, WM_KEYDOWN, VK_SPACE, 1);
        ::PostMessageW(window, WM_KEYUP, VK_SPACE, keyUp);
        ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
        ASSERT_TRUE(WaitUntil([] { return LogHas(L"re unistinfo ret="); }, 120000)) << Narrow(ProgramLog());
        // "卸载完成"
        ::PostMessageW(window, WM_COMMAND, kCmdFinish, 0);
        EXPECT_TRUE(WaitForProcessEnd(stage.id, 60000));
    }

    InstalledProduct product;
    std::vector<std::wstring> relocated;
};

TEST_P(CutOffProcessTest, TheProductStaysRemovableFromTheListAndASecondStartFinishesTheJob) {
    const CutCase& cut = GetParam();
    const std::wstring log = UninstallSilentlyAndCut(cut);
    if (HasFailure()) return;

    // Where the cut came.
    const bool deleting = Has(log, L"start delete all files in") && !Has(log, L"end delete all files in");
    const int left = BulkFilesLeft(product);
    EXPECT_EQ(cut.inTheDeletion, deleting) << left << " bulk files left";
    if (cut.inTheDeletion) {
        EXPECT_GT(left, 0);
        EXPECT_LT(left, kBulkFiles);
    }

    // Either nothing of the product is left, or the list names an
    // uninstaller that is there.
    const std::vector<std::wstring> leftovers = ProductLeftovers(product);
    const std::wstring listed = ListedUninstaller();
    if (!leftovers.empty()) {
        ASSERT_FALSE(listed.empty()) << "not listed, but left: " << Narrow(leftovers.front()) << " and "
                                     << leftovers.size() - 1 << " more; " << left << " bulk files left";
        ASSERT_TRUE(FileExists(listed)) << Narrow(listed);
    }
    EXPECT_TRUE(FileExists(product.foreignFile));
    if (leftovers.empty()) return;

    UninstallFromTheList();
    const std::vector<std::wstring> after = ProductLeftovers(product);
    EXPECT_TRUE(after.empty()) << Narrow(after.empty() ? L"" : after.front()) << "\n" << Narrow(ProgramLog());
    EXPECT_TRUE(FileExists(product.foreignFile)) << "the user's own file stays";
    EXPECT_FALSE(AppDataKept(product)) << "the box was cleared";
    EXPECT_FALSE(FileExists(product.folder + L"\\resources"));
    EXPECT_TRUE(ListedUninstaller().empty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutOffProcessTest, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
