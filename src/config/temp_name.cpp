/*
 * Builds unused temporary file names in a folder by joining it with a bracketed GUID and ".tmp",
 * and retries with a fresh GUID while the name is taken. GUIDs come from CoCreateGuid or from the
 * one process-wide source a test installs with SetTempGuidSource.
 */
#include "config/temp_name.h"

#include <windows.h>
#include <objbase.h>

#include <cwchar>

namespace {

const int kMaxAttempts = 10;

GuidSource g_guidSource = nullptr;

// A failing GUID source still uses up one of the ten attempts, because the loop just continues.
HRESULT NewGuid(GUID* guid) { return g_guidSource ? g_guidSource(guid) : ::CoCreateGuid(guid); }

bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring FormatTempGuid(const GUID& guid) {
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

GuidSource SetTempGuidSource(GuidSource source) {
    GuidSource previous = g_guidSource;
    g_guidSource = source;
    return previous;
}

bool MakeTempNameIn(const std::wstring& folder, std::wstring* path) {
    if (!path) return false;
    path->clear();
    if (folder.empty()) return false;
    std::wstring base = folder;
    // A folder given as "C:\Temp" gains one backslash; a folder already ending in one keeps it, so
    // the separator is never doubled.
    if (base.back() != L'\\') base += L'\\';

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        GUID guid = {};
        if (FAILED(NewGuid(&guid))) continue;
        std::wstring candidate = base + FormatTempGuid(guid) + L".tmp";
        // Any existing entry counts as taken, a folder of that name included.
        if (!PathExists(candidate)) {
            *path = candidate;
            return true;
        }
    }
    return false;
}
