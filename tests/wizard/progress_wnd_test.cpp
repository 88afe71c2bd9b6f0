// The receiver of the engine's reports: the engine started with it, the
// reports relayed to the main window, the end recorded and reported, and the
// end signal the main window waits for.
#include "wizard/progress_wnd.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/registry_key.h"
#include "test_support.h"
#include "wizard/wizard_test_support.h"

using namespace wizard_test;

namespace {

const wchar_t kAppPathKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";

// The product's recorded install date for the test's time, or none.
class ScopedInstallDate {
public:
    explicit ScopedInstallDate(const wchar_t* date) {
        Remove();
        if (date) WriteRegistryString(HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY, L"InstallDate", date);
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallDateKey);
    }
    ~ScopedInstallDate() {
        Remove();
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallDateKey);
    }

private:
    static void Remove() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY, 0); }
};

SYSTEMTIME March2JustAfterMidnight() {
    SYSTEMTIME time = {};
    time.wYear = 2024;
    time.wMonth = 3;
    time.wDay = 2;
    time.wHour = 0;
    time.wMinute = 0;
    time.wSecond = 30;
    return time;
}

std::wstring UninstallDate() {
    std::wstring text;
    ReadRegistryString(HKEY_CURRENT_USER, kUninstallDateKey, 0, kUninstallDateValue, 64, &text);
    return text;
}

TEST(ProgressWndTest, ShowStartsTheEngineWithAHiddenWindowOnlyWhenInteractive) {
    for (bool silent : {false, true}) {
        ScopedSilent mode(silent);
        FakeTask task;
        MessageRecorder anchor;
        ::SetWindowPos(anchor.Window(), nullptr, 120, 80, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
        CProgressWnd progress(&task);
        progress.SetAnchorWindow(anchor.Window());
        progress.Show();
        EXPECT_EQ(1, task.starts) << silent;
        EXPECT_EQ(static_cast<IUninstallCallback*>(&progress), task.callback) << silent;
        EXPECT_EQ(!silent, progress.IsWindow() != FALSE) << silent;
        if (!silent) {
            EXPECT_FALSE(::IsWindowVisible(progress.m_hWnd));
            RECT rect;
            ::GetWindowRect(progress.m_hWnd, &rect);
            EXPECT_EQ(120, rect.left);
            EXPECT_EQ(80, rect.top);
            EXPECT_EQ(542, rect.right - rect.left);
            EXPECT_EQ(302, rect.bottom - rect.top);
        }
    }
}

TEST(ProgressWndTest, ProgressGoesToTheMainWindowAtOnceAndToTheLog) {
    FakeTask task;
    MessageRecorder mainWindow;
    CProgressWnd progress(&task);
    progress.SetNotifyWindow(mainWindow.Window());
    for (int percent : {1, 42, 99}) {
        progress.OnUninstallProgress(percent);
        // Sent, not posted: it has arrived when the call returns.
        ASSERT_FALSE(mainWindow.messages.empty());
        EXPECT_EQ(WM_UNINSTALL_PROGRESS, mainWindow.messages.back().message);
        EXPECT_EQ(static_cast<WPARAM>(percent), mainWindow.messages.back().wParam);
        EXPECT_EQ(L"Progress: " + std::to_wstring(percent), task.lines.back());
    }
}

// A report of the percent already shown leaves the bar and the text as they
// are, so it goes to the log only; the main window hears each percent once.
TEST(ProgressWndTest, ARepeatedPercentIsLoggedButNotSentAgain) {
    FakeTask task;
    MessageRecorder mainWindow;
    CProgressWnd progress(&task);
    progress.SetNotifyWindow(mainWindow.Window());
    const int reports[] = {10, 10, 10, 11, 11, 12, 99, 99};
    for (int percent : reports) progress.OnUninstallProgress(percent);

    std::vector<WPARAM> sent;
    for (const auto& m : mainWindow.messages)
        if (m.message == WM_UNINSTALL_PROGRESS) sent.push_back(m.wParam);
    EXPECT_EQ((std::vector<WPARAM>{10, 11, 12, 99}), sent);
    std::vector<std::wstring> expected;
    for (int percent : reports) expected.push_back(L"Progress: " + std::to_wstring(percent));
    EXPECT_EQ(expected, task.lines);

    // A report on another thread (the engine's worker, holding its lock) is
    // logged and never waits for this thread, whatever its percent.
    task.lines.clear();
    const size_t before = mainWindow.messages.size();
    std::thread worker([&] { progress.OnUninstallProgress(50); });
    worker.join();  // would never return if it sent to this thread
    EXPECT_EQ(before, mainWindow.messages.size());
    EXPECT_EQ(std::vector<std::wstring>{L"Progress: 50"}, task.lines);
}

TEST(ProgressWndTest, TheEndIsRecordedReportedAndShown) {
    const struct {
        const char* name;
        const wchar_t* installDate;  // null: none recorded
        const wchar_t* questionnaireUrl;
        bool silent;
        const wchar_t* extra;
        int questionShow;
    } cases[] = {
        {"a day ago", L"2024-03-01 23:59:59", L"", false, L"&ex1=1&ex2=2024-03-01%2023:59:59", 0},
        {"in the future", L"2024-03-04 10:00:00", L"", false, L"&ex1=-2&ex2=2024-03-04%2010:00:00", 0},
        {"no install date", nullptr, L"", false, L"&ex1=0&ex2=", 0},
        {"not a date", L"2024-03-01", L"", false, L"&ex1=0&ex2=2024-03-01", 0},
        {"with a questionnaire", L"2024-03-01 23:59:59", L"http://localhost/q", false,
         L"&ex1=1&ex2=2024-03-01%2023:59:59", 1},
        {"silent", L"2024-03-01 23:59:59", L"http://localhost/q", true, L"&ex1=1&ex2=2024-03-01%2023:59:59", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSilent mode(c.silent);
        ScopedInstallDate installed(c.installDate);
        RecordingSink sink;
        FakeTask task;
        MessageRecorder mainWindow;
        CProgressWnd progress(&task);
        progress.SetNotifyWindow(mainWindow.Window());
        progress.SetLocalClock(&March2JustAfterMidnight);
        const std::wstring url = c.questionnaireUrl;
        progress.SetQuestionnaireUrlSource([url] { return url; });

        progress.OnUninstallStart();
        EXPECT_EQ(L"OnUninstallStart callback...", task.lines.front());
        progress.OnUninstallEnd();
        mainWindow.Pump();

        EXPECT_EQ(L"2024-03-02 00:00:30", UninstallDate());
        ASSERT_EQ(1, sink.Count(L"uninstall_2"));
        EXPECT_EQ(L"uninstall_2", sink.events.front().first);
        EXPECT_EQ(c.extra, sink.events.front().second);
        EXPECT_EQ(c.questionShow, sink.Count(L"question_show"));
        if (c.silent) {
            // The main window is told to close, after the call returned.
            EXPECT_EQ(0, mainWindow.Count(WM_UNINSTALL_FINISHED));
            ASSERT_EQ(1, mainWindow.Count(WM_WIZARD_STEP_DONE));
            EXPECT_EQ(4u, mainWindow.messages.back().wParam);
            EXPECT_EQ(0, mainWindow.messages.back().lParam);
            EXPECT_FALSE(task.Logged(L"uninstall end callback"));
            EXPECT_FALSE(progress.IsEndReported());
        } else {
            EXPECT_EQ(1, mainWindow.Count(WM_UNINSTALL_FINISHED));
            EXPECT_EQ(0, mainWindow.Count(WM_WIZARD_STEP_DONE));
            EXPECT_EQ(L"uninstall end callback", task.lines.back());
            EXPECT_TRUE(progress.IsEndReported());
        }
    }
}

TEST(ProgressWndTest, WaitingForTheEndWaitsOnlyOnceTheEndWasReported) {
    FakeTask task;
    MessageRecorder mainWindow;
    CProgressWnd progress(&task);
    progress.SetNotifyWindow(mainWindow.Window());
    ScopedInstallDate installed(nullptr);

    // Before the end: nothing to wait for, whatever the wait allowed.
    EXPECT_EQ(0, progress.WaitForEnd(INFINITE));

    progress.OnUninstallEnd();
    // Reported, and the engine's last report not yet made: the wait given
    // runs out.
    EXPECT_EQ(0, progress.WaitForEnd(100));

    // The last report comes on the engine's worker.
    std::thread worker([&] {
        ::Sleep(200);
        progress.OnRealInstallEnd();
    });
    EXPECT_EQ(1, progress.WaitForEnd(INFINITE));
    worker.join();
    EXPECT_EQ(L"CInstallingModel::OnRealInstallEnd", task.lines.back());
    // The signal stays.
    EXPECT_EQ(1, progress.WaitForEnd(0));
}

}  // namespace
