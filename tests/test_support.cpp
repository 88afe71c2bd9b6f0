/*
 * Helpers the tests share: the test program's folder and the temporary folder, scratch folders and
 * environment variables that are undone when their objects go away, whole-file reads and writes,
 * tree copies and deletes, process runs with a time limit, and a check of a security descriptor's
 * entries. Child runs start a fresh copy of this program on a registered function. ChildRegistrar
 * fills a name-to-function table, RunChild or StartChild start the copy with the child switch and
 * that name, and RunChildIfAsked, in the copy, looks up the name and runs the function on the
 * arguments after it. The function's return value becomes the copy's exit code, which RunChild
 * returns.
 */
#include "test_support.h"

#include <sddl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstdio>
#include <map>
#include <memory>

#include <vector>

namespace testing_support {

std::wstring ExeDir() {
    // The path is cut at MAX_PATH; PathRemoveFileSpecW then strips the program's file name,
    // leaving its folder.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    ::PathRemoveFileSpecW(path);
    return path;
}

std::wstring TempDir() {
    wchar_t path[MAX_PATH + 1] = {};
    // GetTempPathW returns the length without the terminator and ends the path with a backslash,
    // so "C:\Temp\" becomes "C:\Temp" below, ready for callers to append "\\name". On failure the
    // length is 0 and the result is empty.
    DWORD length = ::GetTempPathW(MAX_PATH + 1, path);
    std::wstring result(path, length);
    while (!result.empty() && result.back() == L'\\') result.pop_back();
    return result;
}

ScopedTempDir::ScopedTempDir(const wchar_t* label) {
    static volatile LONG counter = 0;
    wchar_t name[64];
    // The process id and the counter keep names apart between processes and between objects, for
    // example "vorud-test-startlog-1234-1". InterlockedIncrement gives each construction its own
    // number even when threads race.
    swprintf(name, 64, L"vorud-test-%ls-%lu-%ld", label, ::GetCurrentProcessId(), ::InterlockedIncrement(&counter));
    m_path = TempDir() + L"\\" + name;
    // Clears anything left under the same name before the folder is made. The creation's result is
    // not checked.
    DeleteTree(m_path);
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

ScopedTempDir::~ScopedTempDir() { DeleteTree(m_path); }

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value) : m_name(name) {
    wchar_t old[32768];
    // 32768 characters is the largest environment value. A longer value makes the call return the
    // size it needs, which is at least 32768, and is then treated as absent. An empty value also
    // reads as length 0, so it is restored by deleting the variable.
    const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    m_had = length > 0 && length < 32768;
    if (m_had) m_old.assign(old, length);
    ::SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    ::SetEnvironmentVariableW(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}

::testing::AssertionResult OnlyAdministratorsWrite(const wchar_t* sddl, BYTE inheritFlags) {
    // Passes only for a protected list of exactly three allow entries, in the order
    // Administrators, SYSTEM, Users. Each entry's inheritance bits must equal inheritFlags. The
    // first two must hold full access. Users must hold full read and execute and none of the
    // writing bits. The failure message names the first mismatch.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return ::testing::AssertionFailure() << "not a descriptor";
    struct LocalFreer {
        void operator()(void* memory) const { ::LocalFree(memory); }
    };
    // The descriptor comes from LocalAlloc, so LocalFree releases it on every return path.
    std::unique_ptr<void, LocalFreer> owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED))
        return ::testing::AssertionFailure() << "not protected: entries of the folder it is made in come in";
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
        dacl->AceCount != 3)
        return ::testing::AssertionFailure() << "not the three entries";

    // Each SID is kept as raw bytes so it can be compared byte for byte with the SID stored in an
    // entry.
    auto wellKnown = [](WELL_KNOWN_SID_TYPE type) {
        std::string sid(SECURITY_MAX_SID_SIZE, '\0');
        DWORD size = SECURITY_MAX_SID_SIZE;
        ::CreateWellKnownSid(type, nullptr, &sid[0], &size);
        sid.resize(size);
        return sid;
    };
    // Any of these bits would let a holder change content, attributes, security or ownership, or
    // delete.
    const DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                           FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    const struct {
        const char* who;
        std::string sid;
        bool writes;
    } expected[] = {
        {"Administrators", wellKnown(WinBuiltinAdministratorsSid), true},
        {"SYSTEM", wellKnown(WinLocalSystemSid), true},
        {"Users", wellKnown(WinBuiltinUsersSid), false},
    };
    // Entry i is held to expected[i], so order matters. The AceCount check above keeps i inside
    // the table.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            return ::testing::AssertionFailure() << "entry " << i << " allows nothing";
        // The SID is stored inline in the entry, starting at SidStart.
        PSID sid = &ace->SidStart;
        if (expected[i].sid != std::string(static_cast<const char*>(sid), ::GetLengthSid(sid)))
            return ::testing::AssertionFailure() << "entry " << i << " is not " << expected[i].who << "'s";
        // Only object and container inheritance are compared; other flags, such as an inherited
        // mark, are ignored.
        if ((ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != inheritFlags)
            return ::testing::AssertionFailure() << expected[i].who << ": inheritance " << int(ace->Header.AceFlags);
        if (expected[i].writes ? ace->Mask != static_cast<DWORD>(FILE_ALL_ACCESS)
                               : (ace->Mask & kWriting) != 0 ||
                                     (ace->Mask & (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)) !=
                                         static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE))
            return ::testing::AssertionFailure() << expected[i].who << ": access " << std::hex << ace->Mask;
    }
    return ::testing::AssertionSuccess();
}

HMODULE LoadLibraryUnchecked(const wchar_t* path) { return ::LoadLibraryW(path); }

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFileBytes(const std::wstring& path) {
    // Full sharing lets the read go on while another process holds the file open for writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing or unopenable file yields the same empty string as an empty file.
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS truncates an existing file, and no sharing is allowed while it is written.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write counts as failure.
    return ok && written == bytes.size();
}

LONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The two halves are combined, so high 1 and low 0 give 4294967296. A missing path gives -1.
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DeleteTree(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A path that is already gone counts as deleted.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // Files and reparse points are removed themselves, never entered: a linked folder goes with
    // RemoveDirectoryW, and the files it points at stay. Attributes are reset first because
    // DeleteFileW refuses read-only files.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    }
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            // Failures below are not returned. The final RemoveDirectoryW fails anyway if anything
            // is left inside.
            DeleteTree(path + L"\\" + name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

bool CopyTree(const std::wstring& from, const std::wstring& to) {
    ::CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((from + L"\\*").c_str(), &data);
    // A source that cannot be listed is the only early failure. Other failures are collected in ok
    // while copying goes on.
    if (find == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // Folders are entered by their attribute alone, so a linked folder's content is copied as
        // if it were local.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
        else
            ok = ::CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return ok;
}

HANDLE StartProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder) {
    // The program path is quoted so a path with spaces stays one argument.
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    // CreateProcessW may write into the command line, so it gets a writable copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // Handles are not inherited. An empty folder leaves the child in this process's current
    // folder.
    if (!::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        std::fprintf(stderr, "CreateProcessW(%s) failed, error %lu\n", Narrow(exe).c_str(), ::GetLastError());
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    // The caller owns the process handle and must close it; failure returns nullptr after printing
    // the error.
    return process.hProcess;
}

long RunProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& folder,
                DWORD timeoutMs) {
    HANDLE process = StartProcess(exe, arguments, folder);
    if (!process) return -1;
    // -1 means the process never started and -2 that it overran the time and was terminated with
    // code 1.
    long result = -2;
    if (::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        result = static_cast<long>(code);
    } else {
        ::TerminateProcess(process, 1);
    }
    ::CloseHandle(process);
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        // Unsigned subtraction keeps the elapsed time right across the tick counter's wrap. The
        // last check lets a condition that came true just at the deadline still count.
        if (::GetTickCount() - start >= timeoutMs) return condition();
        MSG msg;
        // Messages for this thread are pumped between checks, so windows it owns keep answering;
        // the wait then lasts at most 5 ms.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call measures the UTF-8 size and the second fills the buffer.
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

namespace {

std::map<std::wstring, ChildMain>& Children() {
    // A function-local static is built on first use, so registrars running during other files'
    // static initialisation always find it ready.
    static std::map<std::wstring, ChildMain> children;
    return children;
}

const wchar_t kChildSwitch[] = L"--vorud-child";

}  // namespace

// A second registration under the same name replaces the first.
ChildRegistrar::ChildRegistrar(const wchar_t* name, ChildMain main) { Children()[name] = main; }

namespace {

std::wstring ChildArguments(const std::wstring& name, const std::wstring& arguments) {
    // Produces "--vorud-child NAME ARGS". The arguments are passed as given, so callers quote them
    // themselves.
    std::wstring all = std::wstring(kChildSwitch) + L" " + name;
    if (!arguments.empty()) all += L" " + arguments;
    return all;
}

std::wstring ThisProgram() {
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return exe;
}

}  // namespace

long RunChild(const std::wstring& name, const std::wstring& arguments, DWORD timeoutMs) {
    return RunProcess(ThisProgram(), ChildArguments(name, arguments), std::wstring(), timeoutMs);
}

HANDLE StartChild(const std::wstring& name, const std::wstring& arguments) {
    return StartProcess(ThisProgram(), ChildArguments(name, arguments), std::wstring());
}

bool RunChildIfAsked(int* result) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return false;
    // A child needs at least the program, the switch and a name.
    bool isChild = argc >= 3 && std::wstring(argv[1]) == kChildSwitch;
    if (isChild) {
        // A child looks at other programs' windows on the screen (where the
        // wizard is, its pixels): it sees them in real pixels at any display
        // scale, as a per-monitor aware program does.
        typedef BOOL(WINAPI * SetAwareness)(HANDLE);
        // The function is looked up at run time; where user32 lacks it, the call is skipped.
        if (SetAwareness set = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
                ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
            set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        auto it = Children().find(argv[2]);
        *result = it == Children().end() ? 127 : it->second(argc - 3, argv + 3);
    }
    ::LocalFree(argv);
    return isChild;
}

}  // namespace testing_support
