// A transport that sends nothing: it records what is done to its tasks and
// lets a test deliver their events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/http_task.h"

namespace report_test {

// Records every call a sender makes. Start runs onStart only when startResult is nonzero, so a
// test can fire events inside Start, before the caller starts waiting.
class FakeTask : public IHttpTask {
public:
    void __stdcall SetCallback(IHttpTaskCallback* callback) override { this->callback = callback; }
    int32_t __stdcall Start(int32_t verb, const wchar_t* url) override {
        started = true;
        this->verb = verb;
        this->url = url ? url : L"";
        if (startResult && onStart) onStart(*this);
        return startResult;
    }
    void __stdcall Cancel() override {}
    // Release does not delete the task, because the factory owns it. Clearing the callback makes
    // any later Fire do nothing.
    void __stdcall Release() override {
        ++releases;
        callback = nullptr;  // the contract: no event after Release
    }
    int32_t __stdcall AddHeaderW(const wchar_t*) override { return 1; }
    void __stdcall SetTimeouts(int32_t, int32_t, int32_t) override {}
    int32_t __stdcall AddFieldA(const char*, const char*) override { return 1; }
    int32_t __stdcall AddFieldW(const wchar_t* name, const wchar_t* value) override {
        fields.emplace_back(name, value);
        return 1;
    }
    int32_t __stdcall GetStatusCode() override { return 0; }
    int32_t __stdcall GetBodySize() override { return 0; }
    void __stdcall SetUserData(void*) override {}
    void* __stdcall GetUserData() override { return nullptr; }
    int32_t __stdcall SetOption(const char* name, int32_t value) override {
        options.emplace_back(name, value);
        return 1;
    }

    // Delivers an event as the transport would, when a receiver is set.
    void Fire(int32_t state, const char* body = nullptr) {
        // The event is zeroed, and only the state and the body are set. Without a callback,
        // nothing is delivered.
        HttpTaskEvent event = {};
        event.state = state;
        event.body = body;
        if (callback) callback->OnHttpTaskEvent(this, &event);
    }

    IHttpTaskCallback* callback = nullptr;
    bool started = false;
    int32_t verb = -1;
    std::wstring url;
    int32_t startResult = 1;
    std::function<void(FakeTask&)> onStart;  // e.g. answers at once
    int releases = 0;
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    std::vector<std::pair<std::string, int32_t>> options;
};

// Each task gets the factory's onStart and startResult at creation, so a change affects only tasks
// made afterwards. With createTasks false, CreateTask returns null.
class FakeFactory : public IHttpTaskFactory {
public:
    IHttpTask* __stdcall CreateTask() override {
        if (!createTasks) return nullptr;
        tasks.push_back(std::make_unique<FakeTask>());
        tasks.back()->onStart = onStart;
        tasks.back()->startResult = startResult;
        return tasks.back().get();
    }
    // Returns the newest task, or null when none has been made or the list was cleared.
    FakeTask* Last() { return tasks.empty() ? nullptr : tasks.back().get(); }

    bool createTasks = true;
    int32_t startResult = 1;
    std::function<void(FakeTask&)> onStart;
    std::vector<std::unique_ptr<FakeTask>> tasks;  // kept after their release, for inspection
};

}  // namespace report_test
