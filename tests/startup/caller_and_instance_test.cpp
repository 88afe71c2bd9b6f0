// The silent run's caller token, the second stage's command line, the
// parent process, the single-instance mutex handed from the first stage to
// the second, and the relocation folder: its security descriptor and its
// hold.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "base/string_cipher.h"
#include "base/windows_temp.h"
#include "machineid/mid.h"
#include "startup/caller_check.h"
#include "startup/command_parser.h"
#include "startup/instance_mutex.h"
#include "startup/parent_process.h"
#include "startup/relaunch.h"
#include "startup/relocation_folder.h"
#include "temp_folder_watch.h"
#include "test_support.h"

using testing_support::Narrow;
using testing_support::RunChild;
using testing_support::StartChild;

namespace {

TEST(CallerTokenTest, OnlyThisMachinesTokenOfThePassWordCounts) {
    const std::wstring token = MakeCallerToken();
    ASSERT_FALSE(token.empty());
    EXPECT_TRUE(IsCallerToken(token));
    wchar_t mid[260] = {};
    ::GetMid(mid, 260);
    const struct {
        const char* name;
        std::wstring token;
        bool accepted;
    } cases[] = {
        {"the pass word in capitals", BlowfishEcbEncryptTextW(L"HARBOUR", mid), true},
        {"empty", L"", false},
        {"another machine's", BlowfishEcbEncryptTextW(L"harbour", L"0123456789abcdef0123456789abcdef"), false},
        {"another word", BlowfishEcbEncryptTextW(L"harbours", mid), false},
        {"not Base64", L"harbour", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.accepted, IsCallerToken(c.token)) << c.name;
}

// Whatever the tail holds, the second stage's parser finds the first stage's
// switches and values again, and the two switches of its own after them.
TEST(SecondStageCommandLineTest, TheSecondStageParsesWhatTheFirstDidPlusItsSwitches) {
    const std::wstring token = L"9G1TYwWpnFCt6lIXO4FY9Q==";
    const struct {
        const char* name;
        std::wstring tail;
        bool tailIsArguments;  // false: an empty tail, which gives no argument of the caller's
    } cases[] = {
        {"an open quote at the end", L"/x \"C:\\dir\\\"", true},
        {"an open quote first", L"\"abc", true},
        {"a backslash before the closing quote", L"/S \"/DIR=C:\\a b\\\\\" /k", true},
        {"tabs", L"/S\t/x=1\t\"a\tb\"", true},
        {"embedded quotes", L"/S say\\\"hi \"/t=\\\"q\\\"\" a\"b", true},
        {"a first argument with a quote", L"a\"b /S", true},
        {"a quoted first argument", L"\"C:\\Program Files\\x\" /S", true},
        {"an empty first argument", L" /S", true},
        {"a token given by the caller", L"/S /CHK=foreign", true},
        {"600 characters", L"/S /X=" + std::wstring(594, L'a'), true},
        {"CJK text", L"/S /\u76ee\u5f55=\"C:\\\u58c1\u7eb8 \u6570\u636e\\\"", true},
        {"blanks only", L"   ", true},
        {"empty", L"", false},
    };
    CCommandParser* parser = CCommandParser::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool silent : {false, true}) {
            std::map<std::wstring, std::wstring> expected;
            if (c.tailIsArguments) {
                parser->Parse(c.tail.c_str());
                expected = parser->GetOptions();
            }
            expected[L"/READYUNINSTALL"] = L"";
            if (silent) expected[L"/CHK"] = token;

            const std::wstring line = SecondStageCommandLine(c.tail, silent, token);
            parser->Parse(line.c_str());
            EXPECT_EQ(expected, parser->GetOptions()) << Narrow(line);
        }
    }
}

// 1 when the parent's path is the one given.
VORUD_TEST_CHILD(parent_path) {
    return argc > 0 && ::lstrcmpiW(GetParentProcessPath().c_str(), argv[0]) == 0 ? 1 : 0;
}

TEST(ParentProcessTest, IsTheProgramThatStartedThisOne) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(1, RunChild(L"parent_path", std::wstring(L"\"") + self + L"\""));
}

// The process under the parent's id is the parent only when it was there
// first: a later one got the id after the parent ended.
TEST(ParentProcessTest, OnlyAProcessCreatedNoLaterCanBeTheParent) {
    auto at = [](ULONGLONG ticks) {
        FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        return time;
    };
    const ULONGLONG child = 133800000000000000ULL;  // a day in 2024, in 100 ns ticks
    const ULONGLONG second = 10000000ULL;
    const struct {
        const char* name;
        ULONGLONG parent;
        bool accepted;
    } cases[] = {
        {"created a second before", child - second, true},
        {"created 100 ns before", child - 1, true},
        {"created in the same tick", child, true},
        {"created 100 ns after: the id was given again", child + 1, false},
        {"created a day after", child + 86400 * second, false},
        {"created years before, with the high word lower", child - (1ULL << 40), true},
        {"created with the same low word, later", child + (1ULL << 32), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.accepted, CanBeParentOf(at(c.parent), at(child))) << c.name;
}

// Reports whether this process may run while another holds the mutex:
//   instance_check WAIT_MS   0: refused, 1: allowed
VORUD_TEST_CHILD(instance_check) {
    const DWORD wait = argc > 0 ? static_cast<DWORD>(_wtoi(argv[0])) : 0;
    CInstanceMutex mutex;
    const bool allowed = mutex.CheckSingleInstance(wait);
    mutex.ReleaseAll();
    return allowed ? 1 : 0;
}

TEST(InstanceMutexTest, ASecondProgramIsRefusedWhileTheFirstHoldsIt) {
    CInstanceMutex first;
    ASSERT_TRUE(first.CheckSingleInstance());
    EXPECT_EQ(0, RunChild(L"instance_check", L"0"));
    first.ReleaseAll();
    EXPECT_EQ(1, RunChild(L"instance_check", L"0")) << "given back";
}

// A second stage's side of the hand-over, in a process started by the test
// as a first stage starts its second:
//   second_stage_mutex WAIT_MS HOLD_MS confirm|silent
// takes the mutex (waiting as a second stage does), says so when asked to,
// holds it for HOLD_MS and ends with 1 (0 when it was refused).
VORUD_TEST_CHILD(second_stage_mutex) {
    if (argc < 3) return 100;
    CInstanceMutex mutex;
    const bool allowed = mutex.CheckSingleInstance(static_cast<DWORD>(_wtoi(argv[0])));
    if (allowed && std::wstring(argv[2]) == L"confirm") ConfirmInstanceHandOver();
    ::Sleep(static_cast<DWORD>(_wtoi(argv[1])));
    mutex.ReleaseAll();
    return allowed ? 1 : 0;
}

// Polls, as another setup program would look, whether the mutex exists; once
// it has been seen, notes every moment it is gone while the second stage
// still runs (when it has ended, the mutex may go).
class CMutexWatcher {
public:
    explicit CMutexWatcher(HANDLE secondStage) : m_secondStage(secondStage), m_thread([this] { Watch(); }) {}
    ~CMutexWatcher() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool Seen() const { return m_seen; }
    bool MissedAfterSeen() const { return m_missed; }

private:
    void Watch() {
        while (!m_stop) {
            HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
            if (mutex) {
                m_seen = true;
                ::CloseHandle(mutex);
            } else if (m_seen && ::WaitForSingleObject(m_secondStage, 0) == WAIT_TIMEOUT) {
                m_missed = true;
            }
            ::Sleep(1);
        }
    }
    HANDLE m_secondStage;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_seen{false};
    std::atomic<bool> m_missed{false};
    std::thread m_thread;
};

// The first stage hands the mutex to the second stage it started without a
// moment in which it does not exist: it lets go once the second stage owns
// it, or once a second stage that never says so has ended.
TEST(InstanceMutexTest, TheFirstStageHandsTheMutexToItsSecondStageWithoutAGap) {
    const struct {
        const char* name;
        const wchar_t* arguments;
        bool runningAfterHandOver;  // the hand-over ended before the second stage did
    } cases[] = {
        {"a second stage that says it owns the mutex", L"10000 3000 confirm", true},
        {"a second stage that never says so", L"10000 500 silent", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstanceMutex first;
        ASSERT_TRUE(first.CheckSingleInstance());
        CInstanceHandOver handOver;
        CHandle second(StartChild(L"second_stage_mutex", c.arguments));
        ASSERT_TRUE(second);
        CMutexWatcher watcher(second.Get());
        handOver.HandOverTo(first, second.Get());
        const bool running = ::WaitForSingleObject(second.Get(), 0) == WAIT_TIMEOUT;
        EXPECT_EQ(c.runningAfterHandOver, running);
        if (running) {
            CInstanceMutex third;
            EXPECT_FALSE(third.CheckSingleInstance()) << "the second stage holds it";
        }
        watcher.Stop();
        ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(second.Get(), 20000));
        DWORD code = 0;
        ::GetExitCodeProcess(second.Get(), &code);
        EXPECT_EQ(1u, code) << "the second stage got the mutex";
        EXPECT_TRUE(watcher.Seen());
        EXPECT_FALSE(watcher.MissedAfterSeen()) << "another setup program could have taken it";
    }
}

// Without a second stage (it could not be started) the first stage lets go
// at once.
TEST(InstanceMutexTest, WithoutASecondStageTheMutexGoesAtOnce) {
    CInstanceMutex first;
    ASSERT_TRUE(first.CheckSingleInstance());
    CInstanceHandOver handOver;
    handOver.HandOverTo(first, nullptr);
    CInstanceMutex next;
    EXPECT_TRUE(next.CheckSingleInstance());
    next.ReleaseAll();
}

// The descriptor the folder is made with. (Under Wine a file's DACL is
// derived from its Unix mode bits when read back, so the descriptor itself is
// what can be checked here.)
TEST(RelocationFolderSecurityTest, OnlyAdministratorsAndSystemMayWrite) {
    EXPECT_TRUE(testing_support::OnlyAdministratorsWrite(kRelocationFolderSddl,
                                                         OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
}

// The folder is made in the Windows folder's "Temp" whatever TMP and TEMP
// say, and made and held in one step: nobody can rename it or put another in
// its place while the first stage holds it, and the first stage makes its
// files there through the held folder, never through a path.
TEST(RelocationFolderSecurityTest, TheFolderIsMadeInTheWindowsTempAndHeld) {
    testing_support::ScopedTempDir users(L"users-temp");
    ScopedTemporaryFolder usersTemp(users.Path());
    ASSERT_EQ(users.Path(), testing_support::TempDir());

    CRelocationFolder held;
    ASSERT_TRUE(held.Create());
    const std::wstring folder = held.CurrentPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(IsRelocationFolder(folder)) << Narrow(folder);
    EXPECT_EQ(0, ::lstrcmpiW(WindowsTempFolder().c_str(), folder.substr(0, folder.find_last_of(L'\\')).c_str()))
        << Narrow(folder);
    const std::wstring name = folder.substr(folder.find_last_of(L'\\') + 1);
    // "{%08X-%04X-%04x-...}": the third group in lower case.
    EXPECT_EQ(name.substr(15, 4), [&] {
        std::wstring lower = name.substr(15, 4);
        for (wchar_t& c : lower) c = static_cast<wchar_t>(::towlower(c));
        return lower;
    }());

    const std::wstring moved = folder + L".moved";
    EXPECT_FALSE(::MoveFileExW(folder.c_str(), moved.c_str(), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    EXPECT_FALSE(::RemoveDirectoryW(folder.c_str()));

    // Files and a subfolder made through the held folder; a name that is
    // taken is not made again (nor opened).
    CHandle file = held.CreateFile(L"Uninstall.exe", GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(file);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.Get(), "MZ", 2, &written, nullptr));
    file.Close();
    EXPECT_FALSE(held.CreateFile(L"Uninstall.exe", GENERIC_WRITE, FILE_SHARE_READ));
    EXPECT_EQ("MZ", testing_support::ReadFileBytes(folder + L"\\Uninstall.exe"));
    EXPECT_TRUE(held.OpenFile(L"Uninstall.exe", GENERIC_READ, FILE_SHARE_READ));
    EXPECT_FALSE(held.OpenFile(L"missing.dll", GENERIC_READ, FILE_SHARE_READ));
    ASSERT_TRUE(held.CreateSubfolder(L"Utils"));
    EXPECT_TRUE(held.CreateFile(L"Utils\\VAVuzoz.dll", GENERIC_WRITE, FILE_SHARE_READ));
    EXPECT_TRUE(testing_support::FileExists(folder + L"\\Utils\\VAVuzoz.dll"));

    // Nothing of it in the user's temporary folder.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((users.Path() + L"\\*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do entries += found.cFileName[0] != L'.';
        while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    EXPECT_EQ(0, entries);

    held = CRelocationFolder();
    ASSERT_TRUE(::MoveFileExW(folder.c_str(), moved.c_str(), 0)) << ::GetLastError();
    EXPECT_TRUE(testing_support::DeleteTree(moved));
}

}  // namespace
