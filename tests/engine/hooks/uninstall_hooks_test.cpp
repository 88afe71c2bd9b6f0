// The product's uninstall hooks: the setup project's programs and
// unregistrations, the run_list and file_pe lists and the desktop guard,
// each against a product folder laid out from the fakes.
#include "engine/uninstall_hooks.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/smart_logger.h"
#include "base/windows_bitness.h"
#include "config/setup_config.h"
#include "config/xml_test_files.h"
#include "hooks_test_support.h"

using namespace hooks_test;
using testing_support::ExeDir;
using testing_support::FileExists;
using testing_support::RunChild;
using testing_support::RunProcess;
using testing_support::ScopedTempDir;
using testing_support::WaitUntil;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace {

// Key of the product's main program under kAppPathsKey; the run_list and file_pe fixtures open
// their list subkeys beneath it, so every list test writes its names and texts there.
const std::wstring kProductKey = std::wstring(kAppPathsKey) + L"\\rudare.exe";

// Takes the vector by value and returns a sorted copy, so expectations can be written in a fixed
// order where the hooks do not fix the order in which lines are recorded.
std::vector<std::wstring> Sorted(std::vector<std::wstring> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Fixture shared by every test here. Members are built in declaration order and destroyed in
// reverse, so COM is set up before the product folder, record, log capture and wait log exist and
// is torn down only after they are gone. Each test starts with an empty product folder and an
// empty record.
class HooksTest : public ::testing::Test {
protected:
    ScopedCom com;
    ProductFolder product;
    Record record;
    ScopedLogCapture log;
    WaitLog waits;
    ScopedTempDir projectDir{L"project"};

    // Writes the project text to hooks.ovnprj in the temporary project folder and loads it into
    // config. The && means a failed write never reaches LoadProject. Each call overwrites the same
    // file, so a test holds one project at a time.
    bool Load(CSetupConfig& config, const std::wstring& content) {
        std::wstring path = projectDir.Join(L"hooks.ovnprj");
        return WriteProject(path, content) && config.LoadProject(path.c_str());
    }
};

// ------------------------------------------------------ CallProgramOnUninst

TEST_F(HooksTest, CallProgramsRunEachSignedItemWithItsCommandLineArgumentAndWait) {
    // Place returns the full path of the placed copy. The expected record and log lines are built
    // from these paths, so they must match exactly what the hook resolves from the relative
    // FileName.
    const std::wstring w0 = product.Place(Program(L"publisher"), L"bin\\w0.exe");
    const std::wstring wMinus = product.Place(Program(L"publisher"), L"bin\\wminus.exe");
    const std::wstring wLong = product.Place(Program(L"publisher"), L"bin\\wlong.exe");
    const std::wstring w3 = product.Place(Program(L"publisher"), L"bin\\w3.exe");
    const std::wstring upper = product.Place(Program(L"publisher"), L"bin\\upper.exe");
    const std::wstring plugin = product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\a.dll");
    const std::wstring provider = product.Place(Dll(L"hook_ds", L"publisher"), L"provider\\wpprovider.dll");
    const std::wstring script = product.Place(Program(L"publisher"), L"bin\\script.exe");
    const std::wstring unsignedProgram = product.Place(Program(L"unsigned"), L"bin\\unsigned.exe");
    const std::wstring unsignedDll = product.Place(Dll(L"hook_uninst", L"unsigned"), L"plugins\\unsigned.dll");
    const std::wstring otherNamed = product.Place(Program(L"publisher"), L"bin\\othernamed.exe");
    const std::wstring selfSigned = product.Place(Program(L"publisher"), L"bin\\selfsigned.exe");
    const std::wstring noSync = product.Place(Program(L"publisher"), L"bin\\nosync.exe");

    // The project mixes cases. Type is written as exe, EXE and Dll. An exe item carries an unused
    // Para, and a dll item an unused Cmdline. One item has type bat, one file is absent, two files
    // are unsigned, and two carry a SignType that their signature fails.
    CSetupConfig config;
    ASSERT_TRUE(Load(config, std::wstring(
        L"<CallProgramOnUninst>\r\n"
        L"  <Program FileName=\"bin\\w0.exe\" Type=\"exe\" Cmdline=\"/a 0\" WaitTime=\"0\"/>\r\n"
        L"  <Program FileName=\"bin\\wminus.exe\" Type=\"exe\" Cmdline=\"/a -1\" WaitTime=\"-1\"/>\r\n"
        L"  <Program FileName=\"bin\\wlong.exe\" Type=\"exe\" Cmdline=\"/a 120000\" WaitTime=\"120000\"/>\r\n"
        L"  <Program FileName=\"bin\\w3.exe\" Type=\"exe\" Cmdline=\"/a 3000\" WaitTime=\"3000\"/>\r\n"
        L"  <Program FileName=\"bin\\upper.exe\" Type=\"EXE\" Cmdline=\"/upper\" Para=\"unused\"/>\r\n"
        L"  <Program FileName=\"plugins\\a.dll\" Type=\"dll\" FuncName=\"Uninst\" Para=\"/p1\" Cmdline=\"unused\"/>\r\n"
        L"  <Program FileName=\"provider\\wpprovider.dll\" Type=\"Dll\" FuncName=\"DS\"/>\r\n"
        L"  <Program FileName=\"bin\\script.exe\" Type=\"bat\" Cmdline=\"/never\"/>\r\n"
        L"  <Program FileName=\"bin\\missing.exe\" Type=\"exe\" Cmdline=\"/never\"/>\r\n"
        L"  <Program FileName=\"bin\\unsigned.exe\" Type=\"exe\" Cmdline=\"/never\"/>\r\n"
        L"  <Program FileName=\"plugins\\unsigned.dll\" Type=\"dll\" FuncName=\"Uninst\"/>\r\n"
        L"  <Program FileName=\"bin\\othernamed.exe\" Type=\"exe\" Cmdline=\"/never\" SignType=\"") +
        kOtherSigner + L"\"/>\r\n"
        // The publisher's own name through SignType: the stricter check,
        // which the self-signed certificate (untrusted root) does not pass.
        L"  <Program FileName=\"bin\\selfsigned.exe\" Type=\"exe\" Cmdline=\"/never\" SignType=\"" + kPublisher +
        L"\"/>\r\n"
        L"  <Program FileName=\"bin\\nosync.exe\" Type=\"exe\" Cmdline=\"/nosync\" Sync=\"0\"/>\r\n"
        L"</CallProgramOnUninst>\r\n"));

    // The hook reports success even though six of the fourteen items are skipped.
    EXPECT_TRUE(RunCallProgramOnUninst(config, product.Path().c_str()));

    // Fourteen items minus the six skipped (bat, missing, two unsigned, two failing SignType)
    // gives eight lines, in project order. WaitForLines is needed because the nosync program is
    // not waited on and may record late. Exe items record their Cmdline and dll items their Para,
    // with an empty text for a dll that has no Para.
    EXPECT_THAT(record.WaitForLines(8),
                ElementsAre(RunLine(w0, L"/a 0"), RunLine(wMinus, L"/a -1"),
                            RunLine(wLong, L"/a 120000"), RunLine(w3, L"/a 3000"),
                            RunLine(upper, L"/upper"), CallLine(L"Uninst", plugin, L"/p1"),
                            CallLine(L"DS", provider, L""), RunLine(noSync, L"/nosync")));
    // WaitTime 0, -1 and anything above 50000 wait 50000 ms; the item
    // without Sync does not wait.
    EXPECT_THAT(waits.Waits(), ElementsAre(Pair(w0, 50000u), Pair(wMinus, 50000u), Pair(wLong, 50000u),
                                           Pair(w3, 3000u), Pair(upper, 50000u)));

    // The missing file is reported by the path joined from the folder and FileName, although
    // nothing was placed there. Items without SignType log it as empty brackets.
    std::vector<std::wstring> messages = log.Messages();
    EXPECT_THAT(messages, Contains(L"file[" + product.Join(L"bin\\missing.exe") + L"] is not exist"));
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[], filepath[" + unsignedProgram + L"]"));
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[], filepath[" + unsignedDll + L"]"));
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[" + std::wstring(kOtherSigner) + L"], filepath[" +
                                   otherNamed + L"]"));
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[" + std::wstring(kPublisher) + L"], filepath[" +
                                   selfSigned + L"]"));
    // The return logged is 1 whether or not the item was synchronous; only the sync field differs.
    EXPECT_THAT(messages, Contains(L"call exe return [1], path=[" + w0 + L"], cmd=[/a 0], sync[1]"));
    EXPECT_THAT(messages, Contains(L"call exe return [1], path=[" + noSync + L"], cmd=[/nosync], sync[0]"));
    EXPECT_THAT(messages, Contains(L"call dll func start, path=[" + provider + L"]"));
}

// With a null folder the hook returns false and starts nothing, even though the project and the
// file are valid.
TEST_F(HooksTest, CallProgramsWithoutAFolderDoNothing) {
    product.Place(Program(L"publisher"), L"bin\\w0.exe");
    CSetupConfig config;
    ASSERT_TRUE(Load(config, L"<CallProgramOnUninst><Program FileName=\"bin\\w0.exe\" Type=\"exe\"/>"
                             L"</CallProgramOnUninst>"));
    EXPECT_FALSE(RunCallProgramOnUninst(config, nullptr));
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// A running copy of an item's program is terminated before the checked file
// is started, and both ends are logged.
TEST_F(HooksTest, CallProgramsTerminateARunningCopyFirst) {
    const std::wstring tool = product.Place(Program(L"publisher"), L"bin\\tool.exe");
    CSetupConfig config;
    ASSERT_TRUE(Load(config, L"<CallProgramOnUninst><Program FileName=\"bin\\tool.exe\" Type=\"exe\""
                             L" Cmdline=\"/again\" WaitTime=\"20000\"/></CallProgramOnUninst>"));
    // Waiting for the first copy's record line makes sure that copy is really running before the
    // hook is called; otherwise there might be nothing to terminate.
    RunningProgram first(tool);
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(1u, record.WaitForLines(1).size());

    // Exactly one Kill line is expected, and the second record line must come from the new start
    // with the project's Cmdline.
    EXPECT_TRUE(RunCallProgramOnUninst(config, product.Path().c_str()));
    EXPECT_TRUE(first.HasEnded(0)) << "the running copy was left running";
    EXPECT_EQ(RunLine(tool, L"/again"), record.WaitForLines(2).back());
    EXPECT_EQ(1u, log.Starting(L"Kill process: ").size());
    EXPECT_THAT(log.Starting(L"call exe "),
                ElementsAre(L"call exe begin, path=[" + tool + L"] cmd=[/again]",
                            L"call exe return [1], path=[" + tool + L"], cmd=[/again], sync[1]"));
}

// The set-up project of a child and the folder it runs the items in.
VORUD_TEST_CHILD(call_programs) {
    // The arguments are the project path, the product folder and the log file. The distinct exit
    // codes 16, 17 and 18 tell the parent which step failed, since RunChild is expected to return
    // 0.
    if (argc < 3) return 16;
    ScopedCom com;
    CSetupConfig config;
    if (!config.LoadProject(argv[0])) return 17;
    // Logging goes to the file passed in, so the parent's log capture sees the child's messages.
    g_SmartLogger.SetLogFile(argv[2]);
    return RunCallProgramOnUninst(config, argv[1]) ? 0 : 18;
}

// SignType names the signer the file must carry instead of the publisher;
// that check wants a trusted root (the test CA, trusted for a fresh process).
TEST_F(HooksTest, CallProgramsCheckTheSignerThatSignTypeNames) {
    // Three files carry the test CA variant and two carry other variants. Only the files with
    // Cmdline /1, /3 and /5 are expected to run: the CA file naming the other signer fails its
    // SignType, and so does the other signer's own file.
    const std::wstring caPublisher = product.Place(Program(L"testca"), L"bin\\ca_publisher.exe");
    const std::wstring caOther = product.Place(Program(L"testca"), L"bin\\ca_other.exe");
    const std::wstring caDefault = product.Place(Program(L"testca"), L"bin\\ca_default.exe");
    const std::wstring other = product.Place(Program(L"other"), L"bin\\other.exe");
    const std::wstring expired = product.Place(Program(L"expired"), L"bin\\expired.exe");
    std::wstring project = projectDir.Join(L"signtype.ovnprj");
    ASSERT_TRUE(WriteProject(project, std::wstring(L"<CallProgramOnUninst>\r\n") +
        L"<Program FileName=\"bin\\ca_publisher.exe\" Type=\"exe\" Cmdline=\"/1\" SignType=\"" + kPublisher + L"\"/>\r\n"
        L"<Program FileName=\"bin\\ca_other.exe\" Type=\"exe\" Cmdline=\"/2\" SignType=\"" + kOtherSigner + L"\"/>\r\n"
        L"<Program FileName=\"bin\\ca_default.exe\" Type=\"exe\" Cmdline=\"/3\"/>\r\n"
        L"<Program FileName=\"bin\\other.exe\" Type=\"exe\" Cmdline=\"/4\" SignType=\"" + kOtherSigner + L"\"/>\r\n"
        L"<Program FileName=\"bin\\expired.exe\" Type=\"exe\" Cmdline=\"/5\" SignType=\"" + kPublisher + L"\"/>\r\n"
        L"</CallProgramOnUninst>\r\n"));

    // The program checks run in a child started by RunChild after the CA is added, so the trust is
    // in place when those checks happen.
    TrustedHooksCa trust;
    ASSERT_TRUE(trust.Added());
    ASSERT_EQ(0, RunChild(L"call_programs",
                          L"\"" + project + L"\" \"" + product.Path() + L"\" \"" + log.Path() + L"\""));

    EXPECT_THAT(record.Lines(), ElementsAre(RunLine(caPublisher, L"/1"), RunLine(caDefault, L"/3"),
                                            RunLine(expired, L"/5")));
    std::vector<std::wstring> messages = log.Messages();
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[" + std::wstring(kOtherSigner) + L"], filepath[" +
                                   caOther + L"]"));
    // The other signer's certificate is self-signed: its root is untrusted.
    EXPECT_THAT(messages, Contains(L"check sign fail, signType[" + std::wstring(kOtherSigner) + L"], filepath[" +
                                   other + L"]"));
}

// --------------------------------------------------- RundllUnRegisterOnUnInst

const wchar_t* UsedLauncher() { return Is64BitWindows() ? L"Utils\\rundll64.exe" : L"Utils\\rundll.exe"; }

TEST_F(HooksTest, UnregistrationsRunThroughTheLauncherOfThisWindowsWithTheirOwnWait) {
    // The launcher for this Windows width is the one expected in the record. The other width's
    // launcher is placed too, signed alike, so picking the wrong one would show up as a wrong path
    // in the lines.
    const std::wstring launcher = product.Place(Program(L"publisher"), UsedLauncher());
    product.Place(Program(L"publisher"), Is64BitWindows() ? L"Utils\\rundll.exe" : L"Utils\\rundll64.exe");
    const std::wstring first = product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\first.dll");
    const std::wstring second = product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\second.dll");
    // The System attribute of every item is set from SystemWidth, so each item matches this
    // machine.
    const std::wstring width = SystemWidth();
    CSetupConfig config;
    ASSERT_TRUE(Load(config,
        // The item without a wait comes last: a launcher still running when
        // the next item starts it again would be terminated first.
        L"<RundllUnRegisterOnUnInst>\r\n"
        L"  <Item FileName=\"plugins\\second.dll\" Entry=\"DllUnregisterServer\" WaitTime=\"120000\" System=\"" +
        width + L"\"/>\r\n"
        L"  <Item FileName=\"plugins\\missing.dll\" Entry=\"Unreg\" WaitTime=\"10\" System=\"" + width + L"\"/>\r\n"
        L"  <Item FileName=\"plugins\\first.dll\" Entry=\"Unreg\" Cmdline=\"/s /q\" WaitTime=\"0\" System=\"" +
        width + L"\"/>\r\n"
        L"</RundllUnRegisterOnUnInst>\r\n"));
    // The item naming a missing library is still counted, giving 3; it is only skipped when the
    // hook runs.
    ASSERT_EQ(3, config.GetRundllItemCount());

    EXPECT_TRUE(RunRundllUnRegister(config, product.Path().c_str()));

    // Each line hands the launcher --dll with the quoted full path and --entry, followed by a
    // space and the Cmdline. That leaves a trailing space when there is no Cmdline, as for
    // second.dll.
    EXPECT_THAT(Sorted(record.WaitForLines(2)),
                ElementsAre(RunLine(launcher, L"--dll=\"" + first + L"\" --entry=Unreg /s /q"),
                            RunLine(launcher, L"--dll=\"" + second + L"\" --entry=DllUnregisterServer ")));
    // Waits follow item order and are the items' own values: 120000 is kept whole and 0 stays 0.
    // The missing item adds no wait.
    EXPECT_THAT(waits.Waits(), ElementsAre(Pair(launcher, 120000u), Pair(launcher, 0u)));
    EXPECT_TRUE(log.Has(L"file[" + product.Join(L"plugins\\missing.dll") + L"] is not exist"));
}

// The library each item hands the launcher must be the publisher's too;
// one that is not is skipped, and the items after it still run.
TEST_F(HooksTest, UnregistrationsSkipLibrariesThePublisherDidNotSign) {
    // One library per signer variant. Only the two publisher-signed ones are expected to reach the
    // launcher, and the last of them comes after three skipped items.
    const std::wstring launcher = product.Place(Program(L"publisher"), UsedLauncher());
    const struct {
        const wchar_t* name;
        const wchar_t* variant;
        bool runs;
    } libraries[] = {
        {L"signed", L"publisher", true},
        {L"unsigned", L"unsigned", false},
        {L"other", L"other", false},
        {L"tampered", L"tampered", false},
        {L"last", L"publisher", true},
    };
    std::wstring items;
    std::vector<std::wstring> runs;
    std::vector<std::wstring> skips;
    // For each entry this builds the project item, placed at plugins\name.dll with a 20000 ms
    // wait, and either the expected launcher line or the expected skip message, both in table
    // order.
    for (const auto& library : libraries) {
        const std::wstring relative = std::wstring(L"plugins\\") + library.name + L".dll";
        const std::wstring dll = product.Place(Dll(L"hook_uninst", library.variant), relative);
        items += L"<Item FileName=\"" + relative + L"\" Entry=\"Unreg\" WaitTime=\"20000\" System=\"" +
                 SystemWidth() + L"\"/>";
        if (library.runs)
            runs.push_back(RunLine(launcher, L"--dll=\"" + dll + L"\" --entry=Unreg "));
        else
            skips.push_back(L"rundll dll[" + dll + L"] check sign fail, skipped");
    }
    CSetupConfig config;
    ASSERT_TRUE(Load(config, L"<RundllUnRegisterOnUnInst>" + items + L"</RundllUnRegisterOnUnInst>"));

    EXPECT_TRUE(RunRundllUnRegister(config, product.Path().c_str()));

    // Record lines and skip messages are compared in order, so a skip that stopped the loop or
    // reordered items would fail here.
    EXPECT_EQ(runs, record.WaitForLines(runs.size()));
    EXPECT_EQ(skips, log.Starting(L"rundll dll["));
}

// The library is signed but the launcher is not. The hook then returns false and starts nothing,
// and it also returns false for a null folder.
TEST_F(HooksTest, UnregistrationsNeedASignedLauncher) {
    product.Place(Program(L"unsigned"), UsedLauncher());
    product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\first.dll");
    CSetupConfig config;
    ASSERT_TRUE(Load(config, L"<RundllUnRegisterOnUnInst><Item FileName=\"plugins\\first.dll\" Entry=\"Unreg\""
                             L" System=\"" + std::wstring(SystemWidth()) + L"\"/></RundllUnRegisterOnUnInst>"));
    EXPECT_FALSE(RunRundllUnRegister(config, product.Path().c_str()));
    EXPECT_FALSE(RunRundllUnRegister(config, nullptr));
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// ---------------------------------------------------------------- run_list

class RunListTest : public HooksTest {
protected:
    // Each run_list test gets the run_list subkey under the product key, where the names relative
    // to the product folder and their value texts are written.
    ScopedHklmKey runList{kProductKey, L"run_list"};
};

// Expected behaviour: .dll, .DLL and .tpi entries are called with their text, and programs have "
// --PRODUCT= --PID=" appended and are waited on for 60000 ms. notes.txt is not run, and the
// missing dll is neither run nor given an extension line. The unsigned dll is refused, while the
// unsigned /Regtest entries run. The unsigned program logs a return of 0 and records nothing.
TEST_F(RunListTest, DllsAndProgramsAreCalledWithTheirValueText) {
    ASSERT_TRUE(runList.IsOpen());
    const std::wstring twenty = product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\twenty.dll");
    const std::wstring zero = product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\zero.dll");
    const std::wstring negative = product.Place(Dll(L"hook_text", L"publisher"), L"plugins\\negative.tpi");
    const std::wstring unsignedDll = product.Place(Dll(L"hook_text", L"unsigned"), L"plugins\\unsigned.dll");
    const std::wstring regtestDll = product.Place(Dll(L"hook_text", L"unsigned"), L"plugins\\regtest.DLL");
    const std::wstring tool = product.Place(Program(L"publisher"), L"bin\\tool.exe");
    const std::wstring unsignedTool = product.Place(Program(L"unsigned"), L"bin\\unsigned.exe");
    const std::wstring regtestTool = product.Place(Program(L"unsigned"), L"bin\\regtest.EXE");
    const std::wstring notes = product.Place(Program(L"publisher"), L"notes.txt");
    ASSERT_TRUE(runList.SetText(L"plugins\\twenty.dll", L"ret=20"));
    ASSERT_TRUE(runList.SetText(L"plugins\\zero.dll", L"ret=0"));
    ASSERT_TRUE(runList.SetText(L"plugins\\negative.tpi", L"ret=-1"));
    ASSERT_TRUE(runList.SetText(L"plugins\\unsigned.dll", L"ret=0"));
    ASSERT_TRUE(runList.SetText(L"plugins\\regtest.DLL", L"/Regtest ret=0"));
    ASSERT_TRUE(runList.SetText(L"bin\\tool.exe", L"/u"));
    ASSERT_TRUE(runList.SetText(L"bin\\unsigned.exe", L"/u"));
    ASSERT_TRUE(runList.SetText(L"bin\\regtest.EXE", L"/Regtest"));
    ASSERT_TRUE(runList.SetText(L"notes.txt", L"ret=20"));
    ASSERT_TRUE(runList.SetText(L"plugins\\missing.dll", L"ret=20"));

    // RunRunList gives no result, so the test judges it only by the record, waits and log.
    RunRunList(product.Path().c_str());

    // The test program is no product's: product name and pid are empty.
    EXPECT_THAT(Sorted(record.Lines()),
                ElementsAre(TextCallLine(negative, L"ret=-1", 260), TextCallLine(regtestDll, L"/Regtest ret=0", 260),
                            TextCallLine(twenty, L"ret=20", 21), TextCallLine(twenty, L"ret=20", 260),
                            TextCallLine(zero, L"ret=0", 260),
                            RunLine(regtestTool, L"/Regtest --PRODUCT= --PID="),
                            RunLine(tool, L"/u --PRODUCT= --PID=")));
    EXPECT_THAT(waits.Waits(), UnorderedElementsAre(Pair(tool, 60000u), Pair(regtestTool, 60000u)));

    std::vector<std::wstring> messages = log.Messages();
    EXPECT_THAT(messages, Contains(L"CallDllInterfaceEx return value=call2"));
    EXPECT_THAT(messages, Contains(L"file[" + unsignedDll + L"] check sign fail"));
    EXPECT_THAT(messages, Contains(L"call exe begin, path=[" + tool + L"] ,cmd=[/u --PRODUCT= --PID=]"));
    EXPECT_THAT(messages, Contains(L"call exe return [1], path=[" + tool + L"], cmd=[/u --PRODUCT= --PID=], sync[1]"));
    EXPECT_THAT(messages, Contains(L"call exe return [0], path=[" + unsignedTool +
                                   L"], cmd=[/u --PRODUCT= --PID=], sync[1]"));
    // Each existing file logs its extension; the two /Regtest ones say so.
    EXPECT_EQ(9u, log.Starting(L"file extension:").size());
    EXPECT_THAT(messages, Contains(L"file extension:.tpi"));
    EXPECT_THAT(messages, Contains(L"file extension:.txt"));
    EXPECT_EQ(2u, log.Starting(L"Regtest, no need to check sign.").size());
    (void)notes;
}

// The list holds a valid entry and the program exists, yet a null folder and a folder that does
// not exist both start nothing.
TEST_F(RunListTest, NothingRunsForAMissingFolderOrList) {
    product.Place(Program(L"publisher"), L"bin\\tool.exe");
    ASSERT_TRUE(runList.SetText(L"bin\\tool.exe", L"/u"));
    RunRunList(nullptr);
    RunRunList(product.Join(L"missing").c_str());
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// The value "PID" of the product's per-user key, set while the object
// lives and restored afterwards.
class ScopedProductPid {
public:
    // Opens or creates the per-user key and notes whether it was created. It then keeps any
    // existing PID string and writes the new one. If the key cannot be opened, m_set stays false
    // and the test's ASSERT on Set() stops the test.
    explicit ScopedProductPid(const wchar_t* pid) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
            ERROR_SUCCESS)
            return;
        m_madeKey = disposition == REG_CREATED_NEW_KEY;
        wchar_t old[MAX_PATH] = {};
        // One wide character is held back from the zeroed buffer, so any string read stays
        // terminated. With MAX_PATH 260 the buffer is 520 bytes and 518 are offered to the query.
        DWORD bytes = sizeof(old) - sizeof(wchar_t);
        DWORD type = 0;
        m_hadValue = ::RegQueryValueExW(key, L"PID", nullptr, &type, reinterpret_cast<BYTE*>(old), &bytes) ==
                         ERROR_SUCCESS && type == REG_SZ;
        // When there was no PID value, the buffer is still zeroed and m_old is empty; the
        // destructor then deletes the value instead of restoring it.
        m_old = old;
        // The size counts the terminating null: "pid-4711" is 8 characters, so 18 bytes are
        // written.
        m_set = ::RegSetValueExW(key, L"PID", 0, REG_SZ, reinterpret_cast<const BYTE*>(pid),
                                 static_cast<DWORD>((wcslen(pid) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    // A key created by the constructor is removed as a whole tree. Otherwise only the PID value is
    // put back, or deleted if there was none before.
    ~ScopedProductPid() {
        if (m_madeKey) {
            ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
            return;
        }
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
        if (m_hadValue)
            ::RegSetValueExW(key, L"PID", 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old.c_str()),
                             static_cast<DWORD>((m_old.size() + 1) * sizeof(wchar_t)));
        else
            ::RegDeleteValueW(key, L"PID");
        ::RegCloseKey(key);
    }
    // True only when the new PID was written.
    bool Set() const { return m_set; }

private:
    // Relative to HKEY_CURRENT_USER.
    static constexpr const wchar_t* kKey = L"Software\\VelaWallPaper";
    // Set when the constructor created the key, so the destructor removes the whole tree.
    bool m_madeKey = false;
    // Set only when the old value existed and was a REG_SZ string.
    bool m_hadValue = false;
    // Result of writing the new PID, returned by Set().
    bool m_set = false;
    // The saved PID text, empty when there was none.
    std::wstring m_old;
};

// The arguments are the product folder and the log file. It always exits 0, because RunRunList
// reports nothing.
VORUD_TEST_CHILD(run_list) {
    if (argc < 2) return 16;
    g_SmartLogger.SetLogFile(argv[1]);
    RunRunList(argv[0]);
    return 0;
}

// Run from a copy of the test program placed beside the product's main
// program, the list's programs get the product's name and pid.
TEST_F(RunListTest, ProgramsGetTheNameAndPidOfTheProductBesideTheRunningProgram) {
    // The product folder gets the listed tool, a main program beside it, and a copy of this test
    // program. The per-user PID is set before the copy runs the run_list child, and the tool's
    // line is expected to carry both that name and the PID.
    const std::wstring tool = product.Place(Program(L"publisher"), L"bin\\tool.exe");
    ASSERT_TRUE(runList.SetText(L"bin\\tool.exe", L"/uninstall"));
    product.Place(Program(L"unsigned"), L"rudare.exe");
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Place also accepts a full source path. An empty result means the copy failed.
    const std::wstring copy = product.Place(self, L"hooks_tests.exe");
    ASSERT_FALSE(copy.empty());
    ScopedProductPid pid(L"pid-4711");
    ASSERT_TRUE(pid.Set());

    // The copy runs the run_list child with the product folder and log path and must exit 0 within
    // 60000 ms.
    ASSERT_EQ(0, RunProcess(copy, L"--vorud-child run_list \"" + product.Path() + L"\" \"" + log.Path() + L"\"",
                            product.Path(), 60000));
    EXPECT_THAT(record.Lines(), ElementsAre(RunLine(tool, L"/uninstall --PRODUCT=rudare --PID=pid-4711")));
}

// A running copy of a list's program is terminated before it is started.
TEST_F(RunListTest, ARunningCopyOfAProgramIsTerminatedFirst) {
    // Same start-and-wait guard as for the project's programs: the first copy must have recorded
    // its line before the list runs.
    const std::wstring tool = product.Place(Program(L"publisher"), L"bin\\tool.exe");
    ASSERT_TRUE(runList.SetText(L"bin\\tool.exe", L"/u"));
    RunningProgram first(tool);
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(1u, record.WaitForLines(1).size());

    RunRunList(product.Path().c_str());
    EXPECT_TRUE(first.HasEnded(0)) << "the running copy was left running";
    EXPECT_EQ(RunLine(tool, L"/u --PRODUCT= --PID="), record.WaitForLines(2).back());
}

// ----------------------------------------------------------------- file_pe

class FilePeTest : public HooksTest {
protected:
    // Each file_pe test gets the file_pe subkey under the product key.
    ScopedHklmKey filePe{kProductKey, L"file_pe"};
};

// Expected behaviour: only the signed .dll is called, with its text, and only the signed program
// is run, with " /uninstall /product=vorud" appended and a 50000 ms wait. The .tpi entry is not
// called in this list. The unsigned program logs a return of 0, and the missing file adds nothing.
TEST_F(FilePeTest, SignedDllsAndProgramsAreCalledWithTheirValueText) {
    ASSERT_TRUE(filePe.IsOpen());
    const std::wstring dll = product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\pe.dll");
    const std::wstring unsignedDll = product.Place(Dll(L"hook_uninst", L"unsigned"), L"plugins\\unsigned.Dll");
    const std::wstring program = product.Place(Program(L"publisher"), L"bin\\pe.EXE");
    const std::wstring unsignedProgram = product.Place(Program(L"unsigned"), L"bin\\unsigned.exe");
    const std::wstring tooLong = product.Place(Program(L"publisher"), L"bin\\long.exe");
    product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\pe.tpi");
    ASSERT_TRUE(filePe.SetText(L"plugins\\pe.dll", L"/arg"));
    ASSERT_TRUE(filePe.SetText(L"plugins\\unsigned.Dll", L"/arg"));
    ASSERT_TRUE(filePe.SetText(L"bin\\pe.EXE", L"/quiet"));
    ASSERT_TRUE(filePe.SetText(L"bin\\unsigned.exe", L"/quiet"));
    ASSERT_TRUE(filePe.SetText(L"plugins\\pe.tpi", L"/arg"));
    ASSERT_TRUE(filePe.SetText(L"bin\\missing.exe", L"/quiet"));
    // More than 4096 bytes of text: the value is skipped.
    ASSERT_TRUE(filePe.SetText(L"bin\\long.exe", std::wstring(2048, L'x')));

    // Like RunRunList, this is judged only by the record, waits and log.
    CallFilePeUninstallers(product.Path().c_str());

    EXPECT_THAT(Sorted(record.Lines()), ElementsAre(CallLine(L"Uninst", dll, L"/arg"),
                                                    RunLine(program, L"/quiet /uninstall /product=vorud")));
    EXPECT_THAT(waits.Waits(), ElementsAre(Pair(program, 50000u)));
    std::vector<std::wstring> messages = log.Messages();
    EXPECT_THAT(messages, Contains(L"file[" + unsignedDll + L"] check sign fail."));
    EXPECT_THAT(messages, Contains(L"call dll func start, path=[" + dll + L"]"));
    EXPECT_THAT(messages, Contains(L"call exe return [0], path=[" + unsignedProgram +
                                   L"], cmd=[/quiet /uninstall /product=vorud], sync[1]"));
    // 2048 wide characters are 4096 bytes before any terminator. The begin line for that program
    // must never appear, which shows the value was dropped before the call.
    EXPECT_THAT(messages, Not(Contains(L"call exe begin, path=[" + tooLong + L"] cmd=[" + std::wstring(2048, L'x') +
                                       L" /uninstall /product=vorud]")));
}

// A null folder and a folder that does not exist start nothing, even with a valid entry in the
// list.
TEST_F(FilePeTest, NothingRunsForAMissingFolder) {
    product.Place(Dll(L"hook_uninst", L"publisher"), L"plugins\\pe.dll");
    ASSERT_TRUE(filePe.SetText(L"plugins\\pe.dll", L"/arg"));
    CallFilePeUninstallers(nullptr);
    CallFilePeUninstallers(product.Join(L"missing").c_str());
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// A name that leaves the product folder is never run, whatever it names.
TEST_F(HooksTest, ListNamesOutsideTheProductFolderAreSkipped) {
    // Both lists are opened here, so one test covers run_list and file_pe together.
    ScopedHklmKey runList{kProductKey, L"run_list"};
    ScopedHklmKey filePe{kProductKey, L"file_pe"};
    // The file sits next to the product folder, not inside it. The non-empty check proves the
    // placement worked, so a missing run is due to the path rule and not a missing file.
    const std::wstring outside = product.Place(Program(L"publisher"), L"..\\outside.exe");
    ASSERT_FALSE(outside.empty());
    // Each list gets the name both as a relative path climbing out with .. and as the absolute
    // path of the same file.
    for (ScopedHklmKey* key : {&runList, &filePe}) {
        ASSERT_TRUE(key->SetText(L"..\\outside.exe", L"/u"));
        ASSERT_TRUE(key->SetText(outside, L"/u"));
    }
    RunRunList(product.Path().c_str());
    CallFilePeUninstallers(product.Path().c_str());
    EXPECT_THAT(record.Lines(), IsEmpty());
    // Each rejected name is logged per list, naming the list's key, for both the relative and the
    // absolute form.
    for (const std::wstring& list : {std::wstring(kRunListKey), std::wstring(kFilePeKey)}) {
        EXPECT_THAT(log.Messages(),
                    Contains(L"skip ..\\outside.exe in " + list + L": it is not a path inside the product folder"));
        EXPECT_THAT(log.Messages(),
                    Contains(L"skip " + outside + L" in " + list + L": it is not a path inside the product folder"));
    }
}

// ------------------------------------------------------------ desktop guard

TEST_F(HooksTest, TheGuardToolGetsItsUninstallCommandLine) {
    // The guard tool's command line passes its own quoted path again as LockHomePagePath, along
    // with the fixed Pid switch. A successful run logs nothing.
    const std::wstring tool = product.Place(Program(L"publisher"), L"Utils\\ridivod.exe");
    RunGuardUninstall(product.Path());
    EXPECT_THAT(record.Lines(), ElementsAre(L"run \"" + tool + L"\" /UnInstallDesk /LockHomePagePath=\"" + tool +
                                            L"\" /Pid=tiko"));
    EXPECT_THAT(log.Messages(), IsEmpty());
}

// The first call has no tool placed at all, and the second has an unsigned one; neither starts
// anything.
TEST_F(HooksTest, AnUnsignedOrMissingGuardToolIsNotStarted) {
    RunGuardUninstall(product.Path());
    product.Place(Program(L"unsigned"), L"Utils\\ridivod.exe");
    RunGuardUninstall(product.Path());
    EXPECT_THAT(record.Lines(), IsEmpty());
}

// An empty install folder is no folder: nothing is looked for relative to
// the current folder.
TEST_F(HooksTest, AnEmptyInstallFolderFindsNoHookInTheCurrentFolder) {
    // Signed hooks sit in the product folder, which is made the current folder, and a helper
    // library sits at the drive root. A lookup resolved relative to an empty folder would find
    // them and record lines.
    product.Place(Program(L"publisher"), L"Utils\\ridivod.exe");
    product.Place(Program(L"publisher"), L"bin\\w0.exe");
    CSetupConfig config;
    ASSERT_TRUE(Load(config, L"<CallProgramOnUninst><Program FileName=\"bin\\w0.exe\" Type=\"exe\"/>"
                             L"</CallProgramOnUninst>"));
    // The wallpaper helper at the root of the current drive.
    const std::wstring rootHelper = product.Path().substr(0, 3) + L"wallpaperhelper";
    // A folder left over from an earlier run is accepted.
    ASSERT_TRUE(::CreateDirectoryW(rootHelper.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(::CopyFileW(Dll(L"hook_uninst", L"publisher").c_str(), (rootHelper + L"\\Vortana12.dll").c_str(),
                            FALSE));
    // The current folder is saved first so it can be restored after the calls.
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(::SetCurrentDirectoryW(product.Path().c_str()));
    RunGuardUninstall(L"");
    RunCallProgramOnUninst(config, L"");
    CallWallpaperHelperUninst(L"");
    ::SetCurrentDirectoryW(current);
    // The current folder is restored and the helper folder removed before the expectation is
    // checked, so a failing expectation still leaves both cleaned up.
    testing_support::DeleteTree(rootHelper);
    EXPECT_THAT(record.Lines(), IsEmpty());
}

TEST_F(HooksTest, AGuardToolThatOutlastsFiveSecondsIsLoggedAndLeftRunning) {
    // The environment variable is set in this process before the tool starts, so the started tool
    // inherits the 6500 ms value, which is longer than the hook's five-second wait. It is cleared
    // right after the call.
    const std::wstring tool = product.Place(Program(L"publisher"), L"Utils\\ridivod.exe");
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_SLEEP_MS", L"6500");
    DWORD start = ::GetTickCount();
    RunGuardUninstall(product.Path());
    DWORD elapsed = ::GetTickCount() - start;
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_SLEEP_MS", nullptr);

    // 4900 rather than 5000 leaves room for the coarse resolution of GetTickCount.
    EXPECT_GE(elapsed, 4900u);
    // Exactly one message is expected: the one the hook logs when its wait runs out.
    EXPECT_THAT(log.Messages(), ElementsAre(L"\u7b49\u5f85\u8fdb\u7a0b\u9000\u51fa\u8d85\u65f6"));
    // Still running: its program file cannot be deleted until it ends.
    EXPECT_FALSE(::DeleteFileW(tool.c_str()));
    // WaitUntil retries the delete for up to 10000 ms. It succeeds once the tool ends after its
    // 6500 ms, which also removes the file.
    EXPECT_TRUE(WaitUntil([&] { return ::DeleteFileW(tool.c_str()) != FALSE; }, 10000));
}

}  // namespace
