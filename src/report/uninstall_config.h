// The remote uninstall configuration, fetched while the wizard starts and
// never needed: without an answer the built-in defaults hold.
//
// UninstallFeedbackConfig asks /live/intf/getUninstallOptions for the list
// of retention options (defaults 1, 2, 3, 4); the main window waits for it
// at most 2000 ms. CUninstallConfig asks /live/intf/GetConfig, for the
// channels whose pid holds "rezarar", for the address of a questionnaire.
//
// Answers arrive on the transport's threads. Each consumer holds its task and
// its values under one lock, never calls into a task while holding it, and
// ignores the events of any task but its current one; an answer is parsed
// completely before it replaces anything, so a reader never sees half a list.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/singleton.h"
#include "report/http_module.h"

// The query both requests carry: "appver=%s&modver=%s&pid=%s" with the
// product's version (rudare.exe in the product folder), the program's own
// and the product's pid, nothing escaped.
std::wstring ConfigRequestQuery(const std::wstring& productFolder);

// Whether the pid's channel gets the questionnaire request.
bool ChannelHasQuestionnaire(const std::wstring& pid);

class UninstallFeedbackConfig : public CSingletonT<UninstallFeedbackConfig>, public IHttpTaskCallback {
public:
    static const DWORD kWaitMs = 2000;

    // The defaults, then the request (once per process, at start-up).
    void RequestOptions(const std::wstring& productFolder);
    // Waits for the answer at most kWaitMs, copies the options and returns
    // whether an answer was received.
    int GetFeedback(std::vector<int>* options);
    // Drops the request and closes the completion event (end of the run).
    void ReleaseRequest();

    void __stdcall OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) override;

    // Parses an answer: false, with nothing changed, unless it is a JSON
    // object with "errno" 0 and a non-empty "data" text of options, each
    // the leading number of its piece (0 without digits). A number that
    // does not fit an int refuses the whole answer.
    static bool ParseOptions(const char* body, std::vector<int>* options);

protected:
    friend class CSingletonT<UninstallFeedbackConfig>;
    UninstallFeedbackConfig() = default;

private:
    std::mutex m_lock;
    HttpTaskPtr m_task;
    std::vector<int> m_options;
    LONG m_received = 0;
    CHandle m_done;  // manual-reset; set once the answer (or the failure) came
};

class CUninstallConfig : public CSingletonT<CUninstallConfig>, public IHttpTaskCallback {
public:
    void RequestConfig(const std::wstring& productFolder);
    // The questionnaire's address; empty when there is none.
    std::wstring GetQuestionnaireUrl();
    // Drops the request (when the main window closes).
    void CancelRequest();

    void __stdcall OnHttpTaskEvent(IHttpTask* task, HttpTaskEvent* event) override;

    // The address an answer enables: false unless it is a JSON object with
    // "errno" 0 and data.uninstall_questionnaire with a "status" whose
    // leading number is not 0 and fits an int.
    static bool ParseQuestionnaireUrl(const char* body, std::wstring* url);

protected:
    friend class CSingletonT<CUninstallConfig>;
    CUninstallConfig() = default;

private:
    std::mutex m_lock;
    HttpTaskPtr m_task;
    std::wstring m_url;
};
