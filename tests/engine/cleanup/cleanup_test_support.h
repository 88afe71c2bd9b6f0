// What the clean-up and restore tests share, and any test that looks at the
// product's traces outside its folder: services from the service fixture,
// stored tasks, registry keys and values in a chosen view, shortcuts.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

namespace cleanup_test {

// ---- Services -------------------------------------------------------------

// The service fixture program: ExeDir()\service\vorud_service.exe.
std::wstring ServiceProgram();

// Makes a service of the given name from the fixture (one of that name goes
// first) and starts it, with the extra argument (e.g. L"refuse-stop") when one
// is given; whether it reported RUNNING.
bool MakeService(const std::wstring& name, const wchar_t* argument = nullptr);

// A service made with MakeService. When the object goes the service is
// stopped and deleted, and its process ended, if it is still there.
class ScopedService {
public:
    explicit ScopedService(const std::wstring& name, const wchar_t* argument = nullptr);
    ~ScopedService();
    // Whether it was made and reported RUNNING.
    bool Running() const { return m_running; }
    // The service's process (0 when it has none).
    DWORD ProcessId() const;

    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    std::wstring m_name;
    bool m_running = false;
};

bool ServiceExists(const std::wstring& name);
// SERVICE_RUNNING, SERVICE_STOPPED, ...; 0 when there is no such service.
DWORD ServiceState(const std::wstring& name);
// Waits until the service is in the state (0: gone); whether it got there.
bool WaitForServiceState(const std::wstring& name, DWORD state, DWORD timeoutMs = 10000);
// Stops, deletes and ends the process of a service, if there is one.
void RemoveService(const std::wstring& name);

// ---- Tasks ----------------------------------------------------------------

// Stores a task in the root task folder that starts the program (a
// definition with an exec action and no trigger, which Wine can register).
bool StoreTask(const std::wstring& name, const std::wstring& program);
bool TaskExists(const std::wstring& name);
// Deletes the task; true when it is gone.
bool RemoveTask(const std::wstring& name);

// A stored task removed when the object goes (also when the test made one
// under its name in between).
class ScopedTask {
public:
    ScopedTask(const std::wstring& name, const std::wstring& program);
    ~ScopedTask() { RemoveTask(m_name); }
    bool Stored() const { return m_stored; }

    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;

private:
    std::wstring m_name;
    bool m_stored;
};

// ---- Registry -------------------------------------------------------------

// view is 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY. The product, a 32-bit
// program, keeps its HKEY_LOCAL_MACHINE\SOFTWARE keys in the 32-bit view.
bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view);
bool ValueExists(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view);
// A value's data as text (without a trailing terminator) and its type;
// false when it cannot be read.
bool ReadValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view, std::wstring* text,
               DWORD* type = nullptr);
// Writes a REG_SZ value (with its terminator), making the key.
bool WriteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text,
                REGSAM view);
bool DeleteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view);
// Deletes the key with everything under it; true when it is gone.
bool DeleteKey(HKEY root, const std::wstring& subKey, REGSAM view);

// A key removed with what it holds before the test and when the object goes.
class ScopedKey {
public:
    ScopedKey(HKEY root, const std::wstring& subKey, REGSAM view);
    ~ScopedKey() { DeleteKey(m_root, m_subKey, m_view); }
    bool Write(const std::wstring& name, const std::wstring& text) const {
        return WriteValue(m_root, m_subKey, name, text, m_view);
    }

    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;

private:
    HKEY m_root;
    std::wstring m_subKey;
    REGSAM m_view;
};

// A value removed before the test and when the object goes; the key stays.
class ScopedValue {
public:
    ScopedValue(HKEY root, const std::wstring& subKey, const std::wstring& name, REGSAM view);
    ~ScopedValue() { DeleteValue(m_root, m_subKey, m_name, m_view); }

    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    HKEY m_root;
    std::wstring m_subKey;
    std::wstring m_name;
    REGSAM m_view;
};

// ---- Shell ----------------------------------------------------------------

// A shell folder (CSIDL_*), made when missing.
std::wstring ShellFolder(int csidl);

// What a shortcut holds, read back through IShellLinkW and IPersistFile.
struct ShellLinkInfo {
    std::wstring path;
    std::wstring arguments;
    std::wstring workingDirectory;
    std::wstring iconPath;
    int iconIndex = -1;
};
bool ReadShellLink(const std::wstring& linkPath, ShellLinkInfo* info);

// COM on the calling thread while it lives.
class ComScope {
public:
    ComScope() : m_result(::CoInitialize(nullptr)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }

    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_result;
};

}  // namespace cleanup_test
