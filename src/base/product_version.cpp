/*
 * Formats a file's version as text, taken from its version resource. GetVersionText reads the
 * resource block and passes it to VersionBlockText. When asked to prefer it, VersionBlockText uses
 * the FileVersion string of the first translation that has one. It falls back to the fixed binary
 * version as four dotted numbers when not asked, or when that string is empty.
 * GetProductVersionText prefers the string form only on 32-bit Windows 10 or later.
 */
#include "base/product_version.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/windows_bitness.h"
#include "base/windows_version.h"

namespace {

std::wstring FixedVersionText(const void* block) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &size) || !fixed ||
        size < sizeof(VS_FIXEDFILEINFO))
        return std::wstring();
    wchar_t text[64];
    // For example, dwFileVersionMS 0x00020005 with dwFileVersionLS 0x00010000 gives 2.5.1.0.
    swprintf(text, 64, L"%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return text;
}

// The first translation's FileVersion string, with ',' made '.' and spaces
// removed; empty when no translation answers. The string is read up to its
// terminator or its length, whichever comes first: a value stored without a
// terminator ends at its length, not in the data after it.
std::wstring StringVersionText(const void* block) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                          &size) ||
        !translations)
        return std::wstring();
    // The size is in bytes, so it is divided by the four-byte size of each record.
    for (UINT i = 0; i < size / sizeof(Translation); ++i) {
        wchar_t query[64];
        // Language 0x0409 with code page 0x04b0 builds the key 040904b0.
        swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[i].language,
                 translations[i].codePage);
        wchar_t* value = nullptr;
        UINT length = 0;
        // A translation without FileVersion is skipped. The first one that has it answers, even
        // with an empty text, which VersionBlockText then replaces with the fixed version.
        if (!::VerQueryValueW(block, query, reinterpret_cast<void**>(&value), &length) || !value) continue;
        std::wstring text;
        for (const wchar_t* c = value; c < value + length && *c; ++c) {
            if (*c == L' ') continue;
            text += *c == L',' ? L'.' : *c;
        }
        return text;
    }
    return std::wstring();
}

}  // namespace

std::wstring GetProductVersionText(const std::wstring& path) {
    return GetVersionText(path, IsWindows10OrLater() && !Is64BitWindows());
}

std::wstring GetVersionText(const std::wstring& path, bool preferStringVersion) {
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    // A size of 0 means the file has no version resource or cannot be read.
    if (size == 0) return std::wstring();
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::wstring();
    return VersionBlockText(block.data(), preferStringVersion);
}

std::wstring VersionBlockText(const void* block, bool preferStringVersion) {
    if (preferStringVersion) {
        std::wstring text = StringVersionText(block);
        if (!text.empty()) return text;
    }
    return FixedVersionText(block);
}
