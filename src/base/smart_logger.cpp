#include "base/smart_logger.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "base/plain_file.h"
#include "base/text_convert.h"

CSmartLogger& g_SmartLogger = *new CSmartLogger;

namespace {

std::wstring TimeStamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    wchar_t text[32];
    _snwprintf(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
               now.wSecond);
    text[31] = L'\0';
    return text;
}

// The runtime locale's multibyte code page; the ANSI code page when the
// runtime still runs in the "C" locale.
UINT LogCodePage() {
    UINT codePage = ___lc_codepage_func();
    return codePage ? codePage : CP_ACP;
}

std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

CSmartLogger::CSmartLogger() : m_bannerPending(1) {}

CSmartLogger::~CSmartLogger() { Clear(); }

void CSmartLogger::SetLogFile(const wchar_t* path) {
    _BaseModule::CAutoLocker guard(m_lock);
    m_file.Close();
    m_path = path ? path : L"";
    if (m_path.empty()) return;

    // Deleted through the handle that found it oversized, so that what goes
    // is that file; a link at the path is never followed.
    CHandle file(OpenPlainFile(m_path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_EXISTING));
    LARGE_INTEGER size = {};
    if (file && ::GetFileSizeEx(file.Get(), &size) && size.QuadPart > kMaxFileBytes) DeleteOpenedFile(file.Get());
}

std::wstring CSmartLogger::GetLogFile() {
    _BaseModule::CAutoLocker guard(m_lock);
    return m_path;
}

int CSmartLogger::AddLine(const wchar_t* message) {
    _BaseModule::CAutoLocker guard(m_lock);
    std::wstring line = TimeStamp();
    if (message) line += message;
    if (line.empty() || line.back() != L'\n') line += L'\n';
    m_pending.push_back(line);
    if (m_pending.size() > 100) Flush();
    return static_cast<int>(m_pending.size());
}

HANDLE CSmartLogger::OpenedFile() {
    if (m_file) {
        // The held file takes every line, also when another program renamed
        // it meanwhile. Only one that was deleted (its name gone, or going
        // once the last handle closes) is given up for a new file at the
        // path. One query of the handle: no path is looked up per line.
        FILE_STANDARD_INFO held;
        if (!::GetFileInformationByHandleEx(m_file.Get(), FileStandardInfo, &held, sizeof(held)) ||
            (!held.DeletePending && held.NumberOfLinks > 0))
            return m_file.Get();
        m_file.Close();
    }
    std::wstring folder = FolderOf(m_path);
    if (!folder.empty() && !::PathIsDirectoryW(folder.c_str()))
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (!folder.empty() && !::PathIsDirectoryW(folder.c_str())) return nullptr;
    // Appends only: every write lands at the end, whoever else appends. A
    // link at the path is refused, not followed: the line is lost and the
    // next one tries afresh.
    m_file.Attach(OpenPlainFile(m_path, FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS));
    return m_file ? m_file.Get() : nullptr;
}

bool CSmartLogger::AppendBytes(const std::string& bytes) {
    // Text mode: every line feed reaches the file as CR LF.
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 16 + 2);
    for (char c : bytes) {
        if (c == '\n') text += '\r';
        text += c;
    }
    DWORD written = 0;
    return ::WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

int CSmartLogger::Flush() {
    _BaseModule::CAutoLocker guard(m_lock);
    if (m_path.empty()) return 0;

    int written = 0;
    if (OpenedFile()) {
        UINT codePage = LogCodePage();
        std::string bytes;
        if (m_bannerPending) {
            std::wstring stamp = TimeStamp();
            wchar_t banner[96];
            _snwprintf(banner, 96, L"\r\n================== Start Log:%ls ==================\n", stamp.c_str());
            banner[95] = L'\0';
            bytes = WideToMultiByte(banner, codePage);
        }
        for (const std::wstring& line : m_pending) bytes += WideToMultiByte(line, codePage);
        // One write for all of them, so that they stay together whoever
        // else appends.
        if (AppendBytes(bytes)) m_bannerPending = 0;
        written = 1;
    }
    Clear();
    return written;
}

void CSmartLogger::Clear() {
    _BaseModule::CAutoLocker guard(m_lock);
    m_pending.clear();
}

int WriteLogV(const wchar_t* format, va_list args) {
    if (!format) return 0;
    wchar_t message[CSmartLogger::kMaxMessageChars + 1];
    int length = _vsnwprintf(message, CSmartLogger::kMaxMessageChars, format, args);
    message[CSmartLogger::kMaxMessageChars] = L'\0';
    // Longer than the buffer: dropped (the runtime says -1; a C99-style one
    // would give the whole length instead).
    if (length < 0 || length > CSmartLogger::kMaxMessageChars) return 0;
    message[length] = L'\0';
    int pending = g_SmartLogger.AddLine(message);
    if (g_SmartLogger.Flush()) g_SmartLogger.Clear();
    return pending;
}

int WriteLog(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = WriteLogV(format, args);
    va_end(args);
    return result;
}
