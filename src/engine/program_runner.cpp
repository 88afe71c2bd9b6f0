#include "engine/program_runner.h"

#include <climits>
#include <cwchar>
#include <memory>
#include <new>

#include "base/handle.h"
#include "base/program_launch.h"
#include "base/smart_logger.h"
#include "engine/checked_file.h"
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

// A loaded module, freed when it goes.
class CLoadedLibrary {
public:
    explicit CLoadedLibrary(HMODULE module) : m_module(module) {}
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

// Waits for the started program as asked and reads its exit code.
void AwaitProgram(const wchar_t* path, const CHandle& process, bool wait, DWORD* exitCode, DWORD waitMilliseconds) {
    if (wait) {
        if (g_waitObserver) g_waitObserver(path, waitMilliseconds);
        ::WaitForSingleObject(process.Get(), waitMilliseconds);
    }
    if (exitCode) ::GetExitCodeProcess(process.Get(), exitCode);
}

// Calls export(argument) of the loaded module, logging both ends.
void CallEntry(const CLoadedLibrary& library, const wchar_t* path, const char* exportName, const wchar_t* argument) {
    auto entry = reinterpret_cast<UninstallEntry>(library.Find(exportName));
    if (!entry) return;
    WriteLog(L"call dll func start, path=[%s]", path);
    entry(argument);
    WriteLog(L"call dll fun end, path=[%s]", path);
}

// Calls export(argument, buffer, capacity) of the loaded module as
// CallDllInterfaceEx describes; the text it wrote.
std::wstring CallTextEntry(const CLoadedLibrary& library, const wchar_t* path, const char* exportName,
                           const wchar_t* argument) {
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

}  // namespace

void SetProgramWaitObserver(ProgramWaitObserver observer) { g_waitObserver = observer; }

bool RunProgram(const wchar_t* path, const wchar_t* parameters, int showCommand, bool signatureRequired,
                bool wait, DWORD* exitCode, DWORD waitMilliseconds) {
    if (!IsStartablePath(path)) return false;
    if (signatureRequired) {
        CCheckedFile program(path);
        return program.IsSignedByPublisher() &&
               RunProgram(program, parameters, showCommand, wait, exitCode, waitMilliseconds);
    }
    CHandle process;
    if (!LaunchProgram(path, parameters, nullptr, showCommand, nullptr, &process)) return false;
    AwaitProgram(path, process, wait, exitCode, waitMilliseconds);
    return true;
}

bool RunProgram(const CCheckedFile& program, const wchar_t* parameters, int showCommand, bool wait,
                DWORD* exitCode, DWORD waitMilliseconds) {
    const wchar_t* path = program.Path().c_str();
    if (!IsStartablePath(path)) return false;
    CHandle process;
    if (!program.Start(parameters, nullptr, showCommand, &process)) return false;
    AwaitProgram(path, process, wait, exitCode, waitMilliseconds);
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

void CallExeProgram(const CCheckedFile& program, const wchar_t* commandLine, bool wait, DWORD waitMilliseconds) {
    if (!program.IsOpen()) return;
    const wchar_t* path = program.Path().c_str();
    KillProcessByPath(path);
    WriteLog(L"call exe begin, path=[%s] cmd=[%s]", path, Text(commandLine));
    bool result = RunProgram(program, commandLine, SW_SHOWNORMAL, wait, nullptr, waitMilliseconds);
    WriteLog(L"call exe return [%d], path=[%s], cmd=[%s], sync[%d]", result ? 1 : 0, path, Text(commandLine),
             wait ? 1 : 0);
}

void CallDllFunction(const wchar_t* path, const char* exportName, const wchar_t* argument,
                     bool signatureRequired) {
    if (!path) return;
    if (!signatureRequired) {
        CLoadedLibrary library(::LoadLibraryW(path));
        CallEntry(library, path, exportName, argument);
        return;
    }
    CCheckedFile checked(path);
    if (!checked.IsSignedByPublisher()) {
        WriteLog(L"file[%s] check sign fail.", path);
        return;
    }
    CallDllFunction(checked, exportName, argument);
}

void CallDllFunction(const CCheckedFile& library, const char* exportName, const wchar_t* argument) {
    // Freed when the call ends, while the caller still holds the file.
    CLoadedLibrary loaded(library.Load());
    CallEntry(loaded, library.Path().c_str(), exportName, argument);
}

std::wstring CallDllInterfaceEx(const wchar_t* path, const char* exportName, const wchar_t* argument,
                                bool signatureRequired) {
    WriteLog(L"Call Dll Interface Ex ,path=[%s]", Text(path));
    if (!path) return std::wstring();
    if (!signatureRequired) {
        CLoadedLibrary library(::LoadLibraryW(path));
        return CallTextEntry(library, path, exportName, argument);
    }
    CCheckedFile checked(path);
    if (!checked.IsSignedByPublisher()) {
        WriteLog(L"file[%s] check sign fail", path);
        return std::wstring();
    }
    CLoadedLibrary library(checked.Load());
    return CallTextEntry(library, path, exportName, argument);
}
