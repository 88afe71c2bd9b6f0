/*
 * Makes a program start when the current user logs on. It prefers a Task Scheduler logon task at
 * the highest run level and falls back to a value under the machine-wide Run key in the 32-bit
 * registry view. SetAutoRun drives both: it builds an AutorunAction with the program path quoted,
 * tries CreateAutorunTask, and calls SetRunValue only when that fails. Disabling deletes the task
 * and the Run values of the current user and of the machine. Each call builds its own
 * CRootTaskFolder, which ties COM on the calling thread to the scheduler interfaces it uses.
 */
#include "engine/autorun.h"

#define SECURITY_WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <security.h>
#include <taskschd.h>

#include <cwchar>

#include "base/com_ptr.h"
#include "base/registry_key.h"
#include "base/smart_logger.h"
#include "engine/product_traces.h"
#include "engine/registry_cleanup.h"

// MinGW's taskschd.h has no logon trigger. Its layout follows ITrigger's
// methods; it lives in a named namespace so that GCC keeps its vtable calls.
namespace task_scheduler {

// The four methods must stay in this order after ITrigger's, because calls go through vtable slots
// in declaration order.
struct ILogonTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};

const IID kIidLogonTrigger = {0x72dade38, 0xfae4, 0x4b3e, {0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c}};
const CLSID kClsidTaskScheduler = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const IID kIidTaskService = {0x2faba4c7, 0x4da9, 0x4013, {0x96, 0x97, 0x20, 0xcc, 0x3f, 0xd4, 0x0f, 0x85}};
const IID kIidExecAction = {0x4c3d624d, 0xfd6b, 0x49a3, {0xb9, 0xb7, 0x09, 0xcb, 0x3c, 0xd3, 0xf0, 0x47}};

// COM for the calling thread while it lives, balanced when it goes.
class CComScope {
public:
    // CoInitialize answers S_FALSE when the thread already has COM; that counts as success and is
    // balanced, while a clash with another apartment model fails and is not balanced.
    CComScope() : m_result(::CoInitialize(nullptr)) {}
    ~CComScope() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }
    bool Ok() const { return SUCCEEDED(m_result); }

    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    HRESULT m_result;
};

// COM, the connected Task Scheduler and its root folder; the interfaces go
// before COM does.
class CRootTaskFolder {
public:
    CRootTaskFolder() {
        // Each step stops at the first failure and leaves m_folder null, so Ok reports false.
        if (!m_com.Ok()) return;
        // Another caller may have set the process's security already.
        ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        if (FAILED(::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskService,
                                      reinterpret_cast<void**>(m_service.Receive()))))
            return;
        VARIANT none;
        ::VariantInit(&none);
        // Empty variants connect to the local machine as the current user.
        if (FAILED(m_service->Connect(none, none, none, none))) return;
        CBstr root(L"\\");
        if (FAILED(m_service->GetFolder(root.Get(), m_folder.Receive()))) m_folder.Release();
    }
    // Only the folder is tested, because it can be set only after the service has connected.
    bool Ok() const { return static_cast<bool>(m_folder); }
    ITaskService* Service() const { return m_service.Get(); }
    ITaskFolder* Folder() const { return m_folder.Get(); }

private:
    // Declared first, so it is constructed before the interfaces below and destroyed after them.
    CComScope m_com;
    CComPtr<ITaskService> m_service;
    CComPtr<ITaskFolder> m_folder;
};

}  // namespace task_scheduler

using namespace task_scheduler;
using product_traces::kRunKey;

namespace {

// GetUserNameW, read once per process. Like the other process-wide
// objects of the engine it is never destroyed: the worker may still use it
// while the process ends.
const std::wstring& UserName() {
    // The lambda runs on the first call only; if GetUserNameW fails, the name stays empty for the
    // rest of the process.
    static const std::wstring& name = *new std::wstring([] {
        wchar_t buffer[257] = {};
        DWORD size = 257;
        return ::GetUserNameW(buffer, &size) ? std::wstring(buffer) : std::wstring();
    }());
    return name;
}

// The user as DOMAIN\name, read once per process; never destroyed.
const std::wstring& SamUserName() {
    static const std::wstring& name = *new std::wstring([] {
        wchar_t buffer[257] = {};
        ULONG size = 257;
        return ::GetUserNameExW(NameSamCompatible, buffer, &size) ? std::wstring(buffer) : std::wstring();
    }());
    return name;
}

// Whether the stored task's first action starts a program; the task is then
// enabled when it was not.
bool KeepExistingTask(IRegisteredTask* task) {
    CComPtr<ITaskDefinition> definition;
    CComPtr<IActionCollection> actions;
    CComPtr<IAction> first;
    TASK_ACTION_TYPE type = TASK_ACTION_COM_HANDLER;
    // Task Scheduler action collections count from 1, so item 1 is the first action. A task whose
    // definition cannot be read, or whose first action is not an exec action, is not kept.
    if (FAILED(task->get_Definition(definition.Receive())) || !definition ||
        FAILED(definition->get_Actions(actions.Receive())) || !actions ||
        FAILED(actions->get_Item(1, first.Receive())) || !first || FAILED(first->get_Type(&type)) ||
        type != TASK_ACTION_EXEC)
        return false;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // The put_Enabled result is not checked; the task counts as kept either way.
    if (SUCCEEDED(task->get_Enabled(&enabled)) && enabled == VARIANT_FALSE) task->put_Enabled(VARIANT_TRUE);
    return true;
}

bool FillRegistrationInfo(ITaskDefinition* definition, const AutorunAction& action) {
    CComPtr<IRegistrationInfo> info;
    CBstr author(UserName().c_str());
    CBstr description(action.description.c_str());
    return SUCCEEDED(definition->get_RegistrationInfo(info.Receive())) && info &&
           SUCCEEDED(info->put_Author(author.Get())) && SUCCEEDED(info->put_Description(description.Get()));
}

bool FillLogonTrigger(ITaskDefinition* definition, const AutorunAction& action) {
    CComPtr<ITriggerCollection> triggers;
    CComPtr<ITrigger> trigger;
    CComPtr<ILogonTrigger> logon;
    if (FAILED(definition->get_Triggers(triggers.Receive())) || !triggers ||
        FAILED(triggers->Create(TASK_TRIGGER_LOGON, trigger.Receive())) || !trigger ||
        FAILED(trigger.QueryInterface(kIidLogonTrigger, &logon)) || !logon)
        return false;
    CBstr id(L"Trigger1");
    CBstr user(SamUserName().c_str());
    // A delay of 90 seconds becomes "PT1M30S".
    CBstr delay(AutorunDelayText(action.delaySeconds).c_str());
    return SUCCEEDED(logon->put_Enabled(VARIANT_TRUE)) && SUCCEEDED(logon->put_Id(id.Get())) &&
           SUCCEEDED(logon->put_UserId(user.Get())) && SUCCEEDED(logon->put_Delay(delay.Get()));
}

bool FillExecAction(ITaskDefinition* definition, const AutorunAction& action) {
    CComPtr<IActionCollection> actions;
    CComPtr<IAction> created;
    CComPtr<IExecAction> exec;
    if (FAILED(definition->get_Actions(actions.Receive())) || !actions ||
        FAILED(actions->Create(TASK_ACTION_EXEC, created.Receive())) || !created ||
        FAILED(created.QueryInterface(kIidExecAction, &exec)) || !exec)
        return false;
    CBstr path(action.path.c_str());
    CBstr folder(action.workingDirectory.c_str());
    CBstr arguments(action.arguments.c_str());
    return SUCCEEDED(exec->put_Path(path.Get())) && SUCCEEDED(exec->put_WorkingDirectory(folder.Get())) &&
           SUCCEEDED(exec->put_Arguments(arguments.Get()));
}

bool FillPrincipal(ITaskDefinition* definition) {
    CComPtr<IPrincipal> principal;
    CBstr id(UserName().c_str());
    CBstr group(L"BUILTIN\\Administrators");
    // The task runs as the current user, with the Administrators group, at the highest run level.
    return SUCCEEDED(definition->get_Principal(principal.Receive())) && principal &&
           SUCCEEDED(principal->put_Id(id.Get())) && SUCCEEDED(principal->put_GroupId(group.Get())) &&
           SUCCEEDED(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST));
}

bool FillSettings(ITaskDefinition* definition) {
    CComPtr<ITaskSettings> settings;
    CComPtr<IIdleSettings> idle;
    // PT0S as the execution time limit lets the task run without being stopped.
    CBstr noLimit(L"PT0S");
    return SUCCEEDED(definition->get_Settings(settings.Receive())) && settings &&
           SUCCEEDED(settings->put_StopIfGoingOnBatteries(VARIANT_FALSE)) &&
           SUCCEEDED(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE)) &&
           SUCCEEDED(settings->put_AllowHardTerminate(VARIANT_FALSE)) &&
           SUCCEEDED(settings->put_ExecutionTimeLimit(noLimit.Get())) &&
           SUCCEEDED(settings->get_IdleSettings(idle.Receive())) && idle &&
           SUCCEEDED(idle->put_StopOnIdleEnd(VARIANT_FALSE));
}

bool RegisterNewTask(const CRootTaskFolder& root, const std::wstring& taskName, const AutorunAction& action) {
    CBstr name(taskName.c_str());
    // Any earlier task of that name is discarded first; the result is ignored because there may be
    // none.
    root.Folder()->DeleteTask(name.Get(), 0);
    CComPtr<ITaskDefinition> definition;
    if (FAILED(root.Service()->NewTask(0, definition.Receive())) || !definition) return false;
    // The fill steps stop at the first failure, and then nothing is registered.
    if (!FillRegistrationInfo(definition.Get(), action) || !FillLogonTrigger(definition.Get(), action) ||
        !FillExecAction(definition.Get(), action) || !FillPrincipal(definition.Get()) ||
        !FillSettings(definition.Get()))
        return false;

    CBstr user(UserName().c_str());
    VARIANT userVariant;
    ::VariantInit(&userVariant);
    userVariant.vt = VT_BSTR;
    userVariant.bstrVal = user.Get();  // still owned by user
    VARIANT none;
    ::VariantInit(&none);
    CComPtr<IRegisteredTask> registered;
    // An interactive-token logon for the user's name needs no password, so the password variant
    // stays empty.
    return SUCCEEDED(root.Folder()->RegisterTaskDefinition(name.Get(), definition.Get(), TASK_CREATE_OR_UPDATE,
                                                           userVariant, none, TASK_LOGON_INTERACTIVE_TOKEN, none,
                                                           registered.Receive()));
}

// Removes one leading and one trailing double quote.
std::wstring Unquoted(const wchar_t* path) {
    std::wstring text(path);
    // Only one quote is removed from each end: ""x"" (two quotes on each side) becomes "x".
    if (!text.empty() && text.front() == L'"') text.erase(0, 1);
    if (!text.empty() && text.back() == L'"') text.pop_back();
    return text;
}

}  // namespace

std::wstring AutorunDelayText(int delaySeconds) {
    wchar_t text[64] = {};
    // For 90 seconds: 90 / 60 = 1 minute and 90 % 60 = 30 seconds; 0 gives "PT0M0S".
    std::swprintf(text, 64, L"PT%dM%dS", delaySeconds / 60, delaySeconds % 60);
    return text;
}

bool SetAutoRun(bool enable, const wchar_t* programPath, const wchar_t* taskName, const wchar_t* description,
                int delaySeconds) {
    // A null path fails even when disabling.
    if (!programPath) return false;
    // A null task name falls back to the autorun name from product_traces.
    std::wstring name = taskName ? taskName : product_traces::kAutorunName;
    if (!enable) {
        DeleteAutorunTask(name);
        DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, name.c_str(), 0);
        // The machine value is deleted in the 32-bit view, where SetRunValue writes it.
        DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRunKey, name.c_str(), KEY_WOW64_32KEY);
        return true;
    }

    AutorunAction action;
    // Removing and re-adding the quotes leaves exactly one pair: C:\p.exe and "C:\p.exe" both
    // become "C:\p.exe".
    action.path = L"\"" + Unquoted(programPath) + L"\"";
    action.arguments = product_traces::kAutorunArguments;
    action.description = description ? description : product_traces::kAutorunDescription;
    action.delaySeconds = delaySeconds;
    if (CreateAutorunTask(name, action)) {
        WriteLog(L"Add auto run task schedule success, %s", programPath);
        return true;
    }
    // The Run value is written only when no task could be created or kept.
    bool written = SetRunValue(name, action);
    WriteLog(L"Add auto run register, %s", programPath);
    return written;
}

bool CreateAutorunTask(const std::wstring& taskName, const AutorunAction& action) {
    CRootTaskFolder root;
    if (!root.Ok()) return false;
    CBstr name(taskName.c_str());
    CComPtr<IRegisteredTask> existing;
    // An existing task whose first action is an exec action is kept as it is, even when its path,
    // arguments or delay differ from the new action.
    if (SUCCEEDED(root.Folder()->GetTask(name.Get(), existing.Receive())) && existing &&
        KeepExistingTask(existing.Get()))
        return true;
    // The reference to the old task is dropped before RegisterNewTask deletes it.
    existing.Release();
    return RegisterNewTask(root, taskName, action);
}

bool SetRunValue(const std::wstring& valueName, const AutorunAction& action) {
    CRegKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_WOW64_32KEY))
        return false;
    // For the path "C:\p.exe" and the arguments -a, the data is 13 characters, written as 28 bytes
    // including the terminating null.
    std::wstring data = action.path + L" " + action.arguments;
    std::wstring current;
    // At most 520 bytes; a missing, empty or longer value counts as different.
    key.ReadString(valueName.c_str(), 520, &current);
    // The comparison ignores case, so a value that differs only in case is left alone.
    if (::lstrcmpiW(current.c_str(), data.c_str()) != 0)
        ::RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    // The write's result is not checked; true is returned once the key has opened.
    return true;
}

bool DeleteAutorunTask(const std::wstring& taskName) {
    CRootTaskFolder root;
    if (!root.Ok()) return false;
    CBstr name(taskName.c_str());
    // A missing task still returns true; false comes only when the scheduler cannot be reached.
    root.Folder()->DeleteTask(name.Get(), 0);
    return true;
}

bool DeleteRunValues(const std::wstring& valueName) {
    // The current user's value is deleted in the default view and the machine's in the 32-bit
    // view, the same as SetAutoRun does when disabling.
    DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, valueName.c_str(), 0);
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRunKey, valueName.c_str(), KEY_WOW64_32KEY);
    return true;
}
