/*
 * Points the process-wide logger at a file in a fresh temporary directory while the object lives,
 * and puts the earlier log file back on destruction. Each query rereads the whole file through
 * Messages, which decodes it, splits it into lines, drops blank lines and start banners, and
 * strips the time stamp. Has, Starting, Without and HasInOrder all filter that list, so each one
 * sees everything logged up to the moment it is called.
 */
#include "log_capture.h"

#include <windows.h>

#include "base/smart_logger.h"
#include "base/text_convert.h"

// Members are initialised in declaration order, so m_dir exists before Join builds m_path. The
// current log file is saved before redirecting so the destructor can restore it.
ScopedLogCapture::ScopedLogCapture() : m_path(m_dir.Join(L"uninst.log")), m_previous(g_SmartLogger.GetLogFile()) {
    g_SmartLogger.SetLogFile(m_path.c_str());
}

ScopedLogCapture::~ScopedLogCapture() { g_SmartLogger.SetLogFile(m_previous.c_str()); }

std::vector<std::wstring> ScopedLogCapture::Messages() const {
    // The log is written in the runtime locale's code page.
    UINT codePage = ___lc_codepage_func();
    std::wstring text = MultiByteToWide(testing_support::ReadFileBytes(m_path), codePage ? codePage : CP_ACP);
    std::vector<std::wstring> messages;
    const size_t stampLength = 20;  // "yyyy-mm-dd hh:mm:ss "
    size_t begin = 0;
    while (begin < text.size()) {
        // A last line with no newline ends at the text's end; begin then passes size and the loop
        // stops.
        size_t end = text.find(L'\n', begin);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(begin, end - begin);
        begin = end + 1;
        while (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty() || line.find(L"================== Start Log:") != std::wstring::npos) continue;
        // A line shorter than the 20-character stamp is kept whole rather than cut.
        messages.push_back(line.size() >= stampLength ? line.substr(stampLength) : line);
    }
    return messages;
}

bool ScopedLogCapture::Has(const std::wstring& message) const {
    for (const std::wstring& one : Messages())
        if (one == message) return true;
    return false;
}

std::vector<std::wstring> ScopedLogCapture::Starting(const std::wstring& prefix) const {
    std::vector<std::wstring> found;
    for (const std::wstring& one : Messages())
        if (one.compare(0, prefix.size(), prefix) == 0) found.push_back(one);
    return found;
}

std::vector<std::wstring> ScopedLogCapture::Without(const std::wstring& prefix) const {
    std::vector<std::wstring> found;
    for (const std::wstring& one : Messages())
        if (one.compare(0, prefix.size(), prefix) != 0) found.push_back(one);
    return found;
}

// Each expected message is searched for only after the previous match. For example, in a log A, B,
// C the list {A, C} matches, while {C, A} fails with missing set to A.
bool ScopedLogCapture::HasInOrder(const std::vector<std::wstring>& expected, std::wstring* missing) const {
    std::vector<std::wstring> messages = Messages();
    size_t at = 0;
    for (const std::wstring& one : expected) {
        while (at < messages.size() && messages[at] != one) ++at;
        if (at == messages.size()) {
            if (missing) *missing = one;
            return false;
        }
        ++at;
    }
    return true;
}
