/*
 * Helpers that set up and inspect services, scheduled tasks, registry keys and values, and shell
 * links for the cleanup tests. Each call opens and closes its own service-manager handles,
 * registry keys or COM objects, so the calls do not depend on one another. ServiceHandle owns a
 * single service-manager handle, and RootFolder holds COM, the connected ITaskService and its root
 * folder together. DeleteValue, DeleteKey and RemoveTask judge success by checking afterwards that
 * the item is gone, rather than by the delete call's own result. The scoped types and MakeService
 * delete their target first, so every test starts from a known state.
 */
#include "cleanup_test_support.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <taskschd.h>

#include <vector>

#include "base/com_ptr.h"
#include "test_support.h"

using namespace testing_support;

namespace cleanup_test {

namespace {

// Class id passed to CoCreateInstance to obtain the ITaskService that RootFolder connects.
const CLSID kClsidTaskScheduler = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};
const CLSID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Owns one SC_HANDLE and closes it on destruction; a null handle is allowed and tests false.
// Copying is deleted so the handle is closed only once.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ServiceHandle() {
        if (m_handle) ::CloseServiceHandle(m_handle);
    }
    SC_HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

private:
    SC_HANDLE m_handle;
};

// Returned by value even though copying is deleted and no move exists, which relies on guaranteed
// copy elision of prvalues (C++17).
ServiceHandle OpenManager() { return ServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)); }

// Returns false when the manager, the service or the status query fails; it opens the service with
// query access only, so it also works on services that cannot be controlled.
bool QueryStatus(const std::wstring& name, SERVICE_STATUS_PROCESS* status) {
    ServiceHandle manager(OpenManager());
    if (!manager) return false;
    ServiceHandle service(::OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS));
    DWORD needed = 0;
    return service && ::QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                             sizeof(*status), &needed);
}

// A zero id, which a stopped service reports, is skipped. The wait of up to 5 s lets the process
// end fully before the caller checks whether the service name has been freed.
void EndProcess(DWORD processId) {
    if (!processId) return;
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (!process) return;
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
}

// COM, the connected Task Scheduler and its root folder.
class RootFolder {
public:
    // If any step fails, folder stays null, so the object tests false and callers return early
    // without touching service or folder.
    RootFolder() {
        if (FAILED(::CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                                      reinterpret_cast<void**>(service.Receive()))))
            return;
        // Empty VARIANTs are passed for every Connect argument and for the unused
        // RegisterTaskDefinition arguments.
        VARIANT none;
        ::VariantInit(&none);
        CBstr root(L"\\");
        if (FAILED(service->Connect(none, none, none, none)) || FAILED(service->GetFolder(root.Get(), folder.Receive())))
            folder.Release();
    }
    explicit operator bool() const { return static_cast<bool>(folder); }

    // Declared first, so COM is initialised before service and folder are created, and torn down
    // only after both are released, because members are destroyed in reverse order.
    ComScope com;
    CComPtr<ITaskService> service;
    CComPtr<ITaskFolder> folder;
};

}  // namespace

// ---- Services -------------------------------------------------------------

std::wstring ServiceProgram() { return ExeDir() + L"\\service\\vorud_service.exe"; }

// Returns true only once the new service reports SERVICE_RUNNING; the program path is quoted so a
// path with spaces works, and the service is started with the one argument, or with none when
// argument is null.
bool MakeService(const std::wstring& name, const wchar_t* argument) {
    RemoveService(name);
    ServiceHandle manager(OpenManager());
    if (!manager) return false;
    std::wstring command = L"\"" + ServiceProgram() + L"\"";
    // A service of the name deleted a moment ago keeps the name until its
    // process has ended, while it can no longer be opened: made again once
    // the name is free.
    SC_HANDLE made = nullptr;
    // WaitUntil's own result is ignored: the lambda stops retrying on any outcome except
    // ERROR_SERVICE_MARKED_FOR_DELETE, and made alone decides success. It retries for up to 30 s.
    WaitUntil(
        [&] {
            made = ::CreateServiceW(manager.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                    command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
            return made || ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE;
        },
        30000);
    ServiceHandle service(made);
    if (!service) return false;
    const wchar_t* arguments[] = {argument};
    if (!::StartServiceW(service.Get(), argument ? 1 : 0, argument ? arguments : nullptr)) return false;
    return WaitForServiceState(name, SERVICE_RUNNING);
}

ScopedService::ScopedService(const std::wstring& name, const wchar_t* argument)
    : m_name(name), m_running(MakeService(name, argument)) {}

ScopedService::~ScopedService() { RemoveService(m_name); }

// 0 when the service cannot be queried.
DWORD ScopedService::ProcessId() const {
    SERVICE_STATUS_PROCESS status = {};
    return QueryStatus(m_name, &status) ? status.dwProcessId : 0;
}

bool ServiceExists(const std::wstring& name) {
    ServiceHandle manager(OpenManager());
    if (!manager) return false;
    ServiceHandle service(::OpenServiceW(manager.Get(), name.c_str(), SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

// 0 when the service cannot be queried; no real service state is 0, so WaitForServiceState uses 0
// to mean "no longer exists".
DWORD ServiceState(const std::wstring& name) {
    SERVICE_STATUS_PROCESS status = {};
    return QueryStatus(name, &status) ? status.dwCurrentState : 0;
}

// With state 0 the wait ends once the service can no longer be opened; otherwise it ends when the
// service reports that exact state.
bool WaitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs) {
    return WaitUntil([&] { return state == 0 ? !ServiceExists(name) : ServiceState(name) == state; }, timeoutMs);
}

// Stops the service, deletes it, ends its process if it is still there, then waits up to 5 s for
// the name to vanish; all failures are silent.
void RemoveService(const std::wstring& name) {
    SERVICE_STATUS_PROCESS status = {};
    if (!QueryStatus(name, &status)) {
        // Marked for deletion already, or never there.
        WaitForServiceState(name, 0, 2000);
        return;
    }
    {
        // The block closes both handles before the waits below, because a service marked for
        // deletion disappears only after every open handle to it is closed.
        ServiceHandle manager(OpenManager());
        ServiceHandle service(manager ? ::OpenServiceW(manager.Get(), name.c_str(), SERVICE_ALL_ACCESS) : nullptr);
        if (service) {
            SERVICE_STATUS stopped = {};
            // Waits for the stop only if the stop control was accepted; either way, the delete
            // follows.
            if (::ControlService(service.Get(), SERVICE_CONTROL_STOP, &stopped))
                WaitForServiceState(name, SERVICE_STOPPED, 5000);
            ::DeleteService(service.Get());
        }
    }
    // A service still queryable after DeleteService keeps a live process; ending that process lets
    // the deletion complete.
    if (QueryStatus(name, &status)) EndProcess(status.dwProcessId);
    WaitForServiceState(name, 0, 5000);
}

// ---- Tasks ----------------------------------------------------------------

bool StoreTask(const std::wstring& name, const std::wstring& program) {
    // Registers a task that has one exec action with only a path, and no trigger, using the
    // interactive token; TASK_CREATE_OR_UPDATE replaces an existing task of the name.
    RootFolder root;
    if (!root) return false;
    CComPtr<ITaskDefinition> definition;
    CComPtr<IActionCollection> actions;
    CComPtr<IAction> action;
    CComPtr<IExecAction> exec;
    if (FAILED(root.service->NewTask(0, definition.Receive())) || FAILED(definition->get_Actions(actions.Receive())) ||
        FAILED(actions->Create(TASK_ACTION_EXEC, action.Receive())) ||
        FAILED(action.QueryInterface(__uuidof(IExecAction), &exec)))
        return false;
    CBstr path(program.c_str());
    if (FAILED(exec->put_Path(path.Get()))) return false;
    CBstr taskName(name.c_str());
    VARIANT none;
    ::VariantInit(&none);
    CComPtr<IRegisteredTask> registered;
    return SUCCEEDED(root.folder->RegisterTaskDefinition(taskName.Get(), definition.Get(), TASK_CREATE_OR_UPDATE,
                                                         none, none, TASK_LOGON_INTERACTIVE_TOKEN, none,
                                                         registered.Receive()));
}

// Also false when the Task Scheduler cannot be reached, so callers cannot tell that apart from a
// missing task.
bool TaskExists(const std::wstring& name) {
    RootFolder root;
    if (!root) return false;
    CBstr taskName(name.c_str());
    CComPtr<IRegisteredTask> task;
    return SUCCEEDED(root.folder->GetTask(taskName.Get(), task.Receive())) && task;
}

// DeleteTask's result is ignored. The block releases this RootFolder before TaskExists opens its
// own, and the result is true whenever no task remains, including when none existed.
bool RemoveTask(const std::wstring& name) {
    {
        RootFolder root;
        if (!root) return false;
        CBstr taskName(name.c_str());
        root.folder->DeleteTask(taskName.Get(), 0);
    }
    return !TaskExists(name);
}

// The task counts as stored only if any old task was removed first and the new one was then
// registered.
ScopedTask::ScopedTask(const std::wstring& name, const std::wstring& program)
    : m_name(name), m_stored(RemoveTask(name) && StoreTask(name, program)) {}

// ---- Registry -------------------------------------------------------------

bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// Null type, data and size pointers ask only whether the value exists, whatever its type.
bool ValueExists(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    LSTATUS found = ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    return found == ERROR_SUCCESS;
}

// Two queries: the first gets the size, the second the data. The type is returned even for a
// non-string value, and a missing text or type pointer is simply not filled.
bool ReadValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view, std::wstring* text,
               DWORD* type) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    DWORD valueType = 0;
    DWORD bytes = 0;
    LSTATUS sized = ::RegQueryValueExW(key, name.c_str(), nullptr, &valueType, nullptr, &bytes);
    // One wide character more than the size, zero-filled, so the buffer is never empty, even for a
    // zero-byte value.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    LSTATUS read = sized == ERROR_SUCCESS ? ::RegQueryValueExW(key, name.c_str(), nullptr, &valueType,
                                                               reinterpret_cast<BYTE*>(buffer.data()), &bytes)
                                          : sized;
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS) return false;
    // bytes now holds the size actually read: a REG_SZ "x" written by WriteValue is 4 bytes, so 2
    // characters "x\0"; the trailing null is then dropped, leaving "x".
    std::wstring data(buffer.data(), bytes / sizeof(wchar_t));
    if (!data.empty() && data.back() == L'\0') data.pop_back();
    if (text) *text = data;
    if (type) *type = valueType;
    return true;
}

// Creates the key if it is missing, then writes REG_SZ with the terminator counted: "x" is stored
// as (1 + 1) * 2 = 4 bytes.
bool WriteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text,
                REGSAM view) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LSTATUS written = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return written == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view) {
    HKEY key = nullptr;
    // A key that cannot be opened is counted as success, since the value cannot be there.
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return true;
    ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
    return !ValueExists(root, subKey, name, view);
}

bool DeleteKey(HKEY root, const std::wstring& subKey, REGSAM view) {
    HKEY key = nullptr;
    // Deletes the subtree through the open handle, closes the handle, then deletes the key itself
    // with the same view; success is judged by the key being absent afterwards, which is also true
    // when it never existed.
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        ::RegDeleteTreeW(key, nullptr);
        ::RegCloseKey(key);
        ::RegDeleteKeyExW(root, subKey.c_str(), view, 0);
    }
    return !KeyExists(root, subKey, view);
}

// Deletes the key at construction so the test starts without it.
ScopedKey::ScopedKey(HKEY root, const std::wstring& subKey, REGSAM view) : m_root(root), m_subKey(subKey), m_view(view) {
    DeleteKey(root, subKey, view);
}

// Deletes the value at construction so the test starts without it.
ScopedValue::ScopedValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view)
    : m_root(root), m_subKey(subKey), m_name(name), m_view(view) {
    DeleteValue(root, subKey, name, view);
}

// ---- Shell ----------------------------------------------------------------

std::wstring ShellFolder(int csidl) {
    // CSIDL_FLAG_CREATE creates the folder if it is missing; an empty string means the lookup
    // failed.
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

// Fails only if the link object cannot be created or loaded, or has no readable path. The other
// fields are best effort: the buffer is cleared before each getter, so one that fails yields an
// empty string instead of the previous field's text.
bool ReadShellLink(const std::wstring& linkPath, ShellLinkInfo* info) {
    // Declared before link and file, so COM stays initialised until both are released.
    ComScope com;
    CComPtr<IShellLinkW> link;
    CComPtr<IPersistFile> file;
    if (FAILED(::CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW),
                                  reinterpret_cast<void**>(link.Receive()))) ||
        FAILED(link.QueryInterface(__uuidof(IPersistFile), &file)) || FAILED(file->Load(linkPath.c_str(), STGM_READ)))
        return false;
    wchar_t text[MAX_PATH] = {};
    // SLGP_RAWPATH returns the stored path without expanding environment variables.
    if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return false;
    info->path = text;
    text[0] = L'\0';
    link->GetArguments(text, MAX_PATH);
    info->arguments = text;
    text[0] = L'\0';
    link->GetWorkingDirectory(text, MAX_PATH);
    info->workingDirectory = text;
    text[0] = L'\0';
    // Stays -1 if GetIconLocation does not set it.
    int index = -1;
    link->GetIconLocation(text, MAX_PATH, &index);
    info->iconPath = text;
    info->iconIndex = index;
    return true;
}

}  // namespace cleanup_test
