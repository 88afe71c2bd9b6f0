/*
 * Stops and deletes Windows services through WithService. It opens the service control manager and
 * the named service with full access, runs one operation on the service handle and closes both
 * handles on return.
 */
#include "engine/service_control.h"

namespace {

// A service control manager or service handle closed when it goes.
class CServiceHandle {
public:
    explicit CServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~CServiceHandle() {
        if (m_handle) ::CloseServiceHandle(m_handle);
    }
    SC_HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;

private:
    SC_HANDLE m_handle;
};

template <class Operation>
HRESULT WithService(const std::wstring& name, Operation operation) {
    CServiceHandle manager(::OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
    // A failure to open the manager returns E_POINTER, so callers can tell it from the E_FAIL of a
    // missing service or a failed operation.
    if (!manager) return E_POINTER;
    CServiceHandle service(::OpenServiceW(manager.Get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return E_FAIL;
    return operation(service.Get()) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT ServiceStop(const std::wstring& name) {
    return WithService(name, [](SC_HANDLE service) {
        SERVICE_STATUS status = {};
        // Success means only that the stop request was accepted; the service may still be running.
        return ::ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
    });
}

HRESULT ServiceDelete(const std::wstring& name) {
    return WithService(name, [](SC_HANDLE service) { return ::DeleteService(service) != FALSE; });
}
