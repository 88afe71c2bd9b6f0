// The start-up sequence run in a process of its own: the switches it was
// given are what the rest of the process sees.
#include "startup/startup.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/silent_flag.h"
#include "base/smart_logger.h"
#include "base/text_convert.h"
#include "startup/command_parser.h"
#include "startup/startup_messages.h"
#include "test_support.h"

using namespace testing_support;

namespace {

enum SeenBit { kSeenSilent = 1, kSeenSilentFlag = 2, kSeenSecondStage = 4, kSeenRestore = 8, kSeenToken = 16 };

// Runs the start-up with the tail passed as the first argument and reports
// what it left in the command-line table and the silent flag.
VORUD_TEST_CHILD(run_startup) {
    const wchar_t* tail = argc > 0 ? argv[0] : L"";
    if (RunUninstallerProcess(::GetModuleHandleW(nullptr), tail, SW_SHOWNORMAL) != 0) return 100;
    CCommandParser* parser = CCommandParser::Instance();
    if (parser->GetCommandLineTail() != tail) return 101;
    std::wstring token;
    int seen = 0;
    if (parser->IsSilent()) seen |= kSeenSilent;
    if (GetSilentFlag()) seen |= kSeenSilentFlag;
    if (parser->HasOption(L"/READYUNINSTALL")) seen |= kSeenSecondStage;
    if (parser->HasOption(L"/K")) seen |= kSeenRestore;
    if (parser->GetOption(L"/CHK", token) && token == L"abc") seen |= kSeenToken;
    return seen;
}

TEST(StartupTest, TheSwitchesReachTheProcess) {
    const struct {
        const wchar_t* tail;
        long seen;
    } cases[] = {
        {L"\"\"", 0},
        {L"\"/READYUNINSTALL /K\"", kSeenSecondStage | kSeenRestore},
        // Silent runs that are not the product's own (no "vevavare"
        // channel, no valid token) end before the silent flag is set.
        {L"\"/s\"", kSeenSilent},
        {L"\"/READYUNINSTALL  /S  /CHK=abc\"", kSeenSecondStage | kSeenSilent | kSeenToken},
        {L"\"-S /S= /x\"", kSeenSilent},
    };
    // No product channel on this machine.
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid");
    for (const auto& c : cases) EXPECT_EQ(c.seen, RunChild(L"run_startup", c.tail)) << Narrow(c.tail);
}

// Runs the start-up with its temporary folder, and so its log, in the folder
// given first and the tail given second.
VORUD_TEST_CHILD(log_startup) {
    if (argc < 2) return 100;
    if (!::SetEnvironmentVariableW(L"TMP", argv[0]) || !::SetEnvironmentVariableW(L"TEMP", argv[0])) return 101;
    return RunUninstallerProcess(::GetModuleHandleW(nullptr), argv[1], SW_SHOWNORMAL);
}

// The start line in the log any user can read: the caller's token never
// shows, and a long tail is cut rather than the line dropped.
TEST(StartupTest, TheStartLineHidesTheTokenAndAlwaysFits) {
    // The long tail fills the line to the logger's limit exactly.
    const std::wstring longValue(600, L'a');
    const std::wstring longShown = L"/S /CHK=*** /X=";
    const size_t room = CSmartLogger::kMaxMessageChars - std::wstring(L"start, command line: []").size();
    const struct {
        const char* label;
        std::wstring tail;
        std::wstring shown;
    } cases[] = {
        {"token", L"/S /CHK=secret-token", L"/S /CHK=***"},
        {"long tail", L"/S /CHK=secret-token /X=" + longValue,
         longShown + longValue.substr(0, room - longShown.size() - 3) + L"..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedTempDir dir(L"startlog");
        ASSERT_EQ(0, RunChild(L"log_startup", L"\"" + dir.Path() + L"\" \"" + c.tail + L"\""));
        // The log is written in code page 936 (startup step 3).
        std::wstring log = MultiByteToWide(ReadFileBytes(dir.Join(kLogFileName)), 936);
        EXPECT_EQ(std::wstring::npos, log.find(L"secret-token"));
        size_t start = log.find(L"start, command line: [");
        ASSERT_NE(std::wstring::npos, start) << Narrow(log);
        std::wstring line = log.substr(start, log.find_first_of(L"\r\n", start) - start);
        EXPECT_EQ(L"start, command line: [" + c.shown + L"]", line) << Narrow(line);
        EXPECT_LE(line.size(), static_cast<size_t>(CSmartLogger::kMaxMessageChars));
    }
}

// A link at the log's path (made by make_links.sh): the run goes on as ever
// and the file the link names is left as it was.
TEST(StartupTest, ALinkAtTheLogsPathIsLeftAloneAndTheRunGoesOn) {
    const std::wstring folder = L"C:\\vorud-links\\log\\linked";
    const std::wstring target = L"C:\\vorud-links\\log\\outside\\linked.txt";
    ASSERT_TRUE(FileExists(folder)) << "made by make_links.sh";
    const std::string before = ReadFileBytes(target);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", L"pid");
    // A refused silent run: it logs its start line and "illegal call".
    EXPECT_EQ(0, RunChild(L"log_startup", L"\"" + folder + L"\" \"/S\""));
    EXPECT_EQ(before, ReadFileBytes(target));
}

// The download page of the damaged-program message: the desktop's shell is
// asked to open it, as the user; when there is no shell to ask, nothing
// opens (this process's own shell call would start the browser the user's
// associations name, with administrator rights).
struct ShellCall {
    std::wstring route;
    std::wstring file;
    std::wstring verb;
    int show;
};
std::vector<ShellCall> g_shellCalls;
bool g_desktopShellAnswers = true;

bool RecordDesktopShell(const wchar_t* file, const wchar_t*, const wchar_t* verb, int show) {
    g_shellCalls.push_back({L"desktop", file, verb, show});
    return g_desktopShellAnswers;
}

TEST(StartupTest, TheDownloadPageOpensThroughTheDesktopsShell) {
    SetShellRouteForTesting(&RecordDesktopShell);
    for (bool desktopShell : {true, false}) {
        SCOPED_TRACE(desktopShell ? "a desktop shell runs" : "no desktop shell");
        g_shellCalls.clear();
        g_desktopShellAnswers = desktopShell;
        EXPECT_EQ(desktopShell ? ShellRoute::kDesktopShell : ShellRoute::kFailed, OpenDownloadPage());
        ASSERT_EQ(1u, g_shellCalls.size());
        for (const ShellCall& call : g_shellCalls) {
            EXPECT_EQ(kFullInstallerUrl, call.file);
            EXPECT_EQ(L"open", call.verb);
            EXPECT_EQ(SW_SHOWNORMAL, call.show);
        }
        EXPECT_EQ(L"desktop", g_shellCalls.front().route);
    }
    SetShellRouteForTesting(nullptr);
}

}  // namespace
