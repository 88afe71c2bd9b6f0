#include "report/uninstall_config.h"

#include <cjson/cJSON.h>

#include <cwctype>
#include <utility>

#include "base/json_reader.h"
#include "base/leading_number.h"
#include "base/product_registry.h"
#include "base/product_version.h"
#include "base/program_path.h"
#include "base/smart_logger.h"
#include "report_hosts.h"

namespace {

// Starts a GET of the path with the query on the configuration host through
// CHttpModule's factory; the task, held with HttpTaskDeletor, or empty when
// there is no transport. *held receives it before it starts, so that its
// events find it; *event, when given, is made if it is not there yet.
HttpTaskPtr StartConfigRequest(const wchar_t* path, const std::wstring& productFolder, IHttpTaskCallback* callback,
                               std::mutex* lock, HttpTaskPtr* held, CHandle* event) {
    CHttpModule* module = CHttpModule::Instance();
    HttpTaskPtr task = CreateHttpTask(module ? module->Factory() : nullptr);
    if (!task) return HttpTaskPtr();
    HttpTaskPtr previous;
    {
        std::lock_guard<std::mutex> guard(*lock);
        previous = std::exchange(*held, task);
        if (event && !*event) event->Attach(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    previous.reset();  // released outside the lock: it may wait for its callback
    task->SetCallback(callback);
    const std::wstring url =
        std::wstring(L"http://") + VORUD_CONFIG_HOST + path + L"?" + ConfigRequestQuery(productFolder);
    task->Start(HttpVerbGet, url.c_str());
    return task;
}

}  // namespace

std::wstring ConfigRequestQuery(const std::wstring& productFolder) {
    const std::wstring appVersion =
        productFolder.empty() ? std::wstring() : GetProductVersionText(productFolder + L"\\rudare.exe");
    return L"appver=" + appVersion + L"&modver=" + GetProductVersionText(RunningProgramPath()) +
           L"&pid=" + ReadChannelIdTrimmedOfSpaces();
}

bool ChannelHasQuestionnaire(const std::wstring& pid) {
    std::wstring lower = pid;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower.find(L"rezarar") != std::wstring::npos;
}

// ---- UninstallFeedbackConfig ------------------------------------------------

void UninstallFeedbackConfig::RequestOptions(const std::wstring& productFolder) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_options = {1, 2, 3, 4};
    }
    StartConfigRequest(L"/live/intf/getUninstallOptions", productFolder, this, &m_lock, &m_task, &m_done);
}

int UninstallFeedbackConfig::GetFeedback(std::vector<int>* options) {
    HANDLE done = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        done = m_done.Get();
    }
    if (done) ::WaitForSingleObject(done, kWaitMs);
    std::lock_guard<std::mutex> guard(m_lock);
    if (options) *options = m_options;
    WriteLog(L"UninstallFeedbackConfig::GetFeedback");
    return m_received;
}

void UninstallFeedbackConfig::ReleaseRequest() {
    HttpTaskPtr task;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        task = std::move(m_task);
    }
    task.reset();  // no event of it comes after this
    std::lock_guard<std::mutex> guard(m_lock);
    m_done.Close();
}

bool UninstallFeedbackConfig::ParseOptions(const char* body, std::vector<int>* options) {
    JsonTree root(ParseJson(body));
    if (!root || !cJSON_IsObject(root.get()) || GetJsonInt(root.get(), "errno", 1) != 0) return false;
    const std::string data = GetJsonString(root.get(), "data", "");
    if (data.empty()) return false;
    std::vector<int> parsed;
    size_t start = 0;
    for (;;) {
        const size_t comma = data.find(',', start);
        // A piece whose number does not fit an int is no option the program
        // knows: the whole answer is refused and the defaults stay.
        int option = 0;
        if (!ParseLeadingInt(data.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(),
                             &option))
            return false;
        parsed.push_back(option);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *options = std::move(parsed);
    return true;
}

void __stdcall UninstallFeedbackConfig::OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) {
    if (!event || (event->state != HttpTaskCompleted && event->state != HttpTaskFailed)) return;
    HttpTaskPtr finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!task || task != m_task.get()) return;
        std::vector<int> options;
        if (event->state == HttpTaskCompleted && ParseOptions(event->body, &options)) {
            m_options = std::move(options);
            m_received = 1;
        }
        if (m_done) ::SetEvent(m_done.Get());
        finished = std::move(m_task);
    }
    // finished goes here, outside the lock: the task is released from its
    // own callback.
}

// ---- CUninstallConfig -------------------------------------------------------

void CUninstallConfig::RequestConfig(const std::wstring& productFolder) {
    StartConfigRequest(L"/live/intf/GetConfig", productFolder, this, &m_lock, &m_task, nullptr);
}

std::wstring CUninstallConfig::GetQuestionnaireUrl() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_url;
}

void CUninstallConfig::CancelRequest() {
    HttpTaskPtr task;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        task = std::move(m_task);
    }
}

bool CUninstallConfig::ParseQuestionnaireUrl(const char* body, std::wstring* url) {
    JsonTree root(ParseJson(body));
    if (!root || !cJSON_IsObject(root.get()) || GetJsonInt(root.get(), "errno", 1) != 0) return false;
    const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    const cJSON* questionnaire = data ? cJSON_GetObjectItem(data, "uninstall_questionnaire") : nullptr;
    if (!questionnaire) return false;
    // A status that does not fit an int enables nothing, as 0 does.
    int status = 0;
    if (!ParseLeadingInt(GetJsonString(questionnaire, "status", "0").c_str(), &status) || status == 0) return false;
    *url = GetJsonWString(questionnaire, "url", L"", CP_UTF8);
    return true;
}

void __stdcall CUninstallConfig::OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) {
    if (!event || (event->state != HttpTaskCompleted && event->state != HttpTaskFailed)) return;
    HttpTaskPtr finished;  // released after the lock, from the task's own callback
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!task || task != m_task.get()) return;
        std::wstring url;
        if (event->state == HttpTaskCompleted && ParseQuestionnaireUrl(event->body, &url)) m_url = url;
        finished = std::move(m_task);
    }
}
