/*
 * Implements the wizard test fixtures and registers a global test environment that starts GDI+,
 * the UI font and the resource initializer once for the whole test program. MessageRecorder stores
 * its own pointer in its window's user data, so the static window procedure can find it and record
 * each WM_USER-or-above message. Pump delivers posted messages to it, while sent ones arrive
 * during the sending call. ScopedSilent sets the silent flag and the message box's silent mode
 * together and restores both from the saved flag.
 */
#include "wizard/wizard_test_support.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/gdiplus_headers.h"
#include "base/silent_flag.h"
#include "layerui/res_initializer.h"
#include "layerui/ui_font.h"
#include "wizard/message_box.h"

namespace wizard_test {

namespace {

class UiEnvironment : public ::testing::Environment {
public:
    // GDI+ starts before the fonts and resources, and TearDown undoes them in reverse, resources
    // before GDI+.
    void SetUp() override {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_token, &input, nullptr));
        if (CUiFont* font = CUiFont::Instance()) font->Init();
        ResInitializer::Get().Init();
    }
    void TearDown() override {
        ResInitializer::Get().Uninit();
        Gdiplus::GdiplusShutdown(m_token);
    }

private:
    ULONG_PTR m_token = 0;
};

::testing::Environment* const g_ui = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

// Locks because Log may append lines from another thread at the same time.
bool FakeTask::Logged(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(linesLock);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int RecordingSink::Count(const std::wstring& action) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const std::pair<std::wstring, std::wstring>& e) {
                                              return e.first == action;
                                          }));
}

MessageRecorder::MessageRecorder() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &MessageRecorder::Proc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"vorud_wizard_message_recorder";
    ::RegisterClassW(&windowClass);
    m_window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageRecorder::~MessageRecorder() {
    if (m_window) ::DestroyWindow(m_window);
}

void MessageRecorder::Pump() { PumpPending(); }

int MessageRecorder::Count(UINT message) const {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](const Message& m) { return m.message == message; }));
}

LRESULT CALLBACK MessageRecorder::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* recorder = reinterpret_cast<MessageRecorder*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Only messages at or above WM_USER are recorded; system messages get default handling.
    if (recorder && message >= WM_USER) {
        recorder->messages.push_back({message, wParam, lParam});
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

ScopedSilent::ScopedSilent(bool silent) : m_previous(GetSilentFlag()) {
    SetSilentFlag(silent);
    CMessageBox::SetSilent(silent ? 1 : 0);
}

ScopedSilent::~ScopedSilent() {
    SetSilentFlag(m_previous);
    CMessageBox::SetSilent(m_previous ? 1 : 0);
}

bool PumpPending() {
    bool quit = false;
    MSG msg;
    // A WM_QUIT is not dispatched but remembered, and draining goes on until the queue is empty.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return quit;
}

}  // namespace wizard_test
