// The plug-in uninstaller launcher: started with the parameters that the
// product's config.set names, when the publisher signed it.
#include "engine/plugin_task.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hooks_test_support.h"

using namespace hooks_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// The subkey of kAppPathsKey that the test creates, with a "Launcher" value.
const wchar_t kLauncherKeyName[] = L"VEVIrizizudoDizude.exe";

enum class Launcher {
    none,       // no key
    program,    // "Launcher" names the launcher program, signed by the publisher
    unsignedProgram,
    otherSigner,
    missing,    // "Launcher" names a file that is not there
};

// none and missing fall through to "publisher", so a signed launcher.exe is still copied. The key
// then names no file (none) or a file that is not there (missing).
const wchar_t* Variant(Launcher launcher) {
    switch (launcher) {
        case Launcher::unsignedProgram: return L"unsigned";
        case Launcher::otherSigner: return L"other";
        default: return L"publisher";
    }
}

// parameters is what GetParameters must return even when the launcher does not run. signFailLogged
// puts the sign-failure line before logLine.
struct PluginCase {
    const char* name;
    const char* configSet;  // null: no file
    Launcher launcher;
    bool runs;
    const wchar_t* parameters;  // what the task read
    bool signFailLogged;
    const wchar_t* logLine;
};

// The launcher gets its own folder, apart from the product folder that holds config.set.
class PluginTaskTest : public ::testing::TestWithParam<PluginCase> {
protected:
    ProductFolder product;
    ProductFolder launcherFolder;
    Record record;
    ScopedLogCapture log;
    WaitLog waits;
};

TEST_P(PluginTaskTest, RunsTheSignedLauncherOnlyWithUninstallParameters) {
    const PluginCase& c = GetParam();
    if (c.configSet) {
        ASSERT_TRUE(product.WriteText(L"config.set", c.configSet));
    }
    // Copied in every case, including none, so program has a path to use in the expected record
    // and log lines.
    const std::wstring program = launcherFolder.Place(Program(Variant(c.launcher)), L"launcher.exe");
    std::unique_ptr<ScopedHklmKey> key;
    if (c.launcher != Launcher::none) {
        key.reset(new ScopedHklmKey(kAppPathsKey, kLauncherKeyName));
        ASSERT_TRUE(key->IsOpen());
        // For missing, the value names gone.exe, which is never created.
        ASSERT_TRUE(key->SetText(L"Launcher", c.launcher == Launcher::missing ? launcherFolder.Join(L"gone.exe")
                                                                              : program));
    }

    CPluginTask task;
    task.StartTask(product.Path());

    // Only the [plugin_xd] section's uninstall_cmd_param counts: otherSection, using [plugin],
    // leaves the parameters "".
    EXPECT_EQ(c.parameters, task.GetParameters());
    if (c.runs) {
        EXPECT_THAT(record.Lines(), ElementsAre(RunLine(program, c.parameters)));
        // A launcher that runs is waited on with a 3000 ms timeout.
        EXPECT_THAT(waits.Waits(), ElementsAre(Pair(program, 3000u)));
    } else {
        EXPECT_THAT(record.Lines(), IsEmpty());
    }
    std::vector<std::wstring> expectedLog;
    if (c.signFailLogged) expectedLog.push_back(L"plugin launcher[" + program + L"] check sign fail, skipped");
    // In "parameters", the fake given --exit=7 exits with 7, so the line reads result=1 code=7;
    // every case where nothing runs logs result=0 code=-1.
    expectedLog.push_back(c.logLine);
    EXPECT_EQ(expectedLog, log.Messages());
}

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Settings, PluginTaskTest,
    ::testing::Values(
        PluginCase{"noConfigSet", nullptr, Launcher::program, false, L"", false,
                   L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"emptyParameters", "[plugin_xd]\r\nuninstall_cmd_param=\r\n", Launcher::program, false, L"",
                   false, L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"otherSection", "[plugin]\r\nuninstall_cmd_param=/u\r\n", Launcher::program, false, L"", false,
                   L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"parameters", "[plugin_xd]\r\nuninstall_cmd_param=--exit=7 /uninstall\r\n", Launcher::program,
                   true, L"--exit=7 /uninstall", false, L"CPluginTask::StartTask result=1 code=7"},
        PluginCase{"noLauncher", "[plugin_xd]\r\nuninstall_cmd_param=/uninstall\r\n", Launcher::none, false,
                   L"/uninstall", false, L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"launcherMissing", "[plugin_xd]\r\nuninstall_cmd_param=/uninstall\r\n", Launcher::missing,
                   false, L"/uninstall", false, L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"unsignedLauncher", "[plugin_xd]\r\nuninstall_cmd_param=--exit=7 /uninstall\r\n",
                   Launcher::unsignedProgram, false, L"--exit=7 /uninstall", true,
                   L"CPluginTask::StartTask result=0 code=-1"},
        PluginCase{"otherSignersLauncher", "[plugin_xd]\r\nuninstall_cmd_param=--exit=7 /uninstall\r\n",
                   Launcher::otherSigner, false, L"--exit=7 /uninstall", true,
                   L"CPluginTask::StartTask result=0 code=-1"}),
    [](const ::testing::TestParamInfo<PluginCase>& info) { return info.param.name; });

}  // namespace
