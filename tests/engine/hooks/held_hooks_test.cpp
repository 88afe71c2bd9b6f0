// A hook whose signature is checked is used as the very file that was
// checked. Another program tries to put a file of its own in the hook's
// place at the moment that matters: right after the check, and for the
// library the rundll launcher loads also while the launcher starts and
// runs. It renames the hook away and copies its impostor there, or opens the
// hook for writing and writes the impostor over it. The hook is held, so
// neither works, and what runs is the checked file: the impostors would
// record "impostor ..." lines instead of the hooks' own.
#include <windows.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/program_launch.h"
#include "base/windows_bitness.h"
#include "config/setup_config.h"
#include "config/xml_test_files.h"
#include "engine/code_signature.h"
#include "engine/plugin_task.h"
#include "engine/program_runner.h"
#include "engine/uninstall_hooks.h"
#include "hooks_test_support.h"

using namespace hooks_test;
using testing_support::ReadFileBytes;
using testing_support::ScopedTempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

typedef std::vector<std::wstring> Lines;

// The product's App Paths entry, under which the run_list and file_pe lists are kept.
const std::wstring kProductKey = std::wstring(kAppPathsKey) + L"\\rudare.exe";

// The launcher is chosen by Windows bitness, so the rundll cases place and swap the one the step
// will start.
const wchar_t* UsedLauncher() { return Is64BitWindows() ? L"Utils\\rundll64.exe" : L"Utils\\rundll.exe"; }

bool SamePath(const wchar_t* path, const std::wstring& other) {
    // The comparison ignores case. A null path or an empty target never matches, so an observer
    // with no target set does nothing.
    return path && !other.empty() && ::lstrcmpiW(path, other.c_str()) == 0;
}

// ------------------------------------------------------------ the swapper

enum class Swap { renameAway, writeOver };

// Lets gtest print a Swap in failure messages and parameter descriptions.
void PrintTo(Swap swap, std::ostream* out) { *out << (swap == Swap::renameAway ? "renamed away" : "written over"); }
enum class Moment {
    afterCheck,         // right after the target's signature check passed
    atLauncherStart,    // as the launcher is about to be created
    whileLauncherRuns,  // as the wait for the started launcher begins
};

// What the swapping program is to do, and what it saw; one test at a time.
struct SwapAttempt {
    std::wstring target;
    std::wstring impostor;
    Swap swap = Swap::renameAway;
    Moment moment = Moment::afterCheck;
    bool checked = false;  // the target's signature check passed
    // tries counts the times the chosen moment came; swapped counts attempts that got past the
    // rename or the open. Any nonzero swapped means the hook was not held.
    int tries = 0;
    int swapped = 0;
};
SwapAttempt g_attempt;

void TrySwap() {
    ++g_attempt.tries;
    const std::wstring& target = g_attempt.target;
    if (g_attempt.swap == Swap::renameAway) {
        // A rename fails while the hook is held open without FILE_SHARE_DELETE. Once it succeeds
        // the swap counts, whether or not the copy that follows works.
        if (!::MoveFileExW(target.c_str(), (target + L".away").c_str(), 0)) return;
        ++g_attempt.swapped;
        ::CopyFileW(g_attempt.impostor.c_str(), target.c_str(), FALSE);
        return;
    }
    // The open asks for every share mode, so only the way the hook is held can refuse it.
    // SetEndOfFile then cuts the file to the impostor's length.
    HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    ++g_attempt.swapped;
    const std::string bytes = ReadFileBytes(g_attempt.impostor);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::SetEndOfFile(file);
    ::CloseHandle(file);
}

void OnChecked(const wchar_t* path) {
    // Observes every signature check but acts only on the target's, and marks it checked even when
    // the swap belongs to a later moment.
    if (!SamePath(path, g_attempt.target)) return;
    g_attempt.checked = true;
    if (g_attempt.moment == Moment::afterCheck) TrySwap();
}

void OnLaunch(const wchar_t*, const wchar_t*, const wchar_t*) {
    if (g_attempt.moment == Moment::atLauncherStart) TrySwap();
}

void OnWait(const wchar_t*, DWORD) {
    if (g_attempt.moment == Moment::whileLauncherRuns) TrySwap();
}

// The swapper watches the checks, starts and waits while it lives.
class ScopedSwapper {
public:
    // All three observers are installed together, and the destructor clears them so later tests in
    // the process see none.
    ScopedSwapper() {
        SetSignatureCheckObserverForTesting(&OnChecked);
        SetProgramLaunchObserverForTesting(&OnLaunch);
        SetProgramWaitObserver(&OnWait);
    }
    ~ScopedSwapper() {
        SetSignatureCheckObserverForTesting(nullptr);
        SetProgramLaunchObserverForTesting(nullptr);
        SetProgramWaitObserver(nullptr);
    }
    // Not copyable, so no copy's destructor could clear the observers while the original is still
    // in use.
    ScopedSwapper(const ScopedSwapper&) = delete;
    ScopedSwapper& operator=(const ScopedSwapper&) = delete;
};

// ------------------------------------------------------------ the hooks

// A product folder with its lists and a project; what runs records.
class Scene {
public:
    // The two lists live under the product's App Paths entry and are filled by the cases that need
    // them.
    ScopedCom com;
    ProductFolder product;
    Record record;
    ScopedLogCapture log;
    ScopedHklmKey runList{kProductKey, L"run_list"};
    ScopedHklmKey filePe{kProductKey, L"file_pe"};
    ScopedTempDir projectDir{L"project"};

    // The project with the Setup element's content, run by the step.
    bool RunProject(bool (*step)(const CSetupConfig&, const wchar_t*), const std::wstring& content) {
        const std::wstring path = projectDir.Join(L"hooks.ovnprj");
        CSetupConfig config;
        // Returns false only when writing or loading the project failed; the step's own result is
        // not used.
        if (!WriteProject(path, content) || !config.LoadProject(path.c_str())) return false;
        step(config, product.Path().c_str());
        return true;
    }
};

// The rundll launcher and one item; the record that item makes.
Lines RunUnregistration(Scene& s) {
    // Both the launcher and the library are publisher-signed. The item's System width matches the
    // machine, so the launcher is the one the step starts.
    const std::wstring launcher = s.product.Place(Program(L"publisher"), UsedLauncher());
    const std::wstring dll = s.product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\unreg.dll");
    s.RunProject(&RunRundllUnRegister, L"<RundllUnRegisterOnUnInst><Item FileName=\"plugins\\unreg.dll\""
                                       L" Entry=\"Unreg\" WaitTime=\"20000\" System=\"" +
                                           std::wstring(SystemWidth()) + L"\"/></RundllUnRegisterOnUnInst>");
    // The one line the real hook records when the launcher runs it with this library and entry.
    return {RunLine(launcher, L"--dll=\"" + dll + L"\" --entry=Unreg ")};
}

struct HookCase {
    const char* name;
    std::wstring target;  // the hook swapped, relative to the product folder
    Moment moment;
    // Lays the product out, runs the hook; the record of the checked files.
    Lines (*run)(Scene& scene);
};

void PrintTo(const HookCase& c, std::ostream* out) { *out << c.name; }

std::vector<HookCase> HookCases() {
    // Each case places a publisher-signed hook, runs the code that uses it, and expects the line
    // the real hook records. A swapped impostor would record a different line.
    return {
        {"callProgramExe", L"bin\\hook.exe", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Program(L"publisher"), L"bin\\hook.exe");
             s.RunProject(&RunCallProgramOnUninst, L"<CallProgramOnUninst><Program FileName=\"bin\\hook.exe\""
                                                   L" Type=\"exe\" Cmdline=\"/u\" WaitTime=\"20000\"/>"
                                                   L"</CallProgramOnUninst>");
             return {RunLine(hook, L"/u")};
         }},
        {"callProgramDll", L"plugins\\hook.dll", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\hook.dll");
             s.RunProject(&RunCallProgramOnUninst, L"<CallProgramOnUninst><Program FileName=\"plugins\\hook.dll\""
                                                   L" Type=\"dll\" FuncName=\"Uninst\" Para=\"/p\"/>"
                                                   L"</CallProgramOnUninst>");
             return {CallLine(L"Uninst", hook, L"/p")};
         }},
        {"filePeDll", L"plugins\\pe.dll", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\pe.dll");
             // The value's name is the hook's path relative to the product folder, and its data is
             // the arguments.
             s.filePe.SetText(L"plugins\\pe.dll", L"/arg");
             CallFilePeUninstallers(s.product.Path().c_str());
             return {CallLine(L"Uninst", hook, L"/arg")};
         }},
        {"filePeExe", L"bin\\pe.exe", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Program(L"publisher"), L"bin\\pe.exe");
             s.filePe.SetText(L"bin\\pe.exe", L"/q");
             CallFilePeUninstallers(s.product.Path().c_str());
             // The exe is run with the listed arguments plus "/uninstall /product=vorud".
             return {RunLine(hook, L"/q /uninstall /product=vorud")};
         }},
        {"runListDll", L"plugins\\list.dll", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\list.dll");
             s.runList.SetText(L"plugins\\list.dll", L"ret=0");
             RunRunList(s.product.Path().c_str());
             return {TextCallLine(hook, L"ret=0", 260)};
         }},
        {"runListExe", L"bin\\list.exe", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Program(L"publisher"), L"bin\\list.exe");
             s.runList.SetText(L"bin\\list.exe", L"/u");
             RunRunList(s.product.Path().c_str());
             // The listed arguments are followed by --PRODUCT= and --PID=, both empty here.
             return {RunLine(hook, L"/u --PRODUCT= --PID=")};
         }},
        {"wallpaperHelper", L"wallpaperhelper\\Vortana12.dll", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook =
                 s.product.Place(Dll(L"hook_uninst", L"publisher"), L"wallpaperhelper\\Vortana12.dll");
             CallWallpaperHelperUninst(s.product.Path());
             return {CallLine(L"Uninst", hook, L"")};
         }},
        {"guardTool", L"Utils\\ridivod.exe", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring hook = s.product.Place(Program(L"publisher"), L"Utils\\ridivod.exe");
             RunGuardUninstall(s.product.Path());
             // The guard tool's command line carries its own full path.
             return {RunLine(hook, L"/UnInstallDesk /LockHomePagePath=\"" + hook + L"\" /Pid=tiko")};
         }},
        {"rundllLauncher", UsedLauncher(), Moment::afterCheck, &RunUnregistration},
        {"rundllLibraryAfterItsCheck", L"plugins\\unreg.dll", Moment::afterCheck, &RunUnregistration},
        {"rundllLibraryAtLauncherStart", L"plugins\\unreg.dll", Moment::atLauncherStart, &RunUnregistration},
        {"rundllLibraryWhileLauncherRuns", L"plugins\\unreg.dll", Moment::whileLauncherRuns, &RunUnregistration},
        {"pluginLauncher", L"plugin\\launcher.exe", Moment::afterCheck,
         [](Scene& s) -> Lines {
             const std::wstring launcher = s.product.Place(Program(L"publisher"), L"plugin\\launcher.exe");
             // The uninstall parameter comes from the product's config.set, and the launcher is
             // found through the Launcher value of another App Paths entry.
             s.product.WriteText(L"config.set", "[plugin_xd]\r\nuninstall_cmd_param=/uninstall\r\n");
             ScopedHklmKey key(kAppPathsKey, L"VEVIrizizudoDizude.exe");
             key.SetText(L"Launcher", launcher);
             CPluginTask task;
             task.StartTask(s.product.Path());
             return {RunLine(launcher, L"/uninstall")};
         }},
    };
}

class HeldHookTest : public ::testing::TestWithParam<std::tuple<HookCase, Swap>> {
protected:
    Scene scene;
};

TEST_P(HeldHookTest, CannotBeSwappedBetweenItsCheckAndItsUse) {
    const HookCase& c = std::get<0>(GetParam());
    const std::wstring target = scene.product.Join(c.target);
    // A case-insensitive ".dll" suffix picks an impostor of the same kind, so a swapped file would
    // really run and record its own lines.
    const bool library = target.size() > 4 && ::lstrcmpiW(target.c_str() + target.size() - 4, L".dll") == 0;
    // The global is reset for each test so no count or flag carries over.
    g_attempt = SwapAttempt();
    g_attempt.target = target;
    g_attempt.impostor = library ? Dll(L"hook_impostor", L"unsigned") : Fixture(L"hook_impostor", L"unsigned", L"exe");
    g_attempt.swap = std::get<1>(GetParam());
    g_attempt.moment = c.moment;

    Lines expected;
    {
        // The swapper lives only around the run, so the observers are gone before the checks and
        // before the Scene is torn down.
        ScopedSwapper swapper;
        expected = c.run(scene);
    }

    EXPECT_TRUE(g_attempt.checked) << "the hook's signature was not checked";
    // Zero tries would mean the test proved nothing: the observer never fired at the chosen
    // moment.
    EXPECT_GT(g_attempt.tries, 0) << "the moment to swap never came";
    EXPECT_EQ(0, g_attempt.swapped) << "the hook was not held";
    EXPECT_THAT(scene.record.WaitForLines(expected.size()), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, HeldHookTest, ::testing::Combine(::testing::ValuesIn(HookCases()),
                                            ::testing::Values(Swap::renameAway, Swap::writeOver)),
    [](const ::testing::TestParamInfo<std::tuple<HookCase, Swap>>& info) {
        // Test names join the case name with the swap, such as callProgramExe_renamedAway.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Swap::renameAway ? "_renamedAway" : "_writtenOver");
    });

// ------------------------------------------------ the rundll launcher, again

// The launcher is replaced after the first item ran, as the second item's
// library is checked: the replacement is checked for itself before it
// starts anything.
struct Replacement {
    std::wstring trigger;  // the library whose check is the moment
    std::wstring launcher;
    std::wstring copy;
    bool done = false;
};
Replacement g_replacement;

void ReplaceLauncher(const wchar_t* path) {
    // Acts once, at the check of the second item's library, when the launcher has finished the
    // first item and is not running. done is set only when both the rename and the copy succeeded.
    if (g_replacement.done || !SamePath(path, g_replacement.trigger)) return;
    g_replacement.done =
        ::MoveFileExW(g_replacement.launcher.c_str(), (g_replacement.launcher + L".old").c_str(), 0) &&
        ::CopyFileW(g_replacement.copy.c_str(), g_replacement.launcher.c_str(), FALSE);
}

struct ReplacementCase {
    const char* name;
    const wchar_t* variant;  // of the copy put in the launcher's place
    size_t itemsRun;
};

void PrintTo(const ReplacementCase& c, std::ostream* out) { *out << c.name; }

class ReplacedLauncherTest : public ::testing::TestWithParam<ReplacementCase> {
protected:
    Scene scene;
};

TEST_P(ReplacedLauncherTest, StartsNoMoreItemsUnlessThePublisherSignedIt) {
    const ReplacementCase& c = GetParam();
    const std::wstring launcher = scene.product.Place(Program(L"publisher"), UsedLauncher());
    const std::wstring width = SystemWidth();
    // The three items and the lines they would record are built in the same order.
    std::wstring items;
    Lines runs;
    for (const wchar_t* name : {L"first", L"second", L"third"}) {
        const std::wstring relative = std::wstring(L"plugins\\") + name + L".dll";
        const std::wstring dll = scene.product.Place(Dll(L"hook_uninst", L"publisher"), relative);
        items += L"<Item FileName=\"" + relative + L"\" Entry=\"Unreg\" WaitTime=\"20000\" System=\"" + width +
                 L"\"/>";
        runs.push_back(RunLine(launcher, L"--dll=\"" + dll + L"\" --entry=Unreg "));
    }
    g_replacement = Replacement();
    g_replacement.trigger = scene.product.Join(L"plugins\\second.dll");
    g_replacement.launcher = launcher;
    // The replacement is a copy of the program in the chosen variant.
    g_replacement.copy = Program(c.variant);

    const std::wstring project = scene.projectDir.Join(L"hooks.ovnprj");
    ASSERT_TRUE(WriteProject(project, L"<RundllUnRegisterOnUnInst>" + items + L"</RundllUnRegisterOnUnInst>"));
    CSetupConfig config;
    ASSERT_TRUE(config.LoadProject(project.c_str()));
    // The observer is set only around the run and cleared before any assertion can return early.
    SetSignatureCheckObserverForTesting(&ReplaceLauncher);
    const bool result = RunRundllUnRegister(config, scene.product.Path().c_str());
    SetSignatureCheckObserverForTesting(nullptr);

    // Unless the replacement happened, the counts below would say nothing about it.
    ASSERT_TRUE(g_replacement.done) << "the launcher could not be replaced";
    // The step reports success only when all three items ran.
    EXPECT_EQ(c.itemsRun == runs.size(), result);
    // Only the first itemsRun lines are expected. A copy that fails its own check stops the run
    // after the first item.
    runs.resize(c.itemsRun);
    EXPECT_THAT(scene.record.WaitForLines(c.itemsRun), ElementsAreArray(runs));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ReplacedLauncherTest,
    ::testing::Values(ReplacementCase{"unsigned", L"unsigned", 1}, ReplacementCase{"otherSigner", L"other", 1},
                      ReplacementCase{"tampered", L"tampered", 1},
                      // Another copy of the publisher's launcher goes on.
                      ReplacementCase{"publisherSigned", L"publisher", 3}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return info.param.name; });

}  // namespace
