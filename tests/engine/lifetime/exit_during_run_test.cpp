// The program returns from its entry point in the middle of a run (a hook
// of the product is still busy): the process destroys its static objects
// while the worker goes on with the remaining steps, and it still ends
// normally, with exit code 0 and the run complete.
#include "engine/uninstall_task.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "base/smart_logger.h"
#include "config/seven_zip_extract.h"
#include "engine/checked_file.h"
#include "engine/core/end_signal.h"
#include "engine/hooks/hooks_test_support.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const wchar_t kHold[] = L"vorud-exit-during-run";
const DWORD kRunEndWaitMs = 120000;
const int kRunDidNotEnd = 21;

EndSignal g_end;

// Built before, and so destroyed after, every ordinary static object of the
// program, the engine's among them. Only then does it let the held hook
// return: the rest of the run works on whatever those destructors left, and
// the process waits here for the run's end.
struct ReleaseAfterStaticObjects {
    ~ReleaseAfterStaticObjects() {
        if (!armed) return;
        HANDLE release = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(kHold) + L".release").c_str());
        if (release) ::SetEvent(release);
        for (DWORD waited = 0; !g_end.ended && waited < kRunEndWaitMs; waited += 20) ::Sleep(20);
        if (!g_end.ended) ::ExitProcess(kRunDidNotEnd);
    }
    bool armed = false;
};
ReleaseAfterStaticObjects g_releaseAfterStaticObjects __attribute__((init_priority(101)));

// Starts a run on the process's engine over the folder, waits until the
// wallpaper helper's hook holds it, and returns from the entry point.
VORUD_TEST_CHILD(exit_during_run) {
    if (argc < 2) return 10;
    g_SmartLogger.SetLogFile(argv[1]);
    if (FAILED(::CoInitialize(nullptr))) return 11;
    if (!Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &LoadLibrarySignedByPublisher)) return 12;
    if (!g_UninstallTask.InitConfig(::GetModuleHandleW(nullptr), 209, L"SETUPCONFIG", L"vorud.ovnprj")) return 13;
    g_UninstallTask.SetInstallDir(argv[0]);

    HANDLE entered = ::CreateEventW(nullptr, FALSE, FALSE, (std::wstring(kHold) + L".entered").c_str());
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, (std::wstring(kHold) + L".release").c_str());
    if (!entered || !release) return 14;
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_HOLD", kHold);
    g_releaseAfterStaticObjects.armed = true;
    g_UninstallTask.StartUninstall(&g_end);
    if (::WaitForSingleObject(entered, 60000) != WAIT_OBJECT_0) return 15;
    // The events stay open: the hook and the last destructor open them by name.
    return 0;
}

TEST(ExitDuringRunTest, ReturningFromTheEntryPointDuringARunEndsTheProcessNormally) {
    const std::wstring root = L"C:\\vorud-exit-during-run";
    for (int run = 0; run < 3; ++run) {
        DeleteTree(root);
        const std::wstring install = root + L"\\Vela";
        const std::wstring helper = install + L"\\wallpaperhelper";
        ASSERT_EQ(ERROR_SUCCESS, ::SHCreateDirectoryExW(nullptr, helper.c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW(hooks_test::Dll(L"hook_uninst", L"publisher").c_str(),
                                (helper + L"\\Vortana12.dll").c_str(), FALSE));
        const std::wstring log = root + L"\\run.log";

        EXPECT_EQ(0, RunChild(L"exit_during_run", L"\"" + install + L"\" \"" + log + L"\"", 180000)) << "run " << run;

        // The whole run was logged, its last steps after the entry point had returned.
        std::string text = ReadFileBytes(log);
        EXPECT_NE(std::string::npos, text.find("start close all processes")) << "run " << run;
        EXPECT_NE(std::string::npos, text.find("re unistinfo ret=")) << "run " << run;
    }
    DeleteTree(root);
}

}  // namespace
