// The real Uninstall.exe as the second stage with its wizard: what start-up
// tells the user when it cannot go on, a silent run that shows nothing, and
// closing the window before, during and after the run.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "report/test_endpoint.h"
#include "test_support.h"

using namespace e2e;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::Narrow;
using testing_support::WaitUntil;

namespace {

const wchar_t k7zDamaged[] =
    L"7z.dll\u6587\u4ef6\u7834\u574f\uff0c\u8bf7\u91cd\u65b0\u4e0b\u8f7d\u5b89\u88c5\u540e\u8fdb\u884c"
    L"\u5378\u8f7d";

// The highest "Progress: N" of the log so far.
int LoggedProgress() {
    const std::wstring log = ProgramLog();
    int highest = -1;
    for (size_t at = log.find(L"Progress: "); at != std::wstring::npos; at = log.find(L"Progress: ", at + 1))
        highest = std::max(highest, _wtoi(log.c_str() + at + 10));
    return highest;
}

// Whether the box has a button at its right or left place.
bool HasButtonAt(HWND box, int x) {
    POINT point = {x + 59, 126 + 16};
    ::ClientToScreen(box, &point);
    return ::SendMessageW(box, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTCLIENT;
}

// The product, installed for the test and gone after it.
class WizardProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProduct(&product, BulkFiles()));
        installed = ProductLeftovers(product);
        ::DeleteFileW(ProgramLogPath().c_str());
    }
    void TearDown() override {
        RemoveProduct(product);
        for (const std::wstring& folder : relocated) testing_support::DeleteTree(folder);
    }
    virtual int BulkFiles() const { return 0; }

    std::wstring Relocate(const std::wstring& sevenZip = std::wstring()) {
        relocated.push_back(MakeRelocationFolder(sevenZip));
        return relocated.back() + L"\\Uninstall.exe";
    }

    InstalledProduct product;
    std::vector<std::wstring> installed;  // every item of the product
    std::vector<std::wstring> relocated;
};

TEST_F(WizardProcessTest, EveryStartupFailureShowsItsMessageAndSilentlyNothing) {
    const struct {
        const char* name;
        bool appPath;
        std::wstring sevenZip;  // as MakeRelocationFolder takes it
        bool unsignedProgram;
        const wchar_t* text;
        bool twoButtons;
        const wchar_t* logLine;
    } cases[] = {
        {"the product folder is not found", false, L"", false, kDamagedMessage, false, nullptr},
        {"7z.dll is missing", true, L"-", false, k7zDamaged, false, L"pre init check failed, ret = 3"},
        // A 7z.dll that is not the publisher's is as good as none.
        {"7z.dll is unsigned", true, ExeDir() + L"\\sevenzip_variants\\7z.unsigned.dll", false, k7zDamaged, false,
         L"pre init check failed, ret = 3"},
        {"7z.dll is another signer's", true, ExeDir() + L"\\sevenzip_variants\\7z.other.dll", false, k7zDamaged,
         false, L"pre init check failed, ret = 3"},
        {"7z.dll was altered after signing", true, ExeDir() + L"\\sevenzip_variants\\7z.tampered.dll", false,
         k7zDamaged, false, L"pre init check failed, ret = 3"},
        {"the program is not signed", true, L"", true, kDamagedMessage, false, L"pre init check failed, ret = 2"},
        {"the setup project cannot be read", true, ExeDir() + L"\\sevenzip\\fake_archive.dll", false, kDamagedMessage, true,
         L"init config failed, exit"},
    };
    for (const auto& c : cases) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
            ASSERT_TRUE(InstallProduct(&product));
            if (!c.appPath) {
                RemoveProduct(product);
                // Still the product's channel, so that the silent run gets
                // as far as looking for the product.
                ASSERT_TRUE(cleanup_test::WriteValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid",
                                                     kProductChannel, 0));
            }
            std::wstring program = Relocate(c.sevenZip);
            if (c.unsignedProgram) {
                ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\uninstall_variants\\Uninstall.unsigned.exe").c_str(),
                                        program.c_str(), FALSE));
            }
            ::DeleteFileW(ProgramLogPath().c_str());

            StartedProgram run(program, silent ? L"/READYUNINSTALL " + SilentSwitches() : L"/READYUNINSTALL");
            ASSERT_TRUE(run.Started());
            if (silent) {
                bool shown = false;
                while (run.Running()) {
                    if (!VisibleWindowsOf(run.Id()).empty()) shown = true;
                    ::Sleep(10);
                }
                EXPECT_FALSE(shown) << "a window showed in a silent run";
            } else {
                HWND box = nullptr;
                ASSERT_TRUE(WaitUntil([&] { return (box = WindowOf(run.Id(), kDialogClass)) != nullptr; }, 20000));
                EXPECT_EQ(c.text, WindowText(box));
                EXPECT_TRUE(HasButtonAt(box, 225));
                EXPECT_EQ(c.twoButtons, HasButtonAt(box, 38));
                EXPECT_EQ(1u, VisibleWindowsOf(run.Id()).size()) << "the box alone";
                // Closed: for the damaged-program question that is no "Yes",
                // so no download page opens.
                ::PostMessageW(box, WM_CLOSE, 0, 0);
            }
            EXPECT_EQ(0u, run.Wait(30000));
            if (c.logLine) {
                EXPECT_TRUE(LogHas(c.logLine)) << Narrow(ProgramLog());
            }
            EXPECT_FALSE(LogHas(L"start uninstall thread")) << "nothing was removed";
            if (c.appPath) {
                EXPECT_TRUE(FileExists(product.folder + L"\\rudare.exe"));
            }
        }
    }
}

TEST_F(WizardProcessTest, ASilentRunRemovesTheProductWithoutEverShowingAWindow) {
    StartedProgram run(Relocate(), L"/READYUNINSTALL " + SilentSwitches());
    ASSERT_TRUE(run.Started());
    std::vector<HWND> shown;
    while (run.Running()) {
        for (HWND window : VisibleWindowsOf(run.Id())) shown.push_back(window);
        ::Sleep(5);
    }
    EXPECT_TRUE(shown.empty()) << shown.size() << " windows showed";
    EXPECT_EQ(0u, run.Wait(0));
    const std::vector<std::wstring> left = ProductLeftovers(product);
    EXPECT_TRUE(left.empty()) << Narrow(left.empty() ? L"" : left.front());
    EXPECT_TRUE(AppDataKept(product)) << "a silent run keeps the application data";
    EXPECT_TRUE(FileExists(product.foreignFile));
    EXPECT_TRUE(LogHas(L"CMainWnd::OnClose finish"));
    EXPECT_FALSE(LogHas(L"uninstall end callback")) << "the completion page is an interactive run's";
}

TEST_F(WizardProcessTest, ClosingOnTheConfirmationPageRemovesNothing) {
    StartedProgram run(Relocate(), L"/READYUNINSTALL");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(run.Id(), kMainWindowClass)) != nullptr; }, 20000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, run.Wait(20000));
    EXPECT_EQ(installed, ProductLeftovers(product)) << "every item of the product stays";
    EXPECT_FALSE(LogHas(L"start uninstall thread"));
    EXPECT_FALSE(LogHas(L"wait for it to finish"));
    EXPECT_TRUE(LogHas(L"CMainWnd::OnClose finish"));
}

// The remote options do not hold the window back: while their request
// hangs (their wait is 2 s), the first frame is on the screen and the wait
// has not yet ended; the wait still comes before the run can start.
class OptionsHangingTest : public WizardProcessTest {
protected:
    void SetUp() override {
        ASSERT_NE(0, endpoint_test::Port()) << "the harness runs the test endpoint";
        ASSERT_TRUE(endpoint_test::SetMode("hang"));
        WizardProcessTest::SetUp();
    }
    void TearDown() override {
        endpoint_test::SetMode("normal");
        WizardProcessTest::TearDown();
    }
};

TEST_F(OptionsHangingTest, TheFirstFrameIsOnTheScreenBeforeTheOptionsWaitEnds) {
    HDC screen = ::GetDC(nullptr);
    RECT work = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The centred window's centre.
    const POINT centre = {(work.left + work.right) / 2, (work.top + work.bottom) / 2};
    const COLORREF before = ::GetPixel(screen, centre.x, centre.y);
    StartedProgram run(Relocate(), L"/READYUNINSTALL");
    HWND window = nullptr;
    bool waitEnded = true;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!window) window = WindowOf(run.Id(), kMainWindowClass);
            if (!window || !::IsWindowVisible(window) || ::GetPixel(screen, centre.x, centre.y) == before)
                return false;
            waitEnded = LogHas(L"UninstallFeedbackConfig::GetFeedback");
            return true;
        },
        20000));
    ::ReleaseDC(nullptr, screen);
    EXPECT_FALSE(waitEnded) << "the frame came only after the options' wait";
    EXPECT_TRUE(WaitUntil([] { return LogHas(L"UninstallFeedbackConfig::GetFeedback"); }, 10000));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, run.Wait(20000));
    EXPECT_EQ(installed, ProductLeftovers(product)) << "every item of the product stays";
}

// Enough files that the folder's deletion takes a while.
class ClosingDuringTheRunTest : public WizardProcessTest {
protected:
    void SetUp() override {
        ASSERT_NE(0, endpoint_test::Port()) << "the harness runs the test endpoint";
        ASSERT_TRUE(endpoint_test::SetMode("normal"));
        WizardProcessTest::SetUp();
        requests.Mark();
    }
    int BulkFiles() const override { return 3000; }

    endpoint_test::CRequestLog requests;
};

TEST_F(ClosingDuringTheRunTest, TheWindowGoesAtOnceAndTheRunStillFinishes) {
    ASSERT_FALSE(cleanup_test::KeyExists(HKEY_CURRENT_USER, L"Software\\VelaWallPaperEver", 0));
    StartedProgram run(Relocate(), L"/READYUNINSTALL");
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = WindowOf(run.Id(), kMainWindowClass)) != nullptr; }, 20000));
    // "立即卸载", as the button reports its click.
    ::PostMessageW(window, WM_COMMAND, kCmdUninstallNow, 0);
    // Within the per-file progress of the folder's deletion.
    ASSERT_TRUE(WaitUntil([] { return LoggedProgress() >= 11; }, 60000)) << Narrow(ProgramLog());
    const int progressAtClose = LoggedProgress();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(window); }, 2000)) << "the window goes at once";
    EXPECT_LT(progressAtClose, 97) << "closed too late to show anything";

    EXPECT_EQ(0u, run.Wait(120000));
    EXPECT_TRUE(LogHas(L"the window was closed while the uninstall runs, wait for it to finish"))
        << Narrow(ProgramLog());
    EXPECT_TRUE(LogHas(L"the uninstall finished"));
    EXPECT_TRUE(LogHas(L"re unistinfo ret=")) << "the run went to its end";
    // The same end state as a run to its end.
    const std::vector<std::wstring> left = ProductLeftovers(product);
    EXPECT_TRUE(left.empty()) << Narrow(left.empty() ? L"" : left.front());
    EXPECT_TRUE(AppDataKept(product));
    EXPECT_TRUE(FileExists(product.foreignFile));

    // Its end is recorded as a run seen to its end records it: the
    // uninstall date, then "uninstall_2" with the install date, then the
    // report; only nothing shows any more.
    std::wstring date;
    EXPECT_TRUE(cleanup_test::ReadValue(HKEY_CURRENT_USER, L"Software\\VelaWallPaperEver", L"unistdate", 0, &date));
    EXPECT_EQ(19u, date.size()) << Narrow(date);
    const std::wstring log = ProgramLog();
    const wchar_t* const inOrder[] = {L"CMainWnd::OnClose finish",
                                      L"the window was closed while the uninstall runs, wait for it to finish",
                                      L"uninstall end callback", L"re unistinfo ret=",
                                      L"CInstallingModel::OnRealInstallEnd", L"the uninstall finished"};
    for (size_t i = 1; i < sizeof(inOrder) / sizeof(inOrder[0]); ++i) {
        EXPECT_LT(log.find(inOrder[i - 1]), log.find(inOrder[i]))
            << Narrow(inOrder[i - 1]) << " before " << Narrow(inOrder[i]);
    }
    EXPECT_TRUE(requests.WaitFor(4, 10000));
    std::vector<std::string> events;
    int reports = 0;
    for (const endpoint_test::RecordedRequest& request : requests.Since()) {
        if (request.path == "/dot") events.push_back(request.query);
        if (request.method == "POST" && request.path == "/pc/rudare/dogsun") ++reports;
    }
    ASSERT_EQ(2u, events.size());
    EXPECT_NE(std::string::npos, events[0].find("&action=uninstall_1&")) << events[0];
    EXPECT_NE(std::string::npos, events[1].find("&action=uninstall_2&")) << events[1];
    EXPECT_NE(std::string::npos, events[1].find("&ex2=2026-11-20%2009:30:00")) << events[1];
    EXPECT_EQ(1, reports);
}

}  // namespace

// For the real-input test script: the product installed, its state checked,
// and everything removed again.
//   wizard_product install [BULK]   prints "relocated <program>" and "log <path>"
//   wizard_product window     waits for the main window; "window L T R B"
//   wizard_product hidden     0 when no main window shows within 2 s
//   wizard_product check kept|removed   prints what is left; 0 when the
//                             product is gone and the application data as said
//   wizard_product check untouched      0 when the product is still there
//   wizard_product clean
VORUD_TEST_CHILD(wizard_product) {
    if (argc < 1) return 2;
    InstalledProduct product;
    const std::wstring command = argv[0];
    if (command == L"install") {
        if (!InstallProduct(&product, argc > 1 ? _wtoi(argv[1]) : 0)) return 3;
        ::DeleteFileW(ProgramLogPath().c_str());
        std::printf("relocated %s\n", Narrow(MakeRelocationFolder() + L"\\Uninstall.exe").c_str());
        std::printf("log %s\n", Narrow(ProgramLogPath()).c_str());
        return 0;
    }
    if (command == L"window") {
        HWND window = nullptr;
        if (!WaitUntil([&] { return (window = ::FindWindowW(kMainWindowClass, nullptr)) && ::IsWindowVisible(window); },
                       30000))
            return 1;
        RECT rect;
        ::GetWindowRect(window, &rect);
        std::printf("window %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (command == L"hidden") {
        return WaitUntil([] {
            HWND window = ::FindWindowW(kMainWindowClass, nullptr);
            return !window || !::IsWindowVisible(window);
        }, 2000) ? 0 : 1;
    }
    product = ProductPaths();
    if (command == L"check" && argc >= 2 && std::wstring(argv[1]) == L"untouched") {
        const bool there = FileExists(product.folder + L"\\rudare.exe") && FileExists(product.foreignFile) &&
                           AppDataKept(product);
        std::printf("the product is %s\n", there ? "there" : "not all there");
        return there ? 0 : 1;
    }
    if (command == L"check" && argc >= 2) {
        const std::vector<std::wstring> left = ProductLeftovers(product);
        for (const std::wstring& item : left) std::printf("left %s\n", Narrow(item).c_str());
        if (!FileExists(product.foreignFile)) std::printf("the user's file is gone\n");
        const bool kept = AppDataKept(product);
        std::printf("appdata %s\n", kept ? "kept" : "removed");
        const bool wantKept = std::wstring(argv[1]) == L"kept";
        return left.empty() && FileExists(product.foreignFile) && kept == wantKept ? 0 : 1;
    }
    if (command == L"clean") {
        RemoveProduct(product);
        return 0;
    }
    return 2;
}
