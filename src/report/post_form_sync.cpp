/*
 * Posts one form field and waits for the answer. PostFormSync creates a task from CHttpModule's
 * factory, attaches a shared CHttpTaskAdapterPost as its callback and starts a POST. It then
 * blocks until the adapter's event fires, the abort event fires or the timeout passes. The adapter
 * records success and the response body under its lock.
 */
#include "report/post_form_sync.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "base/handle.h"
#include "report/http_module.h"

namespace {

// Holds the most recent timeout passed in, even when the call returns early, for
// LastPostFormWaitForTesting to read.
std::atomic<DWORD> g_lastWait{0};

// Drives one posted task: records its outcome and signals the waiter. When
// the last owner lets it go it detaches from its task first, so that a late
// event cannot reach it, then releases the task.
class CHttpTaskAdapterPost : public IHttpTaskCallback {
public:
    // A manual-reset event, so once the final outcome sets it, it stays set.
    CHttpTaskAdapterPost() : m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CHttpTaskAdapterPost() {
        if (m_task) m_task->SetCallback(nullptr);
    }

    void Attach(const HttpTaskPtr& task) { m_task = task; }
    IHttpTask* Task() const { return m_task.get(); }
    HANDLE Done() const { return m_done.Get(); }
    bool Succeeded() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_success != 0;
    }
    std::string Response() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_response;
    }

    void __stdcall OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) override {
        // Intermediate states are ignored, as are events that come from any task other than the
        // attached one.
        if (!event || (event->state != HttpTaskCompleted && event->state != HttpTaskFailed)) return;
        if (task != m_task.get()) return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_success = event->state == HttpTaskCompleted ? 1 : 0;
            // The body is copied inside the callback because the event record is valid only during
            // the call.
            m_response = event->body ? event->body : "";
        }
        ::SetEvent(m_done.Get());
    }

    CHttpTaskAdapterPost(const CHttpTaskAdapterPost&) = delete;
    CHttpTaskAdapterPost& operator=(const CHttpTaskAdapterPost&) = delete;

private:
    HttpTaskPtr m_task;
    LONG m_success = 0;
    CHandle m_done;
    std::mutex m_lock;
    std::string m_response;
};

}  // namespace

bool PostFormSync(const std::wstring& url, const std::wstring& name, const std::wstring& value,
                  std::string* response, DWORD timeoutMs, HANDLE abortEvent) {
    // The adapter holds a reference to the task. When the adapter is destroyed at return, it
    // detaches its callback before that reference drops, so a late event never reaches freed
    // memory.
    auto adapter = std::make_shared<CHttpTaskAdapterPost>();
    // Stored before the zero check, so a timeout of 0 is recorded too.
    g_lastWait = timeoutMs;
    if (timeoutMs == 0) return false;
    CHttpModule* module = CHttpModule::Instance();
    HttpTaskPtr task = CreateHttpTask(module ? module->Factory() : nullptr);
    if (!task) return false;
    adapter->Attach(task);
    task->SetCallback(adapter.get());
    task->AddFieldW(name.c_str(), value.c_str());
    // If the start fails or no event handle exists, the function returns false, and the adapter's
    // destruction on return detaches the callback.
    if (!task->Start(HttpVerbPost, url.c_str()) || !adapter->Done()) return false;

    HANDLE events[2] = {adapter->Done(), abortEvent};
    // With a null abort event, only the done event is waited on. A signalled abort or an elapsed
    // timeout both give false.
    const DWORD waited = ::WaitForMultipleObjects(abortEvent ? 2 : 1, events, FALSE, timeoutMs);
    if (waited != WAIT_OBJECT_0 || !adapter->Succeeded()) return false;
    if (response) *response = adapter->Response();
    return true;
}

DWORD LastPostFormWaitForTesting() { return g_lastWait; }
