// The engine driven through its interface: the order of the steps, the
// progress scale, which thread each callback runs on, and the settings.
#include "engine/uninstall_task.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ui_thread_window.h"
#include "log_capture.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// One callback as it arrived: its kind ("start", "progress", "end" or "realEnd"), the percent (0
// for every kind but progress), and the Win32 id of the thread that made the call.
struct CallbackEvent {
    std::string what;
    int percent;
    DWORD thread;
};

// Records every call with the thread it came on; hooks let a test act in the
// middle of a run.
class RecordingCallback : public IUninstallCallback {
public:
    // The event is recorded before the hook runs, so a hook that starts another run finds this
    // start already in events.
    void OnUninstallStart() override {
        Add("start", 0);
        if (onStart) onStart();
    }
    void OnUninstallProgress(int percent) override {
        Add("progress", percent);
        if (onProgress) onProgress(percent);
    }
    void OnUninstallEnd() override { Add("end", 0); }
    // realEnded is written with an interlocked exchange and declared volatile because this report
    // comes on the worker thread while the waiting test thread polls the flag.
    void OnRealInstallEnd() override {
        Add("realEnd", 0);
        ::InterlockedExchange(&realEnded, 1);
    }

    // Progress percents in arrival order; other kinds are skipped, so an empty result means no
    // progress call came at all.
    std::vector<int> Percents() const {
        std::vector<int> values;
        for (const auto& e : events)
            if (e.what == "progress") values.push_back(e.percent);
        return values;
    }
    // Compares by content, since e.what is a std::string and what a C string.
    int Count(const char* what) const {
        int n = 0;
        for (const auto& e : events)
            if (e.what == what) ++n;
        return n;
    }

    // Every callback appends here in arrival order; the tests read it only after the run is over.
    std::vector<CallbackEvent> events;
    volatile LONG realEnded = 0;
    // Optional hooks run after the event is recorded; an empty one is skipped.
    std::function<void()> onStart;
    std::function<void(int)> onProgress;

private:
    // Stamps each event with the calling thread's id so the tests can tell the UI thread from the
    // worker.
    void Add(const char* what, int percent) { events.push_back({what, percent, ::GetCurrentThreadId()}); }
};

class UninstallTaskTest : public ::testing::Test {
protected:
    // The UI-thread window is created on this thread, which makes the test body's thread the one
    // the callbacks are expected on.
    void SetUp() override {
        ASSERT_TRUE(CreateUIThreadWindow());
        installDir = L"C:\\vorud-engine\\Vela";
        // The tree is removed first because SHCreateDirectoryExW returns ERROR_ALREADY_EXISTS, not
        // ERROR_SUCCESS, for a folder that is already there, and each test also wants an empty
        // install folder.
        DeleteTree(L"C:\\vorud-engine");
        ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, installDir.c_str(), nullptr) == ERROR_SUCCESS);
        task.SetInstallDir(installDir.c_str());
    }
    void TearDown() override {
        // A run that a failed assertion left going ends before the engine goes.
        WaitUntil([this] { return !task.Uninstaller().IsRunning(); }, 60000);
        // The wait above gives up after 60 s and its result is ignored; the folder is removed
        // either way.
        DeleteTree(L"C:\\vorud-engine");
    }

    // Starts a run and pumps this (UI) thread's messages until it is over.
    void RunAndWait(RecordingCallback& callback) {
        // realEnded arrives from the worker. The separate wait for IsRunning to turn false keeps
        // the next run, or TearDown, from overlapping the worker's last moments.
        task.StartUninstall(&callback);
        ASSERT_TRUE(WaitUntil([&] { return callback.realEnded != 0; }, 60000));
        ASSERT_TRUE(WaitUntil([this] { return !task.Uninstaller().IsRunning(); }, 10000));
    }

    // Members are built in declaration order and destroyed in reverse, so the log capture is in
    // place before the task exists and stays until after it is gone.
    ScopedLogCapture log;
    CUninstallTask task;
    std::wstring installDir;
};

TEST_F(UninstallTaskTest, ReportsTheProgressScaleAndRunsEachCallbackOnItsThread) {
    RecordingCallback callback;
    RunAndWait(callback);

    // The folder made in SetUp is empty, so the per-file range 10..98 adds nothing (see the
    // total-0 case of StepFileProgressTest) and the scale goes from 9 to 97.
    EXPECT_EQ((std::vector<int>{1, 4, 5, 6, 7, 8, 9, 97, 98, 99}), callback.Percents());
    // At least three events keep the index size() - 2 below in range.
    ASSERT_GE(callback.events.size(), 3u);
    EXPECT_EQ("start", callback.events.front().what);
    // "end" is next to last and "realEnd" is last: the real end is reported after the end.
    EXPECT_EQ("end", callback.events[callback.events.size() - 2].what);
    EXPECT_EQ("realEnd", callback.events.back().what);
    // The test body runs on the thread that created the UI-thread window in SetUp, so this is the
    // UI thread's id.
    const DWORD uiThread = ::GetCurrentThreadId();
    for (const auto& e : callback.events) {
        if (e.what == "realEnd")
            EXPECT_NE(uiThread, e.thread) << "the last report runs on the worker";
        else
            EXPECT_EQ(uiThread, e.thread) << e.what << " " << e.percent;
    }
}

TEST_F(UninstallTaskTest, LogsTheStepsInTheirOrder) {
    RecordingCallback callback;
    RunAndWait(callback);

    // Receives the expected line that HasInOrder could not find, printed narrowed if the check
    // fails.
    std::wstring missing;
    EXPECT_TRUE(log.HasInOrder(
        {
            L"start uninstall thread...",
            L"start call program",
            L"CPluginTask::StartTask result=0 code=-1",
            L"start close all processes",
            L"enter KillProcessesInInstallPath szTargetDir=" + installDir,
            L"remove desktop shortcuts",
            L"remove start menu shortcuts",
            L"remove cef cache",
            L"remove file by registry",
            L"remove registry",
            L"remove autorun",
            L"start delete all files in " + installDir,
            L"end delete all files in " + installDir,
            L"start create runonce bat",
            L"re unistinfo ret=0",
        },
        &missing))
        << Narrow(missing);
    // Without the flag the application data stays; nothing is announced for
    // a service the product does not own.
    EXPECT_FALSE(log.Has(L"remove appdata"));
    // Starting returns the captured lines that begin with the prefix; an empty result means the
    // announcement never appeared.
    EXPECT_TRUE(log.Starting(L"start uninstall DivurazoradaRO").empty());
}

TEST_F(UninstallTaskTest, RemovingTheApplicationDataIsLoggedOnlyWhenAsked) {
    // The flag puts "remove appdata" between the cef cache removal and the removal of files listed
    // in the registry.
    task.SetRemoveAppData(true);
    RecordingCallback callback;
    RunAndWait(callback);
    std::wstring missing;
    EXPECT_TRUE(log.HasInOrder({L"remove cef cache", L"remove appdata", L"remove file by registry"}, &missing))
        << Narrow(missing);
}

TEST_F(UninstallTaskTest, ASecondStartDuringTheRunOnlyReplacesTheCallback) {
    RecordingCallback first;
    RecordingCallback second;
    // The second start is made from inside first's start report, on the UI thread, while the run
    // is under way.
    first.onStart = [&] { task.StartUninstall(&second); };
    task.StartUninstall(&first);
    ASSERT_TRUE(WaitUntil([&] { return second.realEnded != 0; }, 60000));
    ASSERT_TRUE(WaitUntil([this] { return !task.Uninstaller().IsRunning(); }, 10000));
    // Give a second run, if one had been arranged, time to show itself.
    WaitUntil([&] { return second.Count("start") > 0; }, 1000);

    // first got only its start. Every later report, the real end included, went to second. second
    // getting no start shows no second run began.
    EXPECT_EQ(1, first.Count("start"));
    EXPECT_TRUE(first.Percents().empty());
    EXPECT_EQ(0, first.realEnded);
    EXPECT_EQ(0, second.Count("start"));
    EXPECT_EQ((std::vector<int>{1, 4, 5, 6, 7, 8, 9, 97, 98, 99}), second.Percents());
    EXPECT_EQ(1, second.Count("end"));
}

TEST_F(UninstallTaskTest, AStartAfterTheRunRunsTheWholeSequenceAgain) {
    RecordingCallback first;
    // The same task object is reused, so a finished run must leave it ready for a full second
    // sequence.
    RunAndWait(first);
    RecordingCallback second;
    RunAndWait(second);
    EXPECT_EQ(1, second.Count("start"));
    EXPECT_EQ((std::vector<int>{1, 4, 5, 6, 7, 8, 9, 97, 98, 99}), second.Percents());
}

TEST_F(UninstallTaskTest, DetachingSkipsTheRemainingCallbacksWhileTheStepsFinish) {
    RecordingCallback callback;
    callback.onProgress = [&](int percent) {
        // DetachCallback is called from inside the 5% report itself, so the steps after it run
        // with no callback attached.
        if (percent == 5) task.DetachCallback();
    };
    task.StartUninstall(&callback);
    // realEnded never becomes set here, so the wait is on the last logged step instead.
    ASSERT_TRUE(WaitUntil([this] { return log.Has(L"re unistinfo ret=0"); }, 60000));
    ASSERT_TRUE(WaitUntil([this] { return !task.Uninstaller().IsRunning(); }, 10000));

    EXPECT_EQ((std::vector<int>{1, 4, 5}), callback.Percents());
    EXPECT_EQ(0, callback.Count("end"));
    EXPECT_EQ(0, callback.realEnded);
    // Detaching skips the reports only; the later steps still ran.
    EXPECT_TRUE(log.Has(L"start create runonce bat"));
}

TEST_F(UninstallTaskTest, TheChannelIdIsReadTrimmedWhenTheRunStarts) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", 0, nullptr, 0,
                                                KEY_SET_VALUE, nullptr, &key, nullptr));
    // Leading and trailing spaces and tabs around the id are what the trimming must remove;
    // sizeof(pid) counts the terminating null, as REG_SZ data should.
    const wchar_t pid[] = L" \t viruda  \t";
    ::RegSetValueExW(key, L"pid", 0, REG_SZ, reinterpret_cast<const BYTE*>(pid), sizeof(pid));
    ::RegCloseKey(key);

    RecordingCallback callback;
    RunAndWait(callback);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelaWallPaper");

    // The key was removed before these checks, so a failed expectation leaves no value behind for
    // later tests.
    EXPECT_EQ(L"viruda", task.Uninstaller().GetProductPid());
    // Without a reachable endpoint this channel's report counts as made.
    EXPECT_TRUE(log.Has(L"re unistinfo ret=1"));
}

// The per-file share of the bar, as the folder deletion reports it.
TEST(StepFileProgressTest, SpreadsTheFilesOverTenToNinetyEight) {
    // Worked from 10 + 88 * i / total with integer division: total 4 gives 32, 54, 76, 98; total 3
    // gives 10 + 29 = 39, 10 + 58 = 68 and 98; total 1 gives 98.
    ASSERT_TRUE(CreateUIThreadWindow());
    const struct {
        int total;
        int steps;
        std::vector<int> expected;
    } cases[] = {
        {4, 4, {32, 54, 76, 98}},
        {4, 6, {32, 54, 76, 98, 98, 98}},  // the counter stops at the total
        {3, 3, {39, 68, 98}},
        {1, 1, {98}},
        {0, 3, {}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh uninstaller so no file counter carries over from the case before.
        CSetupConfig config;
        CUninstaller uninstaller(config);
        RecordingCallback callback;
        uninstaller.SetCallback(&callback);
        // The total is set before any step, because every percent is computed from it.
        uninstaller.SetFileTotal(c.total);
        for (int i = 0; i < c.steps; ++i) uninstaller.StepFileProgress();
        EXPECT_EQ(c.expected, callback.Percents()) << "total " << c.total;
    }
}

// Only a changed percent makes the trip to the UI thread; the repeats of a
// large folder's files reach the callback on the reporting thread, in order.
TEST(ReportProgressTest, RepeatsOfTheLastPercentStayOnTheWorker) {
    ASSERT_TRUE(CreateUIThreadWindow());
    CSetupConfig config;
    CUninstaller uninstaller(config);
    RecordingCallback callback;
    uninstaller.SetCallback(&callback);
    // With 400 files, 10 + 88 * i / 400 rises by less than 1 per file, so most steps repeat the
    // previous percent.
    uninstaller.SetFileTotal(400);
    // Written by the thread before done is set, and read only after join.
    DWORD worker = 0;
    std::atomic<bool> done{false};
    std::thread run([&] {
        worker = ::GetCurrentThreadId();
        for (int i = 0; i < 400; ++i) uninstaller.StepFileProgress();
        uninstaller.ReportProgress(98);
        uninstaller.ReportProgress(99);
        uninstaller.ReportProgress(100);
        done = true;
    });
    // The test thread keeps waiting so the deliveries sent to the UI thread can run. join comes
    // before the assertion, so an early return from ASSERT never leaves a joinable std::thread to
    // call std::terminate.
    const bool finished = WaitUntil([&] { return done.load(); }, 60000);
    run.join();
    ASSERT_TRUE(finished);

    // 400 steps plus three reports make 403 events: each call reaches the callback, repeats
    // included.
    ASSERT_EQ(403u, callback.events.size());
    const DWORD uiThread = ::GetCurrentThreadId();
    int last = -1, onUiThread = 0;
    for (const auto& e : callback.events) {
        EXPECT_GE(e.percent, last);
        // A repeat of the previous percent must have run on the worker, and any new value on the
        // UI thread.
        EXPECT_EQ(e.percent == last ? worker : uiThread, e.thread) << e.percent;
        if (e.thread == uiThread) ++onUiThread;
        last = e.percent;
    }
    // 10 + 88 * i / 400 for i = 1..400 takes the 89 values 10..98, then 99.
    EXPECT_EQ(90, onUiThread);
    // The final ReportProgress(100) is delivered as 99, a repeat of the value before it.
    EXPECT_EQ(99, callback.events.back().percent);
}

TEST(ReportProgressTest, NeverDeliversMoreThanNinetyNine) {
    ASSERT_TRUE(CreateUIThreadWindow());
    CSetupConfig config;
    CUninstaller uninstaller(config);
    RecordingCallback callback;
    uninstaller.SetCallback(&callback);
    // 100 and 250 are both delivered as 99.
    for (int n : {1, 98, 99, 100, 250}) uninstaller.ReportProgress(n);
    EXPECT_EQ((std::vector<int>{1, 98, 99, 99, 99}), callback.Percents());
}

TEST(UninstallTaskSettingsTest, GetInstallDirCopiesOnlyWhatFits) {
    CUninstallTask task;
    wchar_t buffer[16];
    // The buffer is filled with 15 '#' and a null before each call, so any write by GetInstallDir
    // shows in the returned string.
    auto query = [&](int capacity) {
        wmemset(buffer, L'#', 16);
        buffer[15] = 0;
        task.GetInstallDir(buffer, capacity);
        return std::wstring(buffer);
    };
    const std::wstring untouched(15, L'#');
    EXPECT_EQ(untouched, query(16)) << "an empty folder leaves the buffer alone";
    task.SetInstallDir(L"C:\\Vela");
    // "C:\Vela" has 7 characters, so a capacity of 8 holds it with its terminator. At 7 and at 0
    // nothing is written.
    EXPECT_EQ(L"C:\\Vela", query(8));
    EXPECT_EQ(L"C:\\Vela", query(16));
    EXPECT_EQ(untouched, query(7)) << "capacity equal to the length";
    EXPECT_EQ(untouched, query(0));
    // A null buffer must be accepted without writing.
    task.GetInstallDir(nullptr, 16);
    // Setting a null folder empties it again, so the buffer is left alone as at the start.
    task.SetInstallDir(nullptr);
    EXPECT_EQ(untouched, query(16));
    EXPECT_TRUE(task.QueryStyleFlag());
}

// The sibling game is found by its vendor and its played flag, in the 32-bit
// view of the machine's registry.
TEST(UninstallTaskSettingsTest, SiblingGameDetectionAndItsFlag) {
    // All values go to the 32-bit view (KEY_WOW64_32KEY), the view in which detection looks.
    const wchar_t kKey[] = L"SOFTWARE\\OVNGameCenter";
    auto setValue = [&](const wchar_t* name, const wchar_t* value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    };
    auto removeKey = [&] { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_32KEY, 0); };
    removeKey();

    CUninstallTask task;
    // With no key, the game counts as unplayed but is not detected, and the uninstall flag stays
    // off.
    EXPECT_TRUE(task.IsSiblingGameUnplayed());
    EXPECT_FALSE(task.DetectSiblingGame());
    task.SetUninstallSiblingGame(true);
    EXPECT_FALSE(task.Uninstaller().GetUninstallSiblingGame()) << "ignored while no game was found";

    setValue(L"VendorID", L"OVN-VoRuD-01");
    // An empty Played value still counts as unplayed; with the matching vendor id, detection
    // succeeds and the flag is now taken.
    setValue(L"Played", L"");
    EXPECT_TRUE(task.IsSiblingGameUnplayed());
    EXPECT_TRUE(task.DetectSiblingGame());
    task.SetUninstallSiblingGame(true);
    EXPECT_TRUE(task.Uninstaller().GetUninstallSiblingGame());

    // Played and VendorID change together, so this step does not show which of the two alone makes
    // detection fail.
    setValue(L"Played", L"1");
    setValue(L"VendorID", L"other");
    EXPECT_FALSE(task.IsSiblingGameUnplayed());
    EXPECT_FALSE(task.DetectSiblingGame());
    removeKey();
}

TEST(UninstallTaskSettingsTest, LogTakesTheTextLiterally) {
    ScopedLogCapture log;
    CUninstallTask task;
    // The text is passed through unchanged, not used as a format string, so its percent signs come
    // through.
    task.Log(L"100% done %s %d");
    EXPECT_TRUE(log.Has(L"100% done %s %d"));
}

// PreInitCheck runs in a copy of this program placed where the test wants
// it; the child reports the code and whether the UI-thread window exists.
// With the argument "ahead", the signature check was started on its own
// thread first, as start-up does.
VORUD_TEST_CHILD(pre_init_check) {
    CUninstallTask task;
    // argv[0] is the first argument after the child's name; "ahead" starts the signature check
    // before PreInitCheck.
    if (argc > 0 && std::wstring(argv[0]) == L"ahead") task.CheckOwnSignatureAhead();
    int code = task.PreInitCheck();
    // The exit code packs both results: 1 is code 0 with the window, 31 is code 3 with the window,
    // and 20 is code 2 without it.
    return code * 10 + (GetUIThreadWindow() ? 1 : 0);
}

TEST(PreInitCheckTest, ChecksTheOwnSignatureAndLoadsTheArchiveLibraryNextToIt) {
    const struct {
        const char* name;
        std::wstring program;
        bool with7z;
        long expected;
    } cases[] = {
        {"signed, with 7z.dll", ExeDir() + L"\\engine_tests.exe", true, 1},
        {"signed, no 7z.dll", ExeDir() + L"\\engine_tests.exe", false, 31},
        {"unsigned", ExeDir() + L"\\engine_variants\\engine_tests.unsigned.exe", true, 20},
    };
    for (const auto& c : cases) {
        // A fresh temporary folder per case, so a 7z.dll copied for an earlier case is not beside
        // the copy.
        ScopedTempDir dir(L"preinit");
        std::wstring copy = dir.Join(L"Uninstall.exe");
        ASSERT_TRUE(::CopyFileW(c.program.c_str(), copy.c_str(), FALSE)) << c.name;
        if (c.with7z) {
            ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\7z.dll").c_str(), dir.Join(L"7z.dll").c_str(), FALSE));
        }
        // Each case runs twice, plainly and with the check started ahead, and both runs must give
        // the same packed code.
        EXPECT_EQ(c.expected, RunProcess(copy, L"--vorud-child pre_init_check", dir.Path(), 60000)) << c.name;
        EXPECT_EQ(c.expected, RunProcess(copy, L"--vorud-child pre_init_check ahead", dir.Path(), 60000))
            << c.name << ", checked ahead";
    }
}

}  // namespace
