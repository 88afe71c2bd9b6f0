#include "engine/program_runner.h"

#include <climits>
#include <cwchar>
#include <memory>
#include <new>

#include "base/handle.h"
#include "base/program_launch.h"
#include "base/smart_logger.h"
#include "engine/checked_file.h"
#include "engine/code_signature.h"
#include "engine/process_kill.h"

namespace {

// Export forms of the product's uninstall DLLs (the callee removes the
// arguments).
typedef void(WINAPI* UninstallEntry)(const wchar_t* argument);
typedef int(WINAPI* UninstallTextEntry)(const wchar_t* argument, wchar_t* buffer, int capacity);

// Capacity of the first output buffer of a string-returning export.
const int kFirstTextCapacity = MAX_PATH;

ProgramWaitObserver g_waitObserver = nullptr;

bool FileExists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Log arguments: a null text is logged as empty.
const wchar_t* Text(const wchar_t* text) { return text ? text : L""; }

// A module loaded with LoadLibraryW, freed when it goes.
class CLoadedLibrary {
public:
    explicit CLoadedLibrary(const wchar_t* path) : m_module(::LoadLibraryW(path)) {}
    ~CLoadedLibrary() {
        if (m_module) ::FreeLibrary(m_module);
    }
    HMODULE Get() const { return m_module; }
    FARPROC Find(const char* name) const { return m_module && name ? ::GetProcAddress(m_module, name) : nullptr; }

    CLoadedLibrary(const CLoadedLibrary&) = delete;
    CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

private:
    HMODULE m_module;
};

// The path is one a program may be started from: not null, not empty, at
// most MAX_PATH characters and there.
bool IsStartablePath(const wchar_t* path) {
    return path && *path && std::wcslen(path) <= MAX_PATH && FileExists(path);
}

// Starts the program, from the held and checked file when a signature is
// required; false when it does not start (or fails the check).
bool Launch(const wchar_t* path, const wchar_t* parameters, int showCommand, bool signatureRequired,
            CHandle* process) {
    if (!signatureRequired) return LaunchProgram(path, parameters, nullptr, showCommand, nullptr, process);
    CCheckedFile program(path);
    return program.IsSignedByPublisher() && program.Start(parameters, nullptr, showCommand, process);
}

}  // namespace

void SetProgramWaitObserver(ProgramWaitObserver observer) { g_waitObserver = observer; }

bool RunProgram(const wchar_t* path, const wchar_t* parameters, int showCommand, bool signatureRequired,
                bool wait, DWORD* exitCode, DWORD waitMilliseconds) {
    if (!IsStartablePath(path)) return false;
    CHandle process;
    if (!Launch(path, parameters, showCommand, signatureRequired, &process)) return false;
    if (wait) {
        if (g_waitObserver) g_waitObserver(path, waitMilliseconds);
        ::WaitForSingleObject(process.Get(), waitMilliseconds);
    }
    if (exitCode) ::GetExitCodeProcess(process.Get(), exitCode);
    return true;
}

void CallExeProgram(const wchar_t* path, const wchar_t* commandLine, bool signatureRequired, bool wait,
                    DWORD waitMilliseconds) {
    if (!path || !FileExists(path)) return;
    KillProcessByPath(path);
    WriteLog(L"call exe begin, path=[%s] cmd=[%s]", path, Text(commandLine));
    bool result = RunProgram(path, commandLine, SW_SHOWNORMAL, signatureRequired, wait, nullptr, waitMilliseconds);
    WriteLog(L"call exe return [%d], path=[%s], cmd=[%s], sync[%d]", result ? 1 : 0, path, Text(commandLine),
             wait ? 1 : 0);
}

void CallDllFunction(const wchar_t* path, const char* exportName, const wchar_t* argument,
                     bool signatureRequired) {
    if (!path) return;
    if (signatureRequired && !IsSignedByPublisher(path)) {
        WriteLog(L"file[%s] check sign fail.", path);
        return;
    }
    CLoadedLibrary library(path);
    if (!library.Get()) return;
    auto entry = reinterpret_cast<UninstallEntry>(library.Find(exportName));
    if (!entry) return;
    WriteLog(L"call dll func start, path=[%s]", path);
    entry(argument);
    WriteLog(L"call dll fun end, path=[%s]", path);
}

std::wstring CallDllInterfaceEx(const wchar_t* path, const char* exportName, const wchar_t* argument,
                                bool signatureRequired) {
    WriteLog(L"Call Dll Interface Ex ,path=[%s]", Text(path));
    if (!path) return std::wstring();
    if (signatureRequired && !IsSignedByPublisher(path)) {
        WriteLog(L"file[%s] check sign fail", path);
        return std::wstring();
    }
    CLoadedLibrary library(path);
    if (!library.Get()) return std::wstring();
    auto entry = reinterpret_cast<UninstallTextEntry>(library.Find(exportName));
    if (!entry) return std::wstring();

    WriteLog(L"call dll func start, path=[%s]", path);
    wchar_t first[kFirstTextCapacity + 1] = {};
    int count = entry(argument, first, kFirstTextCapacity);
    first[kFirstTextCapacity] = L'\0';
    std::wstring result(first);
    if (count > 0 && count < INT_MAX) {
        // The export said how much room its text needs: once more with that
        // much plus the terminator (and one more null of our own after it).
        const int capacity = count + 1;
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[static_cast<size_t>(capacity) + 1]());
        if (buffer) {
            entry(argument, buffer.get(), capacity);
            buffer[static_cast<size_t>(capacity)] = L'\0';
            result = buffer.get();
        }
    }
    WriteLog(L"call dll fun end, path=[%s]", path);
    return result;
}
