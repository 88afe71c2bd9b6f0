// Fixtures of the wizard's tests: an engine stand-in that records what the
// windows ask of it, a statistics sink that records the events, and a window
// that records the messages the wizard sends or posts to it.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/uninstall_task.h"
#include "report/statistic_event.h"

namespace wizard_test {

class FakeTask : public IUninstallTask {
public:
    int PreInitCheck() override { return 0; }
    bool InitConfig(HINSTANCE, UINT, const wchar_t*, const wchar_t*) override { return true; }
    void StartUninstall(IUninstallCallback* callback) override {
        ++starts;
        this->callback = callback;
    }
    // Also called on other threads (the engine's last report).
    void Log(const wchar_t* text) override {
        std::lock_guard<std::mutex> lock(linesLock);
        lines.push_back(text);
    }
    bool IsSiblingGameUnplayed() override { return false; }
    void SetUninstallSiblingGame(bool) override {}
    bool DetectSiblingGame() override { return false; }
    void SetRemoveAppData(bool flag) override { removeAppData.push_back(flag); }
    void SetInstallDir(const wchar_t*) override {}
    void GetInstallDir(wchar_t*, int) override {}
    void DetachCallback() override {
        ++detaches;
        callback = nullptr;
    }
    bool QueryStyleFlag() override { return true; }
    void NoOperation() override {}

    bool Logged(const std::wstring& line);
    // As new.
    void Reset() {
        starts = detaches = 0;
        callback = nullptr;
        lines.clear();
        removeAppData.clear();
    }

    int starts = 0;
    int detaches = 0;
    IUninstallCallback* callback = nullptr;
    std::mutex linesLock;
    std::vector<std::wstring> lines;
    std::vector<bool> removeAppData;
};

// Installed while it lives.
class RecordingSink : public IStatisticEventSink {
public:
    RecordingSink() : m_previous(SetStatisticEventSink(this)) {}
    ~RecordingSink() { SetStatisticEventSink(m_previous); }
    void SendEvent(const std::wstring& action, const std::wstring& extra) override {
        events.emplace_back(action, extra);
    }
    int Count(const std::wstring& action) const;

    std::vector<std::pair<std::wstring, std::wstring>> events;

    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

private:
    IStatisticEventSink* m_previous;
};

// A hidden window that records every message in the wizard's ranges.
class MessageRecorder {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    MessageRecorder();
    ~MessageRecorder();
    HWND Window() const { return m_window; }
    // Delivers what was posted to it.
    void Pump();
    int Count(UINT message) const;

    std::vector<Message> messages;

    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_window;
};

// The silent flag set while it lives (and for the message box).
class ScopedSilent {
public:
    explicit ScopedSilent(bool silent);
    ~ScopedSilent();

private:
    bool m_previous;
};

// GDI+, the UI font and the wizard's fonts and images, for the whole test
// program (registered by the support file).

// Pumps this thread's messages until nothing is queued; whether a WM_QUIT
// was among them.
bool PumpPending();

}  // namespace wizard_test
