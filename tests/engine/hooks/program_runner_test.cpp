// Starting hook programs and calling hook DLL exports.
#include "engine/program_runner.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/uninstall_hooks.h"
#include "hooks_test_support.h"

using namespace hooks_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace {

// Each test gets a fresh product folder, record, log capture and wait log.
class ProgramRunnerTest : public ::testing::Test {
protected:
    ProductFolder product;
    Record record;
    ScopedLogCapture log;
    WaitLog waits;
};

TEST_F(ProgramRunnerTest, RunProgramStartsTheQuotedPathWithItsParametersAndWaits) {
    std::wstring program = product.Place(Program(L"publisher"), L"bin\\hook.exe");
    DWORD exitCode = 0;
    // The parameters, quoted "a b" included, arrive unchanged. --exit=5 makes the fake exit with
    // 5, and the wait is noted with the full 20000 ms timeout.
    EXPECT_TRUE(RunProgram(program.c_str(), L"--exit=5 /x \"a b\"", SW_SHOWNORMAL, true, true, &exitCode, 20000));
    EXPECT_EQ(5u, exitCode);
    EXPECT_THAT(record.Lines(), ElementsAre(RunLine(program, L"--exit=5 /x \"a b\"")));
    EXPECT_THAT(waits.Waits(), ElementsAre(Pair(program, 20000u)));
}

TEST_F(ProgramRunnerTest, RunProgramWithoutWaitingStartsAndReturns) {
    std::wstring program = product.Place(Program(L"publisher"), L"hook.exe");
    // With no wait, the exit code pointer may be null. The record is polled because the child may
    // not have written its line when RunProgram returns.
    EXPECT_TRUE(RunProgram(program.c_str(), L"", SW_SHOWNORMAL, false, false, nullptr, 20000));
    EXPECT_EQ(1u, record.WaitForLines(1).size());
    EXPECT_THAT(waits.Waits(), IsEmpty());
}

TEST_F(ProgramRunnerTest, RunProgramRefusesInvalidPathsAndUnsignedProgramsWhenASignatureIsRequired) {
    std::wstring unsignedProgram = product.Place(Program(L"unsigned"), L"unsigned.exe");
    std::wstring otherSigner = product.Place(Program(L"other"), L"other.exe");
    // The length is product + 1 + (MAX_PATH + 1 - product) = MAX_PATH + 2 characters, for any
    // product path length.
    std::wstring tooLong = product.Path() + L"\\" + std::wstring(MAX_PATH + 1 - product.Path().size(), L'x');
    ASSERT_EQ(static_cast<size_t>(MAX_PATH) + 2, tooLong.size());
    // Null, empty, too long and missing paths fail even without the check; the unsigned and
    // other-signer programs fail only with it.
    struct Case {
        const wchar_t* path;
        bool signatureRequired;
    } cases[] = {
        {nullptr, false},
        {L"", false},
        {tooLong.c_str(), false},
        {L"C:\\no\\such\\hook.exe", false},
        {unsignedProgram.c_str(), true},
        {otherSigner.c_str(), true},
    };
    for (const Case& c : cases) {
        // The sentinel 77 shows the exit code is left untouched on every refusal.
        DWORD exitCode = 77;
        EXPECT_FALSE(RunProgram(c.path, L"", SW_SHOWNORMAL, c.signatureRequired, true, &exitCode, 20000))
            << (c.path ? Narrow(c.path) : "null");
        EXPECT_EQ(77u, exitCode);
    }
    EXPECT_THAT(record.Lines(), IsEmpty());
    EXPECT_THAT(waits.Waits(), IsEmpty());

    // Without the check the unsigned program runs.
    EXPECT_TRUE(RunProgram(unsignedProgram.c_str(), nullptr, SW_SHOWNORMAL, false, true, nullptr, 20000));
    EXPECT_EQ(1u, record.Lines().size());
}

TEST_F(ProgramRunnerTest, CallExeProgramLogsBothEnds) {
    std::wstring program = product.Place(Program(L"publisher"), L"hook.exe");
    std::wstring unsignedProgram = product.Place(Program(L"unsigned"), L"unsigned.exe");
    // The third argument turns on the signature check and the fourth the wait, so the unsigned
    // copy is refused.
    CallExeProgram(program.c_str(), L"/u 1", true, true, 30000);
    CallExeProgram(unsignedProgram.c_str(), L"/u 2", true, true, 30000);
    // A missing file with the check off starts nothing and, by the expectation below, logs no
    // begin or return line.
    CallExeProgram(product.Join(L"missing.exe").c_str(), L"/u 3", false, true, 30000);

    EXPECT_THAT(record.Lines(), ElementsAre(RunLine(program, L"/u 1")));
    EXPECT_THAT(waits.Waits(), ElementsAre(Pair(program, 30000u)));
    // Before each start the process scan notes every process it cannot read:
    // what else runs on the machine, and from a 32-bit program every 64-bit
    // one. Those lines are not the call's.
    EXPECT_THAT(log.Without(L"[kill] "),
                ElementsAre(L"call exe begin, path=[" + program + L"] cmd=[/u 1]",
                            L"call exe return [1], path=[" + program + L"], cmd=[/u 1], sync[1]",
                            L"call exe begin, path=[" + unsignedProgram + L"] cmd=[/u 2]",
                            L"call exe return [0], path=[" + unsignedProgram + L"], cmd=[/u 2], sync[1]"));
}

TEST_F(ProgramRunnerTest, CallExeProgramWithoutWaitLogsSyncZero) {
    std::wstring program = product.Place(Program(L"publisher"), L"hook.exe");
    // With the fourth argument false, nothing is waited on and the return line shows sync[0].
    CallExeProgram(program.c_str(), L"", false, false, 30000);
    EXPECT_EQ(1u, record.WaitForLines(1).size());
    EXPECT_THAT(waits.Waits(), IsEmpty());
    EXPECT_TRUE(log.Has(L"call exe return [1], path=[" + program + L"], cmd=[], sync[0]"));
}

// A running copy of the program is terminated before it is started again.
TEST_F(ProgramRunnerTest, CallExeProgramTerminatesARunningCopyFirst) {
    std::wstring program = product.Place(Program(L"publisher"), L"hook.exe");
    RunningProgram first(program);
    ASSERT_TRUE(first.Started());
    // The first copy must have recorded its start before the second call, so the later back() is
    // the new start.
    ASSERT_EQ(1u, record.WaitForLines(1).size());

    CallExeProgram(program.c_str(), L"/again", true, true, 30000);
    // Polled with 0 right after the call returns, so the copy must already be gone when
    // CallExeProgram returns.
    EXPECT_TRUE(first.HasEnded(0)) << "the running copy was left running";
    EXPECT_EQ(RunLine(program, L"/again"), record.WaitForLines(2).back());
}

// Every start is CreateProcessW of the program's full path, never looked up
// through the search path or the shell's associations, with the quoted path
// and the parameters as its command line and this process's current folder
// as its own; with a signature required the process is the checked file's.
TEST_F(ProgramRunnerTest, EveryStartIsACreateProcessOfTheFullPath) {
    const std::wstring program = product.Place(Program(L"publisher"), L"bin\\hook.exe");
    // RunGuardUninstall is given only the product folder, yet the expected application is this
    // copy under Utils.
    const std::wstring tool = product.Place(Program(L"publisher"), L"Utils\\ridivod.exe");
    const struct {
        const char* name;
        void (*start)(const std::wstring& program, const std::wstring& tool, const std::wstring& product);
        std::wstring application;
        std::wstring commandLine;
    } cases[] = {
        {"a program, signature required",
         [](const std::wstring& p, const std::wstring&, const std::wstring&) {
             RunProgram(p.c_str(), L"/u \"a b\"", SW_SHOWNORMAL, true, true, nullptr, 20000);
         },
         program, L"\"" + program + L"\" /u \"a b\""},
        {"a program without parameters",
         [](const std::wstring& p, const std::wstring&, const std::wstring&) {
             RunProgram(p.c_str(), nullptr, SW_SHOWNORMAL, false, true, nullptr, 20000);
         },
         program, L"\"" + program + L"\""},
        {"a hook program",
         [](const std::wstring& p, const std::wstring&, const std::wstring&) {
             CallExeProgram(p.c_str(), L"/uninstall", false, true, 20000);
         },
         program, L"\"" + program + L"\" /uninstall"},
        {"the guard tool",
         [](const std::wstring&, const std::wstring&, const std::wstring& folder) { RunGuardUninstall(folder); },
         tool, L"\"" + tool + L"\" /UnInstallDesk /LockHomePagePath=\"" + tool + L"\" /Pid=tiko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh LaunchLog per case, so each case sees exactly its own single start; the expected
        // folder "" means none was passed.
        LaunchLog launches;
        c.start(program, tool, product.Path());
        EXPECT_THAT(launches.Launches(), ElementsAre(Launch{c.application, c.commandLine, L""}));
    }
    // All four starts record a line; the record is polled since a line may arrive after its call
    // returns.
    EXPECT_EQ(4u, record.WaitForLines(4).size());
}

struct DllCase {
    const char* name;
    const wchar_t* source;     // fake DLL variant, or null for no file
    const char* exportName;
    bool signatureRequired;
    // called means the export ran and the start and end log lines appear; signFailLogged adds the
    // sign-failure line before them.
    bool called;
    bool signFailLogged;
};

class CallDllFunctionTest : public ProgramRunnerTest, public ::testing::WithParamInterface<DllCase> {};

TEST_P(CallDllFunctionTest, LoadsTheDllAndCallsTheExportWithTheArgument) {
    const DllCase& c = GetParam();
    // With no source, the path is only joined and no file exists there.
    std::wstring dll = c.source ? product.Place(Dll(L"hook_uninst", c.source), L"plugins\\hook.dll")
                                : product.Join(L"plugins\\hook.dll");
    CallDllFunction(dll.c_str(), c.exportName, L"arg \u5378\u8f7d", c.signatureRequired);

    std::vector<std::wstring> expectedLog;
    // This message ends with a period; the one from CallDllInterfaceEx does not.
    if (c.signFailLogged) expectedLog.push_back(L"file[" + dll + L"] check sign fail.");
    if (c.called) {
        EXPECT_THAT(record.Lines(), ElementsAre(CallLine(L"Uninst", dll, L"arg \u5378\u8f7d")));
        expectedLog.push_back(L"call dll func start, path=[" + dll + L"]");
        expectedLog.push_back(L"call dll fun end, path=[" + dll + L"]");
    } else {
        EXPECT_THAT(record.Lines(), IsEmpty());
    }
    EXPECT_EQ(expectedLog, log.Messages());
    // Checked on every case, failures included, so the DLL must be freed whenever it was loaded.
    EXPECT_EQ(nullptr, ::GetModuleHandleW(dll.c_str())) << "the DLL stayed loaded";
}

// missingExport asks for "Uninstall" from a signed DLL that passes the check, so nothing is called
// and nothing at all is logged.
INSTANTIATE_TEST_SUITE_P(
    Dlls, CallDllFunctionTest,
    ::testing::Values(DllCase{"signed", L"publisher", "Uninst", true, true, false},
                      DllCase{"unsignedWithCheck", L"unsigned", "Uninst", true, false, true},
                      DllCase{"otherSignerWithCheck", L"other", "Uninst", true, false, true},
                      DllCase{"unsignedWithoutCheck", L"unsigned", "Uninst", false, true, false},
                      DllCase{"missingExport", L"publisher", "Uninstall", true, false, false},
                      DllCase{"missingFile", nullptr, "Uninst", false, false, false}),
    [](const ::testing::TestParamInfo<DllCase>& info) { return info.param.name; });

TEST_F(ProgramRunnerTest, CallDllFunctionWithANullPathDoesNothing) {
    CallDllFunction(nullptr, "Uninst", L"", false);
    // A null path logs nothing, not even a sign failure.
    EXPECT_THAT(log.Messages(), IsEmpty());
}

struct TextCase {
    const char* name;
    const wchar_t* argument;
    // For "twenty" this is {260, 21}: the first call always gets 260, and a second call follows
    // only for a positive count.
    std::vector<int> capacities;  // of the calls made, in order
    const wchar_t* result;
};

class CallDllInterfaceExTest : public ProgramRunnerTest, public ::testing::WithParamInterface<TextCase> {};

// A positive count asks for a second call with that many characters plus
// the terminator; zero or less ends after the first.
TEST_P(CallDllInterfaceExTest, CallsAgainWithTheCountPlusOneWhenTheCountIsPositive) {
    const TextCase& c = GetParam();
    std::wstring dll = product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\text.dll");
    // The result is the text of the last call made, "call1" or "call2" from the fake.
    EXPECT_EQ(c.result, CallDllInterfaceEx(dll.c_str(), "Uninst", c.argument, true));

    std::vector<std::wstring> expected;
    for (int capacity : c.capacities) expected.push_back(TextCallLine(dll, c.argument, capacity));
    EXPECT_EQ(expected, record.Lines());
    // One start and end pair is logged even when the export is called twice.
    EXPECT_THAT(log.Messages(), ElementsAre(L"Call Dll Interface Ex ,path=[" + dll + L"]",
                                            L"call dll func start, path=[" + dll + L"]",
                                            L"call dll fun end, path=[" + dll + L"]"));
}

// "twenty": the first call gets 260 and returns 20, so the second gets 21 and returns "call2".
// "zero" and "negative" stop after the first call with "call1".
INSTANTIATE_TEST_SUITE_P(
    Counts, CallDllInterfaceExTest,
    ::testing::Values(TextCase{"twenty", L"ret=20", {260, 21}, L"call2"},
                      TextCase{"one", L"/x ret=1", {260, 2}, L"c"},  // the second buffer holds one character
                      TextCase{"zero", L"ret=0", {260}, L"call1"},
                      TextCase{"negative", L"ret=-3", {260}, L"call1"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST_F(ProgramRunnerTest, CallDllInterfaceExRefusesUnsignedDllsWhenASignatureIsRequired) {
    std::wstring dll = product.Place(Dll(L"hook_text", L"unsigned"), L"plugins\\text.dll");
    // A refused DLL yields "", and the log shows the entry line and the sign failure but no start
    // or end.
    EXPECT_EQ(L"", CallDllInterfaceEx(dll.c_str(), "Uninst", L"ret=20", true));
    EXPECT_THAT(record.Lines(), IsEmpty());
    EXPECT_THAT(log.Messages(), ElementsAre(L"Call Dll Interface Ex ,path=[" + dll + L"]",
                                            L"file[" + dll + L"] check sign fail"));

    // The same unsigned DLL runs with the check off; ret=0 keeps it to a single call.
    EXPECT_EQ(L"call1", CallDllInterfaceEx(dll.c_str(), "Uninst", L"ret=0", false));
    EXPECT_EQ(1u, record.Lines().size());
}

TEST_F(ProgramRunnerTest, CallDllInterfaceExWithoutTheExportOrTheFileCallsNothing) {
    std::wstring dll = product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\text.dll");
    // A missing export, a missing file and a null path all give "" without a call.
    EXPECT_EQ(L"", CallDllInterfaceEx(dll.c_str(), "Other", L"ret=20", true));
    EXPECT_EQ(L"", CallDllInterfaceEx(product.Join(L"missing.dll").c_str(), "Uninst", L"ret=20", false));
    EXPECT_EQ(L"", CallDllInterfaceEx(nullptr, "Uninst", L"ret=20", false));
    EXPECT_THAT(record.Lines(), IsEmpty());
    // Only the start lines are checked, since the entry line is logged before these failures.
    EXPECT_THAT(log.Starting(L"call dll func start"), IsEmpty());
    // The DLL loaded for the missing export lookup must be freed again.
    EXPECT_EQ(nullptr, ::GetModuleHandleW(dll.c_str())) << "the DLL stayed loaded";
}

}  // namespace
