/*
 * Builds the shared fixtures for the hook tests. They are temporary product folders that fake
 * programs and DLLs are copied into, and a record file whose path reaches child processes through
 * an environment variable. They also include process-wide logs of program waits and launches fed
 * by observer callbacks, scoped HKLM keys in the 32-bit view, and a long-running fake process.
 * Each fixture does its setup in its constructor and undoes it in its destructor. Every WaitLog
 * shares one global vector, and every LaunchLog shares another, so a newly made log clears what an
 * earlier one noted.
 */
#include "hooks_test_support.h"

#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <mutex>

#include "config/xml_test_files.h"
#include "base/program_launch.h"
#include "engine/program_runner.h"

using namespace testing_support;

namespace hooks_test {

const wchar_t kPublisher[] = L"\u6210\u90fd\u9752\u5c9a\u79d1\u6280\u6709\u9650\u516c\u53f8";
const wchar_t kOtherSigner[] = L"Some Other Software Co., Ltd.";
const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// Converts in two passes: the first call, with a null buffer, returns the needed character count,
// and the second fills a string of exactly that size. Empty input returns early, since a zero
// length gives no count to size the buffer by.
std::wstring Widen(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

namespace {

// Splits on '\n' and strips trailing '\r'. "a\r\nb\r\n" gives {"a","b"} because the loop stops
// once start reaches the end, so a final newline adds no empty line. "a\n\nb" keeps its empty
// middle line.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        while (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Creates every missing folder above path, but not path itself, by recursing toward the root. For
// "C:\a\b\f.txt" it recurses to "C:\a", where the last slash sits at index 2 (below 3, a drive
// root taken as existing). It then creates "C:\a" and then "C:\a\b". It returns false only when a
// CreateDirectoryW fails.
bool MakeFolders(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 3) return true;
    std::wstring folder = path.substr(0, slash);
    if (FileExists(folder)) return true;
    if (!MakeFolders(folder)) return false;
    return ::CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
}

// Read and written only under g_waitLock; filled by NoteWait and copied out by WaitLog::Waits.
std::mutex g_waitLock;
std::vector<std::pair<std::wstring, DWORD>> g_waits;

// A null path is stored as an empty string so the wait is still counted.
void NoteWait(const wchar_t* path, DWORD milliseconds) {
    std::lock_guard<std::mutex> lock(g_waitLock);
    g_waits.emplace_back(path ? path : L"", milliseconds);
}

}  // namespace

std::wstring Fixture(const wchar_t* name, const wchar_t* variant, const wchar_t* extension) {
    return ExeDir() + L"\\hooks\\" + name + L"." + variant + L"." + extension;
}

// m_dir is declared before m_path, so it is built first and m_path's initializer can join onto it.
// A failed CreateDirectoryW is ignored here and shows up later as a failing Place or WriteText.
ProductFolder::ProductFolder() : m_path(m_dir.Join(L"Vela WallPaper")) { ::CreateDirectoryW(m_path.c_str(), nullptr); }

// Returns an empty string when a parent folder cannot be made or the copy fails; the FALSE flag
// lets CopyFileW overwrite an existing target.
std::wstring ProductFolder::Place(const std::wstring& file, const std::wstring& relative) const {
    std::wstring target = Join(relative);
    if (!MakeFolders(target) || !::CopyFileW(file.c_str(), target.c_str(), FALSE)) return std::wstring();
    return target;
}

// The bytes are written unchanged, so the caller picks the line endings and encoding.
bool ProductFolder::WriteText(const std::wstring& relative, const std::string& bytes) const {
    std::wstring target = Join(relative);
    return MakeFolders(target) && WriteFileBytes(target, bytes);
}

// Setting the variable in this process means every child started afterwards with the inherited
// environment sees the record path.
Record::Record() : m_path(m_dir.Join(L"record.txt")) {
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_RECORD", m_path.c_str());
}

// Clearing the variable stops programs started after this object from recording.
Record::~Record() { ::SetEnvironmentVariableW(L"VORUD_FIXTURE_RECORD", nullptr); }

// Reads the file afresh on every call and decodes it as UTF-8.
std::vector<std::wstring> Record::Lines() const { return SplitLines(Widen(ReadFileBytes(m_path))); }

// The lines are returned even if the timeout passes first, so callers check the count themselves.
std::vector<std::wstring> Record::WaitForLines(size_t count, DWORD timeoutMs) const {
    WaitUntil([&] { return Lines().size() >= count; }, timeoutMs);
    return Lines();
}

// The list is cleared before the observer goes in, so waits noted under an earlier WaitLog are not
// seen.
WaitLog::WaitLog() {
    {
        std::lock_guard<std::mutex> lock(g_waitLock);
        g_waits.clear();
    }
    SetProgramWaitObserver(&NoteWait);
}

// Removing the observer leaves the noted waits in place until the next WaitLog clears them.
WaitLog::~WaitLog() { SetProgramWaitObserver(nullptr); }

std::vector<std::pair<std::wstring, DWORD>> WaitLog::Waits() const {
    std::lock_guard<std::mutex> lock(g_waitLock);
    return g_waits;
}

namespace {

std::mutex g_launchLock;
std::vector<Launch> g_launches;

// Only the folder is mapped from null to "", matching the "" that tests expect for no folder.
void NoteLaunch(const wchar_t* application, const wchar_t* commandLine, const wchar_t* folder) {
    std::lock_guard<std::mutex> lock(g_launchLock);
    g_launches.push_back({application, commandLine, folder ? folder : L""});
}

}  // namespace

// Same order as WaitLog: clear the shared list first, then install the observer.
LaunchLog::LaunchLog() {
    {
        std::lock_guard<std::mutex> lock(g_launchLock);
        g_launches.clear();
    }
    SetProgramLaunchObserverForTesting(&NoteLaunch);
}

LaunchLog::~LaunchLog() { SetProgramLaunchObserverForTesting(nullptr); }

std::vector<Launch> LaunchLog::Launches() const {
    std::lock_guard<std::mutex> lock(g_launchLock);
    return g_launches;
}

// Opens or creates the parent, deletes any existing subkey of that name with everything below it,
// then creates the subkey empty. If the parent cannot be opened, m_key stays null and IsOpen
// reports false.
ScopedHklmKey::ScopedHklmKey(const std::wstring& parent, const std::wstring& name) : m_parent(parent), m_name(name) {
    HKEY parentKey = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                          &parentKey, &disposition) != ERROR_SUCCESS)
        return;
    // The disposition tells whether this call created the parent, so the destructor deletes the
    // parent only in that case.
    m_madeParent = disposition == REG_CREATED_NEW_KEY;
    ::RegDeleteTreeW(parentKey, name.c_str());  // left over from an earlier run
    ::RegCreateKeyExW(parentKey, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &m_key,
                      nullptr);
    ::RegCloseKey(parentKey);
}

// The own handle is closed before the tree is deleted, and the parent is removed last, only when
// m_madeParent is set.
ScopedHklmKey::~ScopedHklmKey() {
    if (m_key) ::RegCloseKey(m_key);
    HKEY parentKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_parent.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &parentKey) !=
        ERROR_SUCCESS)
        return;
    ::RegDeleteTreeW(parentKey, m_name.c_str());
    ::RegCloseKey(parentKey);
    if (m_madeParent) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, m_parent.c_str(), KEY_WOW64_32KEY, 0);
}

// The size includes the terminating null: "abc" is (3 + 1) * 2 = 8 bytes. Returns false when the
// key was never opened.
bool ScopedHklmKey::SetText(const std::wstring& name, const std::wstring& text) {
    return m_key && ::RegSetValueExW(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}


// A 64-bit build, or a 32-bit build under WOW64, means 64-bit Windows; if IsWow64Process fails,
// wow64 stays FALSE.
const wchar_t* SystemWidth() {
    BOOL wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &wow64);
    return (sizeof(void*) == 8 || wow64) ? L"64" : L"32";
}

// The content must bring its own CRLF line endings; only the Setup element lines are added here.
bool WriteProject(const std::wstring& path, const std::wstring& content) {
    return WriteUtf16Xml(path, L"<Setup>\r\n" + content + L"</Setup>\r\n");
}

// RunLine(L"C:\\p\\h.exe", L"/u") is "run \"C:\\p\\h.exe\" /u"; with empty parameters a space
// still follows the closing quote.
std::wstring RunLine(const std::wstring& program, const std::wstring& parameters) {
    return L"run \"" + program + L"\" " + parameters;
}

// CallLine(L"Uninst", L"m.dll", L"x") gives "Uninst m.dll [x]".
std::wstring CallLine(const wchar_t* exportName, const std::wstring& module, const std::wstring& argument) {
    return std::wstring(exportName) + L" " + module + L" [" + argument + L"]";
}

// The export is always named UninstText: TextCallLine(L"t.dll", L"ret=0", 260) gives "UninstText
// t.dll [ret=0] capacity=260".
std::wstring TextCallLine(const std::wstring& module, const std::wstring& argument, int capacity) {
    return L"UninstText " + module + L" [" + argument + L"] capacity=" + std::to_wstring(capacity);
}

RunningProgram::RunningProgram(const std::wstring& path) {
    std::wstring commandLine = L"\"" + path + L"\" --first-copy";
    // CreateProcessW takes a writable command line, so the string is copied into a null-terminated
    // buffer.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_SLEEP_MS", L"120000");
    BOOL started =
        ::CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    ::SetEnvironmentVariableW(L"VORUD_FIXTURE_SLEEP_MS", nullptr);
    if (!started) return;
    ::CloseHandle(info.hThread);
    m_process = info.hProcess;
}

RunningProgram::~RunningProgram() {
    if (!m_process) return;
    // A zero-timeout wait that returns WAIT_TIMEOUT means the process still runs. Only then is it
    // terminated, and it gets up to 5000 ms to exit before the handle is closed.
    if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(m_process, 1);
        ::WaitForSingleObject(m_process, 5000);
    }
    ::CloseHandle(m_process);
}

bool RunningProgram::HasEnded(DWORD timeoutMs) const {
    // False when the process never started; a timeout of 0 just polls.
    return m_process && ::WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0;
}

TrustedHooksCa::TrustedHooksCa() : TrustedTestCa(testing_support::ExeDir() + L"\\hooks\\testca.cer") {}

}  // namespace hooks_test
