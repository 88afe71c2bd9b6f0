// The engine's progress lines for a debugger: every "nProgress=%d" reaches
// a debug output monitor and an attached debugger, in order; with neither,
// nothing takes them.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug_output.h"
#include "base/handle.h"
#include "config/setup_config.h"
#include "engine/uninstaller.h"
#include "test_support.h"

namespace {

const int kReports[] = {1, 4, 10, 57, 98, 100};

// The expected lines: the number as reported (the callback gets at most 99,
// the debugger the number itself).
std::vector<std::string> ExpectedLines() {
    std::vector<std::string> lines;
    for (int n : kReports) lines.push_back("nProgress=" + std::to_string(n) + "\n");
    return lines;
}

// Reports the progress numbers with an engine that has no window to tell.
VORUD_TEST_CHILD(report_progress) {
    CSetupConfig config;
    CUninstaller engine(config);
    for (int n : kReports) engine.ReportProgress(n);
    return 0;
}

std::wstring ChildCommandLine() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return L"\"" + std::wstring(self) + L"\" --vorud-child report_progress";
}

// A debug output monitor as the usual tools make one: the shared buffer
// (the sender's process id, then the text) and its two events.
class DebugOutputMonitor {
public:
    DebugOutputMonitor()
        : m_buffer(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"DBWIN_BUFFER")),
          m_bufferReady(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
          m_dataReady(::CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")) {
        if (m_buffer) m_view = static_cast<const char*>(::MapViewOfFile(m_buffer.Get(), FILE_MAP_READ, 0, 0, 0));
    }
    ~DebugOutputMonitor() {
        if (m_view) ::UnmapViewOfFile(m_view);
    }
    bool Ready() const { return m_view && m_bufferReady && m_dataReady; }

    // The lines the process sends until it ends.
    std::vector<std::string> LinesOf(HANDLE process, DWORD processId) {
        std::vector<std::string> lines;
        for (;;) {
            ::SetEvent(m_bufferReady.Get());
            HANDLE waits[2] = {m_dataReady.Get(), process};
            const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, 20000);
            if (woke != WAIT_OBJECT_0) break;
            DWORD sender = 0;
            std::memcpy(&sender, m_view, sizeof(sender));
            if (sender == processId) lines.emplace_back(m_view + sizeof(DWORD));
        }
        return lines;
    }

private:
    CHandle m_buffer;
    CHandle m_bufferReady;
    CHandle m_dataReady;
    const char* m_view = nullptr;
};

TEST(ProgressDebugLinesTest, AMonitorReceivesEveryLineInOrder) {
    DebugOutputMonitor monitor;
    ASSERT_TRUE(monitor.Ready());
    EXPECT_TRUE(DebugOutputHasReceiver());

    std::wstring commandLine = ChildCommandLine();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &info));
    CHandle process(info.hProcess), thread(info.hThread);
    EXPECT_EQ(ExpectedLines(), monitor.LinesOf(process.Get(), info.dwProcessId));
    ::WaitForSingleObject(process.Get(), 20000);
}

TEST(ProgressDebugLinesTest, AnAttachedDebuggerReceivesEveryLineInOrder) {
    std::wstring commandLine = ChildCommandLine();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                                 nullptr, &startup, &info));
    CHandle process(info.hProcess), thread(info.hThread);
    std::vector<std::string> lines;
    for (bool running = true; running;) {
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, 20000)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& text = event.u.DebugString;
            std::vector<char> bytes(text.nDebugStringLength * (text.fUnicode ? 2 : 1));
            SIZE_T read = 0;
            ::ReadProcessMemory(process.Get(), text.lpDebugStringData, bytes.data(), bytes.size(), &read);
            if (text.fUnicode) {
                std::wstring wide(reinterpret_cast<const wchar_t*>(bytes.data()), read / 2);
                lines.push_back(testing_support::Narrow(wide.c_str()));  // stops at the terminator
            } else {
                lines.emplace_back(bytes.data());
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // The loader's first breakpoint is ours to pass; anything else is
            // the program's own.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            running = false;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    EXPECT_EQ(ExpectedLines(), lines);
}

TEST(ProgressDebugLinesTest, WithNoDebuggerAndNoMonitorNothingTakesThem) {
    // This test program runs without a debugger, and no monitor is open now.
    EXPECT_FALSE(DebugOutputHasReceiver());
}

}  // namespace
